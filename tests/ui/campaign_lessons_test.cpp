// The lesson step machine on views set by hand: goals, rewinds, the first
// lesson's watch after a kill, the coach's missing coins and what it points at.
// The step numbers are those of the built-in lessons.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "data/branch_catalog.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/match/balance.hpp"
#include "sim/match/lesson_queries.hpp"
#include "sim/view.hpp"
#include "ui/campaign_lessons.hpp"
#include "ui/lesson_state.hpp"
#include "ui/wave_planner.hpp"

namespace pel::ui {
namespace {

using data::GoalKind;
using data::TowerKind;
using data::UnitKind;
using data::WaveOrder;

using testing::lesson_at;

// A view of a campaign level where side 0 owns every slot of its row.
sim::SimView level_view(std::uint8_t level, double coins = 0) {
  // Side 0's row is filled with 2 and side 1's row with 1. Then only the indexes that exist in the
  // level's row 0 get owner 0. So if the field has 8 slots in row 0, indexes 0 to 7 belong to side
  // 0 and the rest of that row keeps 2.
  sim::SimView v;
  v.arena = level;
  v.t = 10;
  v.coins = {coins, coins};
  v.slot_owners[0].fill(2);
  v.slot_owners[1].fill(1);
  const sim::Field& f = sim::field_of_level(level);
  for (std::size_t i = 0; i < f.slots[0].size(); ++i) v.slot_owners[0][i] = 0;
  return v;
}

// The slot number holds both row and place: slot / 16 picks the row and slot % 16 the place in it,
// so slot 17 is row 1, place 1. The position is read from the field of level_of_arena, so the slot
// must exist there. Setting build to 1 gives a tower that tower_in_assembly no longer reports.
sim::TowerView lesson_tower(std::uint8_t level_of_arena, std::uint8_t slot, TowerKind kind, std::uint8_t level = 1,
                     std::uint8_t side = 0) {
  sim::TowerView t;
  t.slot = slot;
  t.side = side;
  t.kind = kind;
  t.level = level;
  t.build = 1;
  t.power = 1;
  t.pos = sim::field_of_level(level_of_arena).slots[slot / 16][slot % 16];
  return t;
}

// Turns a focus into its text form, such as "Some(Button(BuildCancel))" or "None", so the focus
// tests can compare strings.
std::string focus_text(const LessonFocus& f) { return data::to_string(f); }

// --- The cursor and the goals met by the match -------------------------------------

TEST(LessonMachine, LastStepAndReadStepsStayPut) {
  // Step 10 of level 1 is the last of 11. Its Battle goal does not advance, even with an upgraded
  // cannon, 9 kills and 5000 coins, and advance_read leaves it in place too.
  LessonState s = lesson_at(1, 10);
  ASSERT_EQ(s.goal().kind, GoalKind::Battle);
  sim::SimView v = level_view(1, 5000);
  v.towers = {lesson_tower(1, 0, TowerKind::Cannon, 3)};
  v.campaign.kills = 9;
  EXPECT_FALSE(s.advance_from_match(v));
  s.advance_read();
  EXPECT_EQ(s.step, 10);
  // An index past the end reads as the last step.
  s.step = 200;
  EXPECT_EQ(s.goal().kind, GoalKind::Battle);
  EXPECT_EQ(s.step_count(), 11u);

  // advance_read leaves level 1's step 2 in place but moves step 1 on to 2.
  LessonState build = lesson_at(1, 2);
  build.advance_read();
  EXPECT_EQ(build.step, 2);
  LessonState read = lesson_at(1, 1);
  read.advance_read();
  EXPECT_EQ(read.step, 2);
}

TEST(LessonMachine, OtherArenaOrAResultChangesNothing) {
  // Step 2 of level 1 is met by side 0's cannon at slot 0. It advances only when the view's arena
  // is the lesson's level and the match has no result yet.
  LessonState s = lesson_at(1, 2);
  sim::SimView v = level_view(1, 100);
  v.towers = {lesson_tower(1, 0, TowerKind::Cannon)};
  v.arena = 2;
  EXPECT_FALSE(s.advance_from_match(v));
  v.arena = 1;
  v.result = sim::MatchResult{0, "gate"};
  EXPECT_FALSE(s.advance_from_match(v));
  v.result.reset();
  EXPECT_TRUE(s.advance_from_match(v));
  EXPECT_EQ(s.step, 3);
}

TEST(LessonMachine, OrderCountsOnlyItsOwnKind) {
  // Only the Squad counter is compared with the goal's 2. Five Tanks and five Cars do not help,
  // while a second Squad does.
  LessonState s = lesson_at(1, 8);  // Order 2 Squad
  sim::SimView v = level_view(1);
  v.towers = {lesson_tower(1, 0, TowerKind::Cannon, 2)};
  v.campaign.orders[sim::Stats::send_index(UnitKind::Squad)] = 1;
  v.campaign.orders[sim::Stats::send_index(UnitKind::Tank)] = 5;
  v.campaign.orders[sim::Stats::send_index(UnitKind::Car)] = 5;
  EXPECT_FALSE(s.advance_from_match(v));
  v.campaign.orders[sim::Stats::send_index(UnitKind::Squad)] = 2;
  EXPECT_TRUE(s.advance_from_match(v));
  EXPECT_EQ(s.step, 9);
}

TEST(LessonMachine, MissingTowerGoesBackToItsBuildStep) {
  struct Case {
    // The test's only cannon and barracks stand at slots 16 and 17 and belong to side 1. Side 0
    // has none, so each step rewinds to the Build step of its tower.
    std::uint8_t level, step, back;
  };
  // Level 1 Upgrade Cannon and Kill, level 5 Rally and Upgrade Barracks,
  // level 8 Branch Cannon: each back to the Build step of its tower.
  for (const Case& c : {Case{1, 4, 2}, Case{1, 6, 2}, Case{5, 3, 1}, Case{5, 7, 1}, Case{8, 5, 1}}) {
    SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.step));
    LessonState s = lesson_at(c.level, c.step);
    // A wait is set here so the test can check that the rewind clears it.
    s.wait_started = 3.0;
    sim::SimView v = level_view(c.level, 10000);
    v.towers = {lesson_tower(c.level, 16, TowerKind::Cannon, 3, 1), lesson_tower(c.level, 17, TowerKind::Barracks, 3, 1)};
    EXPECT_TRUE(s.advance_from_match(v));
    EXPECT_EQ(s.step, c.back);
    EXPECT_FALSE(s.wait_started);
  }
}

TEST(LessonMachine, KillWithoutAnUpgradedCannonGoesBackToTheUpgrade) {
  // Side 0 owns a cannon that is still at level 1. The Kill step goes back to step 4, the cannon
  // upgrade. Unlike the rewind for a missing tower, this one keeps wait_started.
  LessonState s = lesson_at(1, 6);
  s.wait_started = 4.0;
  sim::SimView v = level_view(1);
  v.towers = {lesson_tower(1, 0, TowerKind::Cannon, 1)};
  v.campaign.kills = 1;
  EXPECT_TRUE(s.advance_from_match(v));
  EXPECT_EQ(s.step, 4);
  EXPECT_EQ(s.wait_started, 4.0);
}

// The level 2 cannon at slot 0 meets the upgrade condition. With no kill at t 9 nothing starts.
// The first kill at t 10 sets wait_started to 10. At 12.4 the step still waits, and at 12.5, which
// is 10 + 2.5, it moves to step 7 and clears the wait.
TEST(LessonMachine, FirstLessonWatchesTheKillForTwoAndAHalfSeconds) {
  LessonState s = lesson_at(1, 6);
  sim::SimView v = level_view(1);
  v.towers = {lesson_tower(1, 3, TowerKind::Cannon, 1), lesson_tower(1, 0, TowerKind::Cannon, 2)};
  v.t = 9;
  EXPECT_FALSE(s.advance_from_match(v));
  EXPECT_FALSE(s.wait_started);
  v.campaign.kills = 1;
  v.t = 10;
  EXPECT_FALSE(s.advance_from_match(v));
  EXPECT_EQ(s.wait_started, 10.0);
  v.t = 12.4;
  EXPECT_FALSE(s.advance_from_match(v));
  EXPECT_EQ(s.wait_started, 10.0);
  v.t = 12.5;
  EXPECT_TRUE(s.advance_from_match(v));
  EXPECT_EQ(s.step, 7);
  EXPECT_FALSE(s.wait_started);
}

TEST(LessonMachine, MatchGoals) {
  struct Case {
    std::uint8_t level, step;
    std::vector<sim::TowerView> towers;  // what stands before the goal is met
    std::function<void(sim::SimView&)> meet;
  };
  // Each case must fail with the towers given, then pass once meet has changed the view, and then
  // move one step on. The 999 coins make level 7's step 5 fail until the coins reach 1000.
  const Case cases[] = {
      {2, 1, {}, [](sim::SimView& v) { v.towers = {lesson_tower(2, 0, TowerKind::Splash)}; }},
      // A tower still being assembled counts as built.
      {3, 5, {}, [](sim::SimView& v) { v.towers = {lesson_tower(3, 0, TowerKind::Cannon)}; v.towers[0].build = 0.1f; }},
      {8, 3, {lesson_tower(8, 0, TowerKind::Cannon, 2)}, [](sim::SimView& v) { v.towers[0].level = 3; }},
      {2, 7, {}, [](sim::SimView& v) { v.assaults[0].used = 1; }},
      {5, 3, {lesson_tower(5, 1, TowerKind::Barracks)}, [](sim::SimView& v) { v.campaign.rallied = 1; }},
      {6, 11, {}, [](sim::SimView& v) { v.campaign.planned = 1; }},
      {7, 5, {}, [](sim::SimView& v) { v.coins[0] = 1000; }},
      {7, 9, {}, [](sim::SimView& v) { v.slings_used[0] = 1; }},
      {8, 5, {lesson_tower(8, 0, TowerKind::Cannon, 3)}, [](sim::SimView& v) { v.towers[0].branch.path = 2; }},
  };
  // The view is rebuilt for each case so that no change from one case carries into the next.
  for (const Case& c : cases) {
    LessonState s = lesson_at(c.level, c.step);
    SCOPED_TRACE(data::to_string(s.goal()));
    sim::SimView v = level_view(c.level, 999);
    v.towers = c.towers;
    EXPECT_FALSE(s.advance_from_match(v));
    c.meet(v);
    EXPECT_TRUE(s.advance_from_match(v));
    EXPECT_EQ(s.step, c.step + 1);
  }
}

// --- Goals met by the interface -------------------------------------------------

TEST(LessonMachine, PlannerGoalsAndTheComposedPlan) {
  // The two plans differ only in the Sniper's delay, 5 against 10, so the goals compare delays as
  // well as kinds.
  const std::vector<WaveOrder> plan{{UnitKind::Tank, 0}, {UnitKind::Sniper, 5}};
  const std::vector<WaveOrder> other{{UnitKind::Tank, 0}, {UnitKind::Sniper, 10}};
  LessonUiState ui;

  // Step 5 of level 6 waits for the planner to open.
  LessonState open = lesson_at(6, 5);
  EXPECT_FALSE(open.advance_ui_step(ui));
  ui.planner_open = true;
  EXPECT_TRUE(open.advance_ui_step(ui));
  EXPECT_EQ(open.step, 6);

  // Step 7 is met only by a draft equal to the plan; the draft with the 10 s delay is refused.
  LessonState compose = lesson_at(6, 7);
  ui.draft = other;
  EXPECT_FALSE(compose.advance_ui_step(ui));
  ui.draft = plan;
  EXPECT_TRUE(compose.advance_ui_step(ui));

  // Saving is met only with the planner shut and the saved plan right.
  LessonState save = lesson_at(6, 9);
  // The saved plan is right, but the planner is still open, so the step waits.
  ui.saved = plan;
  EXPECT_FALSE(save.advance_ui_step(ui));
  EXPECT_EQ(save.step, 9);
  ui.planner_open = false;
  EXPECT_TRUE(save.advance_ui_step(ui));
  EXPECT_EQ(save.step, 10);

  // A launch step whose saved plan changed goes back to composing.
  LessonState launch = lesson_at(6, 11);
  // With the right plan saved, the launch step neither advances nor rewinds. Once the saved plan
  // changes, advance_ui_step reports a change and the step falls back to 7.
  EXPECT_FALSE(launch.advance_ui_step(ui));
  ui.saved = other;
  EXPECT_TRUE(launch.advance_ui_step(ui));
  EXPECT_EQ(launch.step, 7);
  // With the planner open it is the draft that counts.
  LessonState launch_open = lesson_at(6, 11);
  // The draft equals the plan and the planner is open, so the changed saved plan is not checked
  // and nothing moves.
  ui.planner_open = true;
  ui.draft = plan;
  EXPECT_FALSE(launch_open.advance_ui_step(ui));

  // Step 7 of level 7 is met only once ui.aim_armed is set.
  LessonState aim = lesson_at(7, 7);
  EXPECT_FALSE(aim.advance_ui_step(ui));
  ui.aim_armed = true;
  EXPECT_TRUE(aim.advance_ui_step(ui));
}

// --- The coach's questions ------------------------------------------------------------

TEST(LessonMachine, StepCost) {
  // step_cost gives the coins still missing for the step's purchase, rounded up, or nullopt when
  // there is nothing to buy. Side 0 holds 50 coins here. The 0.3 discount changes unit prices
  // only: the cannon costs 60, so 10 are missing.
  sim::SimView v = level_view(8, 50);
  v.unit_discounts[0] = 0.3;
  EXPECT_EQ(lesson_at(8, 1).step_cost(v), std::optional<std::uint64_t>{10});  // Cannon 60
  v.towers = {lesson_tower(8, 0, TowerKind::Cannon, 1)};
  EXPECT_EQ(lesson_at(8, 3).step_cost(v), std::optional<std::uint64_t>{5});  // to level 2: 55
  v.towers[0].level = 2;
  EXPECT_EQ(lesson_at(8, 3).step_cost(v), std::optional<std::uint64_t>{35});  // to level 3: 85
  v.towers[0].level = 3;
  // The level 3 cannon is at its top, so there is no further upgrade to price.
  EXPECT_EQ(lesson_at(8, 3).step_cost(v), std::nullopt);
  // Tank 110 at 0.3 off: ceil(77) - 50.
  EXPECT_EQ(lesson_at(8, 7).step_cost(v), std::optional<std::uint64_t>{27});
  const auto* branch = data::specialization::branch_by_kind_path(TowerKind::Cannon, 1);
  ASSERT_TRUE(branch);
  // The cost of the first Cannon branch path is read from the catalog, so the expected value
  // follows the data.
  EXPECT_EQ(lesson_at(8, 5).step_cost(v), std::optional<std::uint64_t>(static_cast<std::uint64_t>(branch->cost[0] - 50)));
  // 950 is 1000 less the 50 held. Step 0 of level 8 has no cost, and step 9 of level 7 has none
  // once 1000 coins are held.
  EXPECT_EQ(lesson_at(7, 7).step_cost(v), std::optional<std::uint64_t>{950});
  EXPECT_EQ(lesson_at(8, 0).step_cost(v), std::nullopt);
  v.coins[0] = 1000;
  EXPECT_EQ(lesson_at(7, 9).step_cost(v), std::nullopt);
  // Coins with a fraction: the missing amount rounds up.
  v.coins[0] = sim::unit_spec(UnitKind::Squad).price - 9.5;
  v.unit_discounts[0] = 0;
  EXPECT_EQ(lesson_at(1, 8).step_cost(v), std::optional<std::uint64_t>{10});
}

// tower_in_assembly is true only for steps that act on a tower that already stands, here Rally and
// Upgrade Barracks. It is false for the Build step, and false once build reaches 1.
TEST(LessonMachine, TowerInAssembly) {
  sim::SimView v = level_view(5);
  v.towers = {lesson_tower(5, 0, TowerKind::Barracks)};
  v.towers[0].build = 0.5f;
  EXPECT_TRUE(lesson_at(5, 3).tower_in_assembly(v));   // Rally
  EXPECT_TRUE(lesson_at(5, 7).tower_in_assembly(v));   // Upgrade Barracks
  EXPECT_FALSE(lesson_at(5, 1).tower_in_assembly(v));  // Build
  v.towers[0].build = 1;
  EXPECT_FALSE(lesson_at(5, 3).tower_in_assembly(v));
}

// While a slot menu is open on slot 2, these steps all point at the cancel button so the menu is
// shut first.
TEST(LessonFocusTarget, OpenSlotMenuIsClosedFirst) {
  LessonUiState ui;
  ui.slot_selected = true;
  ui.selected_slot = 2;
  sim::SimView v = level_view(2, 500);
  v.units.push_back({});
  // The pairs are ints and are narrowed to match lesson_at's parameters.
  for (auto [level, step] : {std::pair{2, 3}, {2, 7}, {7, 5}}) {
    LessonState s = lesson_at(static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(step));
    EXPECT_EQ(focus_text(lesson_focus_target(s, v, ui)), "Some(Button(BuildCancel))") << data::to_string(s.goal());
  }
  // Not over the planner.
  ui.planner_open = true;
  // With the planner open, the focus skips the open slot menu and points at the step's own target.
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(2, 3), v, ui)), "Some(Button(UnitTank))");
}

TEST(LessonFocusTarget, BuildAndTowerSteps) {
  sim::SimView v = level_view(1, 500);
  LessonUiState ui;
  // On level 1, the build step offers both ends of the free slot span as a choice.
  const auto span = sim::free_slot_span(v);
  ASSERT_TRUE(span);
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 2), v, ui)),
            "Some(Choice([Slot(" + std::to_string(span->first) + "), Slot(" + std::to_string(span->second) + ")]))");
  ui.slot_selected = true;
  ui.selected_slot = span->first;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 2), v, ui)), "Some(Button(BuildCannon))");
  // Slot 20 is row 20 / 16 = 1, which level_view gives to side 1, so selecting it can only be
  // cancelled.
  ui.selected_slot = 20;  // the other side's ground
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 2), v, ui)), "Some(Button(BuildCancel))");

  // Other levels point at the suggested slot.
  sim::SimView v2 = level_view(2, 500);
  // Level 2 points at the one slot that best_free_slot_hint suggests for a Splash tower, and then
  // at the build button for that kind.
  const auto hint = sim::best_free_slot_hint(v2, TowerKind::Splash);
  ASSERT_TRUE(hint);
  ui.slot_selected = false;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(2, 1), v2, ui)), "Some(Button(Slot(" + std::to_string(*hint) + ")))");
  ui.slot_selected = true;
  ui.selected_slot = *hint;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(2, 1), v2, ui)), "Some(Button(BuildSplash))");

  // Upgrade: the tower's slot, then its upgrade button.
  sim::SimView v3 = level_view(1, 500);
  // The upgrade step points first at the slot of the tower it acts on, then at its upgrade button.
  // Selecting any other slot brings up cancel.
  v3.towers = {lesson_tower(1, 3, TowerKind::Cannon)};
  ui.slot_selected = false;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 4), v3, ui)), "Some(Button(Slot(3)))");
  ui.slot_selected = true;
  ui.selected_slot = 3;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 4), v3, ui)), "Some(Button(TowerUpgrade))");
  ui.selected_slot = 4;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 4), v3, ui)), "Some(Button(BuildCancel))");

  // Kill in level 1 points at the cannon once it has hit.
  ui.slot_selected = false;
  // With no kill yet, the Kill step points at nothing. After the first kill it gives a point at
  // the cannon's x position.
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(1, 6), v3, ui)), "None");
  v3.campaign.kills = 1;
  auto kill = lesson_focus_target(lesson_at(1, 6), v3, ui);
  ASSERT_TRUE(kill);
  const auto* p = std::get_if<data::CoachPoint>(&*kill);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, v3.towers[0].pos[0]);

  // Branch: the first path of the tower's menu.
  sim::SimView v8 = level_view(8, 500);
  // Once the level 3 cannon's slot is selected, the Branch step points at path 1 of its menu.
  v8.towers = {lesson_tower(8, 2, TowerKind::Cannon, 3)};
  ui.slot_selected = true;
  ui.selected_slot = 2;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(8, 5), v8, ui)), "Some(Button(TowerBranch(1)))");
}

TEST(LessonFocusTarget, ComposingThePlanStepByStep) {
  // Level 10: a Tank at once, then the Helicopter after 10 s.
  LessonState s = lesson_at(10, 15);
  sim::SimView v = level_view(10, 500);
  LessonUiState ui;
  auto focus = [&](std::vector<WaveOrder> draft) {
    ui.draft = draft;
    return focus_text(lesson_focus_target(s, v, ui));
  };
  EXPECT_EQ(focus({}), "Some(Button(WaveOpen))");
  ui.planner_open = true;
  ui.queue_tab = true;
  EXPECT_EQ(focus({}), "Some(Button(WaveCard))");
  ui.queue_tab = false;
  using K = UnitKind;
  EXPECT_EQ(focus({{K::Car, 0}}), "Some(Button(WaveRemove(0)))");
  EXPECT_EQ(focus({}), "Some(Button(WaveAdd(4)))");
  EXPECT_EQ(focus({{K::Tank, 0}}), "Some(Button(WaveAdd(6)))");
  EXPECT_EQ(focus({{K::Tank, 0}, {K::Plane, 15}}), "Some(Button(WaveRemove(1)))");
  EXPECT_EQ(focus({{K::Tank, 0}, {K::Helicopter, 15}, {K::Car, 15}}), "Some(Button(WaveRemove(2)))");
  EXPECT_EQ(focus({{K::Tank, 5}, {K::Helicopter, 15}}), "Some(Button(WaveDelayLess(0)))");
  EXPECT_EQ(focus({{K::Tank, 0}, {K::Helicopter, 15}}), "Some(Button(WaveDelayLess(1)))");
  EXPECT_EQ(focus({{K::Tank, 0}, {K::Helicopter, 5}}), "Some(Button(WaveDelayMore(1)))");

  // Saving: the confirm button, or the close button when nothing changed.
  LessonState save = lesson_at(10, 17);
  const std::vector<WaveOrder> plan{{K::Tank, 0}, {K::Helicopter, 10}};
  ui.draft = plan;
  ui.saved = {};
  EXPECT_EQ(focus_text(lesson_focus_target(save, v, ui)), "Some(Button(WaveConfirm))");
  ui.saved = plan;
  EXPECT_EQ(focus_text(lesson_focus_target(save, v, ui)), "Some(Button(WaveClose))");
  ui.planner_open = false;
  EXPECT_EQ(focus_text(lesson_focus_target(save, v, ui)), "Some(Button(WaveOpen))");
  // The launch step points at launch only while a plan is saved. With none saved, it points at
  // WaveOpen.
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, 19), v, ui)), "Some(Button(WaveLaunch))");
  ui.saved = {};
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, 19), v, ui)), "Some(Button(WaveOpen))");
}

TEST(LessonFocusTarget, FieldSteps) {
  LessonUiState ui;
  // The Squad step points at the Squad button until side 0 has a unit on the field, then at
  // Assault. A unit of side 1 does not count.
  sim::SimView v = level_view(10, 1500);
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, 21), v, ui)), "Some(Button(UnitSquad))");
  v.units.push_back({});
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, 21), v, ui)), "Some(Button(Assault))");
  v.units.back().side = 1;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, 21), v, ui)), "Some(Button(UnitSquad))");
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, 11), v, ui)), "Some(Button(SlingshotAim))");
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(7, 7), v, ui)), "Some(Button(SlingshotAim))");
  ui.aim_armed = true;
  // With the aim armed, the slingshot step gives a point at the tower of side 1, here at its y
  // position.
  v.towers = {lesson_tower(10, 18, TowerKind::Cannon, 2, 1)};
  auto sling = lesson_focus_target(lesson_at(10, 11), v, ui);
  ASSERT_TRUE(sling);
  ASSERT_TRUE(std::holds_alternative<data::CoachPoint>(*sling));
  EXPECT_EQ(std::get<data::CoachPoint>(*sling).y, v.towers[0].pos[1]);
  // Steps 0, 9 and 23 of level 10 point at nothing.
  for (std::uint8_t step : {std::uint8_t{0}, std::uint8_t{9}, std::uint8_t{23}}) {
    EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(10, step), v, ui)), "None");
  }

  // Rally: the barracks' slot, then its rally button, then the road beside it.
  sim::SimView v5 = level_view(5, 500);
  v5.towers = {lesson_tower(5, 1, TowerKind::Barracks)};
  LessonUiState rally;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(5, 3), v5, rally)), "Some(Button(Slot(1)))");
  rally.slot_selected = true;
  rally.selected_slot = 1;
  EXPECT_EQ(focus_text(lesson_focus_target(lesson_at(5, 3), v5, rally)), "Some(Button(TowerRally))");
  rally.slot_selected = false;
  rally.rally_armed = true;
  auto road = lesson_focus_target(lesson_at(5, 3), v5, rally);
  ASSERT_TRUE(road);
  EXPECT_TRUE(std::holds_alternative<data::CoachPoint>(*road));
}

}  // namespace
}  // namespace pel::ui
