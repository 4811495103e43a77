// The rule-check scripts as built (step counts, their variants, the camera
// stress) and the branch gate's fixture world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "gate_steps.hpp"
#include "gates/branch_gate.hpp"
#include "gates/fixtures.hpp"
#include "gates/rule_check_scripts.hpp"
#include "gates/script_catalogue.hpp"
#include "sim/fixture.hpp"
#include "sim/view.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;

// Counts the steps whose action variant currently holds alternative A. The planned tests use it to
// show that the full script has exactly one PlannedStep and the interface-only variant has none.
template <class A>
std::size_t count_of(const GateScript& s) {
  return static_cast<std::size_t>(
      std::count_if(s.steps.begin(), s.steps.end(), [](const GateStep& g) { return std::holds_alternative<A>(g.action); }));
}

using pel::testing::in_time_order;

// Collects, in script order, every Event step whose command is a PanZoom. Any other Event, such as
// Quit, and every non-Event action are skipped. A library scroll is also a PanZoom, so it is
// collected too.
std::vector<GateStep> pan_zooms(const GateScript& s) {
  std::vector<GateStep> out;
  for (const GateStep& g : s.steps) {
    // get_if yields null for a non-Event action, and the && stops before the null is read.
    if (const auto* e = std::get_if<action::Event>(&g.action); e && std::holds_alternative<app_command::PanZoom>(e->command))
      out.push_back(g);
  }
  return out;
}

// Each case fixes one script's step count, checks that its times are in order with the shared
// helper, and checks that the output folder passes through unchanged. The counts show what each
// option adds. Low quality adds one step to frontier (10 to 11) and three to helicopter (18 to
// 21). Camera stress adds 1803 (18 to 1821). Both together add 1806 (18 + 3 + 1803 = 1824). The
// interface-only planned script has 12 fewer steps than the full one.
TEST(RuleCheckScripts, StepCountsOfEveryVariant) {
  struct Case {
    const char* what;
    GateScript script;
    std::size_t steps;
  };
  const Case cases[] = {
      {"planned", planned_script("f", {}), 90},
      {"planned, interface only", planned_script("f", {.ui_only = true}), 78},
      {"planned-retreat", planned_retreat_script("f"), 3},
      {"guard-passage", guard_passage_script("f"), 2},
      {"branches-world", branches_world_script("f"), 5},
      {"frontier", frontier_script("f", {}), 10},
      {"frontier, low quality", frontier_script("f", {.low_quality = true}), 11},
      {"helicopter", helicopter_script("f", {}), 18},
      {"helicopter, low quality", helicopter_script("f", {.low_quality = true}), 21},
      {"helicopter, camera stress", helicopter_script("f", {.camera_stress = true}), 1821},
      {"helicopter, both", helicopter_script("f", {.low_quality = true, .camera_stress = true}), 1824},
  };
  // Every expectation carries the case label, so a failure names which variant broke.
  for (const Case& c : cases) {
    EXPECT_EQ(c.script.steps.size(), c.steps) << c.what;
    EXPECT_TRUE(in_time_order(c.script)) << c.what;
    EXPECT_EQ(c.script.out_dir, "f") << c.what;
  }
}

// Builds each script by its catalogue name and looks for its hand-over step. GateStep equality
// compares both the time and the action's fields, so each expected check must match the script's
// time and its zero or -1 arguments exactly.
TEST(RuleCheckScripts, EveryScriptIsInTheCatalogueAndHandsOverToItsCheck) {
  struct Case {
    std::string_view name;
    GateStep check;
  };
  const Case cases[] = {
      {"planned", {73.0F, action::PlannedStep{}}},
      {"planned-retreat", {4.5F, action::RetreatCheck{0, 0}}},
      {"guard-passage", {3.8F, action::PassageCheck{0, 0}}},
      {"branches-world", {5.0F, action::BranchCheck{0, 0}}},
      {"frontier", {5.7F, action::FrontierCheck{0}}},
      {"helicopter", {10.0F, action::HelicopterCheck{-1.0F, 0}}},
  };
  for (const Case& c : cases) {
    std::optional<GateScript> s = build_script(c.name, "f");
    // An absent name gives an empty optional. ASSERT stops the iteration so the dereference below
    // never runs on it.
    ASSERT_TRUE(s) << c.name;
    EXPECT_NE(std::find(s->steps.begin(), s->steps.end(), c.check), s->steps.end()) << c.name;
  }
}

// Builds frontier with Chinese as the language and low quality on. The quality press must fall
// inside the window in which the settings menu is open.
TEST(RuleCheckScripts, FrontierLowQualityIsPressedWhileTheSettingsAreOpen) {
  GateScript s = frontier_script("f", {.language = UiActionId::LanguageZh, .low_quality = true});
  // Returns the time of the first plain Ui press of id, or -1 when the script has none. A missing
  // press then fails the comparisons below instead of crashing.
  auto at = [&](UiActionId id) {
    auto it = std::find_if(s.steps.begin(), s.steps.end(), [&](const GateStep& g) {
      return g.action == GateAction{action::Ui{UiAction::plain(id)}};
    });
    return it == s.steps.end() ? -1.0F : it->at;
  };
  EXPECT_FLOAT_EQ(at(UiActionId::LanguageZh), 0.5F);
  EXPECT_LT(at(UiActionId::MenuSettings), at(UiActionId::QualityLow));
  EXPECT_FLOAT_EQ(at(UiActionId::QualityLow), 1.2F);
  // The second MenuBack closes the settings after it.
  std::vector<float> backs;
  for (const GateStep& g : s.steps)
    if (g.action == GateAction{action::Ui{UiAction::plain(UiActionId::MenuBack)}}) backs.push_back(g.at);
  // The quality press at 1.2 lies between the two backs at 0.7 and 1.4, so it lands after the
  // settings open and before they close.
  EXPECT_EQ(backs, (std::vector<float>{0.7F, 1.4F}));
}

TEST(RuleCheckScripts, PlannedLanguageBlocksAndItsEnds) {
  GateScript full = planned_script("f", {});
  GateScript ui_only = planned_script("f", {.ui_only = true});
  // Gives the time of the first Quit event, or -1 if the script never quits.
  auto quit_at = [](const GateScript& s) {
    for (const GateStep& g : s.steps)
      if (g.action == GateAction{action::Event{app_command::Quit{}}}) return g.at;
    return -1.0F;
  };
  // The full planned run quits at 115 s; the interface-only run stops much earlier, at 29.3 s.
  EXPECT_FLOAT_EQ(quit_at(full), 115.0F);
  EXPECT_FLOAT_EQ(quit_at(ui_only), 29.3F);
  EXPECT_EQ(count_of<action::PlannedStep>(full), 1u);
  EXPECT_EQ(count_of<action::PlannedStep>(ui_only), 0u);
  // The third block's last tap is at 10.8 + 2 * 5.5 + 5.0, summed in f32.
  float x = 10.8F;
  x += 5.5F;
  x += 5.5F;
  const GateStep last_close{x + 5.0F, action::TapUi{UiAction::plain(UiActionId::LibraryClose)}};
  EXPECT_NE(std::find(full.steps.begin(), full.steps.end(), last_close), full.steps.end());
  // The resumed capture comes another 5.5 + 1.6 s after the same float base.
  const GateStep resumed{x + 5.5F + 1.6F, action::Capture{"10-resumed"}};
  EXPECT_NE(std::find(full.steps.begin(), full.steps.end(), resumed), full.steps.end());
}

// Each stress event is the change between two samples of one smooth path:
// the pans add up to the path's end and the zoom factors multiply to it.
TEST(RuleCheckScripts, CameraStressFollowsOneSmoothPath) {
  GateScript s = helicopter_script("f", {.camera_stress = true});
  std::vector<GateStep> events = pan_zooms(s);
  // The library's scroll is a pan-and-zoom too.
  ASSERT_EQ(events.size(), 1801u);
  // Drops the scroll, which is the first PanZoom in list order, so that only stress deltas remain.
  events.erase(events.begin());
  const auto& first = std::get<app_command::PanZoom>(std::get<action::Event>(events.front().action).command);
  // The first stress event compares the first sample with itself. It therefore carries zero pan
  // and a factor of one, and it starts at 15 s.
  EXPECT_EQ(first.delta, (std::array<float, 2>{0.0F, 0.0F}));
  EXPECT_EQ(first.zoom, 1.0F);
  EXPECT_FLOAT_EQ(events.front().at, 15.0F);
  // The sums are kept in double, so the rounding of 1800 float additions stays well inside the
  // tolerances below.
  double dx = 0, dy = 0, zoom = 1;
  for (const GateStep& g : events) {
    const auto& p = std::get<app_command::PanZoom>(std::get<action::Event>(g.action).command);
    EXPECT_EQ(p.anchor, (std::array<float, 2>{0.1F, -0.1F}));
    dx += p.delta[0];
    dy += p.delta[1];
    zoom *= p.zoom;
  }
  // 1800 samples 1/30 s apart span 1799 intervals, so the last sample sits at t = 1799/30, about
  // 59.97 s. The path starts at sin(0) = 0, so the summed pans equal its end point.
  const double t = 1799.0 / 30.0;
  EXPECT_NEAR(dx, 0.32 * std::sin(0.37 * t), 1e-4);
  EXPECT_NEAR(dy, 0.4 * std::sin(0.29 * t), 1e-4);
  // The zoom path starts at 0.9 * sin(0) + 2.3 = 2.3. The product of the factors telescopes to the
  // final zoom divided by 2.3.
  EXPECT_NEAR(zoom, (0.9 * std::sin(0.41 * t) + 2.3) / 2.3, 1e-3);
  // A stress frame ties with a pan and comes after it.
  for (std::string_view name : {"stress-camera-18", "stress-camera-36", "stress-camera-64"}) {
    auto it = std::find_if(s.steps.begin(), s.steps.end(),
                           [&](const GateStep& g) { return g.action == GateAction{action::Capture{name}}; });
    ASSERT_NE(it, s.steps.end()) << name;
    // This guards std::prev below: a capture at the very start would have no predecessor.
    ASSERT_NE(it, s.steps.begin());
    EXPECT_EQ(std::prev(it)->at, it->at) << name;
    EXPECT_EQ(action_name(std::prev(it)->action), "Event") << name;
  }
}

// Runs branch_effect_burst over every combination index below BRANCH_COMBINATIONS. The set
// collapses repeats, so exactly four distinct burst lengths must appear. The spot checks pair
// indices with the times given in their comments.
TEST(BranchGate, EffectBurstsFollowTheEffectTime) {
  std::set<unsigned> counts;
  for (std::uint8_t i = 0; i < BRANCH_COMBINATIONS; ++i) counts.insert(branch_effect_burst(i));
  EXPECT_EQ(counts, (std::set<unsigned>{3, 16, 18, 28}));
  EXPECT_EQ(branch_effect_burst(7), 3);    // Glue, path 2: 1.8 s
  EXPECT_EQ(branch_effect_burst(6), 18);   // Glue, path 1: 5.5 s
  EXPECT_EQ(branch_effect_burst(8), 16);   // Glue, path 3: 5 s
  EXPECT_EQ(branch_effect_burst(14), 16);  // Barracks, path 3: 5 s
  EXPECT_EQ(branch_effect_burst(11), 28);  // Beam, path 3: 8 s
}

// The fixture world: no computer, deep coins, no army income, the cat
// asleep, and long-lived squads that hold their fire standing behind the
// stage slot (the player's) and ahead of it (the computer's).
TEST(FixtureWorld, SquadsStandAroundTheStageSlotAndHoldFire) {
  // The world is built from a fixed seed, so unit placement is repeatable.
  sim::Sim world = specialization_fixture(130013);
  EXPECT_FALSE(world.ai_enabled);
  EXPECT_EQ(world.coins, (std::array<double, 2>{20000.0, 20000.0}));
  EXPECT_EQ(world.army_income, (std::array<double, 2>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(world.countdown, 3.0);
  EXPECT_TRUE(world.events.empty());
  // The sleep counter is the largest int32 value, stored in an unsigned 32-bit field.
  EXPECT_EQ(world.cat.sleep_ticks, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
  EXPECT_TRUE(world.deployments.empty());
  // Offsets are measured along the road from the stage slot, so a sign gives the side of the slot.
  const double stage = sim::fixture::slot_road_distance(world, BRANCH_STAGE_SLOT);
  ASSERT_FALSE(world.units.empty());
  std::set<double> offsets;
  for (const sim::Unit& u : world.units) {
    // The player's squads (side 0) stand behind the slot with partial hp; side 1 stands ahead at
    // full hp. Both sides share a 100000 maximum and 10000-second cooldowns for attacks and
    // rockets.
    const double offset = u.s - stage;
    if (u.side == 0) {
      EXPECT_LT(offset, 0.0);
      EXPECT_DOUBLE_EQ(u.hp, 60000.0);
    } else {
      EXPECT_GT(offset, 0.0);
      EXPECT_DOUBLE_EQ(u.hp, 100000.0);
    }
    EXPECT_DOUBLE_EQ(u.max_hp, 100000.0);
    EXPECT_DOUBLE_EQ(u.attack_cd, 10000.0);
    EXPECT_DOUBLE_EQ(u.rocket_cd, 10000.0);
    // Rounding to one decimal removes float noise before comparing as a set. Squads that share a
    // spot collapse, which leaves seven distinct offsets.
    offsets.insert(std::round(offset * 10.0) / 10.0);
  }
  EXPECT_EQ(offsets, (std::set<double>{-3.4, -1.4, 1.2, 1.7, 2.6, 3.4, 4.3}));
}

// The stage slot starts neutral in a fresh match: the world gives it to the
// player, and the squads around it do not take it back.
TEST(FixtureWorld, ThePlayerMayBuildOnTheStageSlotThroughout) {
  sim::Sim world = specialization_fixture(130013);
  // A fresh world with the same seed reports owner 2 for the slot. Owner 0 in the fixture
  // therefore comes from the fixture itself.
  ASSERT_EQ(sim::Sim::create(130013).view().slot_owners[0][BRANCH_STAGE_SLOT], 2);
  // 30 * 40 simulation steps pass with the squads present, and the slot must still belong to side
  // 0.
  for (int tick = 0; tick < 30 * 40; ++tick) world.step();
  EXPECT_EQ(world.view().slot_owners[0][BRANCH_STAGE_SLOT], 0);
  sim::SimCommand build{sim::SimCommand::Build{0, BRANCH_STAGE_SLOT, data::TowerKind::Cannon}};
  world.apply_commands({build});
  // One step lets the queued build take effect before the view is read.
  world.step();
  const sim::SimView view = world.view();
  EXPECT_TRUE(std::any_of(view.towers.begin(), view.towers.end(),
                          [](const sim::TowerView& t) { return t.slot == BRANCH_STAGE_SLOT && t.side == 0; }));
}

TEST(FixtureWorld, PlacementsAreHeldToTheRoad) {
  sim::Sim world = sim::Sim::create(7);
  sim::fixture::set_countdown(world, 0.0);
  sim::fixture::set_coins(world, {1000.0, 1000.0});
  // send_squad returns the ids of the units it created; it is empty when the order is refused.
  std::vector<std::uint32_t> ids = sim::fixture::send_squad(world, 0, data::UnitKind::Tank);
  ASSERT_FALSE(ids.empty());
  // Looks the unit up by id on every call, because placement may reorder or replace the units
  // vector. The ids[0] unit is assumed to exist.
  auto road_distance = [&] {
    return std::find_if(world.units.begin(), world.units.end(), [&](const sim::Unit& u) { return u.id == ids[0]; })->s;
  };
  // Placement clamps to the road: -5 lands at 0, and 1e9 lands at the road's length. Clamped calls
  // still return true. An in-range 12.5 is kept exactly.
  EXPECT_TRUE(sim::fixture::place_unit(world, ids[0], -5.0));
  EXPECT_DOUBLE_EQ(road_distance(), 0.0);
  EXPECT_TRUE(sim::fixture::place_unit(world, ids[0], 1e9));
  EXPECT_DOUBLE_EQ(road_distance(), sim::fixture::road_length(world));
  EXPECT_TRUE(sim::fixture::place_unit(world, ids[0], 12.5));
  EXPECT_DOUBLE_EQ(road_distance(), 12.5);
  // An unknown id changes nothing; a refused order makes no units.
  EXPECT_FALSE(sim::fixture::place_unit(world, 999999, 1.0));
  // With no coins the second squad order is refused and yields no ids.
  sim::fixture::set_coins(world, {0.0, 0.0});
  EXPECT_TRUE(sim::fixture::send_squad(world, 1, data::UnitKind::Tank).empty());
}

TEST(FixtureWorld, TestWorldsByScriptName) {
  // Only scripts with a fixture world get one; frontier and the empty name give nullopt.
  EXPECT_FALSE(test_world("frontier", 1));
  EXPECT_FALSE(test_world("", 1));
  for (std::string_view name : {"guard-passage", "planned-retreat"}) {
    std::optional<sim::Sim> w = test_world(name, 140014);
    ASSERT_TRUE(w) << name;
    EXPECT_FALSE(w->ai_enabled) << name;
    // These two worlds keep a fresh world's coins for the same seed, unlike branches-world's
    // 20000.
    EXPECT_EQ(w->coins, sim::Sim::create(140014).coins) << name;
  }
  std::optional<sim::Sim> branches = test_world("branches-world", 130013);
  ASSERT_TRUE(branches);
  EXPECT_EQ(branches->coins[0], 20000.0);
}

}  // namespace
}  // namespace pel::gates
