// The lesson coach and the level result panel on views set by hand: which
// form shows, the buttons each leaves pressable, the coach's line, and what
// the highlight goes around. Step numbers are those of the built-in lessons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/fatal.hpp"
#include "portrait_screen.hpp"
#include "sim/view.hpp"
#include "ui/language_guard.hpp"
#include "ui/lesson_overlay.hpp"
#include "ui/lesson_state.hpp"

namespace pel::ui {
namespace {

using data::UnitKind;

using pel::testing::H;
using pel::testing::W;

using testing::lesson_at;

sim::SimView view_of(std::uint8_t level, double coins = 1000) {
  sim::SimView v;
  v.arena = level;
  v.t = 12;
  v.coins = {coins, coins};
  v.lives = {20, 5};
  return v;
}

sim::SimView ended(std::uint8_t level, std::uint8_t winner, std::uint8_t lives) {
  sim::SimView v = view_of(level);
  v.result = sim::MatchResult{winner, winner == 0 ? "ВОРОТА ПРОТИВНИКА ПАЛИ" : "ВОРОТА ИГРОКА ПАЛИ"};
  v.lives[0] = lives;
  return v;
}

sim::UnitView enemy_at(float progress) {
  sim::UnitView u;
  u.side = 1;
  u.progress = progress;
  return u;
}

const UiButton* find_coach_button(const ButtonList& list, UiActionId id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const UiButton& b) { return b.action.id == id; });
  return it == list.end() ? nullptr : &*it;
}

struct DrawnCoach {
  ButtonList buttons;
  render::FlatBatch batch;
  CoachForm form = CoachForm::Strip;
};

DrawnCoach draw_coach(const LessonState& lesson, const sim::SimView& view, CoachFrame frame = {}, ButtonList before = {}) {
  DrawnCoach d;
  d.buttons = std::move(before);
  d.form = draw_lesson_overlay(d.buttons, d.batch, lesson, view, frame);
  return d;
}

// --- The result panel -------------------------------------------------------------

TEST(ResultPanel, WinLeadsBackToTheLevelsLossToAnotherTry) {
  testing::RussianText ru;
  // Whatever the battle had on screen is gone: only the panel's two buttons.
  const ButtonList battle{{act(UiActionId::UnitSquad), 10, 900, 60, 60}};
  struct Case {
    std::uint8_t winner;
    UiActionId upper, lower;
  };
  for (const Case& c : {Case{0, UiActionId::CampaignOpen, UiActionId::CampaignStart},
                        Case{1, UiActionId::CampaignStart, UiActionId::CampaignOpen},
                        Case{2, UiActionId::CampaignStart, UiActionId::CampaignOpen}}) {
    SCOPED_TRACE(int(c.winner));
    DrawnCoach d = draw_coach(lesson_at(1, 10), ended(1, c.winner, 20), {}, battle);
    EXPECT_EQ(d.form, CoachForm::ResultPanel);
    ASSERT_EQ(d.buttons.size(), 2u);
    const UiButton* upper = find_coach_button(d.buttons, c.upper);
    const UiButton* lower = find_coach_button(d.buttons, c.lower);
    ASSERT_TRUE(upper && lower);
    // Full width; the lower one at the content's bottom, the upper 60 units above its top.
    EXPECT_FLOAT_EQ(upper->w, lower->w);
    EXPECT_FLOAT_EQ(lower->y - upper->y, 60.0f);
    EXPECT_FLOAT_EQ(upper->h, 48.0f);
    EXPECT_FLOAT_EQ(lower->h, 48.0f);
    EXPECT_NEAR(lower->x, 20.0f, 1e-4);
  }
}

TEST(ResultPanel, StarsLineByTheStoredRule) {
  testing::RussianText ru;
  EXPECT_EQ(stars_line(ended(1, 1, 20)), "Звёзды: 0 / 3");
  EXPECT_EQ(stars_line(ended(1, 0, 13)), "Звёзды: 1 / 3");
  sim::SimView v = ended(1, 0, 14);  // exactly 70 % of 20 lives
  v.campaign.built[0] = 1;
  v.campaign.upgrades = 1;
  v.campaign.orders[1] = 2;  // Squad sends
  EXPECT_EQ(stars_line(v), "Звёзды: 3 / 3");
  testing::LanguageGuard zh(2);
  EXPECT_EQ(stars_line(v), "星星：3 / 3");
}

TEST(ResultPanel, ShrinksIntoTheFreeBand) {
  testing::RussianText ru;
  // A notch at the top and a bar at the bottom leave 400 pixels, less than the 430 limit.
  const std::vector<PixelRect> blocked{{0, 0, 540, 200}, {0, 624, 540, 336}};
  CoachFrame frame;
  frame.blocked = blocked;
  DrawnCoach d = draw_coach(lesson_at(2, 9), ended(2, 0, 20), frame);
  for (const UiButton& b : d.buttons) {
    EXPECT_GE(b.y, 208.0f);
    EXPECT_LE(b.y + b.h, 616.0f + 1e-3f);
  }
  // No room at all still draws a panel of one pixel, and stays pressable.
  const std::vector<PixelRect> everything{{0, 0, 540, 500}, {0, 500, 540, 460}};
  frame.blocked = everything;
  d = draw_coach(lesson_at(2, 9), ended(2, 0, 20), frame);
  EXPECT_EQ(d.buttons.size(), 2u);
  EXPECT_FALSE(d.batch.vertices.empty());
}

TEST(ResultPanel, LessonLevelOutsideTheCampaignStops) {
  sim::SimView v = ended(1, 0, 20);
  ButtonList buttons;
  render::FlatBatch batch;
  EXPECT_THROW(draw_lesson_overlay(buttons, batch, lesson_at(0, 0), v, {}), base::FatalError);
  EXPECT_THROW(draw_lesson_overlay(buttons, batch, lesson_at(11, 0), v, {}), base::FatalError);
}

// --- The Read card --------------------------------------------------------------------

TEST(ReadCard, HoldsTheScreenUntilRead) {
  testing::RussianText ru;
  // Over the planner too: the planner's buttons are gone until TutorialNext.
  const ButtonList planner{{act(UiActionId::WaveConfirm), 20, 800, 500, 48}};
  CoachFrame frame;
  frame.planner_shown = true;
  DrawnCoach d = draw_coach(lesson_at(1, 0), view_of(1), frame, planner);
  EXPECT_EQ(d.form, CoachForm::ReadCard);
  ASSERT_EQ(d.buttons.size(), 2u);
  const UiButton* next = find_coach_button(d.buttons, UiActionId::TutorialNext);
  const UiButton* menu = find_coach_button(d.buttons, UiActionId::MenuToggle);
  ASSERT_TRUE(next && menu);
  EXPECT_FLOAT_EQ(next->w, 500.0f);
  EXPECT_FLOAT_EQ(menu->w, 48.0f);
  EXPECT_FLOAT_EQ(menu->x + menu->w, next->x + next->w);
  EXPECT_LT(menu->y, next->y);
  EXPECT_EQ(lesson_header(lesson_at(1, 0)), "Урок 1 • шаг 1 / 11");
  EXPECT_EQ(lesson_header(lesson_at(1, 40)), "Урок 1 • шаг 11 / 11");
  testing::LanguageGuard en(1);
  EXPECT_EQ(lesson_header(lesson_at(2, 3)), "Lesson 2 • step 4 / 10");
}

// --- The coach strip and the highlight ---------------------------------------------

TEST(CoachStrip, TheLineForTheStep) {
  testing::RussianText ru;
  // Level 1, step 2: build a cannon (60 coins).
  EXPECT_EQ(coach_line(lesson_at(1, 2), view_of(1, 10)), "Нужно ещё 50 монет. Подожди: доход поступает автоматически.");
  EXPECT_EQ(coach_line(lesson_at(1, 2), view_of(1, 59.5)),
            "Нужно ещё 1 монет. Подожди: доход поступает автоматически.");
  EXPECT_EQ(coach_line(lesson_at(1, 2), view_of(1, 100)), lesson_at(1, 2).step_hint());
  // Step 4: upgrade the cannon while it is still being assembled.
  sim::SimView v = view_of(1);
  sim::TowerView cannon;
  cannon.build = 0.5f;
  v.towers.push_back(cannon);
  EXPECT_EQ(coach_line(lesson_at(1, 4), v), "Идёт сборка башни. После неё появится подсветка действия.");
  // Step 6: the first kill is being watched.
  LessonState watching = lesson_at(1, 6);
  watching.wait_started = 11.0;
  EXPECT_EQ(coach_line(watching, v), "Твоя пушка остановила игрушку! Посмотри, где сработала защита.");
}

// Level 1, step 6: the upgraded cannon waits for its first kill. A toy that
// reaches the gate before then makes "wait for the cannon" untrue.
TEST(CoachStrip, KillStepCallsForDefenceWhileAToyIsAtTheGate) {
  testing::RussianText ru;
  const std::string hint(lesson_at(1, 6).step_hint());
  const std::string gate = "Защити свои ворота! Подкрепи оборону и останови прорыв.";
  const std::string watch = "Твоя пушка остановила игрушку! Посмотри, где сработала защита.";
  LessonState watching = lesson_at(1, 6);
  watching.wait_started = 11.0;
  struct Case {
    const char* what;
    float progress;
    std::uint8_t side;
    LessonState lesson;
    std::string line;
  };
  const Case cases[] = {
      {"toy still on the road", 0.17f, 1, lesson_at(1, 6), hint},
      {"toy at the gate", 0.15f, 1, lesson_at(1, 6), gate},
      {"toy at the very gate", 0.0f, 1, lesson_at(1, 6), gate},
      {"own toy at the gate", 0.05f, 0, lesson_at(1, 6), hint},
      // The cannon has stopped one: that stays true while others get by.
      {"kill being watched", 0.05f, 1, watching, watch},
      // Other steps keep their hint.
      {"upgrade step", 0.05f, 1, lesson_at(1, 4), std::string(lesson_at(1, 4).step_hint())},
  };
  for (const Case& c : cases) {
    sim::SimView v = view_of(1);
    v.units.push_back(enemy_at(0.5f));
    v.units.push_back(enemy_at(c.progress));
    v.units.back().side = c.side;
    EXPECT_EQ(coach_line(c.lesson, v), c.line) << c.what;
  }
  sim::SimView empty = view_of(1);
  EXPECT_EQ(coach_line(lesson_at(1, 6), empty), hint);
}

TEST(CoachStrip, BattleStepWarnsOfTheGateFirstThenCountersTheNextSquad) {
  testing::RussianText ru;
  sim::SimView v = view_of(2, 0);
  v.campaign.attack = sim::AttackPlan{UnitKind::Tank, 30};
  EXPECT_EQ(coach_line(lesson_at(2, 9), v), "Пройди к воротам соперника. Отправь танк перед своими снайперами.");
  v.units.push_back(enemy_at(0.17f));
  EXPECT_EQ(coach_line(lesson_at(2, 9), v), "Пройди к воротам соперника. Отправь танк перед своими снайперами.");
  v.units.push_back(enemy_at(0.15f));
  EXPECT_EQ(coach_line(lesson_at(2, 9), v), "Защити свои ворота! Подкрепи оборону и останови прорыв.");
  // Own units at the gate are no threat; without a next squad the hint shows.
  sim::SimView calm = view_of(2);
  calm.units.push_back(enemy_at(0.05f));
  calm.units.back().side = 0;
  EXPECT_EQ(coach_line(lesson_at(2, 9), calm), lesson_at(2, 9).step_hint());
  // The tip is translated before it goes into the translated template.
  testing::LanguageGuard en(1);
  v.units.clear();
  EXPECT_EQ(coach_line(lesson_at(2, 9), v), "Reach the opposing gate. Send a tank ahead of your snipers.");
}

TEST(CoachStrip, CounterTips) {
  struct Case {
    UnitKind kind;
    std::uint8_t level;
    std::string_view tip;
  };
  const Case cases[] = {
      {UnitKind::Car, 2, "Прикрой путь пушкой."},
      {UnitKind::Car, 3, "Задержи пикап клеем и прикрой огнём."},
      {UnitKind::Tank, 3, "Отправь танк перед своими снайперами."},
      {UnitKind::Tank, 4, "Поставь луч у дороги против танка."},
      {UnitKind::Squad, 1, "Прикрой путь пушкой."},
      {UnitKind::Squad, 2, "Поставь плевалку против группы."},
      {UnitKind::Plane, 3, "Прикрой путь пушкой."},
      {UnitKind::Helicopter, 9, "Отправь зенитчика прикрыть отряд."},
      {UnitKind::Sniper, 9, "Отправь танк перед своими снайперами."},
      {UnitKind::AntiAir, 1, "Отправь танк перед своими снайперами."},
      {UnitKind::Guard, 10, "Прикрой путь пушкой."},
  };
  for (const Case& c : cases) EXPECT_EQ(battle_counter_hint(c.level, c.kind), c.tip) << int(c.kind);
}

TEST(CoachStrip, HighlightOnlyWhereTheFocusIsShown) {
  testing::RussianText ru;
  const sim::SimView v = view_of(1);
  const ButtonList hud{{act(UiActionId::UnitSquad), 20, 880, 60, 60}, {act(UiActionId::Assault), 100, 880, 60, 60}};
  CoachFrame frame;
  const std::size_t plain = draw_coach(lesson_at(1, 8), v, frame, hud).batch.vertices.size();
  // A focus whose button is not drawn adds nothing; the strip still shows.
  frame.focus = data::CoachButton{act(UiActionId::UnitTank)};
  DrawnCoach missing = draw_coach(lesson_at(1, 8), v, frame, hud);
  EXPECT_EQ(missing.form, CoachForm::Strip);
  EXPECT_EQ(missing.batch.vertices.size(), plain);
  EXPECT_EQ(missing.buttons.size(), hud.size());  // the battle stays pressable
  frame.focus = data::CoachButton{act(UiActionId::UnitSquad)};
  EXPECT_GT(draw_coach(lesson_at(1, 8), v, frame, hud).batch.vertices.size(), plain);
  // Over the planner: neither strip nor header, only the highlight.
  frame.planner_shown = true;
  DrawnCoach planner = draw_coach(lesson_at(1, 8), v, frame, hud);
  EXPECT_EQ(planner.form, CoachForm::FocusOnly);
  frame.focus.reset();
  EXPECT_TRUE(draw_coach(lesson_at(1, 8), v, frame, hud).batch.vertices.empty());
  EXPECT_FALSE(planner.batch.vertices.empty());
}

TEST(FocusTargets, ChoicePointAndButton) {
  const ButtonList list{{act(UiActionId::Slot, 3), 100, 400, 50, 50},
                        {act(UiActionId::Slot, 5), 300, 500, 50, 50},
                        {act(UiActionId::Slot, 3), 0, 0, 10, 10}};
  // The first entry of an action counts; the two slots of a Choice carry their tags.
  auto both = focus_targets(list, data::CoachChoice{act(UiActionId::Slot, 3), act(UiActionId::Slot, 5)}, {}, 1);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_FLOAT_EQ(both[0].rect.x, 100.0f);
  EXPECT_EQ(both[0].tag, "А · раньше");
  EXPECT_EQ(both[1].tag, "Б · у ворот");
  auto first = focus_targets(list, data::CoachChoice{act(UiActionId::Slot, 3), act(UiActionId::Slot, 9)}, {}, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].tag, "А · раньше");
  // A table point is a 44-unit square about its projection; unprojected, nothing.
  auto point = focus_targets(list, data::CoachPoint{1, 2}, std::array<float, 2>{270, 480}, 2);
  ASSERT_EQ(point.size(), 1u);
  EXPECT_FLOAT_EQ(point[0].rect.x, 226.0f);
  EXPECT_FLOAT_EQ(point[0].rect.w, 88.0f);
  EXPECT_TRUE(focus_targets(list, data::CoachPoint{1, 2}, std::nullopt, 1).empty());
  auto button = focus_targets(list, data::CoachButton{act(UiActionId::Slot, 5)}, {}, 1);
  ASSERT_EQ(button.size(), 1u);
  EXPECT_TRUE(button[0].tag.empty());
  EXPECT_TRUE(focus_targets(list, std::nullopt, std::array<float, 2>{1, 1}, 1).empty());
}

}  // namespace
}  // namespace pel::ui
