/*
 * Tests battle_advice, which picks one advice text and an urgency flag for a side from a SimView,
 * and the next-squad status that reports on side 1's planned campaign attack. Views are built by
 * hand with small helpers. RussianText fixes the language so the expected strings match, and one
 * case switches the language to check the translated line. The advice cases are stacked so that
 * each one adds a condition and shows which rule wins.
 */
#include <gtest/gtest.h>

#include "base/fatal.hpp"
#include "sim/match/balance.hpp"
#include "sim/view.hpp"
#include "ui/battle_advice.hpp"
#include "ui/language_guard.hpp"
#include "ui/localization.hpp"

using namespace pel::ui;
using pel::sim::SimView;
using pel::sim::UnitView;

namespace {
using pel::ui::testing::RussianText;

// Only side, kind, progress and attacking are set. progress is the value the near-gate cases
// compare against 0.15 and 0.84.
UnitView unit(std::uint8_t side, UnitKind kind, float progress, bool attacking = false) {
  UnitView u;
  u.side = side;
  u.kind = kind;
  u.progress = progress;
  u.attacking = attacking;
  return u;
}

// An otherwise empty view at time t: no units, assaults or result.
SimView advice_at(double t) {
  SimView v;
  v.t = t;
  return v;
}
}  // namespace

TEST(BattleAdvice, FirstRuleThatHolds) {
  struct Case {
    const char* name;
    SimView view;
    std::uint8_t side;
    std::string_view text;
    bool urgent;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, SimView v, std::uint8_t side, std::string_view text, bool urgent) {
    cases.push_back({name, std::move(v), side, text, urgent});
  };
  {
    // A result wins even over an enemy tank at 0.05.
    SimView v = advice_at(100);
    v.result = pel::sim::MatchResult{0, "x"};
    v.units.push_back(unit(1, UnitKind::Tank, 0.05f));
    add("result first", v, 0, "Матч завершён", false);
  }
  {
    SimView v = advice_at(100);
    // For side 0, an enemy at 0.15 counts as near the gate and is urgent even while its own
    // assault runs.
    v.units.push_back(unit(1, UnitKind::Tank, 0.15f));
    v.assaults[0].remaining = 5;
    add("gate at 0.15, own assault running", v, 0, "Защитите ворота!", true);
  }
  {
    SimView v = advice_at(100);
    v.units.push_back(unit(1, UnitKind::Tank, 0.16f));
    add("0.16 is not near", v, 0, "Отправьте отряд", false);
    // Once side 0 has a unit on the road, the advice turns from sending a squad to pushing for the
    // gate.
    v.units.push_back(unit(0, UnitKind::Squad, 0.5f));
    add("own units", v, 0, "Прорвитесь к воротам", false);
  }
  {
    SimView v = advice_at(100);
    v.units.push_back(unit(0, UnitKind::Car, 0.85f));
    // Side 1's bound is mirrored and strict: 0.85 is near, 0.84 is not.
    add("side 1 sees units above 0.84", v, 1, "Защитите ворота!", true);
    v.units[0].progress = 0.84f;
    add("side 1, at 0.84", v, 1, "Отправьте отряд", false);
  }
  {
    SimView v = advice_at(100);
    // The same assault reads as a boost to its owner and as an urgent warning to the rival.
    v.assaults[0].remaining = 1;
    add("own assault", v, 0, "Вперёд! Отряд усилен", false);
    add("rival assault", v, 1, "Соперник штурмует", true);
  }
  {
    SimView v = advice_at(100);
    v.units.push_back(unit(1, UnitKind::Plane, 0.5f));
    add("plane in the sky", v, 0, "В небе самолёт", true);
    // Side 0's own AntiAir cancels the air warning, so the time-based rule applies. After the
    // kinds are swapped, a Helicopter also counts as air and a Sniper does not cancel it.
    v.units.push_back(unit(0, UnitKind::AntiAir, 0.3f));
    add("own anti-air: time rules", v, 0, "Прорвитесь к воротам", false);
    v.units[0].kind = UnitKind::Helicopter;
    v.units[1].kind = UnitKind::Sniper;
    add("helicopter flies too", v, 0, "В небе самолёт", true);
  }
  // The time rules, with their boundaries: 7.9 still gets the opening text and 8 the next one,
  // then the late-game texts at 480 and 660. An idle side at t = 100 is told to send a squad.
  add("opening", advice_at(7.9), 0, "Отряды увеличивают доход", false);
  add("territory", advice_at(8), 0, "Расширяйте территорию", false);
  add("late x2 at 480", advice_at(480), 0, "Поздний бой: прорывы ×2", false);
  add("late x3 at 660", advice_at(660), 0, "Поздний бой: прорывы ×3", false);
  add("nothing sent", advice_at(100), 0, "Отправьте отряд", false);
  {
    SimView v = advice_at(300);
    v.units.push_back(unit(0, UnitKind::Squad, 0.5f));
    add("300 exactly", v, 0, "Прорвитесь к воротам", false);
    // The boosted-squads text needs t strictly after 300.
    v.t = 300.5;
    add("after 300", v, 0, "Новые отряды усилены", false);
  }
  {
    SimView v = advice_at(100);
    v.units.push_back(unit(0, UnitKind::Squad, 0.5f, true));
    add("one attacking", v, 0, "Прорвитесь к воротам", false);
    v.units.push_back(unit(0, UnitKind::Tank, 0.5f, true));
    // Two of side 0's units attacking suggest an assault and one does not. An assault cooldown
    // above 0 takes the suggestion away.
    add("two attacking", v, 0, "Момент для штурма", false);
    v.assaults[0].cooldown = 3;
    add("two attacking, assault cooling", v, 0, "Прорвитесь к воротам", false);
  }
  for (const auto& c : cases) {
    Advice a = battle_advice(c.view, c.side);
    EXPECT_EQ(a.text, c.text) << c.name;
    EXPECT_EQ(a.urgent, c.urgent) << c.name;
  }
}

TEST(BattleAdvice, OnlyTwoSides) {
  SimView v;
  // Only sides 0 and 1 exist, so side 2 throws FatalError.
  EXPECT_THROW(battle_advice(v, 2), pel::base::FatalError);
}

namespace {
// Side 1 plans an attack of this kind, due no earlier than not_before, and has 1000 coins.
// deployment_space holds ground and air room for each side in turn.
SimView campaign(std::uint8_t level, UnitKind kind, double not_before, double t) {
  SimView v;
  v.arena = level;
  v.t = t;
  v.campaign.attack = pel::sim::AttackPlan{kind, not_before};
  v.coins = {0, 1000};
  v.deployment_space = {20, 4, 20, 4};
  return v;
}
}  // namespace

TEST(NextSquad, AbsentOutsideLevelsTwoToTen) {
  // Arenas 0 and 1 show no status, and neither does a level with no plan or a finished match.
  EXPECT_FALSE(next_squad_status(campaign(0, UnitKind::Tank, 50, 10)));
  EXPECT_FALSE(next_squad_status(campaign(1, UnitKind::Tank, 50, 10)));
  SimView none = campaign(3, UnitKind::Tank, 50, 10);
  none.campaign.attack.reset();
  EXPECT_FALSE(next_squad_status(none));
  SimView over = campaign(3, UnitKind::Tank, 50, 10);
  over.result = pel::sim::MatchResult{1, "x"};
  EXPECT_FALSE(next_squad_status(over));
}

TEST(NextSquad, PreparingCountsWholeSecondsUp) {
  RussianText ru;
  // 12.2 − 10.0 leaves 2.2 seconds, shown rounded up as 3.
  auto s = next_squad_status(campaign(2, UnitKind::Tank, 12.2, 10.0));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->phase, SquadPhase::Preparing);
  ASSERT_TRUE(s->seconds);
  EXPECT_EQ(*s->seconds, 3u);
  EXPECT_EQ(s->serialize(), R"({"kind":"Tank","phase":"preparing","seconds":3})");
  EXPECT_EQ(next_squad_line(*s), "Далее: ТАНК · 3 с");
  set_current_language(1);
  // Language 1 changes the prefix and the unit suffix and runs the kind name through translate.
  EXPECT_EQ(next_squad_line(*s), std::string("Next: ") + std::string(translate("ТАНК")) + " · 3 s");
}

TEST(NextSquad, DueSquadsSaveWaitOrAreReady) {
  RussianText ru;
  // A Tank of 110 at a discount of 0.7 (counted as 0.5) costs 55.
  EXPECT_EQ(pel::sim::discounted_price(UnitKind::Tank, 0.7), 55.0);
  // A negative discount counts as none, so the full price of 110 stays.
  EXPECT_EQ(pel::sim::discounted_price(UnitKind::Tank, -1.0), 110.0);
  EXPECT_EQ(pel::sim::discounted_price(UnitKind::Sniper, 0.25), 53.0);  // ceil(52.5)

  // not_before equals t, so the attack is due. unit_discounts[1] is side 1's.
  SimView v = campaign(4, UnitKind::Tank, 10, 10);
  v.unit_discounts[1] = 0.7;
  v.coins[1] = 54.9;
  auto s = next_squad_status(v);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->phase, SquadPhase::Saving);
  EXPECT_EQ(s->serialize(), R"({"kind":"Tank","phase":"saving","seconds":null})");
  EXPECT_EQ(next_squad_line(*s), "ТАНК · копит");
  v.coins[1] = 55;
  // Exactly 55 coins is enough, so the check is "at least the price".
  EXPECT_EQ(next_squad_status(v)->phase, SquadPhase::Ready);
  EXPECT_EQ(next_squad_line(*next_squad_status(v)), "ТАНК · готов");

  SimView squad = campaign(5, UnitKind::Squad, 0, 10);
  // Side 1's ground room of 4 is one short of a squad's five members.
  squad.deployment_space[2] = 4;  // five places needed
  EXPECT_EQ(next_squad_status(squad)->phase, SquadPhase::WaitingForSpace);
  EXPECT_EQ(next_squad_line(*next_squad_status(squad)), "ШТУРМОВИКИ · очередь");
  SimView plane = campaign(9, UnitKind::Plane, 0, 10);
  plane.deployment_space[3] = 0;  // air room of side 1
  EXPECT_EQ(next_squad_status(plane)->phase, SquadPhase::WaitingForSpace);
  plane.deployment_space[3] = 1;
  EXPECT_EQ(next_squad_status(plane)->phase, SquadPhase::Ready);
}

TEST(NextSquad, PhaseNames) {
  // Phase names are written in snake case.
  EXPECT_EQ(to_json(SquadPhase::Preparing), "preparing");
  EXPECT_EQ(to_json(SquadPhase::Saving), "saving");
  EXPECT_EQ(to_json(SquadPhase::WaitingForSpace), "waiting_for_space");
  EXPECT_EQ(to_json(SquadPhase::Ready), "ready");
}
