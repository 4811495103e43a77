// The branch gate: every specialisation branch of every tower kind, built on
// slot 6 of the player's half, raised to level 3, branched and ranked up to
// 3 with a frame of each step, its effect filmed as a burst, and sold again.
// It runs in the fixture world (fixtures.hpp): deep coins on both sides, no
// computer commander, long-lived squads on both sides of the slot.
#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/saturating.hpp"
#include "gates/branch_gate.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"

namespace pel::gates {

namespace {

using data::UiAction;
using data::UiActionId;

constexpr std::string_view LOG_TARGET = "pelmark::specialization_gate";

constexpr float NO_VIEW_WAIT = 0.25F;
constexpr float CAMERA_ZOOM = 4.0F;
constexpr float BURST_INTERVAL = 0.25F;

// The build button of each tower kind, in kind order.
constexpr std::array<UiActionId, 6> BUILD_ACTIONS{UiActionId::BuildCannon, UiActionId::BuildSplash,
                                                  UiActionId::BuildGlue,   UiActionId::BuildBeam,
                                                  UiActionId::BuildBarracks, UiActionId::BuildBank};

struct Combination {
  sim::TowerKind kind;
  std::uint8_t path;  // 1..3
};

Combination combination(std::uint8_t index) {
  return {static_cast<sim::TowerKind>(index / BRANCH_PATHS), static_cast<std::uint8_t>(index % BRANCH_PATHS + 1)};
}

// The frame names of every combination, made once: a step keeps its name as
// a view of text that lives as long as the program.
struct FrameNames {
  std::string choice;
  std::array<std::string, 3> rank;  // ranks 1 to 3
  std::string effect;
  std::string uncovered;
};

const FrameNames& frame_names(std::uint8_t index) {
  static const std::array<FrameNames, BRANCH_COMBINATIONS> names = [] {
    std::array<FrameNames, BRANCH_COMBINATIONS> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].choice = fmt::format("world-{:02}-choice", i);
      for (std::size_t r = 0; r < out[i].rank.size(); ++r) out[i].rank[r] = fmt::format("world-{:02}-rank-{}", i, r + 1);
      out[i].effect = fmt::format("world-{:02}-effect", i);
      out[i].uncovered = fmt::format("world-{:02}-uncovered", i);
    }
    return out;
  }();
  return names[index];
}

// The tower of the combination: the player's first on the stage slot.
const sim::TowerView* stage_tower(const sim::SimView& view) {
  for (const sim::TowerView& t : view.towers)
    if (t.slot == BRANCH_STAGE_SLOT && t.side == 0) return &t;
  return nullptr;
}

UiAction stage_slot() { return UiAction::with(UiActionId::Slot, BRANCH_STAGE_SLOT); }
UiAction branch_button(std::uint8_t path) { return UiAction::with(UiActionId::TowerBranch, path); }

void build(GateFrame& f, const sim::SimView& view, std::uint8_t index) {
  Combination c = combination(index);
  sim::Vec2 at = slot_position(view, BRANCH_STAGE_SLOT).value_or(sim::Vec2{});
  StepBatch(f)
      .camera(0.0F, at, CAMERA_ZOOM)
      .ui(0.5F, stage_slot())
      .tap(0.8F, BUILD_ACTIONS[static_cast<std::size_t>(c.kind)])
      .add(1.2F, action::BranchCheck{index, 1});
}

void upgrade_and_choose(GateFrame& f, const sim::SimView& view, std::uint8_t index) {
  const sim::TowerView* tower = stage_tower(view);
  if (!tower || !finished(*tower)) {
    f.append(0.3F, action::BranchCheck{index, 1});
    return;
  }
  if (f.host.selected_slot() != BRANCH_STAGE_SLOT) {
    StepBatch(f).ui(0.0F, stage_slot()).add(0.3F, action::BranchCheck{index, 1});
  } else if (tower->level >= 3) {
    StepBatch(f)
        .capture(0.2F, frame_names(index).choice)
        .tap(0.5F, branch_button(combination(index).path))
        .add(0.9F, action::BranchCheck{index, 2});
  } else {
    StepBatch(f).tap(0.0F, UiActionId::TowerUpgrade).add(0.5F, action::BranchCheck{index, 1});
  }
}

void ranks(GateFrame& f, const sim::SimView& view, std::uint8_t index) {
  const sim::TowerView* tower = stage_tower(view);
  if (!tower) {
    base::logger(LOG_TARGET)->error("BRANCH_GATE_FAILED: пропало здание {}", unsigned{index});
    return;
  }
  const std::uint8_t path = combination(index).path;
  if (tower->branch.path != path || tower->branch.rank == 0) {
    f.append(0.3F, action::BranchCheck{index, 2});
    return;
  }
  const std::uint8_t rank = tower->branch.rank;
  const FrameNames& names = frame_names(index);
  StepBatch batch(f);
  batch.capture(0.25F, names.rank[std::min<std::size_t>(rank, 3) - 1]);
  if (rank >= 3) {
    const float seconds = branch_effect_seconds(index);
    batch.tap(0.3F, UiActionId::BuildCancel)
        .add(0.65F, action::Burst{names.effect, BURST_INTERVAL, 0, branch_effect_burst(index)})
        .add(seconds, action::BranchCheck{index, 3});
  } else {
    batch.tap(0.6F, branch_button(path)).add(1.0F, action::BranchCheck{index, 2});
  }
}

void uncover(GateFrame& f, std::uint8_t index) {
  StepBatch(f)
      .capture(0.2F, frame_names(index).uncovered)
      .ui(0.6F, stage_slot())
      .tap(0.8F, UiActionId::TowerSell)
      .add(1.2F, action::BranchCheck{static_cast<std::uint8_t>(index + 1), 0});
}

}  // namespace

float branch_effect_seconds(std::uint8_t index) {
  switch (index) {
    case 11: return 8.0F;  // Beam, path 3
    case 6: return 5.5F;   // Glue, path 1
    case 8:                // Glue, path 3
    case 14: return 5.0F;  // Barracks, path 3
    default: return 1.8F;
  }
}

std::uint8_t branch_effect_burst(std::uint8_t index) {
  return base::saturating_cast<std::uint8_t>((branch_effect_seconds(index) - 1.0F) * 4.0F);
}

void run_action(GateFrame& f, const GateStep&, const action::BranchCheck& a) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.append(NO_VIEW_WAIT, a);
    return;
  }
  if (a.index >= BRANCH_COMBINATIONS) {
    StepBatch(f).capture(0.5F, "branches-all-done").quit(1.0F);
    return;
  }
  switch (a.stage) {
    case 0: return build(f, *view, a.index);
    case 1: return upgrade_and_choose(f, *view, a.index);
    case 2: return ranks(f, *view, a.index);
    case 3: return uncover(f, a.index);
    default: return;
  }
}

}  // namespace pel::gates
