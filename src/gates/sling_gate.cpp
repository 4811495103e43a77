#include "gates/sling_gate.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "data/room_layout.hpp"
#include "gates/match_reading.hpp"
#include "sim/arena.hpp"
#include "sim/match/balance.hpp"

namespace pel::gates {

namespace {

constexpr std::string_view LOG_TARGET = "pelmark::bus_gate";

constexpr double CANNON_PRICE = 60.0;
// The player builds while it has this many towers or fewer: eight cannons
// hold the road while the coins for a cast come in (with five, a gate the
// computer's squads broke around 220 s, before the savings, in 3 of 20
// matches of seed 3 measured at the timings a frame can give its orders).
constexpr std::size_t MAX_TOWERS_BEFORE_BUILD = 7;
constexpr double SEND_UNTIL = 100.0;
constexpr double SEND_MARGIN = 35.0;
constexpr std::uint8_t SLOT_COUNT = 32;
constexpr std::array<data::UnitKind, 7> SEND_ROTATION{data::UnitKind::Car,    data::UnitKind::Squad,
                                                      data::UnitKind::Tank,   data::UnitKind::Plane,
                                                      data::UnitKind::Sniper, data::UnitKind::AntiAir,
                                                      data::UnitKind::Helicopter};
constexpr float POLL_SECONDS = 1.0F;

constexpr std::uint8_t PRESS = 0;
constexpr std::uint8_t MOVE = 1;
constexpr std::uint8_t RELEASE = 2;

// A saving turn for the player, with `c` its coins as this poll counts them.
void saving_turn(GateFrame& f, const sim::SimView& view, double c) {
  std::size_t own = 0;
  for (const sim::TowerView& tower : view.towers) own += tower.side == 0 ? 1 : 0;
  if (own <= MAX_TOWERS_BEFORE_BUILD) {
    // The first free slot of the player's own ground: the match refuses a
    // tower anywhere else.
    for (std::uint8_t slot = 0; slot < SLOT_COUNT; ++slot) {
      bool taken = false;
      for (const sim::TowerView& tower : view.towers) taken = taken || tower.slot == slot;
      if (taken || slot_owner(view, slot) != 0) continue;
      if (c >= CANNON_PRICE) {
        f.queue(sim::SimCommand::Build{0, slot, data::TowerKind::Cannon});
        c -= CANNON_PRICE;
      }
      break;
    }
  }
  if (view.t < SEND_UNTIL) {
    std::uint64_t n = view.t > 0 ? static_cast<std::uint64_t>(view.t) : 0;
    if (n % 3 == 0) {
      data::UnitKind kind = SEND_ROTATION[(n / 3) % SEND_ROTATION.size()];
      if (c >= sim::unit_spec(kind).price + SEND_MARGIN) f.queue(sim::SimCommand::Send{0, kind});
    }
  }
}

// The slingshot sequence, its times seconds after its start; it ends with
// `after`.
std::vector<GateStep> sling_sequence(const sim::SimView& view, action::SlingCheck after) {
  const data::Layout& layout = data::room_layout();
  const float d = layout.child_y_metres / layout.metres_per_unit;
  const std::array<float, 2> near_end{0.0F, -d};
  const std::array<float, 2> far_end{0.0F, d};
  const sim::Vec3 gate = sim::gate_center(view.arena, 1);
  auto pointer = [](std::int64_t id, std::array<float, 2> pos, std::uint8_t phase) {
    return action::Event{app_command::Pointer{id, pos, phase}};
  };
  return {
      {0.0F, action::Camera{near_end, 4.0F}},
      {0.7F, action::Capture{"02_rest"}},
      {1.0F, action::Ui{data::UiAction::plain(data::UiActionId::SlingshotAim)}},
      {1.3F, action::Capture{"03_aim"}},
      // A drag: no cast.
      {1.5F, pointer(1, {0.0F, 0.0F}, PRESS)},
      {1.6F, pointer(1, {0.25F, 0.1F}, MOVE)},
      {1.7F, pointer(1, {0.25F, 0.1F}, RELEASE)},
      {2.0F, action::Capture{"04_drag_no_cast"}},
      // A pinch: no cast.
      {2.2F, pointer(2, {-0.2F, 0.0F}, PRESS)},
      {2.22F, pointer(3, {0.2F, 0.0F}, PRESS)},
      {2.3F, pointer(3, {0.4F, 0.0F}, MOVE)},
      {2.4F, pointer(2, {-0.2F, 0.0F}, RELEASE)},
      {2.42F, pointer(3, {0.4F, 0.0F}, RELEASE)},
      {2.7F, action::Capture{"05_pinch_no_cast"}},
      {3.0F, action::Camera{far_end, 3.8F}},
      {3.7F, action::Capture{"06_target"}},
      // The cast at the computer's gate.
      {4.0F, action::TapWorld{{static_cast<float>(gate[0]), static_cast<float>(gate[1]), static_cast<float>(gate[2])}}},
      {4.05F, action::Camera{near_end, 4.0F}},
      {4.45F, action::Capture{"07_pickup"}},
      {5.2F, action::Capture{"08_draw"}},
      {5.75F, action::Capture{"09_release"}},
      {7.5F, action::Ui{data::UiAction::plain(data::UiActionId::ViewReset)}},
      {8.0F, action::Capture{"10_brick_arc"}},
      {8.8F, action::Camera{far_end, 3.8F}},
      {9.0F, action::Burst{"gate-reaction", 0.125F, 0, 16}},
      {11.5F, action::Capture{"12_recovered"}},
      {12.0F, action::Ui{data::UiAction::plain(data::UiActionId::ViewReset)}},
      {12.6F, action::Capture{"13_final"}},
      // The check looks again: quit after a cast that took a life, else save
      // up for another one.
      {13.0F, after},
  };
}

std::string_view winner_text(std::uint8_t winner) {
  if (winner == 0) return "PLAYER";
  if (winner == 1) return "AI";
  return "DRAW";
}

// What happened before the match ended: the saving that fell short, or the
// casts that took no life.
std::string failure_line(const sim::SimView& view, const action::SlingCheck& check) {
  std::string end = fmt::format("t={:.0f}, победитель {}, жизни ({}/{})", view.t, winner_text(view.result->first),
                                view.lives[0], view.lives[1]);
  if (check.tries == 0)
    return fmt::format("SLING_GATE_FAILED: матч завершён до накопления {:.0f} монет (больше всего было {:.0f}): {}",
                       SLING_READY_COINS, check.best_coins, end);
  return fmt::format(
      "SLING_GATE_FAILED: матч завершён, а ни один бросок не отнял жизнь ворот: попыток {}, бросков {}, "
      "отнято жизней {} (монет было до {:.0f}): {}",
      unsigned{check.tries}, view.slings_used[0], view.gate_hits[1], check.best_coins, end);
}

}  // namespace

void run_sling_check(GateFrame& f, const action::SlingCheck& check) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.poll_again(POLL_SECONDS, check);
    return;
  }
  action::SlingCheck next = check;
  next.best_coins = std::max(check.best_coins, static_cast<float>(view->coins[0]));
  // A match over is a failure even when the coins came in the same view.
  if (view->result) {
    f.fail(LOG_TARGET, failure_line(*view, next));
    return;
  }
  // A cast takes a life of the gate only one time in so many: the frames of
  // the gate's reaction are worth keeping once one has.
  if (view->gate_hits[1] > 0) {
    base::logger(LOG_TARGET)->info("SLING_GATE_HIT gate_hits=[{}, {}] slings_used=[{}, {}] lives=[{}, {}]",
                                   view->gate_hits[0], view->gate_hits[1], view->slings_used[0],
                                   view->slings_used[1], view->lives[0], view->lives[1]);
    f.queue(app_command::Quit{});
    return;
  }
  double c = view->coins[0];
  if (c < SLING_READY_COINS) {
    saving_turn(f, *view, c);
    f.poll_again(POLL_SECONDS, next);
    return;
  }
  if (next.tries < UINT8_MAX) ++next.tries;
  push_steps_at(f.script.steps, sling_sequence(*view, next), f.now);
  if (f.script.steps.size() >= 2) sort_steps(f.script.steps);
  base::logger(LOG_TARGET)->info("SLING_GATE_READY t={} coins={}", view->t, view->coins[0]);
  // The list was reordered under the walk: go on next frame.
  f.end_frame();
}

}  // namespace pel::gates
