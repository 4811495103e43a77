// The helicopter gate: a long match in which the player fields helicopters
// and anti-air, reviewed every 0.6 s. Seven moments are filmed the first
// time they happen; the cat, peaceful here, must never carry ink nor take part
// in the battle; a few fixed rules play the player's side; the result ends
// the run.
//
// Taking part means what the cat could do to the battle: a swat, a unit
// scattered, a hunting phase, leaving its bed. Watching is not: the watching
// cat follows the nearest unit with its eyes, and names it as its target.
#include <algorithm>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/saturating.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"

namespace pel::gates {

namespace {

using data::Phase;
using data::UiActionId;
using sim::UnitKind;

constexpr std::string_view LOG_TARGET = "pelmark::helicopter_gate";

constexpr float POLL = 0.6F;
constexpr float NO_VIEW_WAIT = 0.5F;
// A moment: the camera at once, the frame once it has settled, the view back.
constexpr float MOMENT_CAPTURE = 0.7F;
constexpr float MOMENT_RESET = 1.1F;

// The moments, one flag bit each.
enum Moment : std::uint16_t {
  HELICOPTER_CLOSE = 1U << 0,
  INK_FLIGHT = 1U << 1,
  INK_ON_TOYS = 1U << 2,
  CAT_WATCHING = 1U << 3,
  CAT_WASHING = 1U << 4,
  CAT_CLEAN = 1U << 5,
  EIGHT_MINUTES = 1U << 6,
};

constexpr std::uint8_t INK_SHOT = 4;  // projectile kind
constexpr float INKED = 0.1F;
// Table units the cat may be seen from its bed point (views blend).
constexpr double OFF_BED = 1e-3;
constexpr double LATE_MATCH = 480.0;

// The player's rules.
constexpr double BUILD_COINS = 180.0;
constexpr double HELICOPTER_COINS = 200.0;
constexpr double ANTI_AIR_COINS = 65.0;
constexpr double SQUAD_COINS = 50.0;
// Every fifth window of six seconds is for anti-air.
constexpr std::uint64_t WINDOW_SECONDS = 6;
constexpr std::uint64_t WINDOWS = 5;

class Review {
 public:
  Review(GateFrame& f, const sim::SimView& view, action::HelicopterCheck state)
      : f_(f), view_(view), state_(state) {}

  bool has(Moment m) const { return (state_.flags & m) != 0; }
  void mark(Moment m) { state_.flags = static_cast<std::uint16_t>(state_.flags | m); }

  // The camera onto the point, its frame and the view reset.
  void film(const sim::Vec2& at, float zoom, std::string_view name) {
    StepBatch(f_).camera(0.0F, at, zoom).capture(MOMENT_CAPTURE, name).ui(MOMENT_RESET, UiActionId::ViewReset);
  }

  // Steps 1 to 3: a helicopter, an ink shot in flight, ink on a unit.
  // False when the run of the interface alone ends here.
  bool battle_moments() {
    if (!has(HELICOPTER_CLOSE)) {
      auto heli = std::find_if(view_.units.begin(), view_.units.end(),
                               [](const sim::UnitView& u) { return u.kind == UnitKind::Helicopter; });
      if (heli != view_.units.end()) {
        film(heli->pos, 4.0F, "05-helicopter-close");
        mark(HELICOPTER_CLOSE);
        if (base::env("PEL_HELICOPTER_UI_ONLY")) {
          StepBatch(f_).quit(1.3F).sort();
          return false;
        }
      }
    }
    if (!has(INK_FLIGHT)) {
      auto shot = std::find_if(view_.projectiles.begin(), view_.projectiles.end(), [](const sim::ProjectileView& p) {
        return static_cast<std::uint8_t>(p.kind) == INK_SHOT;
      });
      if (shot != view_.projectiles.end()) {
        film({shot->pos[0], shot->pos[1]}, 3.5F, "06-ink-flight");
        mark(INK_FLIGHT);
      }
    }
    if (!has(INK_ON_TOYS)) {
      auto inked = std::find_if(view_.units.begin(), view_.units.end(), [](const sim::UnitView& u) { return u.ink > INKED; });
      if (inked != view_.units.end()) {
        film(inked->pos, 4.0F, "07-ink-on-toys");
        mark(INK_ON_TOYS);
      }
    }
    return true;
  }

  // Step 4: what the peaceful cat must never do; empty while it holds.
  std::string_view cat_violation() const {
    const sim::CatView& cat = view_.cat;
    if (cat.ink != 0.0F || cat.ink_hits != 0) return "Мирный кот не получает чернила";
    const bool hunting = cat.phase == Phase::Stalk || cat.phase == Phase::Swat || cat.phase == Phase::Return ||
                         cat.phase == Phase::Jump;
    const double dx = cat.position[0] - cat.bed[0];
    const double dy = cat.position[1] - cat.bed[1];
    const bool off_bed = !(dx * dx + dy * dy <= OFF_BED * OFF_BED) || cat.height != 0.0F;
    if (hunting || cat.swats != 0 || cat.scattered[0] != 0 || cat.scattered[1] != 0 || off_bed) {
      return "Кот не вмешивается в бой";
    }
    return {};
  }

  // Step 5: the cat watching, then washing, then asleep again.
  void cat_moments() {
    const sim::CatView& cat = view_.cat;
    if (!has(CAT_WATCHING) && cat.phase == Phase::Watch) {
      state_.ink_at = static_cast<float>(view_.t);
      film(cat.position, 3.2F, "08-cat-watching");
      mark(CAT_WATCHING);
    } else if (has(CAT_WATCHING) && !has(CAT_WASHING) && cat.phase == Phase::Wash) {
      film(cat.position, 3.8F, "09-cat-washing");
      StepBatch(f_).add(1.2F, action::Burst{"cat-wash", 0.35F, 0, 14});
      mark(CAT_WASHING);
    }
    if (has(CAT_WASHING) && !has(CAT_CLEAN) && cat.phase == Phase::Sleep) {
      film(cat.position, 3.5F, "10-cat-clean");
      mark(CAT_CLEAN);
    }
  }

  // Step 6.
  void late_match() {
    if (has(EIGHT_MINUTES) || !(view_.t > LATE_MATCH)) return;
    StepBatch(f_).capture(0.0F, "11-after-eight-minutes");
    mark(EIGHT_MINUTES);
  }

  // Step 7: the verdict line, the last frame and the end. False when the
  // match goes on.
  bool result() {
    if (!view_.result) return false;
    base::logger(LOG_TARGET)->info("HELICOPTER_REVIEW_RESULT flags={} ink_at={} time={} lives=[{}, {}]",
                                   state_.flags, state_.ink_at, view_.t, unsigned{view_.lives[0]},
                                   unsigned{view_.lives[1]});
    StepBatch(f_).capture(0.5F, "12-result").quit(1.0F).sort();
    return true;
  }

  // Step 8: the player's orders of this pass, once play has started.
  void play() {
    if (view_.countdown > 0.0F) return;
    std::size_t towers = static_cast<std::size_t>(
        std::count_if(view_.towers.begin(), view_.towers.end(), [](const sim::TowerView& t) { return t.side == 0; }));
    std::size_t units = static_cast<std::size_t>(
        std::count_if(view_.units.begin(), view_.units.end(), [](const sim::UnitView& u) { return u.side == 0; }));
    const double coins = view_.coins[0];
    if (towers <= 1 && coins > BUILD_COINS && units >= 2) {
      for (std::uint8_t slot = 0; slot < SLOT_IDS; ++slot) {
        if (slot_owner(view_, slot) != 0 || tower_on(view_, slot)) continue;
        StepBatch(f_).event(0.0F, sim::SimCommand::Build{0, slot, sim::TowerKind::Cannon});
        break;
      }
      return;
    }
    // Whole seconds of match time, held to 0 .. 2^32 - 1.
    const std::uint64_t whole_seconds = base::saturating_cast<std::uint32_t>(view_.t);
    const bool anti_air_window = (whole_seconds / WINDOW_SECONDS) % WINDOWS == 0;
    if (!anti_air_window && coins >= HELICOPTER_COINS) {
      StepBatch(f_).ui(0.0F, UiActionId::UnitHelicopter);
      return;
    }
    if (anti_air_window && coins >= ANTI_AIR_COINS) {
      StepBatch(f_).ui(0.0F, UiActionId::UnitAntiAir);
      return;
    }
    bool ground_unit = std::any_of(view_.units.begin(), view_.units.end(),
                                   [](const sim::UnitView& u) { return u.side == 0 && !data::flies(u.kind); });
    if (coins >= SQUAD_COINS && !ground_unit) StepBatch(f_).ui(0.0F, UiActionId::UnitSquad);
  }

  // Step 9: the next pass, the list back in time order.
  void again() { StepBatch(f_).add(POLL, state_).sort(); }

 private:
  GateFrame& f_;
  const sim::SimView& view_;
  action::HelicopterCheck state_;
};

}  // namespace

void run_action(GateFrame& f, const GateStep&, const action::HelicopterCheck& a) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.append(NO_VIEW_WAIT, a);
    return;
  }
  Review review(f, *view, a);
  if (!review.battle_moments()) return;
  if (std::string_view violation = review.cat_violation(); !violation.empty()) {
    f.fail(LOG_TARGET, fmt::format("HELICOPTER_GATE_FAILED: {}", violation));
    return;
  }
  review.cat_moments();
  review.late_match();
  if (review.result()) return;
  review.play();
  review.again();
}

}  // namespace pel::gates
