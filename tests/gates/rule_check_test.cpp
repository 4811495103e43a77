// The rule-check steps against synthetic match views: what each stage
// appends or queues, how it waits, and its verdict lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "gates/branch_gate.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "log_capture.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;
using sim::TowerKind;
using sim::UnitKind;

// Every expected time is NOW plus an offset, and run sets host.now to NOW, so a step "due now" is
// one at exactly 10.0.
constexpr float NOW = 10.0F;

// Builders for expected steps; TapUi and Ui are separate action kinds, so an expectation must use
// tap or ui to match what the check queued.
GateStep tap(float at, UiActionId id) { return {at, action::TapUi{UiAction::plain(id)}}; }
GateStep tap(float at, UiAction a) { return {at, action::TapUi{a}}; }
GateStep ui(float at, UiAction a) { return {at, action::Ui{a}}; }
GateStep ui(float at, UiActionId id) { return ui(at, UiAction::plain(id)); }
GateStep event(float at, AppCommand c) { return {at, action::Event{std::move(c)}}; }
// A quit is an Event carrying app_command::Quit, so it compares equal only when queued at the same
// time.
GateStep quit(float at) { return event(at, app_command::Quit{}); }
// A slot pick is UiActionId::Slot with the slot id as its argument.
UiAction slot(std::uint8_t s) { return UiAction::with(UiActionId::Slot, s); }

// A fresh field: each half's slots owned by their own side.
sim::SimView field() {
  sim::SimView v;
  // Half 0 is filled with owner 0 and half 1 with owner 1; tests then hand single slots across by
  // writing slot_owners[half][index].
  for (std::uint8_t half = 0; half < 2; ++half) v.slot_owners[half].fill(half);
  return v;
}

// build defaults to 1.0, the value the tests treat as finished: 0.99, 0.9 and 0.5 all keep the
// stages waiting.
sim::TowerView rule_tower(TowerKind kind, std::uint8_t side, std::uint8_t slot_id, float build = 1.0F) {
  sim::TowerView t;
  t.kind = kind;
  t.side = side;
  t.slot = slot_id;
  t.build = build;
  // The position comes from a fresh field, not from the view a test has changed; a slot with no
  // position leaves the tower at the zero vector.
  t.pos = slot_position(field(), slot_id).value_or(sim::Vec2{});
  // The rally point starts on the tower itself; the Passage test moves it onto the road.
  t.rally = t.pos;
  return t;
}

sim::UnitView unit(UnitKind kind, std::uint8_t side) {
  sim::UnitView u;
  u.kind = kind;
  u.side = side;
  return u;
}

// Fixture holding one StandInHost and the script the last run built; tests change host.match,
// host.selected or host.side between runs to steer the checks.
class Check : public ::testing::Test {
 protected:
  // Runs one check step due now, on the list `before`; what the list then
  // holds.
  template <class A>
  const std::vector<GateStep>& run(const A& a, std::vector<GateStep> before = {}) {
    // Each run replaces the whole script, so steps left by an earlier run never leak into the next
    // expectation.
    script = GateScript{std::move(before), "out", false};
    host.now = NOW;
    GateFrame frame(host, script, NOW);
    // The step is handed over both whole and as its bare action, due at NOW, with the frame built
    // on this host and script.
    run_action(frame, GateStep{NOW, a}, a);
    // The returned reference is to script.steps, which the next run replaces; tests that must keep
    // a list across runs copy it.
    return script.steps;
  }

  StandInHost host;
  GateScript script;
};

// --- Frontier --------------------------------------------------------------------

TEST_F(Check, FrontierWithoutAViewComesBackLater) {
  // Stage 3 with host.match still empty has no view to read, so the same stage is simply queued
  // half a second later.
  EXPECT_EQ(run(action::FrontierCheck{3}), (std::vector<GateStep>{{NOW + 0.5F, action::FrontierCheck{3}}}));
}

TEST_F(Check, FrontierBuildsItsBarracksOnThePlayersSlotFarthestAlongTheRoad) {
  host.match = field();
  const sim::Path& road = arena_road(*host.match);
  std::uint8_t farthest = 0;
  // Reproduces the expected pick: among slots owned by side 0 the largest road distance wins, and
  // >= lets a tie go to the higher slot id.
  for (std::uint8_t s = 0; s < SLOT_IDS; ++s) {
    if (slot_owner(*host.match, s) != 0) continue;
    if (road_distance(road, *slot_position(*host.match, s)) >=
        road_distance(road, *slot_position(*host.match, farthest)))
      farthest = s;
  }
  // Stage 0 taps that slot, films, builds the Barracks, films the delivery and queues stage 1 at
  // NOW + 4.5.
  EXPECT_EQ(run(action::FrontierCheck{0}),
            (std::vector<GateStep>{tap(NOW, slot(farthest)),
                                   {NOW + 0.5F, action::Capture{"02-six-buildings"}},
                                   tap(NOW + 0.8F, UiActionId::BuildBarracks),
                                   {NOW + 1.4F, action::Capture{"03-delivery"}},
                                   {NOW + 4.5F, action::FrontierCheck{1}}}));
  // A slot of the player's in the computer's half counts too.
  host.match->slot_owners[1][0] = 0;
  // taken is judged with the same >= rule against the previous pick, so the expected tap is
  // whichever of the two lies farther along the road.
  const std::uint8_t taken = 16;
  const bool farther = road_distance(road, *slot_position(*host.match, taken)) >=
                       road_distance(road, *slot_position(*host.match, farthest));
  EXPECT_EQ(run(action::FrontierCheck{0}).front(), tap(NOW, slot(farther ? taken : farthest)));
}

TEST_F(Check, FrontierWithoutASlotOfThePlayersLogsAndGivesNoOrder) {
  host.match = field();
  // Half 1 already belongs to side 1, so filling half 0 with 1 leaves side 0 without any slot.
  host.match->slot_owners[0].fill(1);
  pel::testing::LogCapture log("pelmark::frontier_gate");
  // The failure yields no steps at all, not a retry, and nothing goes to host.commands either.
  EXPECT_TRUE(run(action::FrontierCheck{0}).empty());
  EXPECT_TRUE(log.has("FRONTIER_GATE_FAILED")) << log.text();
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(Check, FrontierBankWaitsForItsCoins) {
  host.match = field();
  host.match->towers = {rule_tower(TowerKind::Barracks, 0, 0)};
  // The Bank threshold is exactly 130: 129.99 coins re-queue stage 2 after 0.35 s, while 130.0
  // goes ahead.
  host.match->coins = {129.99, 0};
  EXPECT_EQ(run(action::FrontierCheck{2}), (std::vector<GateStep>{{NOW + 0.35F, action::FrontierCheck{2}}}));
  host.match->coins = {130.0, 0};
  // The first free slot of the player's: slot 0 carries the Barracks.
  EXPECT_EQ(run(action::FrontierCheck{2}),
            (std::vector<GateStep>{tap(NOW, slot(1)),
                                   tap(NOW + 0.3F, UiActionId::BuildBank),
                                   ui(NOW + 1.0F, UiActionId::UnitSquad),
                                   {NOW + 1.5F, action::Capture{"05-bank-delivery"}},
                                   {NOW + 4.5F, action::FrontierCheck{3}}}));
}

TEST_F(Check, FrontierStagesWaitForTheirBuildings) {
  host.match = field();
  // A Barracks at build 0.5 holds stage 1; below, a Bank at 0.9 holds stage 3 the same way, each
  // retried after 0.35 s.
  host.match->towers = {rule_tower(TowerKind::Barracks, 0, 3, 0.5F)};
  EXPECT_EQ(run(action::FrontierCheck{1}), (std::vector<GateStep>{{NOW + 0.35F, action::FrontierCheck{1}}}));
  host.match->towers = {rule_tower(TowerKind::Barracks, 0, 3), rule_tower(TowerKind::Bank, 0, 4, 0.9F)};
  EXPECT_EQ(run(action::FrontierCheck{3}), (std::vector<GateStep>{{NOW + 0.35F, action::FrontierCheck{3}}}));
  // Stages 4 to 6 end quietly once the building is gone.
  host.match->towers.clear();
  // With no towers each of these stages returns an empty list rather than queuing itself again.
  for (std::uint8_t stage : std::array<std::uint8_t, 3>{4, 5, 6}) EXPECT_TRUE(run(action::FrontierCheck{stage}).empty()) << int{stage};
}

TEST_F(Check, FrontierBatchesGoInTimeOrderAmongTheScriptsSteps) {
  host.match = field();
  host.match->towers = {rule_tower(TowerKind::Barracks, 0, 3)};
  // A step already in the script at NOW + 2.0 must end up between the new ones, so the check's
  // steps are merged by time, not appended.
  const GateStep later = ui(NOW + 2.0F, UiActionId::UnitCar);
  const std::vector<GateStep>& steps = run(action::FrontierCheck{1}, {later});
  // Six steps: the five stage 1 adds plus the one passed in, which lands at index 3.
  ASSERT_EQ(steps.size(), 6u);
  const sim::Vec2 at = host.match->towers[0].pos;
  // The camera is aimed at the Barracks position, narrowed to float, with 3.2 as its second field.
  const GateAction camera = action::Camera{{static_cast<float>(at[0]), static_cast<float>(at[1])}, 3.2F};
  EXPECT_EQ(steps[0].action, camera);
  EXPECT_EQ(steps[2], (GateStep{NOW + 1.0F, action::Burst{"guard-idle", 0.2F, 0, 12}}));
  EXPECT_EQ(steps[3], later);
  EXPECT_EQ(steps[5], (GateStep{NOW + 4.6F, action::FrontierCheck{2}}));
}

TEST_F(Check, FrontierUpgradesTheBarracksUntilLevelThree) {
  host.match = field();
  sim::TowerView barracks = rule_tower(TowerKind::Barracks, 0, 5);
  barracks.level = 3;
  host.match->towers = {barracks};
  host.match->coins = {5000, 0};
  // Level 3 already reached: stage 5 hands over to stage 6 at once, even with 5000 coins to spend.
  EXPECT_EQ(run(action::FrontierCheck{5}), (std::vector<GateStep>{{NOW, action::FrontierCheck{6}}}));
  host.match->towers[0].level = 2;
  host.match->coins = {0, 0};
  // Level 2 but no coins: stage 5 waits 0.35 s.
  EXPECT_EQ(run(action::FrontierCheck{5}), (std::vector<GateStep>{{NOW + 0.35F, action::FrontierCheck{5}}}));
  host.match->coins = {5000, 0};
  // With coins the stage taps slot 5, taps upgrade, films, then queues itself again at NOW + 2.3
  // so the level is checked once more.
  const std::vector<GateStep>& steps = run(action::FrontierCheck{5});
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[1], tap(NOW + 0.9F, slot(5)));
  EXPECT_EQ(steps[2], tap(NOW + 1.2F, UiActionId::TowerUpgrade));
  EXPECT_EQ(steps[3], (GateStep{NOW + 1.7F, action::Capture{"11-post-level-3"}}));
  EXPECT_EQ(steps[5], (GateStep{NOW + 2.3F, action::FrontierCheck{5}}));
}

TEST_F(Check, FrontierInterfaceOnlyEndsAfterTheRallyFrame) {
  host.match = field();
  sim::TowerView barracks = rule_tower(TowerKind::Barracks, 0, 5);
  host.match->towers = {barracks};
  // Checks queued far ahead, stage 5 at +50 and stage 6 at +60, show which queued steps each mode
  // keeps.
  const std::vector<GateStep> before{{NOW + 50.0F, action::FrontierCheck{5}}, {NOW + 60.0F, action::FrontierCheck{6}}};
  const std::vector<GateStep>& steps = run(action::FrontierCheck{4}, before);
  ASSERT_EQ(steps.size(), 6u);
  // Stage 4 opens with a tap on the world, and in the normal mode queues stage 5 at NOW + 2.0.
  EXPECT_EQ(action_name(steps[0].action), "TapWorld");
  EXPECT_EQ(steps[3], (GateStep{NOW + 2.0F, action::FrontierCheck{5}}));

  ::setenv("PEL_FRONTIER_UI_ONLY", "", 1);
  // The variable is set around this one run alone and unset right after, so no other test sees the
  // mode.
  const std::vector<GateStep>& ui_only = run(action::FrontierCheck{4}, before);
  ::unsetenv("PEL_FRONTIER_UI_ONLY");
  // In this mode no stage 5 is left, not even the one queued at +50; a quit at NOW + 2.0 takes its
  // place, while the stage 6 at +60 stays last.
  for (const GateStep& s : ui_only) EXPECT_NE(s.action, GateAction{action::FrontierCheck{5}});
  EXPECT_EQ(ui_only.back(), (GateStep{NOW + 60.0F, action::FrontierCheck{6}}));
  EXPECT_EQ(ui_only[ui_only.size() - 2], quit(NOW + 2.0F));
}

// --- Passage ---------------------------------------------------------------------

TEST_F(Check, PassageBuildsBothPostsAtOnce) {
  host.match = field();
  // The computer's slots include one in the player's half.
  host.match->slot_owners[0][0] = 1;
  // Without the line above the computer's slots lie only in its own half; the test checks that b1
  // still lands on a slot owned by side 1.
  const std::vector<GateStep>& steps = run(action::PassageCheck{0, 0});
  ASSERT_EQ(steps.size(), 3u);
  // Both builds are Event steps carrying SimCommand::Build; std::get throws if either holds
  // anything else, which fails the test.
  const auto& b0 = std::get<sim::SimCommand::Build>(std::get<action::Event>(steps[0].action).command);
  const auto& b1 = std::get<sim::SimCommand::Build>(std::get<action::Event>(steps[1].action).command);
  EXPECT_EQ(steps[0].at, NOW);
  EXPECT_EQ(steps[1].at, NOW);
  EXPECT_EQ(b0.side, 0);
  EXPECT_EQ(b1.side, 1);
  EXPECT_EQ(b0.kind, TowerKind::Barracks);
  EXPECT_EQ(slot_owner(*host.match, b0.slot), 0);
  EXPECT_EQ(slot_owner(*host.match, b1.slot), 1);
  // After both builds, stage 1 of side 0 waits 3.2 s.
  EXPECT_EQ(steps[2], (GateStep{NOW + 3.2F, action::PassageCheck{0, 1}}));
}

TEST_F(Check, PassageWithoutASlotOfASideLogsAndGivesNoOrder) {
  host.match = field();
  // Side 1 is left without a slot, so the stage fails, logs and returns nothing.
  host.match->slot_owners[1].fill(0);
  pel::testing::LogCapture log("pelmark::planned_gate");
  EXPECT_TRUE(run(action::PassageCheck{0, 0}).empty());
  EXPECT_TRUE(log.has("PASSAGE_GATE_FAILED")) << log.text();
}

TEST_F(Check, PassageSendsTheTankOnceItsBarracksIsFinished) {
  host.match = field();
  // Side 1's Barracks on slot 20 at 0.99 built is not finished, so stage 1 retries after 0.3 s.
  host.match->towers = {rule_tower(TowerKind::Barracks, 1, 20, 0.99F)};
  EXPECT_EQ(run(action::PassageCheck{1, 1}), (std::vector<GateStep>{{NOW + 0.3F, action::PassageCheck{1, 1}}}));
  host.match->towers[0].build = 1.0F;
  // At 1.0 the Tank of side 1 is sent at once and stage 2 comes half a second later.
  EXPECT_EQ(run(action::PassageCheck{1, 1}),
            (std::vector<GateStep>{event(NOW, sim::SimCommand::Send{1, UnitKind::Tank}),
                                   {NOW + 0.5F, action::PassageCheck{1, 2}}}));
}

// m is the post's road distance less the Tank's: the player's Tank comes up
// the road to it, the computer's down.
TEST_F(Check, PassageIsReachedWithinItsReachOfThePost) {
  host.match = field();
  const sim::Path& road = arena_road(*host.match);
  // The post sits halfway along the road, and each case's Barracks rallies there.
  const double post = road.total / 2;
  struct Case {
    std::uint8_t side;
    double m;
    bool reached;
  };
  // The reach is 3.5: 3.625 short of the post still waits, 3.5 counts, and a Tank already past it
  // (m of -10 for side 0) counts too; side 1 mirrors the signs since it moves the other way.
  const Case cases[] = {{0, 3.625, false}, {0, 3.5, true}, {0, -10.0, true},
                        {1, -3.625, false}, {1, -3.5, true}, {1, 10.0, true}};
  for (const Case& c : cases) {
    sim::TowerView barracks = rule_tower(TowerKind::Barracks, c.side, c.side == 0 ? 2 : 18);
    barracks.rally = road.sample(post).first;
    sim::UnitView tank;
    tank.kind = UnitKind::Tank;
    tank.side = c.side;
    // progress puts the Tank m before the rally point in road distance; for m = 3.5 that is the
    // rally distance less 3.5, divided by road.total to give a fraction.
    tank.progress = static_cast<float>((road_distance(road, barracks.rally) - c.m) / road.total);
    host.match->towers = {barracks};
    host.match->units = {tank};
    const std::vector<GateStep>& steps = run(action::PassageCheck{c.side, 2});
    if (!c.reached) {
      EXPECT_EQ(steps, (std::vector<GateStep>{{NOW + 0.3F, action::PassageCheck{c.side, 2}}})) << c.m;
      continue;
    }
    ASSERT_EQ(steps.size(), 3u) << c.m;
    // Once reached, a burst named after the side films 18 frames and stage 3 follows 12 s later.
    EXPECT_EQ(steps[1], (GateStep{NOW + 0.8F, action::Burst{c.side == 0 ? "player-passage" : "enemy-passage",
                                                             0.55F, 0, 18}}));
    EXPECT_EQ(steps[2], (GateStep{NOW + 12.0F, action::PassageCheck{c.side, 3}}));
  }
  host.match->units.clear();
  // With no Tank at all, stage 2 only waits.
  EXPECT_EQ(run(action::PassageCheck{0, 2}), (std::vector<GateStep>{{NOW + 0.3F, action::PassageCheck{0, 2}}}));
}

TEST_F(Check, PassageGoesOnToTheComputerThenQuits) {
  host.match = field();
  // Side 0's stage 3 passes straight to side 1's stage 1; side 1's stage 3 quits.
  EXPECT_EQ(run(action::PassageCheck{0, 3}), (std::vector<GateStep>{{NOW, action::PassageCheck{1, 1}}}));
  EXPECT_EQ(run(action::PassageCheck{1, 3}), (std::vector<GateStep>{quit(NOW)}));
  // The computer's burst still being written: the quit waits for its end.
  const GateStep burst{NOW + 0.1F, action::Burst{"enemy-passage", 0.55F, 17, 18}};
  // This burst's third field is 17 where fresh bursts elsewhere have 0; with it still in the
  // script the quit is held and stage 3 retried after 0.3 s.
  EXPECT_EQ(run(action::PassageCheck{1, 3}, {burst}),
            (std::vector<GateStep>{burst, {NOW + 0.3F, action::PassageCheck{1, 3}}}));
}

// --- Retreat ----------------------------------------------------------------------

// The player's first slot in the middle five sectors.
std::optional<std::uint8_t> front_slot(const sim::SimView& v) {
  // Helper mirroring the front rule, used to find the slot the Retreat check should pick.
  const sim::Path& road = arena_road(v);
  for (std::uint8_t s = 0; s < SLOT_IDS; ++s) {
    std::optional<sim::Vec2> p = slot_position(v, s);
    if (!p || slot_owner(v, s) != 0) continue;
    std::size_t sector = sim::sector_of(road_distance(road, *p), road.total);
    // Both ends are included, and the first such slot by id wins, matching the check's expected
    // Build.
    if (sector >= 18 && sector <= 22) return s;
  }
  return std::nullopt;
}

TEST_F(Check, RetreatBuildsItsBankOnTheFrontOnceItCanPay) {
  host.match = field();
  // Giving side 0 every slot ensures some slot of the player's lies in sectors 18 to 22.
  host.match->slot_owners[1].fill(0);
  std::optional<std::uint8_t> front = front_slot(*host.match);
  ASSERT_TRUE(front);
  host.match->coins = {120.0, 0};
  // 120 coins are not enough, so stage 0 waits 0.5 s; at 130 the Bank is built through an Event,
  // not a tap.
  EXPECT_EQ(run(action::RetreatCheck{0, 7}), (std::vector<GateStep>{{NOW + 0.5F, action::RetreatCheck{0, 7}}}));
  host.match->coins = {130.0, 0};
  // The chosen slot rides along in the next stage's second field, here RetreatCheck{1, front}.
  EXPECT_EQ(run(action::RetreatCheck{0, 7}),
            (std::vector<GateStep>{event(NOW, sim::SimCommand::Build{0, *front, TowerKind::Bank}),
                                   {NOW + 3.0F, action::Capture{"retreat-00-bank-on-front"}},
                                   {NOW + 3.5F, action::RetreatCheck{1, *front}}}));
}

// The front is sectors 18 to 22, both ends in: a slot of the player's in
// each sector alone gets the Bank or not.
TEST_F(Check, RetreatFrontIsSectorsEighteenToTwentyTwo) {
  const sim::SimView plain = field();
  const sim::Path& road = arena_road(plain);
  std::map<std::size_t, std::uint8_t> slot_in_sector;
  // emplace keeps the first slot met in each sector, so the slot tested for a sector is the lowest
  // id there.
  for (std::uint8_t s = 0; s < SLOT_IDS; ++s)
    if (std::optional<sim::Vec2> p = slot_position(plain, s))
      slot_in_sector.emplace(sim::sector_of(road_distance(road, *p), road.total), s);
  for (auto [sector, on_front] : {std::pair<std::size_t, bool>{17, false}, {18, true}, {22, true}, {23, false}}) {
    SCOPED_TRACE(sector);
    auto it = slot_in_sector.find(sector);
    // A sector without a slot is skipped; only 17 and 23 may be missing.
    if (it == slot_in_sector.end()) {
      // Sector 22 must hold a slot, or this test could not see its end.
      EXPECT_NE(sector, 22u);
      continue;
    }
    host.match = field();
    // Owner 2 is neither side, so after the next line only the chosen slot belongs to the player
    // and the check has exactly one candidate.
    for (auto& half : host.match->slot_owners) half.fill(2);
    host.match->slot_owners[it->second / sim::SLOTS_PER_SIDE][it->second % sim::SLOTS_PER_SIDE] = 0;
    host.match->coins = {130.0, 0};
    host.match->units = {unit(UnitKind::Tank, 0)};  // no Tank is sent meanwhile
    const auto& steps = run(action::RetreatCheck{0, 7});
    const GateStep build = event(NOW, sim::SimCommand::Build{0, it->second, TowerKind::Bank});
    // The Bank build must come first exactly when the sector is on the front.
    EXPECT_EQ(!steps.empty() && steps.front() == build, on_front);
  }
}

// Without a front slot yet the player's Tank is what wins one: a refused
// or fallen Tank is sent again.
TEST_F(Check, RetreatSendsATankWhileThePlayerHasNoneAndNoFrontSlot) {
  host.match = field();
  // Half 1 is side 1's, so this leaves the player no slot at all and thus no front slot.
  host.match->slot_owners[0].fill(2);
  host.match->coins = {500.0, 0};
  const GateStep send = event(NOW, sim::SimCommand::Send{0, UnitKind::Tank});
  const GateStep again{NOW + 0.5F, action::RetreatCheck{0, 0}};
  // Nothing holds it back: the Tank is sent and stage 0 re-queued.
  EXPECT_EQ(run(action::RetreatCheck{0, 0}), (std::vector<GateStep>{send, again}));
  host.match->countdown = 0.5F;
  // Each of these blocks only the send, never the retry: a running countdown, a deploying entry
  // for side 0, or a Tank of side 0 already on the field.
  EXPECT_EQ(run(action::RetreatCheck{0, 0}), (std::vector<GateStep>{again}));
  host.match->countdown = 0.0F;
  host.match->deploying = {1, 0};
  EXPECT_EQ(run(action::RetreatCheck{0, 0}), (std::vector<GateStep>{again}));
  host.match->deploying = {0, 0};
  host.match->units = {unit(UnitKind::Tank, 0)};
  EXPECT_EQ(run(action::RetreatCheck{0, 0}), (std::vector<GateStep>{again}));
}

TEST_F(Check, RetreatWaitKeepsTheComputersPlanQueued) {
  host.match = field();
  host.match->towers = {rule_tower(TowerKind::Bank, 0, 9)};
  // With a supplied Bank on slot 9 and 300 coins for side 1, stage 1 queues the computer's plan at
  // once and checks again after 0.5 s.
  host.match->towers[0].supplied = 1;
  host.match->coins = {0, 300};
  // The plan is for side 1 and lists Tank, Sniper and Squad.
  const sim::SimCommand::Plan plan{
      1, {{UnitKind::Tank, 0}, {UnitKind::Sniper, 5}, {UnitKind::Squad, 5}}, {}};
  EXPECT_EQ(run(action::RetreatCheck{1, 9}),
            (std::vector<GateStep>{event(NOW, plan), {NOW + 0.5F, action::RetreatCheck{1, 9}}}));
  // A wave already in side 1's queue means the plan is still pending, so nothing new is queued.
  host.match->wave_queues[1].push_back(sim::QueuedWave{});
  EXPECT_EQ(run(action::RetreatCheck{1, 9}), (std::vector<GateStep>{{NOW + 0.5F, action::RetreatCheck{1, 9}}}));
}

TEST_F(Check, RetreatFilmsTheLostGroundTheCountdownAndThePacking) {
  host.match = field();
  host.match->t = 42.5;
  host.match->coins = {77, 0};
  host.match->towers = {rule_tower(TowerKind::Bank, 0, 9)};
  host.match->towers[0].power = 0.75F;
  pel::testing::LogCapture log("pelmark::planned_gate");
  // Stage 1 selects the Bank's slot, films and logs the match time and the Bank's power as
  // reserve.
  EXPECT_EQ(run(action::RetreatCheck{1, 9}),
            (std::vector<GateStep>{ui(NOW, slot(9)),
                                   {NOW + 0.3F, action::Capture{"retreat-01-grace"}},
                                   {NOW + 0.5F, action::RetreatCheck{2, 9}}}));
  EXPECT_TRUE(log.has("RETREAT_LOST slot=9 t=42.5 reserve=0.75")) << log.text();
  // Power 0.75 keeps stage 2 waiting; at 0.44 the countdown is filmed and stage 3 follows.
  EXPECT_EQ(run(action::RetreatCheck{2, 9}), (std::vector<GateStep>{{NOW + 0.5F, action::RetreatCheck{2, 9}}}));
  host.match->towers[0].power = 0.44F;
  EXPECT_EQ(run(action::RetreatCheck{2, 9}),
            (std::vector<GateStep>{{NOW + 0.3F, action::Capture{"retreat-02-countdown"}},
                                   {NOW + 0.5F, action::RetreatCheck{3, 9}}}));
  host.match->towers.clear();
  // Stage 1 with no Bank waits rather than failing.
  EXPECT_EQ(run(action::RetreatCheck{1, 9}), (std::vector<GateStep>{{NOW + 0.5F, action::RetreatCheck{1, 9}}}));
  // Stage 3 with the Bank gone cancels the build, films, quits 0.8 s later, and logs t and the
  // player's coins.
  EXPECT_EQ(run(action::RetreatCheck{3, 9}),
            (std::vector<GateStep>{ui(NOW, UiActionId::BuildCancel),
                                   {NOW + 0.3F, action::Capture{"retreat-03-packed"}},
                                   quit(NOW + 0.8F)}));
  EXPECT_TRUE(log.has("RETREAT_PACKED slot=9 t=42.5 coins=77")) << log.text();
}

TEST_F(Check, RetreatFailsWhenTheTowerChangesSides) {
  host.match = field();
  host.match->towers = {rule_tower(TowerKind::Bank, 1, 9)};
  pel::testing::LogCapture log("pelmark::planned_gate");
  // A Bank on side 1 at the retreat slot ends the gate with an immediate quit and a failure line.
  EXPECT_EQ(run(action::RetreatCheck{2, 9}), (std::vector<GateStep>{quit(NOW)}));
  EXPECT_TRUE(log.has("RETREAT_FAILED: башня сменила владельца")) << log.text();
}

// --- Branch gate -----------------------------------------------------------------

TEST_F(Check, BranchBuildsEachKindOnTheStageSlot) {
  host.match = field();
  // The path used is index % 3 + 1, so index 13 gives path 2; the stage slot is 6.
  const std::vector<GateStep>& steps = run(action::BranchCheck{13, 0});  // Barracks, path 2
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(action_name(steps[0].action), "Camera");
  EXPECT_EQ(steps[1], ui(NOW + 0.5F, slot(6)));
  EXPECT_EQ(steps[2], tap(NOW + 0.8F, UiActionId::BuildBarracks));
  // The next stage follows after 1.2 s.
  EXPECT_EQ(steps[3], (GateStep{NOW + 1.2F, action::BranchCheck{13, 1}}));
}

TEST_F(Check, BranchUpgradesSelectsAndChooses) {
  host.match = field();
  host.match->towers = {rule_tower(TowerKind::Glue, 0, 6, 0.5F)};
  // Glue at 0.5 built: stage 1 waits 0.3 s.
  EXPECT_EQ(run(action::BranchCheck{7, 1}), (std::vector<GateStep>{{NOW + 0.3F, action::BranchCheck{7, 1}}}));
  host.match->towers[0].build = 1.0F;
  host.match->towers[0].level = 3;
  // Level 3 but the slot not selected: selected first.
  EXPECT_EQ(run(action::BranchCheck{7, 1}),
            (std::vector<GateStep>{ui(NOW, slot(6)), {NOW + 0.3F, action::BranchCheck{7, 1}}}));
  host.selected = 6;
  // Selected and at level 3: the choice is filmed and path 2, from 7 % 3 + 1, is tapped.
  EXPECT_EQ(run(action::BranchCheck{7, 1}),
            (std::vector<GateStep>{{NOW + 0.2F, action::Capture{"world-07-choice"}},
                                   tap(NOW + 0.5F, UiAction::with(UiActionId::TowerBranch, 2)),
                                   {NOW + 0.9F, action::BranchCheck{7, 2}}}));
  host.match->towers[0].level = 2;
  // Level 2 taps upgrade directly, even with the slot selected, and retries after 0.5 s.
  EXPECT_EQ(run(action::BranchCheck{7, 1}),
            (std::vector<GateStep>{tap(NOW, UiActionId::TowerUpgrade), {NOW + 0.5F, action::BranchCheck{7, 1}}}));
}

TEST_F(Check, BranchRanksUpThenFilmsTheEffect) {
  host.match = field();
  host.match->towers = {rule_tower(TowerKind::Beam, 0, 6)};
  // Path 1 is not 11 % 3 + 1 = 3, so stage 2 just waits.
  host.match->towers[0].branch.path = 1;  // another path
  host.match->towers[0].branch.rank = 1;
  EXPECT_EQ(run(action::BranchCheck{11, 2}), (std::vector<GateStep>{{NOW + 0.3F, action::BranchCheck{11, 2}}}));
  host.match->towers[0].branch.path = 3;
  // Rank 1 on the right path: filmed, and the branch tapped again to rank up.
  EXPECT_EQ(run(action::BranchCheck{11, 2}),
            (std::vector<GateStep>{{NOW + 0.25F, action::Capture{"world-11-rank-1"}},
                                   tap(NOW + 0.6F, UiAction::with(UiActionId::TowerBranch, 3)),
                                   {NOW + 1.0F, action::BranchCheck{11, 2}}}));
  host.match->towers[0].branch.rank = 3;
  // Rank 3 ends the ranking: the rank is filmed, the selection cancelled, a 28-frame effect burst
  // queued and stage 3 set 8 s out.
  EXPECT_EQ(run(action::BranchCheck{11, 2}),
            (std::vector<GateStep>{{NOW + 0.25F, action::Capture{"world-11-rank-3"}},
                                   tap(NOW + 0.3F, UiActionId::BuildCancel),
                                   {NOW + 0.65F, action::Burst{"world-11-effect", 0.25F, 0, 28}},
                                   {NOW + 8.0F, action::BranchCheck{11, 3}}}));
}

TEST_F(Check, BranchEffectBurstsFilmTheirFrames) {
  struct Case {
    std::uint8_t index;
    std::uint8_t count;
    float seconds;
  };
  // Per index: frames in the effect burst and seconds until stage 3.
  const Case cases[] = {{7, 3, 1.8F}, {8, 16, 5.0F}, {6, 18, 5.5F}, {11, 28, 8.0F}};
  for (const Case& c : cases) {
    host.match = field();
    host.match->towers = {rule_tower(TowerKind::Cannon, 0, 6)};
    // Putting the tower on path index % 3 + 1 at rank 3 sends stage 2 straight to the burst.
    host.match->towers[0].branch.path = static_cast<std::uint8_t>(c.index % 3 + 1);
    host.match->towers[0].branch.rank = 3;
    std::vector<GateStep> steps = run(action::BranchCheck{c.index, 2});
    ASSERT_EQ(steps.size(), 4u);
    ASSERT_EQ(action_name(steps[2].action), "Burst");
    EXPECT_EQ(std::get<action::Burst>(steps[2].action).count, c.count) << int{c.index};
    EXPECT_EQ(steps[3].at, NOW + c.seconds) << int{c.index};
    // The runner then writes count + 1 frames, one a frame.
    GateScript burst{{steps[2]}, "out", false};
    // A new script holding only the burst step, run through run_gate tick by tick as the runner
    // would.
    std::optional<GateScript> running = burst;
    // Cleared so screenshots counts only this burst's frames.
    host.requests.clear();
    // 120 ticks of 0.25 s, far more than the 29 frames of the longest burst need.
    for (float t = 0; t < 30.0F; t += 0.25F) {
      host.now = NOW + t;
      run_gate(host, running);
    }
    std::vector<std::string> frames = host.screenshots();
    ASSERT_EQ(frames.size(), c.count + 1u) << int{c.index};
    // For example index 7 with count 3 ends on out/world-07-effect-03.png.
    EXPECT_EQ(frames.back(), fmt::format("out/world-{:02}-effect-{:02}.png", c.index, c.count));
  }
}

TEST_F(Check, BranchLostTowerEndsTheGateWithItsLine) {
  host.match = field();
  pel::testing::LogCapture log("pelmark::specialization_gate");
  // No tower on slot 6 at stage 2: nothing is queued, and the line names the index.
  EXPECT_TRUE(run(action::BranchCheck{4, 2}).empty());
  EXPECT_TRUE(log.has("BRANCH_GATE_FAILED: пропало здание 4")) << log.text();
}

TEST_F(Check, BranchUncoversAndMovesOnUntilAllAreDone) {
  host.match = field();
  // Stage 3 films, selects slot 6, sells the tower and moves to the next index at stage 0.
  EXPECT_EQ(run(action::BranchCheck{17, 3}),
            (std::vector<GateStep>{{NOW + 0.2F, action::Capture{"world-17-uncovered"}},
                                   ui(NOW + 0.6F, slot(6)),
                                   tap(NOW + 0.8F, UiActionId::TowerSell),
                                   {NOW + 1.2F, action::BranchCheck{18, 0}}}));
  // Index 18 has nothing left: an all-done frame and a quit.
  EXPECT_EQ(run(action::BranchCheck{18, 0}),
            (std::vector<GateStep>{{NOW + 0.5F, action::Capture{"branches-all-done"}}, quit(NOW + 1.0F)}));
  host.match.reset();
  // Without a view stage 1 only waits 0.25 s.
  EXPECT_EQ(run(action::BranchCheck{3, 1}), (std::vector<GateStep>{{NOW + 0.25F, action::BranchCheck{3, 1}}}));
}

// --- Planned step ----------------------------------------------------------------

TEST_F(Check, PlannedStepWithdrawsThePlayersFirstPaidOrderOnly) {
  host.match = field();
  // host.side, not side 0, picks the queue, so side 1's first wave is withdrawn and side 0's is
  // left.
  host.side = 1;
  host.match->wave_queues[0] = {sim::QueuedWave{3}};
  host.match->wave_queues[1] = {sim::QueuedWave{21}, sim::QueuedWave{22}};
  // The withdrawal goes straight to host.commands; no step is queued.
  EXPECT_TRUE(run(action::PlannedStep{}).empty());
  EXPECT_EQ(host.commands, (std::vector<AppCommand>{app_command::Ui{UiAction::wave_cancel(21)}}));
}

TEST_F(Check, PlannedStepWithNothingToWithdrawLogsOnce) {
  pel::testing::LogCapture log("pelmark::bus_gate");
  // Both the missing view and the empty queues log the same line, one per call.
  EXPECT_TRUE(run(action::PlannedStep{}).empty());  // no view yet
  host.match = field();
  EXPECT_TRUE(run(action::PlannedStep{}).empty());
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>(2, "FORMATION_GATE: нет оплаченного заказа для отмены")));
}

// --- Helicopter --------------------------------------------------------------------

// The orders of one pass: the Event and Ui steps it appended.
std::vector<GateStep> orders(const std::vector<GateStep>& steps) {
  std::vector<GateStep> out;
  // Camera, Capture, Burst, taps and the re-queued check itself are left out.
  for (const GateStep& s : steps)
    if (action_name(s.action) == "Event" || action_name(s.action) == "Ui") out.push_back(s);
  return out;
}

TEST_F(Check, HelicopterPlaysThePlayersSide) {
  host.match = field();
  // Two ground units of the player's keep the squad rule quiet.
  host.match->units = {unit(UnitKind::Car, 0), unit(UnitKind::Car, 0)};
  host.match->coins = {500, 0};
  // A tower first, on the player's first free slot.
  host.match->towers = {rule_tower(TowerKind::Cannon, 0, 0)};
  // With one tower the build rule fires on slot 1, the first free slot, as a direct Build event.
  EXPECT_EQ(orders(run(action::HelicopterCheck{-1.0F, 0})),
            (std::vector<GateStep>{event(NOW, sim::SimCommand::Build{0, 1, TowerKind::Cannon})}));
  // Two towers stop the build rule; then helicopters outside the anti-air
  // windows, anti-air inside them.
  host.match->towers.push_back(rule_tower(TowerKind::Cannon, 0, 1));
  struct Case {
    double t;
    double coins;
    std::optional<UiActionId> order;
  };
  // Below t 6 anti-air is ordered and at 6.0 a helicopter; 64 coins order nothing at 31.0 while 65
  // buy anti-air at 35.99; 199 coins order nothing at 36.0; t of -3 also orders anti-air.
  const Case cases[] = {{5.99, 500, UiActionId::UnitAntiAir},    {6.0, 500, UiActionId::UnitHelicopter},
                        {31.0, 64, std::nullopt},                 {35.99, 65, UiActionId::UnitAntiAir},
                        {36.0, 199, std::nullopt},                {60.5, 65, UiActionId::UnitAntiAir},
                        {-3.0, 500, UiActionId::UnitAntiAir}};
  for (const Case& c : cases) {
    host.match->t = c.t;
    host.match->coins = {c.coins, 0};
    std::vector<GateStep> expected;
    if (c.order) expected.push_back(ui(NOW, *c.order));
    EXPECT_EQ(orders(run(action::HelicopterCheck{-1.0F, 0})), expected) << c.t;
  }
  // A squad when no ground unit is left, flying ones aside.
  host.match->t = 7.0;
  host.match->coins = {150, 0};
  // The side-1 Tank does not count and the helicopter flies, so the player has no ground unit and
  // a squad is ordered.
  host.match->units = {unit(UnitKind::Helicopter, 0), unit(UnitKind::Tank, 1)};
  EXPECT_EQ(orders(run(action::HelicopterCheck{-1.0F, 1})),
            (std::vector<GateStep>{ui(NOW, UiActionId::UnitSquad)}));
  // Nothing while the countdown runs.
  host.match->countdown = 1.5F;
  // A countdown above zero stops every order.
  EXPECT_TRUE(orders(run(action::HelicopterCheck{-1.0F, 1})).empty());
}

TEST_F(Check, HelicopterFilmsEachMomentOnceAndInOrder) {
  host.match = field();
  host.match->countdown = 1.0F;  // no orders in the way
  host.match->units = {unit(UnitKind::Helicopter, 0)};
  // The first pass, with flags 0, frames the helicopter close up.
  std::vector<GateStep> steps = run(action::HelicopterCheck{-1.0F, 0});
  // In time order: the next pass comes before the frame.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(action_name(steps[0].action), "Camera");
  // The pass is re-queued with flag 1 set, the close-up being done, and sorts before the frame.
  EXPECT_EQ(steps[1], (GateStep{NOW + 0.6F, action::HelicopterCheck{-1.0F, 1}}));
  EXPECT_EQ(steps[2], (GateStep{NOW + 0.7F, action::Capture{"05-helicopter-close"}}));
  EXPECT_EQ(steps[3], ui(NOW + 1.1F, UiActionId::ViewReset));
  // Washing before watching is not filmed; watching sets ink_at.
  host.match->t = 33.0;
  host.match->cat.phase = data::Phase::Wash;
  // t 33 with Wash before any Watch only re-queues the pass.
  steps = run(action::HelicopterCheck{-1.0F, 1});
  EXPECT_EQ(steps, (std::vector<GateStep>{{NOW + 0.6F, action::HelicopterCheck{-1.0F, 1}}}));
  host.match->cat.phase = data::Phase::Watch;
  steps = run(action::HelicopterCheck{-1.0F, 1});
  EXPECT_EQ(steps.back(), (GateStep{NOW + 1.1F, action::Ui{UiAction::plain(UiActionId::ViewReset)}}));
  // Watching records t as ink_at, the first field, and adds flag 8.
  EXPECT_NE(std::find(steps.begin(), steps.end(), GateStep{NOW + 0.6F, action::HelicopterCheck{33.0F, 1 | 8}}),
            steps.end());
  // Sleeping after watching is no moment either: it waits for the wash.
  host.match->cat.phase = data::Phase::Sleep;
  // Sleep keeps the pass waiting with the same fields.
  EXPECT_EQ(run(action::HelicopterCheck{33.0F, 1 | 8}),
            (std::vector<GateStep>{{NOW + 0.6F, action::HelicopterCheck{33.0F, 1 | 8}}}));
  host.match->cat.phase = data::Phase::Wash;
  steps = run(action::HelicopterCheck{33.0F, 1 | 8});
  // The wash is then filmed as a 14-frame burst, and flag 16 marks it done.
  EXPECT_NE(std::find(steps.begin(), steps.end(), GateStep{NOW + 1.2F, action::Burst{"cat-wash", 0.35F, 0, 14}}),
            steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), GateStep{NOW + 0.6F, action::HelicopterCheck{33.0F, 1 | 8 | 16}}),
            steps.end());
}

TEST_F(Check, HelicopterInterfaceOnlyQuitsAfterTheCloseUp) {
  host.match = field();
  host.match->units = {unit(UnitKind::Helicopter, 0)};
  ::setenv("PEL_HELICOPTER_UI_ONLY", "1", 1);
  // The variable is unset before the ASSERT below, so a failing assertion cannot leave the mode on
  // for later tests.
  const std::vector<GateStep> steps = run(action::HelicopterCheck{-1.0F, 0});
  ::unsetenv("PEL_HELICOPTER_UI_ONLY");
  ASSERT_EQ(steps.size(), 4u);
  // The close-up's steps end in a quit at NOW + 1.3 instead of a next pass.
  EXPECT_EQ(steps.back(), quit(NOW + 1.3F));
}

TEST_F(Check, HelicopterFailsWhenTheCatTakesPart) {
  // The cat of a fresh match: asleep on its bed.
  auto peaceful = [] {
    sim::SimView v = field();
    // The bed coordinates are used as given; only the position matching them matters.
    v.cat.bed = {-22.8125, -6.4062495};
    v.cat.position = v.cat.bed;
    return v;
  };
  struct Case {
    std::string_view what;
    // A captureless lambda converts to this function pointer.
    void (*spoil)(sim::CatView&);
    std::string_view message;  // empty: the review goes on
  };
  constexpr std::string_view INK = "Мирный кот не получает чернила";
  constexpr std::string_view BATTLE = "Кот не вмешивается в бой";
  // Watching and washing leave the gate going; ink, ink hits, swats, stalking, scattering, leaving
  // the bed or jumping end it.
  const Case cases[] = {
      {"watching a unit", [](sim::CatView& c) { c.phase = data::Phase::Watch, c.target = 5; }, ""},
      {"washing", [](sim::CatView& c) { c.phase = data::Phase::Wash; }, ""},
      {"ink on its fur", [](sim::CatView& c) { c.ink = 0.01F; }, INK},
      {"hit by ink", [](sim::CatView& c) { c.ink_hits = 1; }, INK},
      {"swatting", [](sim::CatView& c) { c.phase = data::Phase::Swat; }, BATTLE},
      {"stalking", [](sim::CatView& c) { c.phase = data::Phase::Stalk; }, BATTLE},
      {"a swat counted", [](sim::CatView& c) { c.swats = 1; }, BATTLE},
      {"a unit scattered", [](sim::CatView& c) { c.scattered[1] = 1; }, BATTLE},
      {"off its bed", [](sim::CatView& c) { c.position[0] += 0.5; }, BATTLE},
      {"in a jump", [](sim::CatView& c) { c.height = 1.0F; }, BATTLE},
  };
  for (const Case& c : cases) {
    host.match = peaceful();
    host.match->countdown = 1.0F;  // no orders in the way
    c.spoil(host.match->cat);
    // Cleared per case so the screenshot check sees only this run.
    host.requests.clear();
    // A new capture per case, so each log check sees only its own lines.
    pel::testing::LogCapture log("pelmark::helicopter_gate");
    const std::vector<GateStep>& steps = run(action::HelicopterCheck{-1.0F, 0});
    if (c.message.empty()) {
      // Passing cases: not finished, nothing filmed, and a further HelicopterCheck queued.
      EXPECT_FALSE(script.finished) << c.what;
      EXPECT_TRUE(host.screenshots().empty()) << c.what;
      EXPECT_NE(std::find_if(steps.begin(), steps.end(),
                             [](const GateStep& s) { return action_name(s.action) == "HelicopterCheck"; }),
                steps.end())
          << c.what;
      continue;
    }
    EXPECT_TRUE(script.finished) << c.what;
    // A failure films out/failed.png exactly once and marks the script finished.
    EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/failed.png"}) << c.what;
    EXPECT_TRUE(log.has(fmt::format("HELICOPTER_GATE_FAILED: {}", c.message))) << c.what << ": " << log.text();
  }
}

TEST_F(Check, HelicopterResultEndsTheReview) {
  host.match = field();
  host.match->t = 512.25;
  host.match->lives = {20, 30};
  // A result in the view makes this pass film, log and quit.
  host.match->result = sim::MatchResult{1, "lives"};
  pel::testing::LogCapture log("pelmark::helicopter_gate");
  const std::vector<GateStep>& steps = run(action::HelicopterCheck{-1.0F, 3});
  // Two frames and a quit.
  EXPECT_EQ(steps, (std::vector<GateStep>{{NOW, action::Capture{"11-after-eight-minutes"}},
                                          {NOW + 0.5F, action::Capture{"12-result"}},
                                          quit(NOW + 1.0F)}));
  // The line carries the flags, the passed ink_at of -1, the match time and both lives.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"HELICOPTER_REVIEW_RESULT flags=67 ink_at=-1 time=512.25 lives=[20, 30]"});
}

}  // namespace
}  // namespace pel::gates
