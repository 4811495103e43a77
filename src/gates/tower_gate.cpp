// The tower gate, one of the two copies of an online match: three towers
// built and raised to levels 1, 2 and 3 with the side's own coins, the other
// side's three knocked down by six slingshot bricks, and the first freed
// slot built on again. Both copies run it, each for its own side, mirrored.
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"

namespace pel::gates {

namespace {

using data::TowerKind;
using data::UiActionId;

constexpr std::string_view LOG_TARGET = "pelmark::tower_gate";

constexpr float NO_VIEW_WAIT = 0.3F;
constexpr float BUILD_WAIT = 0.5F;
constexpr float SLING_WAIT = 0.4F;
constexpr float RECLAIM_WAIT = 0.3F;
constexpr double SLING_COINS = 1000.0;
constexpr std::uint32_t HITS = 6;
constexpr float SLING_ZOOM = 3.2F;
// The check that tries a throw again if it did not land; this side's brick
// is watched for until just before it.
constexpr float THROW_CHECK = 7.7F;
constexpr float SHOT_WATCH_END = THROW_CHECK - 0.1F;
// The tap lands on the tower's body, above the table.
constexpr float TARGET_HEIGHT = 0.85F;
constexpr std::uint8_t BRICK = 3;
constexpr float FINAL_QUIT = 6.0F;
constexpr std::uint8_t DONE_STAGE = 3;

// The side's own three slots and its three targets, which are the other
// side's own. A side builds only on its own ground, so each side's towers
// stand on slots of its row that it holds from the start (0, 2, 5, 9 and 15
// for side 0); side 1's are the mirror, 16 apart.
struct Slots {
  std::uint8_t s1, s2, s3, t1, t2, t3;
};
Slots slots_of(std::uint8_t s) {
  constexpr Slots SIDE_0{2, 5, 9, 18, 21, 25};
  if (s == 0) return SIDE_0;
  return {SIDE_0.t1, SIDE_0.t2, SIDE_0.t3, SIDE_0.s1, SIDE_0.s2, SIDE_0.s3};
}

struct HitNames {
  std::string_view before, load, brick, after, parts;
};
constexpr std::array<HitNames, HITS> HIT_NAMES{{
    {"04-before-l1", "05-load-l1", "06-brick-l1", "07-after-l1", "l1-parts"},
    {"08-before-l2-a", "09-load-l2-a", "10-brick-l2-a", "11-after-l2-a", ""},
    {"12-before-l2-b", "13-load-l2-b", "14-brick-l2-b", "15-after-l2-b", "l2-parts"},
    {"16-before-l3-a", "17-load-l3-a", "18-brick-l3-a", "19-after-l3-a", ""},
    {"20-before-l3-b", "21-load-l3-b", "22-brick-l3-b", "23-after-l3-b", ""},
    {"24-before-l3-c", "25-load-l3-c", "26-brick-l3-c", "27-after-l3-c", "l3-parts"},
}};

void wait(GateFrame& f, float d, std::uint8_t stage) { f.poll_again(d, action::TowerCheck{stage}); }

// Casts of either side still winding up or flying.
std::size_t bricks_under_way(const sim::SimView& view) {
  std::size_t n = view.casts.size();
  for (const sim::ProjectileView& p : view.projectiles) n += p.kind == sim::ProjectileKind::Sling ? 1 : 0;
  return n;
}

// Stage 0: the next of the three own towers to build or raise; a tower of
// the other side on one of the slots passes the chain to the next.
void building(GateFrame& f, const sim::SimView& view, std::uint8_t s) {
  const Slots n = slots_of(s);
  struct Want {
    std::uint8_t slot;
    TowerKind kind;
    std::uint8_t level;
  };
  for (const Want& want : {Want{n.s1, TowerKind::Glue, 1}, Want{n.s2, TowerKind::Splash, 2},
                           Want{n.s3, TowerKind::Beam, 3}}) {
    const sim::TowerView* tower = tower_on(view, want.slot);
    if (!tower) {
      f.queue(sim::SimCommand::Build{s, want.slot, want.kind});
    } else if (tower->side == s && tower->level < want.level) {
      f.queue(sim::SimCommand::Upgrade{s, want.slot});
    } else {
      continue;
    }
    wait(f, BUILD_WAIT, 0);
    return;
  }
  base::logger(LOG_TARGET)->info("TOWER_GATE_READY: сторона {}, три уровня за собственные монеты", unsigned{s});
  StepBatch(f).capture(0.2F, "03-towers-ready").add(0.5F, action::TowerCheck{1});
}

// Stage 1: six bricks at the other side's towers, one per cooldown.
void slinging(GateFrame& f, const sim::SimView& view, std::uint8_t s) {
  const Slots n = slots_of(s);
  const std::uint32_t h = view.slings_used[s];
  if (h < HITS) {
    const std::array<std::uint8_t, HITS> targets{n.t1, n.t2, n.t2, n.t3, n.t3, n.t3};
    const sim::TowerView* tower = tower_on(view, targets[h]);
    if (view.coins[s] >= SLING_COINS && view.sling_cd[s] <= 0 && tower && tower->side != s) {
      const HitNames& names = HIT_NAMES[h];
      const sim::Vec2 p = tower->pos;
      StepBatch batch(f);
      // A throw tried again starts from the bare battle: an aim left armed by
      // a tap that missed would be switched off by the aim button.
      batch.ui(0.0F, UiActionId::WaveClose)
          .ui(0.0F, UiActionId::BuildCancel)
          .camera(0.0F, p, SLING_ZOOM)
          .ui(1.0F, UiActionId::SlingshotAim)
          .capture(1.2F, names.before)
          .add(1.4F, action::TapWorld{{static_cast<float>(p[0]), static_cast<float>(p[1]), TARGET_HEIGHT}})
          .capture(2.1F, names.load)
          .add(4.8F, action::CaptureOnShot::throw_of(names.brick, BRICK, s, f.now + SHOT_WATCH_END))
          .capture(6.7F, names.after)
          .add(THROW_CHECK, action::TowerCheck{1});
      if (!names.parts.empty()) batch.add(6.5F, action::Burst{names.parts, 0.18F, 0, 5});
      return;
    }
    wait(f, SLING_WAIT, 1);
    return;
  }
  // Both sides have thrown their six, and every brick has landed: no cast
  // winding up and no brick in the air. (A cooldown says nothing here: after
  // five minutes a cast's starts lower than a whole flight's used to.)
  const bool all_thrown = view.slings_used[0] >= HITS && view.slings_used[1] >= HITS;
  if (!all_thrown || bricks_under_way(view) > 0) {
    wait(f, SLING_WAIT, 1);
    return;
  }
  // The towers the bricks were for: the other side's Glue, Splash and Beam.
  // A Cannon on the first target is the other side's own rebuild, which may
  // come before this side looks.
  auto standing = [&](std::uint8_t slot, TowerKind kind) {
    const sim::TowerView* t = tower_on(view, slot);
    return t && t->kind == kind;
  };
  if (standing(n.t1, TowerKind::Glue) || standing(n.t2, TowerKind::Splash) || standing(n.t3, TowerKind::Beam)) {
    std::string left;
    for (auto [slot, kind] : {std::pair{n.t1, TowerKind::Glue}, std::pair{n.t2, TowerKind::Splash},
                              std::pair{n.t3, TowerKind::Beam}})
      if (standing(slot, kind)) left += fmt::format(" {}", unsigned{slot});
    base::logger(LOG_TARGET)->error("TOWER_GATE_FAILED: шесть ударов не освободили все три слота (t={:.1f}, стоят:{})",
                                    view.t, left);
    StepBatch(f).capture(0.0F, "failed-slots").quit(1.0F);
    return;
  }
  // The first own slot, freed by the other side's first brick.
  StepBatch(f)
      .capture(0.0F, "28-all-destroyed")
      .event(0.2F, sim::SimCommand::Build{s, n.s1, TowerKind::Cannon})
      .add(1.0F, action::TowerCheck{2});
}

// Stage 2: the freed own slot built on again by this side, not yet hit.
void reclaiming(GateFrame& f, const sim::SimView& view, std::uint8_t s, std::uint8_t stage) {
  const std::uint8_t s1 = slots_of(s).s1;
  const sim::TowerView* tower = tower_on(view, s1);
  if (!tower || tower->side != s || tower->sling_hits != 0) {
    wait(f, RECLAIM_WAIT, stage);
    return;
  }
  base::logger(LOG_TARGET)->info(
      "TOWER_GATE_COMPLETE: сторона {}, шесть попаданий, башни 1/2/3 разрушены, слот {} занят заново", unsigned{s},
      unsigned{s1});
  StepBatch batch(f);
  batch.ui(0.0F, UiActionId::ViewReset).capture(1.0F, "29-reclaimed").capture(5.0F, "30-verified");
  // The other side may still be waiting for its own rebuild: the host stays
  // until the guest has gone, and the guest goes only once the host's
  // rebuild shows too.
  if (s == 0) {
    batch.leave_last(FINAL_QUIT);
  } else {
    batch.add(FINAL_QUIT, action::TowerCheck{DONE_STAGE});
  }
}

// Stage 3, the guest's end: the host's own rebuild in view, a little time
// for the host's check to see it, then the quit.
void guest_done(GateFrame& f, const sim::SimView* view, std::uint8_t s) {
  if (f.networked_match_gone()) {
    f.queue(app_command::Quit{});
    return;
  }
  const auto other = static_cast<std::uint8_t>(1 - s);
  const sim::TowerView* tower = view ? tower_on(*view, slots_of(other).s1) : nullptr;
  if (!tower || tower->side != other || tower->sling_hits != 0) {
    wait(f, RECLAIM_WAIT, DONE_STAGE);
    return;
  }
  StepBatch(f).quit(FINAL_QUIT);
}

}  // namespace

void run_action(GateFrame& f, const GateStep&, const action::TowerCheck& a) {
  const sim::SimView* view = f.view();
  // This side has passed: the end waits for the other, not for the match.
  if (a.stage == DONE_STAGE) {
    guest_done(f, view, f.host.local_side() & 1);
    return;
  }
  // Before the view: a closed link may take the view with it.
  if (f.networked_match_gone() || (view && view->result)) {
    f.give_up(LOG_TARGET, fmt::format("TOWER_GATE_FAILED: матч закончился до проверки, стадия {}", unsigned{a.stage}));
    return;
  }
  if (!view) {
    wait(f, NO_VIEW_WAIT, a.stage);
    return;
  }
  const std::uint8_t s = f.host.local_side() & 1;
  if (a.stage == 0) {
    building(f, *view, s);
  } else if (a.stage == 1) {
    slinging(f, *view, s);
  } else {
    reclaiming(f, *view, s, a.stage);
  }
}

}  // namespace pel::gates
