// The campaign gate on a stand-in App: its variables, its battle player's
// rules on hand-made views, and the lesson run's polls, frames and lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gates/campaign_gate.hpp"
#include "log_capture.hpp"
#include "sim/arena.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/view.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::TowerKind;
using data::UiAction;
using data::UiActionId;
using data::UnitKind;
using Body = sim::SimCommand::Body;

// ---------------------------------------------------------------------------
// The variables

TEST(CampaignGateVariables, ReadSecondsStartLevelChoiceAndRate) {
  struct Seconds {
    std::optional<std::string_view> text;
    float want;
  };
  for (const Seconds& c : std::vector<Seconds>{{"0.5", 1.2F},
                                               {"500", 120.0F},
                                               {"abc", 1.2F},
                                               {std::nullopt, 1.2F},
                                               {"3.5", 3.5F},
                                               {"+2", 2.0F},
                                               {"inf", 1.2F},
                                               {"nan", 1.2F},
                                               {"", 1.2F}}) {
    EXPECT_EQ(read_seconds_from(c.text), c.want) << c.text.value_or("(unset)");
  }

  struct Level {
    std::optional<std::string_view> text;
    std::uint8_t want;
  };
  // A small unsigned number: a sign, a fraction or a value beyond a byte
  // does not read, and reads as the first level.
  for (const Level& c : std::vector<Level>{{"0", 1},
                                           {"12", 10},
                                           {"+3", 3},
                                           {"-3", 1},
                                           {"300", 1},
                                           {"7", 7},
                                           {"2.5", 1},
                                           {"+", 1},
                                           {std::nullopt, 1}}) {
    EXPECT_EQ(start_level_from(c.text), c.want) << c.text.value_or("(unset)");
  }

  EXPECT_EQ(choice_from("2"), 1u);
  EXPECT_EQ(choice_from("+1"), 1u);
  EXPECT_EQ(choice_from("0"), 0u);
  EXPECT_EQ(choice_from("x"), 0u);
  EXPECT_EQ(choice_from(std::nullopt), 0u);

  EXPECT_FLOAT_EQ(poll_interval(3.0F), 0.5F);
  EXPECT_FLOAT_EQ(poll_interval(10.0F), 0.25F);
  EXPECT_FLOAT_EQ(poll_interval(0.2F), 1.5F);
  EXPECT_FLOAT_EQ(poll_interval(NAN), 1.5F);
}

TEST(CampaignGateVariables, FromTheEnvironment) {
  ::unsetenv("PEL_CAMPAIGN_GATE");
  EXPECT_FALSE(CampaignGate::from_env());

  ::setenv("PEL_CAMPAIGN_GATE", "full", 1);
  ::setenv("PEL_CAMPAIGN_READ_SECONDS", "500", 1);
  ::setenv("PEL_CAMPAIGN_START_LEVEL", "+3", 1);
  ::setenv("PEL_CAMPAIGN_CHOICE", "2", 1);
  ::unsetenv("PEL_GATE_DIR");
  std::optional<CampaignGate> gate = CampaignGate::from_env();
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->mode, "full");
  EXPECT_EQ(gate->dir, CAMPAIGN_GATE_DIR);
  EXPECT_EQ(gate->read_seconds, 120.0F);
  EXPECT_EQ(gate->level, 3);
  EXPECT_EQ(gate->choice, 1u);
  EXPECT_EQ(gate->next_action_at, 1.0F);

  // A mode that is not valid UTF-8 leaves the gate off.
  ::setenv("PEL_CAMPAIGN_GATE", "\xff", 1);
  EXPECT_FALSE(CampaignGate::from_env());
  for (const char* name : {"PEL_CAMPAIGN_GATE", "PEL_CAMPAIGN_READ_SECONDS", "PEL_CAMPAIGN_START_LEVEL",
                           "PEL_CAMPAIGN_CHOICE"}) {
    ::unsetenv(name);
  }
}

TEST(CampaignGateHelpers, AsciiAlnumAndFindButton) {
  EXPECT_EQ(ascii_alnum("Slot(3)"), "Slot3");
  EXPECT_EQ(ascii_alnum("Ёлка-7_x"), "7x");
  std::vector<ui::UiButton> buttons{{UiAction::with(UiActionId::Slot, 3), 0, 0, 10, 10},
                                    {UiAction::with(UiActionId::Slot, 4), 20, 0, 10, 10},
                                    {UiAction::with(UiActionId::Slot, 4), 40, 0, 10, 10}};
  ASSERT_TRUE(find_button(buttons, UiAction::with(UiActionId::Slot, 4)));
  EXPECT_EQ(find_button(buttons, UiAction::with(UiActionId::Slot, 4))->x, 20.0F);
  EXPECT_FALSE(find_button(buttons, UiAction::with(UiActionId::Slot, 5)));
}

// ---------------------------------------------------------------------------
// The battle player

// A running campaign battle: no countdown, plenty of waiting places, every
// slot of side 0's row its own.
sim::SimView battle(std::uint8_t level, double coins) {
  sim::SimView v;
  v.arena = level;
  v.countdown = 0;
  v.coins = {coins, 0};
  v.deployment_space = {20, 4, 20, 4};
  v.slot_owners[0].fill(0);
  v.slot_owners[1].fill(1);
  return v;
}

sim::TowerView campaign_tower(TowerKind kind, std::uint8_t slot, std::uint8_t side, std::uint8_t level, float build = 1.0F) {
  sim::TowerView t;
  t.kind = kind;
  t.slot = slot;
  t.side = side;
  t.level = level;
  t.build = build;
  const auto& row = sim::field_of_level(1).slots[slot / sim::SLOTS_PER_SIDE];
  if (slot % sim::SLOTS_PER_SIDE < row.size()) t.pos = row[slot % sim::SLOTS_PER_SIDE];
  return t;
}

std::optional<Body> play(const sim::SimView& v, std::uint64_t counter = 0) { return CampaignGate::advance(counter, v); }

TEST(CampaignBattlePlayer, WaitsThroughTheCountdownAndAfterTheResult) {
  sim::SimView v = battle(1, 500);
  v.countdown = 0.5F;
  std::uint64_t counter = 7;
  EXPECT_FALSE(CampaignGate::advance(counter, v));
  v.countdown = 0;
  v.result = sim::MatchResult{0, "ПОБЕДА"};
  EXPECT_FALSE(CampaignGate::advance(counter, v));
  EXPECT_EQ(counter, 7u);
  v.result.reset();
  EXPECT_TRUE(CampaignGate::advance(counter, v));
  EXPECT_EQ(counter, 8u);
}

TEST(CampaignBattlePlayer, BuildsOnTheFreeSlotNearestTheFront) {
  const sim::Field& field = sim::field_of_level(1);
  ASSERT_GE(field.slots[0].size(), 3u);
  // The first level wants one cannon; only two slots are the player's, and
  // the one nearer y = -8 is taken.
  sim::SimView v = battle(1, 60);
  v.slot_owners[0].fill(2);
  std::array<std::uint8_t, 2> owned{0, 2};
  for (std::uint8_t s : owned) v.slot_owners[0][s] = 0;
  const double d0 = std::fabs(field.slots[0][0][1] + 8), d2 = std::fabs(field.slots[0][2][1] + 8);
  const std::uint8_t nearer = d2 < d0 ? 2 : 0;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Build{0, nearer, TowerKind::Cannon}));
  // That slot taken by any tower: the other one.
  v.towers.push_back(campaign_tower(TowerKind::Cannon, nearer, 1, 1));
  EXPECT_EQ(play(v), Body(sim::SimCommand::Build{0, static_cast<std::uint8_t>(2 - nearer), TowerKind::Cannon}));
  // 59 coins buy no cannon; nothing else is due in a tower-less first level
  // but the squads, which cost 50.
  v.towers.clear();
  v.coins[0] = 49;
  EXPECT_FALSE(play(v));

  // The kinds each level asks for first.
  struct Case {
    std::uint8_t level;
    TowerKind kind;
  };
  for (const Case& c : std::vector<Case>{{2, TowerKind::Cannon},
                                         {3, TowerKind::Glue},
                                         {5, TowerKind::Barracks},
                                         {6, TowerKind::Bank},
                                         {9, TowerKind::Bank}}) {
    const std::optional<Body> order = play(battle(c.level, 500));
    const auto* build = order ? std::get_if<sim::SimCommand::Build>(&*order) : nullptr;
    ASSERT_TRUE(build) << int(c.level);
    EXPECT_EQ(build->kind, c.kind) << int(c.level);
  }
  // Once built, the cannon again.
  sim::SimView glue_built = battle(3, 500);
  glue_built.campaign.built[static_cast<std::size_t>(TowerKind::Glue)] = 1;
  EXPECT_EQ(std::get<sim::SimCommand::Build>(*play(glue_built)).kind, TowerKind::Cannon);
}

TEST(CampaignBattlePlayer, FirstLevelSendsTwoSquadsAfterItsUpgradedCannon) {
  sim::SimView v = battle(1, 60);
  v.towers.push_back(campaign_tower(TowerKind::Cannon, 0, 0, 2));
  EXPECT_EQ(play(v), Body(sim::SimCommand::Send{0, UnitKind::Squad}));
  // The discount lowers the price, at most by half.
  v.coins[0] = 25;
  v.unit_discounts[0] = 0.5;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Send{0, UnitKind::Squad}));
  v.unit_discounts[0] = 0.4;
  EXPECT_FALSE(play(v));
  // No room on the road for five soldiers: wait.
  v.coins[0] = 500;
  v.deployment_space[0] = 4;
  EXPECT_FALSE(play(v));
  v.deployment_space[0] = 20;
  v.campaign.orders[sim::Stats::send_index(UnitKind::Squad)] = 2;
  EXPECT_FALSE(play(v));
}

TEST(CampaignBattlePlayer, LateLevelsRaiseAndBranchACannonBeforeSpending) {
  // Four towers, no finished barracks, a finished level-2 cannon.
  sim::SimView v = battle(8, 80);
  v.campaign.built[static_cast<std::size_t>(TowerKind::Bank)] = 1;
  v.towers = {campaign_tower(TowerKind::Bank, 0, 0, 2), campaign_tower(TowerKind::Barracks, 1, 0, 1, 0.5F),
              campaign_tower(TowerKind::Cannon, 2, 0, 2), campaign_tower(TowerKind::Cannon, 3, 0, 1)};
  v.campaign.planned = 1;
  EXPECT_FALSE(play(v)) << "waits for 85 even though a squad is affordable";
  v.coins[0] = 85;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Upgrade{0, 2}));
  // At the top level the branch, once its price is there.
  v.towers[2].level = 3;
  EXPECT_FALSE(play(v));
  v.coins[0] = 999;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Specialize{0, 2, 1}));
  // Branched: the upgrade rule takes the first finished level-1 tower (the
  // unfinished barracks is passed over); the sling waits for its 1000 coins.
  v.campaign.branched = 1;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Upgrade{0, 3}));
  v.towers[3].level = 2;
  EXPECT_FALSE(play(v));
}

TEST(CampaignBattlePlayer, SlingAtTheFirstEnemyTowerOrTheOtherChild) {
  sim::SimView v = battle(7, 999);
  v.campaign.built[static_cast<std::size_t>(TowerKind::Bank)] = 1;
  v.towers = {campaign_tower(TowerKind::Bank, 0, 0, 2), campaign_tower(TowerKind::Cannon, 1, 0, 2), campaign_tower(TowerKind::Cannon, 2, 0, 2),
              campaign_tower(TowerKind::Cannon, 3, 0, 2), campaign_tower(TowerKind::Beam, 17, 1, 1), campaign_tower(TowerKind::Glue, 18, 1, 1)};
  EXPECT_FALSE(play(v));
  v.coins[0] = 1000;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Sling{0, v.towers[4].pos}));
  v.towers.resize(4);
  const auto sling = std::get<sim::SimCommand::Sling>(*play(v));
  EXPECT_EQ(sling.target[0], 0.0);
  EXPECT_NEAR(sling.target[1], 22.34375, 1e-4);
  // Used: the plan comes next, then squads.
  v.slings_used[0] = 1;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Plan{0, {{UnitKind::Squad, 0}, {UnitKind::Sniper, 5}}, {}}));
}

TEST(CampaignBattlePlayer, RalliesTheFirstFinishedBarracksOntoTheRoad) {
  sim::SimView v = battle(5, 0);
  v.towers = {campaign_tower(TowerKind::Barracks, 1, 0, 1, 0.9F), campaign_tower(TowerKind::Barracks, 4, 0, 1)};
  const auto rally = std::get<sim::SimCommand::Rally>(*play(v));
  EXPECT_EQ(rally.slot, 4);
  const sim::Path road = sim::Path::create(sim::field_of_level(5).road);
  EXPECT_LT(sim::distance_to_road(road, rally.target[0], rally.target[1]), 1e-6);
  v.campaign.rallied = 1;
  EXPECT_FALSE(play(v));
}

TEST(CampaignBattlePlayer, LevelChoicesThenTheRotationOfTheOfferedKinds) {
  sim::SimView v = battle(2, 500);
  v.towers = {campaign_tower(TowerKind::Cannon, 0, 0, 2), campaign_tower(TowerKind::Cannon, 1, 0, 2)};
  EXPECT_EQ(play(v), Body(sim::SimCommand::Send{0, UnitKind::Tank}));
  v.campaign.orders[sim::Stats::send_index(UnitKind::Tank)] = 1;
  EXPECT_EQ(play(v), Body(sim::SimCommand::Send{0, UnitKind::Sniper}));
  v.campaign.orders[sim::Stats::send_index(UnitKind::Sniper)] = 1;
  // Level 2 offers the tank, the squad and the sniper of the rotation.
  std::uint64_t counter = 0;
  std::vector<UnitKind> sent;
  for (int i = 0; i < 3; ++i) sent.push_back(std::get<sim::SimCommand::Send>(*CampaignGate::advance(counter, v)).kind);
  EXPECT_EQ(sent, (std::vector<UnitKind>{UnitKind::Squad, UnitKind::Sniper, UnitKind::Tank}));
  // Planes wait for room in the air.
  sim::SimView air = battle(4, 500);
  air.towers = v.towers;
  air.deployment_space[1] = 0;
  EXPECT_FALSE(play(air));
  air.deployment_space[1] = 1;
  EXPECT_EQ(play(air), Body(sim::SimCommand::Send{0, UnitKind::Plane}));
}

// ---------------------------------------------------------------------------
// The gate's frame

class StandInCampaign : public StandInHostOf<CampaignHost> {
 public:
  data::MenuScreen menu = data::MenuScreen::Home;
  std::optional<ui::LessonState> lesson_state;
  ui::LessonFocus focus;
  std::uint8_t chosen = 1;
  std::array<std::uint8_t, 10> stars{};
  float rate = 1;

  data::MenuScreen screen() const override { return menu; }
  const ui::LessonState* lesson() const override { return lesson_state ? &*lesson_state : nullptr; }
  ui::LessonFocus lesson_focus() const override { return focus; }
  std::uint8_t selected_level() const override { return chosen; }
  std::uint8_t level_stars(std::uint8_t level) const override { return stars[level - 1]; }
  std::array<float, 2> room_center(std::uint8_t) const override { return {0.5F, 0.5F}; }
  float test_rate() const override { return rate; }

  template <class T>
  std::vector<T> queued() const {
    std::vector<T> out;
    for (const AppCommand& c : commands) {
      if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
    }
    return out;
  }
};

class CampaignGateFrame : public ::testing::Test {
 protected:
  CampaignGateFrame() {
    gate.mode = "full";
    gate.dir = "frames";
  }

  // Frames at `t`: the gate and the capture it had asked for.
  void frame(float t) {
    host.now = t;
    gate.run_frame(host);
  }

  // A battle in level `level` at lesson step `step`, past the menus.
  void in_lesson(std::uint8_t level, std::uint8_t step) {
    gate.in_battle = true;
    host.menu = data::MenuScreen::Closed;
    host.lesson_state.emplace();
    host.lesson_state->level = level;
    host.lesson_state->step = step;
    host.match = battle(level, 0);
  }

  StandInCampaign host;
  CampaignGate gate;
};

TEST_F(CampaignGateFrame, FirstPollAtOneSecondThenEveryIntervalOfTheRate) {
  frame(0.99F);
  EXPECT_EQ(gate.phase, 0);
  frame(1.0F);
  EXPECT_EQ(gate.phase, 1);
  EXPECT_EQ(gate.capture_name, "00-home");
  EXPECT_FLOAT_EQ(gate.next_action_at, 2.0F);
  frame(1.2F);
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"frames/00-home.png"});
  // The campaign button is not drawn: the tap waits, a poll at the rate's pace.
  host.rate = 3;
  frame(2.0F);
  EXPECT_EQ(gate.phase, 1);
  EXPECT_FLOAT_EQ(gate.next_action_at, 2.5F);
  host.button_list = {{UiAction::plain(UiActionId::CampaignOpen), 100, 440, 340, 80}};
  frame(2.5F);
  EXPECT_EQ(gate.phase, 2);
  const auto taps = host.queued<app_command::Pointer>();
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_EQ(taps[0].id, 910);
  EXPECT_FLOAT_EQ(taps[0].pos[0], 0.0F);
  EXPECT_FLOAT_EQ(taps[0].pos[1], 0.0F);
  EXPECT_EQ(taps[1].phase, 2);
}

TEST_F(CampaignGateFrame, TheBriefIsFramedBeforeTheStartTapEvenInOneLongFrame) {
  gate.phase = 4;
  host.menu = data::MenuScreen::Mission;
  host.button_list = {{UiAction::plain(UiActionId::CampaignStart), 100, 440, 340, 80}};
  frame(1.0F);
  EXPECT_EQ(gate.capture_name, "02-brief");
  // A slow machine: one frame of 1.5 s holds the picture and the next poll.
  // The picture goes alone, or it would show the match the tap starts.
  frame(2.5F);
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"frames/02-brief.png"});
  EXPECT_TRUE(host.commands.empty());
  EXPECT_FALSE(gate.in_battle);
  frame(2.75F);
  EXPECT_EQ(host.queued<app_command::Pointer>().size(), 2u);
  EXPECT_TRUE(gate.in_battle);
}

TEST_F(CampaignGateFrame, ACoveredCampaignButtonIsLoggedAndNotTapped) {
  pel::testing::LogCapture log("pelmark::campaign_gate");
  gate.phase = 1;
  host.button_list = {{UiAction::plain(UiActionId::CampaignOpen), 100, 400, 340, 80},
                      {UiAction::plain(UiActionId::MenuBack), 0, 0, 540, 960}};
  frame(1.0F);
  EXPECT_EQ(gate.phase, 1);
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Касание CampaignOpen перекрыто элементом Some(MenuBack)"});
}

TEST_F(CampaignGateFrame, ReadStepsAreReadAndAcknowledged) {
  pel::testing::LogCapture log("pelmark::campaign_gate");
  in_lesson(1, 0);
  gate.read_seconds = 2.0F;
  frame(1.0F);
  EXPECT_EQ(gate.capture_name, "lesson-01-00-read");
  EXPECT_FLOAT_EQ(gate.next_action_at, 3.0F);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "CAMPAIGN_LESSON level=1 step=0 goal=Read t=0.00");
  EXPECT_TRUE(log.lines()[1].starts_with("CAMPAIGN_MEASURE {\"details\":{\"goal\":\"Read\",\"reading\":true,\"step\":0},"
                                         "\"event\":\"step\",\"level\":1,\"read_seconds\":2.0,"))
      << log.text();
  frame(2.9F);
  EXPECT_TRUE(host.commands.empty());
  frame(3.0F);
  EXPECT_EQ(host.queued<app_command::Ui>(),
            std::vector<app_command::Ui>{{UiAction::plain(UiActionId::TutorialNext)}});
}

TEST_F(CampaignGateFrame, KillStepsWaitAndBattleStepsPlay) {
  // Level 1: step 6 waits for the cannon's kill, step 10 is the battle.
  in_lesson(1, 6);
  host.focus = data::CoachPoint{0, -8};
  frame(1.0F);
  frame(3.0F);
  frame(5.0F);
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"frames/lesson-01-06-action.png"});

  host.lesson_state->step = 10;
  host.match->coins[0] = 60;
  frame(7.0F);
  frame(7.2F);  // the step's picture: a frame that takes one does not act
  frame(9.0F);
  EXPECT_EQ(host.queued<sim::SimCommand::Build>().size(), 1u);
  EXPECT_EQ(gate.battle_counter, 1u);
  for (const std::string& shot : host.screenshots()) EXPECT_EQ(shot.find("control"), std::string::npos) << shot;
}

TEST_F(CampaignGateFrame, TargetsAreShownThenTappedAndACoveredOneEndsTheRun) {
  pel::testing::LogCapture log("pelmark::campaign_gate");
  in_lesson(1, 2);  // build a cannon
  const UiAction slot = UiAction::with(UiActionId::Slot, 3);
  host.focus = data::CoachChoice{UiAction::with(UiActionId::Slot, 2), slot};
  gate.choice = 1;
  frame(1.0F);  // the new step
  EXPECT_TRUE(log.has("\"event\":\"choice_available\"")) << log.text();
  EXPECT_TRUE(log.has("{\"scenario_choice\":1,\"variants\":[\"Slot(2)\",\"Slot(3)\"]}")) << log.text();
  frame(1.2F);  // each picture in a frame that does nothing else
  frame(2.5F);  // the second slot, not drawn yet
  EXPECT_EQ(gate.capture_name, "control-01-02-Slot3-wait");
  host.button_list = {{slot, 100, 700, 60, 60}};
  frame(2.7F);
  frame(3.5F);  // drawn now: shown again
  EXPECT_EQ(gate.capture_name, "control-01-02-Slot3-ready");
  EXPECT_TRUE(host.commands.empty());
  frame(3.7F);
  frame(4.5F);
  ASSERT_EQ(host.queued<app_command::Pointer>().size(), 2u);
  EXPECT_TRUE(log.has("\"event\":\"pointer\"")) << log.text();

  // A panel drawn over the slot: the lesson cannot be followed.
  host.commands.clear();
  host.button_list.push_back({UiAction::plain(UiActionId::MenuToggle), 80, 680, 120, 120});
  frame(6.0F);
  EXPECT_EQ(gate.capture_name, "") << "the target and its button are as before";
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<app_command::Quit>(host.commands[0]));
  EXPECT_TRUE(log.has("Учебная цель Slot(3) перекрыта: касание попадает в Some(MenuToggle)")) << log.text();
}

TEST_F(CampaignGateFrame, ResultsGoOnToTheNextLevelOrQuit) {
  struct Case {
    std::string mode;
    std::uint8_t level;
    std::uint8_t winner;
    bool next;
  };
  for (const Case& c : std::vector<Case>{{"full", 3, 0, true},
                                         {"full", 10, 0, false},
                                         {"full", 3, 1, false},
                                         {"lesson", 3, 0, false}}) {
    pel::testing::LogCapture log("pelmark::campaign_gate");
    host = StandInCampaign{};
    gate = CampaignGate{};
    gate.mode = c.mode;
    in_lesson(c.level, 4);
    host.match->result = sim::MatchResult{c.winner, "ИТОГ"};
    host.match->t = 95.5;
    frame(1.0F);
    EXPECT_EQ(gate.capture_name, fmt::format("won-{:02}", c.level));
    frame(2.0F);  // the frame is taken first
    frame(3.0F);
    ASSERT_EQ(host.commands.size(), 1u) << c.mode << " " << int(c.level);
    if (c.next) {
      EXPECT_EQ(host.commands[0], AppCommand(app_command::Ui{UiAction::plain(UiActionId::CampaignNext)}));
    } else {
      EXPECT_TRUE(std::holds_alternative<app_command::Quit>(host.commands[0]));
    }
    EXPECT_TRUE(log.has(fmt::format("CAMPAIGN_RESULT level={} winner={} stars=", c.level, c.winner))) << log.text();
    EXPECT_TRUE(log.has("t=95.50 lesson=5/")) << log.text();
  }
}

TEST_F(CampaignGateFrame, BattleObservationsNeverReplaceAPendingFrame) {
  pel::testing::LogCapture log("pelmark::campaign_gate");
  in_lesson(1, 6);
  frame(1.0F);  // the step's frame, due at 1.15
  host.match->shots_fired = 1;
  host.match->campaign.kills = 1;
  frame(1.05F);
  EXPECT_EQ(gate.capture_name, "lesson-01-06-action");
  EXPECT_TRUE(log.has("\"event\":\"first_shot\"")) << log.text();
  EXPECT_TRUE(log.has("\"details\":{\"kills\":1},\"event\":\"first_success\"")) << log.text();
  EXPECT_TRUE(gate.first_shot_logged && gate.first_success_logged);
  // Once per level.
  frame(1.2F);
  frame(1.3F);
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"frames/lesson-01-06-action.png"});
}

TEST_F(CampaignGateFrame, ReviewFramesEachLevelAndMovesOn) {
  gate.mode = "review";
  gate.in_battle = true;
  host.menu = data::MenuScreen::Mission;
  host.chosen = 4;
  frame(1.0F);
  EXPECT_EQ(gate.capture_name, "brief-04");
  frame(1.5F);  // each picture in a frame that does nothing else
  // The level opened on its Read card: a frame five seconds in, the card read.
  in_lesson(4, 0);
  gate.mode = "review";
  frame(3.0F);
  EXPECT_EQ(gate.capture_name, "level-04");
  EXPECT_FLOAT_EQ(gate.capture_at, 8.0F);
  EXPECT_EQ(host.queued<app_command::Ui>(), std::vector<app_command::Ui>{{UiAction::plain(UiActionId::TutorialNext)}});
  frame(8.0F);
  frame(10.0F);
  EXPECT_EQ(host.queued<app_command::Ui>().back(), app_command::Ui{UiAction::plain(UiActionId::CampaignOpen)});
  // The last level ends the review.
  host.lesson_state->level = 10;
  frame(12.0F);
  frame(17.0F);
  frame(19.0F);
  EXPECT_EQ(host.queued<app_command::Quit>().size(), 1u);
}

TEST_F(CampaignGateFrame, RecoverySellsTheTowerItShouldRaiseOnce) {
  gate.mode = "recovery";
  in_lesson(1, 4);  // raise the cannon to level 2
  host.focus = data::CoachButton{UiAction::plain(UiActionId::TowerUpgrade)};
  host.selected = 1;
  host.button_list = {{UiAction::plain(UiActionId::TowerUpgrade), 100, 700, 60, 60},
                      {UiAction::plain(UiActionId::TowerSell), 300, 700, 60, 60}};
  frame(1.0F);  // the step
  frame(1.2F);  // its picture, in a frame that does nothing else
  frame(3.0F);
  EXPECT_EQ(gate.capture_name, "control-01-04-TowerSell-ready");
  frame(3.2F);
  frame(4.0F);
  EXPECT_TRUE(gate.sold);
  ASSERT_EQ(host.queued<app_command::Pointer>().size(), 2u);
  EXPECT_GT(host.queued<app_command::Pointer>()[0].pos[0], 0.0F) << "the sell button, right of the middle";
  // Sold once: the coach's own target from then on.
  frame(6.0F);
  EXPECT_EQ(gate.capture_name, "control-01-04-TowerUpgrade-ready");
}

TEST_F(CampaignGateFrame, HouseStairsCapturesFifteenClimbFramesThenQuits) {
  gate.mode = "house-stairs";
  gate.phase = 2;
  host.menu = data::MenuScreen::Campaign;
  float t = 1.0F;
  for (int i = 0; i < 200 && host.queued<app_command::Quit>().empty(); ++i, t += 0.1F) frame(t);
  std::vector<std::string> want;
  for (int i = 1; i <= 15; ++i) want.push_back(fmt::format("frames/climb-{:02}.png", i));
  EXPECT_EQ(host.screenshots(), want);
  EXPECT_EQ(host.queued<app_command::Quit>().size(), 1u);
}

}  // namespace
}  // namespace pel::gates
