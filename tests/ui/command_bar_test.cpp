/*
 * Tests the battle command bar: which unit kinds each campaign level offers, unit button sizes and
 * prices, the slingshot button and when it lights, the wave-plan card, and the build and tower
 * choice lists. The helpers build a skirmish SimView, draw one HUD frame through draw_battle_hud
 * into a Hud and a FlatBatch, and find buttons by action id. Each test sets up the view, draws or
 * calls a choice function, then checks the buttons, their sizes or the batch's vertices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "data/branch_catalog.hpp"
#include "portrait_screen.hpp"
#include "sim/view.hpp"
#include "ui/battle_hud.hpp"
#include "ui/command_bar.hpp"
#include "ui/hud.hpp"
#include "ui/language_guard.hpp"
#include "ui/localization.hpp"

using namespace pel::ui;
using pel::sim::SimView;
using pel::sim::TowerView;
namespace spec = pel::data::specialization;

namespace {
using pel::testing::H;
using pel::testing::W;

using pel::ui::testing::RussianText;

// Both sides get the same coins. Every row of slot_owners starts at 2, then rows 0 and 1 go to 0
// and 1; the build test treats slot 3 as the player's own and slot 19 as the other side's.
SimView bar_skirmish(double coins = 500) {
  SimView v;
  v.t = 30;
  v.coins = {coins, coins};
  v.deployment_space = {20, 4, 20, 4};
  for (auto& row : v.slot_owners) row.fill(2);
  v.slot_owners[0].fill(0);
  v.slot_owners[1].fill(1);
  return v;
}

// A finished (build 1), powered and supplied tower whose side comes from slot / 16: slot 3 gives
// side 0 and slot 19 gives side 1.
TowerView bar_tower(TowerKind kind, std::uint8_t level, std::uint8_t slot = 3) {
  TowerView t;
  t.kind = kind;
  t.level = level;
  t.slot = slot;
  t.side = slot / 16;
  t.build = 1;
  t.power = 1;
  t.supplied = 1;
  return t;
}

// Holds both outputs of a draw, so a test can check the buttons and the vertices of the same
// frame.
struct DrawnBar {
  Hud hud;
  pel::render::FlatBatch batch;
};

// One frame of the HUD with the given App flags.
void draw_bar(DrawnBar& d, const SimView& v, bool aim = false, bool rally = false, bool menu = false,
          const TowerView* selected = nullptr, bool slot_selected = false, std::uint8_t slot = 0,
          std::span<const pel::data::WaveOrder> plan = {}) {
  // Only the aim, rally, menu, selection and plan arguments vary; the build kind is always
  // NO_BUILD_KIND and the other arguments stay empty or zero. Tests that reuse one DrawnBar expect
  // a button from an earlier draw to be gone after a later draw that should not make it.
  draw_battle_hud(d.hud, aim, rally, d.batch, v, W, H, NO_BUILD_KIND, menu, selected, slot_selected, slot, {}, 0, {},
                  plan);
}

// Returns the first button with this id, or nullptr; tests use the result as a bool.
const UiButton* find_bar_button(const Hud& hud, UiActionId id) {
  for (const auto& b : hud.buttons)
    if (b.action.id == id) return &b;
  return nullptr;
}

// Keeps HUD order and relies on every unit id lying between UnitCar and UnitHelicopter in the
// enum.
std::vector<UiActionId> unit_buttons(const Hud& hud) {
  std::vector<UiActionId> out;
  for (const auto& b : hud.buttons)
    if (b.action.id >= UiActionId::UnitCar && b.action.id <= UiActionId::UnitHelicopter) out.push_back(b.action.id);
  return out;
}
}  // namespace

// A locked level 1 gives no units and an unlocked one gives only Squad. The kinds grow by level;
// levels 4 to 8 give six, without Helicopter. Level 0 and levels 9 and up give all seven.
TEST(CommandBar, UnitKindsByLevel) {
  using enum UnitKind;
  const std::vector<UnitKind> all{Squad, Sniper, AntiAir, Car, Tank, Plane, Helicopter};
  const std::vector<UnitKind> six{Squad, Sniper, AntiAir, Car, Tank, Plane};
  struct Case {
    bool unlocked;
    std::uint8_t level;
    std::vector<UnitKind> kinds;
  };
  const Case cases[] = {
      {true, 0, all},  {false, 1, {}}, {true, 1, {Squad}}, {true, 2, {Squad, Sniper, Tank}},
      {true, 3, {Squad, Sniper, Car, Tank}}, {true, 4, six}, {true, 8, six}, {true, 9, all}, {true, 10, all},
  };
  for (const auto& c : cases) EXPECT_EQ(available_unit_kinds(c.unlocked, c.level), c.kinds) << int(c.level);

  // The SimView overload on arena 1 needs both an upgrade and a kill before Squad appears; an
  // upgrade alone still gives nothing.
  SimView lesson = bar_skirmish();
  lesson.arena = 1;
  EXPECT_TRUE(available_unit_kinds(lesson).empty());
  lesson.campaign.upgrades = 1;
  EXPECT_TRUE(available_unit_kinds(lesson).empty());
  lesson.campaign.kills = 1;
  EXPECT_EQ(available_unit_kinds(lesson), std::vector<UnitKind>{Squad});
}

// 540 pixels and seven buttons give 68 each; a single button is held at 96, not stretched;
// doubling the width to 1080 doubles it to 136.
TEST(CommandBar, ButtonWidthAndPrices) {
  EXPECT_FLOAT_EQ(unit_button_width(540, 7), 68.0f);
  EXPECT_FLOAT_EQ(unit_button_width(540, 1), 96.0f);
  EXPECT_FLOAT_EQ(unit_button_width(1080, 7), 136.0f);
  SimView v = bar_skirmish();
  v.unit_discounts[0] = 0.7;
  EXPECT_EQ(unit_price(v, 0, UnitKind::Tank), 55.0);
  // The discount is set only for side 0, so side 1 still pays the full 110.
  EXPECT_EQ(unit_price(v, 1, UnitKind::Tank), 110.0);

  DrawnBar d;
  draw_bar(d, bar_skirmish());
  std::vector<const UiButton*> units;
  for (const auto& b : d.hud.buttons)
    if (b.action.id >= UiActionId::UnitCar && b.action.id <= UiActionId::UnitHelicopter) units.push_back(&b);
  ASSERT_EQ(units.size(), 7u);
  for (const auto* b : units) {
    EXPECT_FLOAT_EQ(b->w, 68.0f);
    EXPECT_FLOAT_EQ(b->h, 80.0f);
    EXPECT_FLOAT_EQ(b->y, 866.0f);  // T + 10 with T = 960 - 104
  }
  // The row is seven 68-pixel buttons plus 36 pixels, centred in 540: (540 - 512) / 2 = 14.
  EXPECT_FLOAT_EQ(units[0]->x, (540.0f - (7 * 68.0f + 36.0f)) / 2.0f);
  EXPECT_EQ(units[0]->action.id, UiActionId::UnitSquad);
  EXPECT_EQ(units[6]->action.id, UiActionId::UnitHelicopter);
}

// On arena 1 with no progress, the bar has no unit buttons, no Assault and no slingshot. After an
// upgrade and two kills, only Squad appears.
TEST(CommandBar, LessonOneHidesTheSquadBar) {
  SimView v = bar_skirmish();
  v.arena = 1;
  DrawnBar d;
  draw_bar(d, v);
  EXPECT_TRUE(unit_buttons(d.hud).empty());
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::Assault));
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::SlingshotAim));
  v.campaign.upgrades = 1;
  v.campaign.kills = 2;
  draw_bar(d, v);
  EXPECT_EQ(unit_buttons(d.hud), std::vector<UiActionId>{UiActionId::UnitSquad});
}

// Side 0's deployment space is cut from 20 to 4, and the Squad button still appears.
TEST(CommandBar, FullSquadPlacesStillSend) {
  SimView v = bar_skirmish();
  v.deployment_space[0] = 4;
  DrawnBar d;
  draw_bar(d, v);
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::UnitSquad));
}

// The cooldown is rounded up (3.2 gives "4 с"). While aiming the label is a cross. With zero or
// negative cooldown it shows the price, 1000. RussianText holds the language for the test.
TEST(CommandBar, Slingshot) {
  RussianText ru;
  EXPECT_EQ(sling_label(false, 3.2), "4 с");
  EXPECT_EQ(sling_label(true, 3.2), "×");
  EXPECT_EQ(sling_label(false, 0.0), "1000");
  EXPECT_EQ(sling_label(false, -1.0), "1000");
  SimView v = bar_skirmish(1500);
  v.sling_cd[0] = 3.2;
  DrawnBar d;
  draw_bar(d, v);
  const UiButton* sling = find_bar_button(d.hud, UiActionId::SlingshotAim);
  ASSERT_TRUE(sling);
  // The button sits 84 pixels in from the right edge and 82 above 856.
  EXPECT_FLOAT_EQ(sling->x, 540 - 84);
  EXPECT_FLOAT_EQ(sling->y, 856 - 82);
  // Campaign levels 1 to 6 have no slingshot.
  for (std::uint8_t level : std::array<std::uint8_t, 2>{2, 6}) {
    v.arena = level;
    draw_bar(d, v);
    EXPECT_FALSE(find_bar_button(d.hud, UiActionId::SlingshotAim)) << int(level);
  }
  v.arena = 7;
  draw_bar(d, v);
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::SlingshotAim));
}

// Whether the batch holds a vertex of this colour (the lit sling's panel).
bool has_colour(const pel::render::FlatBatch& batch, std::array<float, 4> colour) {
  // Colours are compared exactly, so LIT must match the drawn panel colour to the last bit.
  return std::any_of(batch.vertices.begin(), batch.vertices.end(),
                     [&](const pel::render::FlatVertex& v) { return v.color == colour; });
}

// The sling is ready only with at least 1000 coins, no cooldown and no result: 999 coins, half a
// second of cooldown or a decided match each turn it off.
TEST(CommandBar, SlingLightsUpOnlyWhileItCanFire) {
  constexpr std::array<float, 4> LIT{0.94f, 0.61f, 0.12f, 0.68f};
  struct Case {
    const char* what;
    double coins;
    double cooldown;
    bool decided;
    bool ready;
  };
  const Case cases[] = {
      {"price and no cooldown", 1000, 0, false, true},
      {"short of the price", 999, 0, false, false},
      {"cooling down", 5000, 0.5, false, false},
      {"match decided", 5000, 0, true, false},
  };
  for (const Case& c : cases) {
    SimView v = bar_skirmish(c.coins);
    v.sling_cd[0] = c.cooldown;
    if (c.decided) v.result = pel::sim::MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"};
    EXPECT_EQ(sling_ready(v, 0), c.ready) << c.what;
    DrawnBar d;
    draw_bar(d, v);
    // The lit panel colour is drawn exactly when sling_ready says the sling can fire.
    EXPECT_EQ(has_colour(d.batch, LIT), c.ready) << c.what;
  }
}

// While aiming, BuildCancel takes the place of Assault and the plan button; in the plain bar both
// come back.
TEST(CommandBar, AimOrRallyHintReplacesThePlanAndAssault) {
  SimView v = bar_skirmish();
  DrawnBar d;
  draw_bar(d, v, true, false);
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::BuildCancel));
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::Assault));
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::WaveOpen));
  draw_bar(d, v, false, false);
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::Assault));
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::WaveOpen));
}

// An empty plan gives one open button 336 wide (540 - 204) and no launch. A plan gives a launch
// card and a 44-wide pencil. A running countdown removes both, and arena 5 shows no plan button.
TEST(CommandBar, WavePlanCard) {
  using pel::data::WaveOrder;
  SimView v = bar_skirmish(500);
  DrawnBar d;
  // An empty plan: the wide planner button.
  draw_bar(d, v);
  const UiButton* open = find_bar_button(d.hud, UiActionId::WaveOpen);
  ASSERT_TRUE(open);
  EXPECT_FLOAT_EQ(open->w, 540 - 204);
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::WaveLaunch));
  // A valid plan: launch card and the pencil.
  const std::vector<WaveOrder> plan{{UnitKind::Tank, 0}, {UnitKind::Squad, 5}};
  draw_bar(d, v, false, false, false, nullptr, false, 0, plan);
  ASSERT_TRUE(find_bar_button(d.hud, UiActionId::WaveLaunch));
  EXPECT_FLOAT_EQ(find_bar_button(d.hud, UiActionId::WaveOpen)->w, 44);
  // Neither is pressable while the start countdown runs.
  v.countdown = 2;
  draw_bar(d, v, false, false, false, nullptr, false, 0, plan);
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::WaveLaunch));
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::WaveOpen));
  // No plan card before campaign level 6.
  v.countdown = 0;
  v.arena = 5;
  draw_bar(d, v, false, false, false, nullptr, false, 0, plan);
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::WaveOpen));
}

// With 100 coins, each of the six items is enabled only if its price is at most 100, so 130 and
// 140 stay off. Arena 3 offers three kinds. Slot 19 belongs to the other side, so everything is
// off, and so is an out-of-range slot 200. With the third argument false the title changes and the
// first item stays enabled.
TEST(BuildChoices, ByLevelOwnerAndCoins) {
  RussianText ru;
  SimView v = bar_skirmish(100);
  auto all = build_choices(v, 0, true, 3);
  EXPECT_EQ(all.title, "Построить игрушку");
  ASSERT_EQ(all.items.size(), 6u);
  const double prices[] = {60, 100, 80, 130, 140, 130};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(all.items[i].note, fmt::format("{}", prices[i]));
    EXPECT_EQ(all.items[i].enabled, prices[i] <= 100 ? 1 : 0) << i;
    EXPECT_EQ(all.items[i].colour[3], 1.0f);
  }
  EXPECT_EQ(all.items[0].action, act(UiActionId::BuildCannon));
  EXPECT_EQ(all.items[4].icon, 12u);
  v.arena = 3;
  EXPECT_EQ(build_choices(v, 0, true, 3).items.size(), 3u);
  v.arena = 0;
  auto none = build_choices(v, 0, false, 0);
  EXPECT_EQ(none.title, "Выберите игрушку");
  EXPECT_EQ(none.items[0].enabled, 1);
  auto enemy = build_choices(v, 0, true, 19);
  EXPECT_EQ(enemy.title, "Сначала захватите территорию");
  for (const auto& it : enemy.items) EXPECT_EQ(it.enabled, 0);
  auto broken = build_choices(v, 0, true, 200);  // no such slot
  for (const auto& it : broken.items) EXPECT_EQ(it.enabled, 0);
}

// Selling returns 60 percent of everything paid, truncated: 0.6 × 140 = 84 for barracks, and 0.6 ×
// (60 + 55) = 69 for a level 2 cannon. Upgrading is off while the tower is still building or
// unsupplied; an unsupplied tower's description counts down to its packing.
TEST(TowerChoices, UpgradeSaleAndGuardPost) {
  RussianText ru;
  SimView v = bar_skirmish(500);
  TowerView barracks = bar_tower(TowerKind::Barracks, 1);
  auto c = tower_choices(v, 0, barracks);
  ASSERT_EQ(c.items.size(), 3u);
  EXPECT_EQ(c.items[0].action, act(UiActionId::TowerUpgrade));
  EXPECT_EQ(c.items[0].note, "110");
  EXPECT_EQ(c.items[0].enabled, 1);
  EXPECT_EQ(c.items[1].action, act(UiActionId::TowerSell));
  EXPECT_EQ(c.items[1].note, "+84");  // 0.6 x 140
  EXPECT_EQ(c.items[2].action, act(UiActionId::TowerRally));
  EXPECT_EQ(c.title, "ЗАЩИТНИКИ • ур. 1");
  EXPECT_TRUE(c.description.empty());

  TowerView cannon = bar_tower(TowerKind::Cannon, 2);
  cannon.build = 0.5f;
  c = tower_choices(v, 0, cannon);
  EXPECT_EQ(c.items[0].enabled, 0);  // still building
  EXPECT_EQ(c.items[1].note, "+69");  // 0.6 x (60 + 55), truncated
  cannon.build = 1;
  cannon.supplied = 0;
  cannon.power = 0.5f;
  c = tower_choices(v, 0, cannon);
  EXPECT_EQ(c.items[0].enabled, 0);
  EXPECT_EQ(c.description, "Упаковка через 18 с. Верните территорию, чтобы сохранить башню.");
}

// A level 3 cannon on arena 5 offers three branch items and then Sell. Each branch icon is 15 plus
// the branch id, and the description joins "name: hint" lines. Arena 0 puts a rule line first.
// With branch path 2 at rank 3 only two items remain, and the first is disabled with "3 / 3".
TEST(TowerChoices, BranchesAtLevelThree) {
  RussianText ru;
  SimView v = bar_skirmish(5000);
  v.arena = 5;
  TowerView cannon = bar_tower(TowerKind::Cannon, 3);
  auto c = tower_choices(v, 0, cannon);
  ASSERT_EQ(c.items.size(), 4u);
  std::string expected;
  for (std::uint8_t p = 1; p <= 3; ++p) {
    const auto* b = spec::branch_by_kind_path(TowerKind::Cannon, p);
    ASSERT_TRUE(b);
    EXPECT_EQ(c.items[p - 1].action, act(UiActionId::TowerBranch, p));
    EXPECT_EQ(c.items[p - 1].icon, 15u + b->id);
    EXPECT_EQ(c.items[p - 1].title, b->name[0]);
    EXPECT_EQ(c.items[p - 1].enabled, 1);
    expected += (p > 1 ? "\n" : "") + b->name[0] + ": " + b->hint[0];
  }
  EXPECT_EQ(c.description, expected);
  EXPECT_EQ(c.items[3].action, act(UiActionId::TowerSell));

  v.arena = 0;
  c = tower_choices(v, 0, cannon);
  EXPECT_EQ(c.description, "Выберите одну ветку до продажи здания\n" + expected);

  cannon.branch.path = 2;
  cannon.branch.rank = 3;
  c = tower_choices(v, 0, cannon);
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_EQ(c.items[0].note, "3 / 3");
  EXPECT_EQ(c.items[0].enabled, 0);
  const auto* b2 = spec::branch_by_kind_path(TowerKind::Cannon, 2);
  EXPECT_EQ(c.title, b2->name[0] + " • 3 / 3");
  EXPECT_EQ(c.description, b2->hint[0]);
}

// The menu flag adds the build buttons to the bar. A selected own tower replaces them with its
// tower actions.
TEST(TowerChoices, RoundMenuButtonsJoinTheList) {
  SimView v = bar_skirmish();
  DrawnBar d;
  draw_bar(d, v, false, false, true);
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::BuildCannon));
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::BuildBank));
  TowerView own = bar_tower(TowerKind::Cannon, 1);
  draw_bar(d, v, false, false, false, &own, true, 3);
  EXPECT_TRUE(find_bar_button(d.hud, UiActionId::TowerUpgrade));
  EXPECT_FALSE(find_bar_button(d.hud, UiActionId::BuildCannon));
}
