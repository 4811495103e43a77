/*
 * Tests the battle HUD: its text formatters, slot markers and damage pips, the result banner, the
 * advice strip, where the command band sits, and the library shortcut. draw_hud wraps
 * draw_battle_hud for the test screen W × H and fills hud.buttons and a FlatBatch. Checks read
 * back the buttons, or count vertices of one exact colour, because the batch is the drawing's only
 * output.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "portrait_screen.hpp"
#include "render/text.hpp"
#include "sim/view.hpp"
#include "ui/battle_hud.hpp"
#include "ui/command_bar.hpp"
#include "ui/hud.hpp"
#include "ui/hud_layout.hpp"
#include "ui/language_guard.hpp"
#include "ui/localization.hpp"

using namespace pel::ui;
using pel::render::FlatBatch;
using pel::sim::SimView;
using pel::sim::TowerView;

namespace {
using pel::testing::H;
using pel::testing::W;

using pel::ui::testing::RussianText;

// A view 30 s into a plain match with equal coins and lives and full room. arena is left at its
// default, so no campaign UI appears.
SimView skirmish() {
  SimView v;
  v.t = 30;
  v.coins = {500, 500};
  v.lives = {30, 30};
  v.deployment_space = {20, 4, 20, 4};
  return v;
}

void draw_hud(Hud& hud, FlatBatch& batch, const SimView& v, std::span<const SlotMarker> markers,
          std::uint8_t pending = NO_BUILD_KIND, bool slot_selected = false, std::uint8_t slot = 0,
          std::span<const PixelRect> blocked = {}) {
  // Every other argument is held fixed. Only the pending kind, selection, slot, markers and
  // blocked rectangles vary between tests.
  draw_battle_hud(hud, false, false, batch, v, W, H, pending, false, nullptr, slot_selected, slot, markers, 0, blocked,
                  {});
}

std::size_t count_hud_buttons(const Hud& hud, UiActionId id) {
  std::size_t n = 0;
  for (const auto& b : hud.buttons) n += b.action.id == id ? 1 : 0;
  return n;
}

// Vertices drawn in exactly this colour.
std::size_t vertices_of(const FlatBatch& b, const pel::render::Rgba& c) {
  std::size_t n = 0;
  // Colours are compared exactly, so tests must spell each colour as it is drawn.
  for (const auto& v : b.vertices) n += v.color == c ? 1 : 0;
  return n;
}
}  // namespace

TEST(BattleHudText, ClockCountdownAndCoins) {
  // The clock is whole minutes and seconds, truncated. Negative and NaN give 00:00. 1e12 is held
  // at 4294967295 s, which is 71582788 min 15 s. The countdown rounds up, and coins truncate
  // toward zero, show 0 for NaN, and stop at the largest i32.
  EXPECT_EQ(clock_text(3725.9), "62:05");
  EXPECT_EQ(clock_text(59.99), "00:59");
  EXPECT_EQ(clock_text(-3), "00:00");
  EXPECT_EQ(clock_text(std::nan("")), "00:00");
  EXPECT_EQ(clock_text(1e12), "71582788:15");  // held at the largest u32
  EXPECT_EQ(countdown_text(2.2f), "3");
  EXPECT_EQ(countdown_text(0.01f), "1");
  EXPECT_EQ(countdown_text(3.0f), "3");
  EXPECT_EQ(coins_text(1499.9), "1499");
  EXPECT_EQ(coins_text(-2.7), "-2");
  EXPECT_EQ(coins_text(std::nan("")), "0");
  EXPECT_EQ(coins_text(1e20), "2147483647");
}

TEST(BattleHudText, StartingLivesAndSectors) {
  EXPECT_EQ(starting_lives(0, 0), 30);
  EXPECT_EQ(starting_lives(1, 0), 20);
  EXPECT_EQ(starting_lives(1, 1), 5);
  EXPECT_EQ(starting_lives(11, 1), 30);
  SimView v;
  v.sectors.resize(5);
  // The fields are positional. Sector 4 keeps its default value and is not counted for either
  // side.
  v.sectors[0] = {0, 2, 0, false, true};
  v.sectors[1] = {0, 2, 0, false, false};  // cut off: not counted
  v.sectors[2] = {1, 2, 0, false, true};
  v.sectors[3] = {1, 2, 0, false, true};
  EXPECT_EQ(connected_sectors(v, 0), 1u);
  EXPECT_EQ(connected_sectors(v, 1), 2u);
}

TEST(BattleHudText, BannerWords) {
  EXPECT_EQ(banner_title(2, 0), "НИЧЬЯ");
  EXPECT_EQ(banner_title(1, 1), "ПОБЕДА!");
  EXPECT_EQ(banner_title(0, 1), "ЕЩЁ ПОБОРЕМСЯ");
  // Reasons that say who won are rewritten as how the match was decided. With true, the fallen
  // gate's owner is swapped. A reason the function does not know passes through unchanged.
  EXPECT_EQ(banner_reason("ПОБЕДА ПО ЖИЗНЯМ", true), "РЕШЕНО ПО ЖИЗНЯМ");
  EXPECT_EQ(banner_reason("ПОБЕДА ПО ТЕРРИТОРИИ", false), "РЕШЕНО ПО ТЕРРИТОРИИ");
  EXPECT_EQ(banner_reason("ВОРОТА ИГРОКА ПАЛИ", false), "ВОРОТА ИГРОКА ПАЛИ");
  EXPECT_EQ(banner_reason("ВОРОТА ИГРОКА ПАЛИ", true), "ВОРОТА ПРОТИВНИКА ПАЛИ");
  EXPECT_EQ(banner_reason("ВОРОТА ПРОТИВНИКА ПАЛИ", false), "ВОРОТА ИГРОКА ПАЛИ");
  EXPECT_EQ(banner_reason("Соединение потеряно", false), "Соединение потеряно");
}

TEST(AdviceStrip, ToastAdviceAndNextSquad) {
  RussianText ru;
  SimView v = skirmish();
  Hud hud;
  hud.show_toast("Не хватает монет", 1);
  // A toast comes first and is shown in amber.
  StripLine line = strip_line(hud, v, 0);
  EXPECT_EQ(line.text, "Не хватает монет");
  EXPECT_TRUE(line.amber);
  // Once the match has a result the advice shows, though the toast lives on.
  v.result = pel::sim::MatchResult{0, "ПОБЕДА ПО ЖИЗНЯМ"};
  line = strip_line(hud, v, 0);
  EXPECT_EQ(line.text, "Матч завершён");
  EXPECT_FALSE(line.amber);
  // No toast: the next squad in a campaign level, unless the advice is urgent.
  v.result.reset();
  hud.toast.reset();
  v.arena = 3;
  v.campaign.attack = pel::sim::AttackPlan{UnitKind::Car, 40};
  line = strip_line(hud, v, 0);
  EXPECT_TRUE(line.next_squad);
  // The plan is due at 40 and t is 30, so 10 s remain.
  EXPECT_EQ(line.text, "Далее: МАШИНКА · 10 с");
  pel::sim::UnitView near;
  near.side = 1;
  near.progress = 0.15f;
  v.units.push_back(near);
  // An enemy near the gate makes the advice urgent, and it takes the strip from the next-squad
  // line.
  line = strip_line(hud, v, 0);
  EXPECT_EQ(line.text, "Защитите ворота!");
  EXPECT_TRUE(line.amber);
  EXPECT_FALSE(line.next_squad);
}

TEST(SlotMarkers, ButtonsRingsAndBand) {
  SimView v = skirmish();
  TowerView enemy;
  enemy.slot = 20;
  enemy.side = 1;
  v.towers.push_back(enemy);
  // 856 is H − 104, the top of the command band when the bottom is not blocked.
  const float T = 856.0f;
  const SlotMarker markers[] = {
      {200, 400, 3, 18},       // own empty slot
      {300, 400, 20, 18},      // enemy tower: no button
      {100, T - 10, 4, 18},    // on the band's edge: handled
      {150, T - 9, 5, 18},     // below it: skipped
      {150, 20, 6, 18},        // under the top bar: skipped
  };
  Hud hud;
  FlatBatch batch;
  draw_hud(hud, batch, v, markers);
  std::vector<std::uint8_t> slots;
  for (const auto& b : hud.buttons)
    if (b.action.id == UiActionId::Slot) slots.push_back(b.action.small);
  // Only side 0's markers between the top bar and the band get Slot buttons, and they keep their
  // order.
  EXPECT_EQ(slots, (std::vector<std::uint8_t>{3, 4}));
  for (const auto& b : hud.buttons)
    if (b.action == act(UiActionId::Slot, 3)) {
      EXPECT_FLOAT_EQ(b.w, 42.0f);  // at least 21s either side
      // 179 = 200 − 21.
      EXPECT_FLOAT_EQ(b.x, 179.0f);
    }
  // The amber ring: with a build kind pending every handled marker gets one.
  const pel::render::Rgba amber{1.0f, 0.72f, 0.14f, 1.0f};
  FlatBatch plain, pending;
  Hud h2;
  draw_hud(h2, plain, v, markers);
  // With build kind 0 pending, both handled markers get a ring. A selected slot 3 with nothing
  // pending gets one. The count of a ring at the origin stands in for each one, so every ring has
  // the same number of vertices.
  draw_hud(h2, pending, v, markers, 0);
  FlatBatch ring;
  ring.annulus(0, 0, 22, 3, W, H, amber);
  EXPECT_EQ(vertices_of(pending, amber) - vertices_of(plain, amber), 2 * ring.vertices.size());
  FlatBatch selected;
  draw_hud(h2, selected, v, markers, NO_BUILD_KIND, true, 3);
  EXPECT_EQ(vertices_of(selected, amber) - vertices_of(plain, amber), ring.vertices.size());
}

TEST(SlotMarkers, DamagePips) {
  EXPECT_EQ(whole_pips(3, 5), 0);
  EXPECT_EQ(whole_pips(3, 1), 2);
  EXPECT_EQ(whole_pips(1, 0), 1);
  SimView v = skirmish();
  TowerView t;
  t.slot = 20;
  t.side = 1;
  t.level = 3;
  t.sling_hits = 5;
  v.towers.push_back(t);
  const SlotMarker marker[] = {{300, 400, 20, 18}};
  Hud hud;
  FlatBatch batch;
  draw_hud(hud, batch, v, marker);
  const pel::render::Rgba lost{0.65f, 0.20f, 0.16f, 1.0f};
  FlatBatch pip;
  pip.rounded_rect(0, 0, 8, 6, 2, W, H, lost);
  EXPECT_EQ(vertices_of(batch, lost), 3 * pip.vertices.size());  // three red pips, no amber one
  // A pip badge that would reach into the command band is left out.
  FlatBatch low;
  // At y = 830 the badge would reach past the band top at 856.
  const SlotMarker near_band[] = {{300, 830, 20, 18}};
  draw_hud(hud, low, v, near_band);
  EXPECT_EQ(vertices_of(low, lost), 0u);
}

TEST(BattleHud, CountdownAndMenuButton) {
  SimView v = skirmish();
  v.countdown = 2.2f;
  Hud hud;
  FlatBatch batch;
  draw_hud(hud, batch, v, {});
  // The menu button is there during the countdown as well.
  EXPECT_EQ(count_hud_buttons(hud, UiActionId::MenuToggle), 1u);
  const pel::render::Rgba disc{0.055f, 0.16f, 0.21f, 1.0f};
  FlatBatch counted;
  v.countdown = 0;
  draw_hud(hud, counted, v, {});
  // The countdown adds vertices in the disc colour, so the batch drawn with a countdown has more
  // of them than the one without.
  EXPECT_GT(vertices_of(batch, disc), vertices_of(counted, disc));
}

TEST(BattleHud, BannerLeavesOnlyItsButtons) {
  SimView v = skirmish();
  v.result = pel::sim::MatchResult{2, "ПОБЕДА ПО ЖИЗНЯМ"};
  const SlotMarker marker[] = {{200, 400, 3, 18}};
  Hud hud;
  FlatBatch batch;
  draw_hud(hud, batch, v, marker);
  ASSERT_EQ(hud.buttons.size(), 2u);
  EXPECT_EQ(hud.buttons[0].action.id, UiActionId::MatchRestart);
  EXPECT_EQ(hud.buttons[1].action.id, UiActionId::MatchToMenu);
  // A grid probe every 41 × 37 pixels finds nothing clickable except the two banner buttons.
  for (float y = 0; y < H; y += 37)
    for (float x = 0; x < W; x += 41) {
      UiAction a = hit_test_pixels(hud.buttons, x, y);
      EXPECT_TRUE(is_none(a) || a.id == UiActionId::MatchRestart || a.id == UiActionId::MatchToMenu);
    }
  // Campaign levels show their own result panel: no banner here.
  v.arena = 4;
  draw_hud(hud, batch, v, marker);
  EXPECT_EQ(count_hud_buttons(hud, UiActionId::MatchRestart), 0u);
  // In arena 4 the slot button is back and there is no restart button.
  EXPECT_EQ(count_hud_buttons(hud, UiActionId::Slot), 1u);
}

TEST(BattleHud, BlockedBottomRaisesTheBand) {
  const PixelRect bar[] = {{0, 930, 540, 30}};
  // A rectangle touching the bottom edge inside the 14..526 span raises the band. Rectangles at
  // the top or outside that span do not.
  EXPECT_FLOAT_EQ(bottom_inset(bar, W, H), 24.0f);  // H - 6 - 930
  const PixelRect top[] = {{0, 0, 540, 30}};
  EXPECT_FLOAT_EQ(bottom_inset(top, W, H), 0.0f);
  const PixelRect side[] = {{0, 900, 10, 60}};  // outside 14..526
  EXPECT_FLOAT_EQ(bottom_inset(side, W, H), 0.0f);
  SimView v = skirmish();
  Hud hud;
  FlatBatch batch;
  draw_hud(hud, batch, v, {}, NO_BUILD_KIND, false, 0, bar);
  for (const auto& b : hud.buttons) {
    if (b.action.id == UiActionId::UnitSquad) {
      // 960 − 104 − 24 + 10 = 842: the band top, raised by the inset, plus 10.
      EXPECT_FLOAT_EQ(b.y, 960 - 104 - 24 + 10);
    }
  }
}

TEST(BattleHud, EveryLanguageDraws) {
  SimView v = skirmish();
  v.arena = 3;
  v.campaign.attack = pel::sim::AttackPlan{UnitKind::Tank, 40};
  v.deploying[0] = 2;
  Hud hud;
  hud.gain_age = 0.2f;
  hud.gain_amount = 12.5;
  const SlotMarker marker[] = {{200, 400, 3, 18}};
  const std::uint8_t saved = current_language_id();
  for (std::uint8_t lang : std::array<std::uint8_t, 3>{0, 1, 2}) {
    set_current_language(lang);
    FlatBatch batch;
    draw_hud(hud, batch, v, marker, 0, true, 3);
    // Each language draws a full HUD made of whole triangles.
    EXPECT_GT(batch.vertices.size(), 500u) << int(lang);
    EXPECT_EQ(batch.vertices.size() % 3, 0u);
  }
  // The language setting is shared, so it is put back for later tests.
  set_current_language(saved);
}

TEST(LibraryShortcut, UnderTheTopBar) {
  Hud hud;
  FlatBatch batch;
  draw_library_shortcut(hud, batch, W, H, {});
  ASSERT_EQ(hud.buttons.size(), 1u);
  EXPECT_EQ(hud.buttons[0].action.id, UiActionId::LibraryOpen);
  EXPECT_FLOAT_EQ(hud.buttons[0].x, 8.0f);
  EXPECT_FLOAT_EQ(hud.buttons[0].w, 48.0f);
  const HudLayout l = HudLayout::for_width(W);
  // The shortcut sits 8 px below the top bar, 8 px from the left edge.
  EXPECT_FLOAT_EQ(hud.buttons[0].y, l.bar.y + l.bar.h + 8.0f);
  EXPECT_FALSE(batch.vertices.empty());
}

// The income pop-up under the coins sits beside the "?" the battle draws
// over its HUD, not under it, with and without a cutout at the top.
TEST(LibraryShortcut, TheIncomePopUpStaysClearOfIt) {
  const PixelRect notch[] = {{0, 0, 120, 40}};
  for (std::span<const PixelRect> blocked : {std::span<const PixelRect>{}, std::span<const PixelRect>{notch}}) {
    SCOPED_TRACE(blocked.size());
    Hud hud;
    hud.gain_age = 0.2f;
    hud.gain_amount = 5.5;
    FlatBatch batch;
    draw_hud(hud, batch, skirmish(), {}, NO_BUILD_KIND, false, 0, blocked);
    Hud shortcut;
    draw_library_shortcut(shortcut, batch, W, H, blocked);
    ASSERT_EQ(shortcut.buttons.size(), 1u);
    const auto& help = shortcut.buttons[0];
    // The pop-up's panel, found by its colour; its corners in pixels.
    float left = W, right = 0, top = H, bottom = 0;
    for (const auto& v : batch.vertices) {
      if (v.color[0] != 0.12f || v.color[1] != 0.20f || v.color[2] != 0.19f) continue;
      // Clip space is divided by w and mapped from −1..1 to pixels, with y flipped so it grows
      // downward.
      const float x = (v.clip[0] / v.clip[3] + 1.0f) / 2.0f * W, y = (1.0f - v.clip[1] / v.clip[3]) / 2.0f * H;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    ASSERT_LT(left, right) << "the pop-up is drawn";
    // The two rectangles are apart if one lies wholly to one side of the other on either axis.
    const bool apart = right <= help.x || left >= help.x + help.w || bottom <= help.y || top >= help.y + help.h;
    EXPECT_TRUE(apart) << "pop-up " << left << ".." << right << " x " << top << ".." << bottom << ", \"?\" "
                       << help.x << ".." << help.x + help.w << " x " << help.y << ".." << help.y + help.h;
  }
}
