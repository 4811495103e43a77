/*
 * Turns match views into line requests and plays the lines the director schedules. on_sim_frame
 * compares each new view with the counts kept from the previous one and calls say, which checks
 * the clip and rule row and submits a VoiceRequest to director_. update, once per frame, ticks
 * director_ and carries out its actions: a start copies the clip into a VoiceLine and plays it on
 * the bus, a fade lowers that track's volume, a release drops its player. players_ and volumes_
 * are indexed by the director's track number.
 */
#include "audio/voices.hpp"

#include <algorithm>
#include <cmath>

#include "audio/mixer.hpp"
#include "base/assets.hpp"
#include "base/little_endian.hpp"
#include "base/log.hpp"
#include "data/voices.hpp"
#include "sim/view.hpp"

namespace pel::audio {
namespace {

namespace clips = data::voices;

// The lines' table: group, priority, cooldown, lifetime beyond the delay and
// interrupt level. The last row serves every id not listed.
constexpr std::array<VoiceLineRule, 16> RULES = {{
    {"ready", "ready", 50, 1000.0, 4.0, 0},
    {"ready_reply", "ready", 50, 1000.0, 5.0, 0},
    {"order", "order", 30, 14.0, 1.2, 0},
    {"order_alt", "order", 30, 14.0, 1.2, 0},
    {"build", "tower", 35, 18.0, 1.4, 0},
    {"upgrade", "tower", 40, 18.0, 1.4, 0},
    {"assault", "assault", 65, 18.0, 2.4, 40},
    {"rival", "rival", 48, 24.0, 3.5, 0},
    {"sling", "sling", 80, 16.0, 2.4, 40},
    {"score", "score", 55, 16.0, 2.5, 0},
    {"threat", "threat", 70, 22.0, 2.5, 40},
    {"relief", "relief", 45, 20.0, 2.5, 0},
    {"hurt", "hurt", 90, 10.0, 3.0, 70},
    {"win", "result", 110, 1000.0, 7.0, 100},
    {"lose", "result", 105, 1000.0, 8.0, 100},
    {"", "order", 30, 14.0, 1.2, 0},
}};


// A line read as interleaved stereo.
class LineSource final : public Source {
 public:
  explicit LineSource(VoiceLine line) : line_(std::move(line)) {}
  std::uint16_t channels() const override { return 2; }
  std::uint32_t sample_rate() const override { return line_.rate; }
  std::size_t read(std::span<float> out) override {
    // Reads as many interleaved samples as remain, so the short block that ends the source needs
    // no special case: 3 mono samples (6 stereo) read in blocks of 4 give 4, then 2, then 0.
    // position_ never passes stereo_size(), so the subtraction cannot wrap.
    const std::size_t n = std::min(out.size(), line_.stereo_size() - position_);
    for (std::size_t i = 0; i < n; ++i) out[i] = line_.stereo(position_ + i);
    position_ += n;
    return n;
  }

 private:
  VoiceLine line_;
  std::size_t position_ = 0;
};

class MixerLine final : public LinePlayer {
 public:
  explicit MixerLine(Player player) : player_(std::move(player)) {}
  void pause() override { player_.pause(); }
  void play() override { player_.play(); }

 private:
  Player player_;  // dropping it stops the line
};

}  // namespace

// Linear search over every row but the last; that row is never compared, only returned for any id
// not found.
const VoiceLineRule& voice_line_rule(std::string_view id) {
  for (std::size_t i = 0; i + 1 < RULES.size(); ++i)
    if (RULES[i].id == id) return RULES[i];
  return RULES.back();
}

// The returned MixerLine owns the player, so the line keeps playing until that pointer is dropped.
std::unique_ptr<LinePlayer> MixerVoiceBus::start_line(VoiceLine line, GainControl volume) {
  Player player(mixer_);
  // The player converts the clip's rate to the bus format.
  player.append(std::make_unique<SmoothGain>(std::make_unique<LineSource>(std::move(line)), std::move(volume),
                                             VOICE_LINE_SMOOTHING));
  return std::make_unique<MixerLine>(std::move(player));
}

// Constant-power pan: the squares of the two gains add to 1, so panning leaves loudness unchanged.
// p = 0 gives 0.707 on both sides; p = -0.1 gives left √0.55 ≈ 0.742, right √0.45 ≈ 0.671.
std::array<float, 2> voice_pan_gains(float p) {
  return {std::sqrt((1.0f - p) / 2.0f), std::sqrt((1.0f + p) / 2.0f)};
}

Voices::Voices(data::Language language, VoiceClipTable clips) : clips_(clips), language_(language) {}

// Looks up by id, language and side in the injected table when one is given; a null return makes
// say and start_line do nothing.
const clips::Clip* Voices::find_clip(std::uint8_t side, std::string_view id) const {
  // The built-in table is read on first use.
  const auto& table = clips_.clips ? *clips_.clips : clips::voice_clips();
  const clips::Clip* clip = clips::find_clip(table, id, static_cast<std::uint8_t>(language_), side);
  // A clip without a rate has no length; it is treated as missing.
  return clip && clip->rate != 0 ? clip : nullptr;
}

// A clip of 88200 frames at 44100 Hz lasts 2.0 s, so the reply waits 1.7 s; a 0.9 s clip gives
// 0.6, raised to the 0.85 floor.
double Voices::reply_delay(std::uint8_t side, std::string_view id) const {
  const clips::Clip* clip = find_clip(side, id);
  if (!clip) return 1.2;
  const double length = static_cast<double>(clip->frames) / static_cast<double>(clip->rate);
  return std::max(length - 0.3, 0.85);
}

// reply is set only for a conversation line with a positive delay, so a conversation's opening
// line is not a reply. expires counts lifetime from the end of the delay: a ready_reply with delay
// 1.7 made at clock 10 expires at 10 + 1.7 + 5 = 16.7. duration can divide by the rate because
// find_clip rejects a zero rate.
void Voices::say(std::uint8_t side, std::string_view id, double delay, std::optional<std::uint64_t> conversation) {
  if (!enabled_) return;
  const clips::Clip* clip = find_clip(side, id);
  if (!clip) return;
  const VoiceLineRule& rule = voice_line_rule(id);
  VoiceRequest r;
  r.conversation = conversation;
  r.reply = conversation.has_value() && delay > 0.0;
  r.delay = delay;
  r.cue = std::string(id);
  r.group = std::string(rule.group);
  r.cooldown = rule.cooldown;
  r.created = director_.clock();
  r.expires = r.created + delay + rule.lifetime;
  r.duration = static_cast<float>(clip->frames) / static_cast<float>(clip->rate);
  r.actor = side;
  r.priority = rule.priority;
  r.interrupt = rule.interrupt;
  director_.submit(std::move(r));
}

// Resetting each pointer destroys its MixerLine and so its player, which stops the line; the
// director is untouched, so both callers reset it as well.
void Voices::drop_players() {
  for (auto& p : players_) p.reset();
}

// Without a bus nothing plays, but the start is still logged. The local side plays at full volume
// panned left, the other at 0.86 panned right.
void Voices::start_line(const VoiceAction& action, VoiceBus* bus, std::uint8_t local_side) {
  const VoiceRequest& r = action.request;
  const std::size_t t = action.track;
  if (bus) {
    const clips::Clip* clip = find_clip(r.actor, r.cue);
    if (!clip) return;  // the director keeps the track busy until its end
    const bool local = r.actor == local_side;
    volumes_[t] = GainControl(local ? LOCAL_VOLUME : OTHER_VOLUME);
    VoiceLine line;
    line.pan = voice_pan_gains(local ? LOCAL_PAN : -LOCAL_PAN);
    line.rate = clip->rate;
    const auto bytes = clips::clip_bytes(*clip, clips_.clips ? clips_.block : clips::voice_block());
    // Two little-endian bytes a sample; an odd trailing byte is dropped by the division.
    line.mono.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < line.mono.size(); ++i)
      line.mono[i] = base::load_le_i16(bytes.data() + 2 * i);
    base::release_asset_pages(bytes);  // a clip is copied once a line: its pages go back
    // The old player of this track stops as the new one takes its place.
    players_[t] = bus->start_line(std::move(line), volumes_[t]);
  }
  base::logger("pelmark::voices")
      ->info("VOICE_START track={} actor={} cue={} language={} priority={}", t, r.actor, r.cue,
             data::language_code(language_), r.priority);
}

// The MixerVoiceBus lives only for this call; the players it starts are kept in players_, not by
// the bus.
void Voices::update(float dt, Mixer* bus, std::uint8_t local_side) {
  if (!bus) return update_lines(dt, nullptr, local_side);
  MixerVoiceBus lines(*bus);
  update_lines(dt, &lines, local_side);
}

// While paused or disabled, director_.tick is not called, so no start, fade or release is carried
// out.
void Voices::update_lines(float dt, VoiceBus* bus, std::uint8_t local_side) {
  if (paused_ || !enabled_) return;
  for (const VoiceAction& action : director_.tick(dt)) {
    switch (action.kind) {
      case VoiceAction::Kind::Start: start_line(action, bus, local_side); break;
      // Fade only sets the track's volume to 0; the player is dropped only by a Release.
      case VoiceAction::Kind::Fade: volumes_[action.track].set(0.0f); break;
      case VoiceAction::Kind::Release: players_[action.track].reset(); break;
    }
  }
}

// An unchanged pair returns early, so lines in progress keep playing; otherwise every line stops
// and every request is forgotten before the new settings apply.
void Voices::set_language(data::Language language, bool enabled) {
  if (language == language_ && enabled == enabled_) return;
  drop_players();
  director_.reset();
  language_ = language;
  enabled_ = enabled;
}

void Voices::stop_all() {
  drop_players();
  director_.reset();
}

// Restores a fresh match's trigger memory: no threat, START_LIVES lives a side, zero slings and
// leaks, order lines starting over. conversation_seq_ keeps counting, so conversation ids do not
// repeat across matches.
void Voices::reset_match() {
  stop_all();
  running_ = false;
  threat_ = {false, false};
  seen_lives_ = {START_LIVES, START_LIVES};
  ended_ = false;
  seen_slings_ = {};
  seen_leaked_ = {};
  order_count_ = 0;
}

// A repeated value does nothing. Pausing drops pending requests, which resuming does not bring
// back; tracks without a player are skipped.
void Voices::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) director_.clear_pending();
  for (auto& p : players_) {
    if (!p) continue;
    if (paused) p->pause();
    else p->play();
  }
}

// A view with the same tick as the last is ignored, so a view seen twice asks for nothing twice.
void Voices::on_sim_frame(const sim::SimView& view, std::uint8_t local_side) {
  if (running_) {
    if (view.tick == last_tick_) return;
    // A tick that goes back is a new match on the same voices.
    if (view.tick < last_tick_) reset_match();
  }
  const std::uint8_t other_side = local_side == 0 ? 1 : 0;
  // The greeting is asked for only on the first view of a match, and only while view.t is below
  // 1.0.
  if (!running_ && view.t < 1.0) {
    // The greeting is a conversation: the other side answers as the first
    // line is about to end.
    const std::uint64_t c = ++conversation_seq_;
    say(local_side, "ready", 0.0, c);
    say(other_side, "ready_reply", reply_delay(local_side, "ready"), c);
  }
  running_ = true;
  last_tick_ = view.tick;

  // The first view with a result clears pending requests before the result lines; ended_ then
  // keeps both branches off until reset_match.
  if (view.result && !ended_) {
    director_.clear_pending();
    const std::uint8_t winner = view.result->first;
    if (winner == 0 || winner == 1) {
      const std::uint64_t c = ++conversation_seq_;
      say(winner, "win", 0.0, c);
      say(static_cast<std::uint8_t>(1 - winner), "lose", reply_delay(winner, "win"), c);
    }
    ended_ = true;  // a draw too, which has no lines
  } else if (!view.result && !ended_) {
    for (const sim::SimEvent& e : view.events) {
      const std::uint8_t side = e.side();
      // Events of other records carry no speaking side.
      if (side > 1) continue;
      switch (e.kind()) {
        case sim::EventKind::TowerSpecialised:
        case sim::EventKind::TowerUpgraded: say(side, "upgrade", 0.0, std::nullopt); break;
        case sim::EventKind::TowerBuilt: say(side, "build", 0.0, std::nullopt); break;
        // A squad sent raises the side's army income.
        case sim::EventKind::ArmyIncome: {
          // The two order lines take turns, the first squad of a match
          // getting the other one.
          const std::uint64_t n = order_count_++;
          say(side, n % 2 == 0 ? "order_alt" : "order", 0.0, std::nullopt);
          break;
        }
        case sim::EventKind::AssaultStarted: {
          const std::uint64_t c = ++conversation_seq_;
          say(side, "assault", 0.0, c);
          say(static_cast<std::uint8_t>(1 - side), "rival", reply_delay(side, "assault"), c);
          break;
        }
        // Nothing to say.
        case sim::EventKind::BranchEffect:
        case sim::EventKind::CatWoke:
        case sim::EventKind::UnsentDust:
        case sim::EventKind::ProjectileLaunched:
        case sim::EventKind::SlingGateHit:
        case sim::EventKind::SlingTowerHit:
        case sim::EventKind::TowerFired:
        case sim::EventKind::BeamBurn:
        case sim::EventKind::UnsentSplash:
        case sim::EventKind::GlueHit:
        case sim::EventKind::UnitDied:
        case sim::EventKind::ProjectileLanded:
        case sim::EventKind::MeleeStrike:
        case sim::EventKind::GateBreached:
        case sim::EventKind::TowerRemoved:
        case sim::EventKind::NotEnoughCoins:
        case sim::EventKind::NoRoom:
        case sim::EventKind::UnsentSlotTakenByCat:
        case sim::EventKind::NotOwnTerritory:
        case sim::EventKind::RallySet:
        case sim::EventKind::TowerUnpowered:
        case sim::EventKind::CoinsCredited:
        case sim::EventKind::UnitEntered:
          break;
      }
    }
    // Each count is compared with the previous view's: any rise in leaked asks for score once, any
    // rise in slings_used for sling once, however large the rise.
    for (std::uint8_t s = 0; s < 2; ++s) {
      if (view.leaked[s] > seen_leaked_[s]) say(s, "score", 0.0, std::nullopt);
      if (view.slings_used[s] > seen_slings_[s]) say(s, "sling", 0.0, std::nullopt);
      // A threat is an enemy unit near side s's gate; threat_ makes the line fire only when the
      // threat appears, not on every view while it lasts.
      const bool near = std::any_of(view.units.begin(), view.units.end(), [s](const sim::UnitView& u) {
        return u.side != s && sim::near_gate(s, u.progress);
      });
      if (near) {
        if (!threat_[s]) say(s, "threat", 0.0, std::nullopt);
        threat_[s] = true;
      } else {
        // No all-clear when the gate lost a life as the danger ended.
        if (threat_[s] && view.lives[s] == seen_lives_[s]) say(s, "relief", 0.0, std::nullopt);
        threat_[s] = false;
      }
    }
  }
  // Updated on every new view, ended ones too, so each comparison is against the view just before.
  seen_lives_ = view.lives;
  seen_slings_ = view.slings_used;
  seen_leaked_ = view.leaked;
}

// Lists only busy tracks; remaining is clamped at 0 and written as null when not finite, and limit
// is the number of tracks.
base::json::Value Voices::status_json() const {
  const double clock = director_.clock();
  base::json::Value tracks = base::json::Value::array();
  const auto& all = director_.tracks();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const VoiceTrack& t = all[i];
    if (!t.busy()) continue;
    const double remaining = std::max(t.ends_at - clock, 0.0);
    base::json::Value track = base::json::Value::object();
    track["track"] = i;
    track["actor"] = t.request->actor;
    track["cue"] = t.request->cue;
    track["priority"] = t.request->priority;
    track["conversation"] = t.request->conversation ? base::json::Value(*t.request->conversation) : base::json::Value();
    track["fading"] = t.fading;
    track["remaining"] = std::isfinite(remaining) ? base::json::Value(remaining) : base::json::Value();
    tracks.push_back(std::move(track));
  }
  const DirectorStats& s = director_.stats();
  base::json::Value status = base::json::Value::object();
  status["language"] = std::string(data::language_code(language_));
  status["enabled"] = enabled_;
  status["paused"] = paused_;
  status["limit"] = all.size();
  status["active"] = director_.busy_tracks();
  status["pending"] = director_.pending().size();
  status["tracks"] = std::move(tracks);
  status["stats"] = {{"started", s.started},     {"expired", s.expired},       {"merged", s.merged},
                     {"preempted", s.preempted}, {"max_active", s.max_active}, {"max_pending", s.max_pending}};
  return status;
}

}  // namespace pel::audio
