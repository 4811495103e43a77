// What the engine plays while the game runs: effects by name with their
// guards, the sounds of each new match view, and the ambient loops.
#include <algorithm>
#include <array>
#include <cmath>

#include "audio/audio_engine.hpp"
#include "data/enum_table.hpp"
#include "sim/view.hpp"

namespace pel::audio {

namespace {

// Sounds that still play when the effect limit is reached, evicting the
// oldest effect: the ones the player must hear.
constexpr std::array<std::string_view, 6> LIMIT_EXEMPT = {"win", "lose", "click", "no_coins", "cat_meow", "countdown"};

// Returns 0 when the clock has not moved forward. Whole seconds and the nanosecond remainder are
// converted separately, so a long gap keeps its fraction in float: 3 s 40 ms gives 3 + 0.04.
float seconds_between(AudioEngine::Clock::time_point from, AudioEngine::Clock::time_point to) {
  if (to <= from) return 0.0f;
  const auto d = to - from;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

struct EventSound {
  std::string_view name;
  float gain;
};

// Shot sound and gain by projectile kind; on_sim_frame checks the index against the table size
// before using it.
constexpr auto SHOT_SOUNDS = data::per_value<sim::ProjectileKind, EventSound>({
    {"pellet", 0.38f},
    {"shot_cannon", 0.42f},
    {"rocket", 0.65f},
    {"elastic", 0.7f},
    {"ink_launch", 0.6f},
});

constexpr std::uint8_t HELICOPTER = static_cast<std::uint8_t>(data::UnitKind::Helicopter);

}  // namespace

void AudioEngine::play_effect(std::string_view name, float gain) {
  // Silently drops the request when suspended, when master volume is at or below 0.001, without
  // output, with an empty bank, or for a name the bank lacks.
  if (suspended_ || master_volume_ <= 0.001f || !music_bus_ || bank_.empty()) return;
  const auto sound = bank_.find(name);
  if (sound == bank_.end()) return;
  const Clock::time_point now = now_();
  // A name started less than REPEAT_GAP ago is dropped, e.g. a second "died" 0.03 s after the
  // first; the time is stored only when a sound actually starts.
  if (auto last = last_start_.find(name); last != last_start_.end() && seconds_between(last->second, now) < REPEAT_GAP)
    return;
  // Finished players are pruned first, so only sounding effects count toward EFFECT_LIMIT.
  std::erase_if(players_, [](const Player& p) { return p.empty(); });
  // At the limit an ordinary sound is dropped, while an exempt one stops and removes the front
  // player, the oldest because players are only appended.
  if (players_.size() >= EFFECT_LIMIT) {
    if (std::find(LIMIT_EXEMPT.begin(), LIMIT_EXEMPT.end(), name) == LIMIT_EXEMPT.end()) return;
    players_.front().stop();
    players_.erase(players_.begin());
  }
  collect();
  last_start_.insert_or_assign(std::string(name), now);
  Player player(*effects_bus_);
  // Gain is clamped to 0..1.5 here, so a negative request plays silently.
  player.append(std::make_unique<BufferSource>(sound->second, 1, MIX_RATE, std::min(1.5f, std::max(0.0f, gain))));
  players_.push_back(std::move(player));
}

void AudioEngine::on_sim_frame(const sim::SimView& view, std::uint8_t local_side) {
  // Only records the sleep state; update_ambience turns it into purr gain.
  cat_purr_ = view.cat.phase == sim::Phase::Sleep;

  std::uint64_t count = 0;
  float sum_x = 0.0f;
  for (const sim::UnitView& u : view.units) {
    if (static_cast<std::uint8_t>(u.kind) != HELICOPTER || !(u.health > 0.0f)) continue;
    count += 1;
    sum_x += static_cast<float>(u.pos[0]);
  }
  rotor_count_ = count;
  // Mean x of living helicopters, mirrored for side 1 and scaled by 18: a mean of 4.5 on side 0
  // gives 4.5/18 + 0.5 = 0.75, on side 1 0.25; no helicopters gives the centre 0.5.
  const float m = count == 0 ? 0.0f : sum_x / static_cast<float>(std::max<std::uint64_t>(count, 1));
  const float p = (local_side == 1 ? -m : m) / 18.0f + 0.5f;
  // NaN stays NaN through clamp; the control's own clamp writes 0 for it.
  rotor_pan_.set(std::clamp(p, 0.05f, 0.95f));

  // Any rise in ink hits since the last view gives one meow, however many hits it adds.
  if (view.cat.ink_hits > meow_count_) play_effect("cat_meow", 0.5f);
  meow_count_ = view.cat.ink_hits;

  voices_->on_sim_frame(view, local_side);

  // Each projectile kind sounds at most once per view, however many launches it has.
  std::array<bool, SHOT_SOUNDS.size()> shot_heard{};
  for (const sim::SimEvent& e : view.events) {
    switch (e.kind()) {
      case sim::EventKind::TowerSpecialised:
      case sim::EventKind::TowerUpgraded:
        play_effect("upgrade", 0.6f);
        break;
      case sim::EventKind::CatWoke:
        play_effect("cat_meow", 0.68f);
        break;
      case sim::EventKind::UnsentDust:
        play_effect("build", 0.25f);
        break;
      case sim::EventKind::AssaultStarted:
        play_effect("assault", 0.65f);
        break;
      case sim::EventKind::ProjectileLaunched: {
        const std::uint8_t projectile = e.projectile_launched().projectile;
        if (projectile < SHOT_SOUNDS.size() && !shot_heard[projectile]) {
          shot_heard[projectile] = true;
          play_effect(SHOT_SOUNDS[projectile].name, SHOT_SOUNDS[projectile].gain);
        }
        break;
      }
      case sim::EventKind::SlingTowerHit:
        if (e.sling_tower_hit().levels_left == 0) play_effect("died", 0.45f);
        break;
      case sim::EventKind::TowerFired: {
        const data::TowerKind tower = e.tower_fired().tower;
        if (tower == data::TowerKind::Cannon) play_effect("shot_cannon", 0.5f);
        if (tower == data::TowerKind::Splash) play_effect("shot_splash", 0.5f);
        break;
      }
      case sim::EventKind::BeamBurn:
        // The counter is read before incrementing and persists across views, so the 1st, 5th, 9th…
        // burn is heard.
        if (beam_counter_.fetch_add(1, std::memory_order_relaxed) % 4 == 0) play_effect("beam", 0.3f);
        break;
      case sim::EventKind::UnsentSplash:
        play_effect("splash_hit", 0.55f);
        break;
      case sim::EventKind::GlueHit:
        play_effect("glue", 0.4f);
        break;
      case sim::EventKind::UnitDied:
        play_effect("died", 0.35f);
        break;
      case sim::EventKind::ProjectileLanded: {
        const sim::ProjectileLandedEvent landed = e.projectile_landed();
        // Projectile kind 4 always sounds on landing; kinds 2 and 3 only when the landing hits.
        if (landed.projectile == 4) {
          play_effect("ink_impact", 0.45f);
        } else if ((landed.projectile == 2 || landed.projectile == 3) && landed.hit) {
          play_effect("splash_hit", 0.35f);
        }
        break;
      }
      case sim::EventKind::MeleeStrike:
        play_effect("build", 0.18f);
        break;
      case sim::EventKind::GateBreached:
        play_effect("leak", 0.8f);
        break;
      case sim::EventKind::TowerBuilt:
        play_effect("build", 0.6f);
        break;
      case sim::EventKind::NotEnoughCoins:
      case sim::EventKind::NoRoom:
      case sim::EventKind::UnsentSlotTakenByCat:
        play_effect("no_coins", 0.5f);
        break;
      case sim::EventKind::UnitEntered:
        if (e.unit_entered().unit == data::UnitKind::Plane) play_effect("spawn", 0.4f);
        break;
      // Silent.
      case sim::EventKind::BranchEffect:
      case sim::EventKind::ArmyIncome:
      case sim::EventKind::SlingGateHit:
      case sim::EventKind::TowerRemoved:
      case sim::EventKind::NotOwnTerritory:
      case sim::EventKind::RallySet:
      case sim::EventKind::TowerUnpowered:
      case sim::EventKind::CoinsCredited:
        break;
    }
  }
}

void AudioEngine::update_ambience(float dt, bool in_match, bool paused, std::uint8_t local_side) {
  collect();
  const bool audible = in_match && !paused && !suspended_;
  if (audible && cat_purr_) {
    // Purr gain falls off with distance as 0.5 / ((d/2.1)² + 1): at the starting 4 m, r ≈ 1.905
    // and gain ≈ 0.108; at the 0.2 m minimum it is just under 0.5.
    const float r = cat_distance_ / 2.1f;
    purr_gain_.set(0.5f / (r * r + 1.0f));
  } else {
    purr_gain_.set(0.0f);
  }
  if (purr_player_) {
    // The purr player keeps running outside a match or while the cat is awake, silenced only by
    // its zero gain; it pauses just for pause or suspend.
    if (paused || suspended_) {
      purr_player_->pause();
    } else {
      purr_player_->play();
    }
  }
  if (audible) {
    // Rotor gain grows with the square root of the count: 1 helicopter 0.2, 2 give 0.283, 4 would
    // give 0.4 and are capped at ROTOR_LIMIT 0.38.
    rotor_gain_.set(std::min(0.2f * std::sqrt(static_cast<float>(rotor_count_)), ROTOR_LIMIT));
    if (rotor_player_) rotor_player_->play();
  } else {
    rotor_gain_.set(0.0f);
    if (rotor_player_) rotor_player_->pause();
  }

  // Leaving a match resets voice lines still busy; voices stay paused unless in an unpaused match
  // and not suspended.
  if (!in_match && voices_->busy_tracks() > 0) voices_->reset_match();
  const bool want_paused = (!in_match || paused) ? true : suspended_;
  if (want_paused != voices_->paused()) voices_->set_paused(want_paused);

  voices_->update(dt, voices_bus(), local_side);
  // Runs after the voices update, so the bus targets reflect the voice state of this frame.
  update_bus_gains();
}

void AudioEngine::on_match_cues(const sim::SimView& view, std::uint8_t local_side) {
  if (!view.result) {
    // Counts up to whole seconds: after begin_match the mark is 3, so 2.4 s (→3) is silent, 1.9 s
    // (→2) and 0.5 s (→1) each tick once; 0 and values of 1000 or more are skipped.
    const float up = std::ceil(view.countdown);
    if (up >= 1.0f && up < 1000.0f) {
      const int n = static_cast<int>(up);
      if (n != countdown_mark_) {
        play_effect("countdown", 0.6f);
        countdown_mark_ = n;
      }
    }
  }
  if (view.result && !result_heard_) {
    const std::uint8_t winner = view.result->first;
    // Winner 2 gets the neutral click; any other value is compared with the local side.
    if (winner == 2) {
      play_effect("click", 0.5f);
    } else if (winner == local_side) {
      play_effect("win", 0.9f);
    } else {
      play_effect("lose", 0.9f);
    }
  }
  // Follows the current view, so a view without a result re-arms the result sound.
  result_heard_ = view.result.has_value();
}

}  // namespace pel::audio
