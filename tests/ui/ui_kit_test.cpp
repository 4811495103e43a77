#include <gtest/gtest.h>

#include <cmath>

#include "portrait_screen.hpp"
#include "ui/form_column.hpp"
#include "ui/tap.hpp"
#include "ui/ui_kit.hpp"

using namespace pel::ui;
using pel::render::FlatBatch;

namespace {
using pel::testing::H;
using pel::testing::W;
UiButton button(UiAction a, float x, float y, float w, float h) { return {a, x, y, w, h}; }
using pel::ui::testing::press;
}  // namespace

TEST(UiAction, IdsTextAndEquality) {
  EXPECT_EQ(static_cast<int>(UiActionId::CampaignOpen), 0);
  EXPECT_EQ(static_cast<int>(UiActionId::Slot), 87);
  EXPECT_EQ(static_cast<int>(UiActionId::WaveCancel), 78);
  EXPECT_EQ(static_cast<int>(UiActionId::LibraryReset), 111);
  EXPECT_EQ(static_cast<int>(NO_ACTION.id), 112);
  EXPECT_TRUE(is_none(NO_ACTION));
  // The none id lies past every action: none reads as an empty tap.
  for (std::size_t i = 0; i < pel::data::enum_count<UiActionId>(); ++i)
    EXPECT_FALSE(is_none(UiAction::plain(static_cast<UiActionId>(i)))) << i;
  EXPECT_EQ(to_string(act(UiActionId::Slot, 3)), "Slot(3)");
  EXPECT_EQ(to_string(UiAction::wave_cancel(17)), "WaveCancel(17)");
  EXPECT_EQ(to_string(act(UiActionId::MenuBack)), "MenuBack");
  EXPECT_NE(act(UiActionId::Slot, 3), act(UiActionId::Slot, 4));
  EXPECT_EQ(UiAction::with(UiActionId::MenuBack, 5), UiAction::with(UiActionId::MenuBack, 9));
  EXPECT_NE(UiAction::wave_cancel(1), UiAction::wave_cancel(2));
  ButtonList list{button(act(UiActionId::Slot, 3), 0, 0, 10, 10)};
  EXPECT_TRUE(contains(list, act(UiActionId::Slot, 3)));
  EXPECT_FALSE(contains(list, act(UiActionId::Slot, 4)));
}

TEST(HitTest, Table) {
  const UiAction ok = act(UiActionId::MenuPlay), back = act(UiActionId::MenuBack);
  const UiAction cannon = act(UiActionId::BuildCannon), slot3 = act(UiActionId::Slot, 3),
                 slot4 = act(UiActionId::Slot, 4);
  struct Case {
    const char* name;
    ButtonList list;
    float px, py;
    UiAction expected;
  };
  const Case cases[] = {
      {"empty list", {}, 10, 10, NO_ACTION},
      {"inside", {button(ok, 100, 100, 50, 30)}, 120, 110, ok},
      {"on the edge counts", {button(ok, 100, 100, 50, 30)}, 150, 130, ok},
      {"just outside", {button(ok, 100, 100, 50, 30)}, 150.5f, 110, NO_ACTION},
      {"later wins", {button(ok, 100, 100, 50, 30), button(back, 110, 100, 50, 30)}, 120, 110, back},
      {"tower button missed at its corner", {button(cannon, 100, 100, 60, 60)}, 103, 103, NO_ACTION},
      {"tower button hit at its centre", {button(cannon, 100, 100, 60, 60)}, 130, 130, cannon},
      {"tall tower button is a rectangle", {button(cannon, 100, 100, 60, 70)}, 103, 103, cannon},
      {"plain square is a rectangle", {button(ok, 100, 100, 60, 60)}, 103, 103, ok},
      {"slot under a button never wins", {button(ok, 100, 100, 60, 60), button(slot3, 90, 90, 80, 80)}, 120, 120, ok},
      {"slot alone", {button(slot3, 90, 90, 80, 80)}, 130, 130, slot3},
      {"slot ring is round", {button(slot3, 90, 90, 80, 80)}, 92, 92, NO_ACTION},
      {"nearer slot wins", {button(slot3, 0, 0, 100, 100), button(slot4, 40, 40, 100, 100)}, 85, 85, slot4},
      {"equal distance keeps the earlier slot", {button(slot3, 0, 0, 100, 100), button(slot4, 20, 0, 100, 100)}, 60, 50, slot3},
  };
  for (const auto& c : cases) EXPECT_EQ(press(c.list, c.px, c.py), c.expected) << c.name;
  // The dispatcher hands the pointer over in clip units: (-1, 1) is the top left pixel.
  ButtonList list{button(ok, 0, 0, 20, 20), button(back, 520, 940, 20, 20)};
  EXPECT_EQ(hit_test(list, -0.99f, 0.99f, W, H), ok);
  EXPECT_EQ(hit_test(list, 0.99f, -0.99f, W, H), back);
  EXPECT_EQ(hit_test(list, 0.0f, 0.0f, W, H), NO_ACTION);
}

TEST(Widgets, LabelledButton) {
  ButtonList list;
  FlatBatch b;
  labelled_button(list, b, act(UiActionId::MenuPlay), {10, 10, 200, 60}, W, H, "Играть", false, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_GT(b.vertices.size(), 6u);
  EXPECT_EQ(b.vertices[0].color[3], 0.82f);
  // Inactive: drawn, not pressable.
  b.clear();
  labelled_button(list, b, act(UiActionId::MenuExit), {10, 80, 200, 60}, W, H, "Выход", true, false);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(b.vertices[0].color[3], 0.52f);
  EXPECT_EQ(press(list, 20, 90), NO_ACTION);
  // The label stays inside its box even when long.
  b.clear();
  labelled_button(list, b, act(UiActionId::MenuPlay), {10, 10, 100, 60}, W, H,
                  "Очень длинная надпись на кнопке", false, true);
  for (std::size_t i = 6; i < b.vertices.size(); ++i) {
    float px = (b.vertices[i].clip[0] + 1) / 2 * W;
    EXPECT_GE(px, 10 + 12 - 1.5f);
    EXPECT_LE(px, 110 - 12 + 1.5f);
  }
}

// The text audit sees a label a later button or panel cuts: a title whose
// lower part a button drawn after it covers is noted, with the button as the
// box; a button's own label, a label a whole card drawn over it hides, a
// see-through veil, a shape that only grazes the glyphs' overhang and a
// dialog over a dimmed page are not; the same holds at either side.
TEST(Widgets, AuditNotesALabelALaterControlCovers) {
  const PixelRect title{20, 100, 200, 30};
  // The title's ink, as the fit draws it.
  FlatBatch probe;
  fitted_label(probe, "Первые игрушки", 3.0f, title, W, H, NEAR_WHITE);
  float ink_bottom = -1e9f, ink_top = 1e9f, ink_left = 1e9f, ink_right = -1e9f;
  for (const auto& v : probe.vertices) {
    const float px = (v.clip[0] + 1) / 2 * W, py = (1 - v.clip[1]) / 2 * H;
    ink_bottom = std::fmax(ink_bottom, py);
    ink_top = std::fmin(ink_top, py);
    ink_left = std::fmin(ink_left, px);
    ink_right = std::fmax(ink_right, px);
  }
  struct Case {
    const char* name;
    bool dim_first;     // a dimmed page under the shape
    PixelRect shape;    // drawn after the title; w 0: a button holding its own label
    bool active;        // an inactive button is see-through
    bool noted;
  };
  const Case cases[] = {
      {"a button over the title's lower 4 pixels", false, {20, ink_bottom - 4, 200, 40}, true, true},
      {"a button over its first letters", false, {0, 60, 40, 80}, true, true},
      {"a button clear below", false, {20, ink_bottom + 1, 200, 40}, true, false},
      {"a button grazing the overhang", false, {20, ink_bottom - 0.3f, 200, 40}, true, false},
      // Beside the text, over its whole height: a side is grazed or cut as a bottom is.
      {"a button grazing its first letter's side", false, {ink_left + 0.3f - 40, 60, 40, 80}, true, false},
      {"a button 4 px into its first letter", false, {ink_left + 4 - 40, 60, 40, 80}, true, true},
      {"a button grazing its last letter's side", false, {ink_right - 0.3f, 60, 40, 80}, true, false},
      {"a button 4 px into its last letter", false, {ink_right - 4, 60, 40, 80}, true, true},
      {"its own button", false, {0, 0, 0, 0}, true, false},
      {"a card over the whole title", false, {0, 50, 300, 200}, true, false},
      {"a see-through veil", false, {20, ink_bottom - 4, 200, 40}, false, false},
      {"a dialog over the dimmed page", true, {20, ink_bottom - 4, 200, 40}, true, false},
  };
  for (const Case& c : cases) {
    FlatBatch b;
    ButtonList list;
    if (c.shape.w == 0) {
      labelled_button(list, b, act(UiActionId::CampaignStart), title, W, H, "Начать уровень", true, true);
    } else {
      fitted_label(b, "Первые игрушки", 3.0f, title, W, H, NEAR_WHITE);
      if (c.dim_first) dim_screen(b, W, H, {0, 0, 0, 0.66f});
      labelled_button(list, b, act(UiActionId::CampaignStart), c.shape, W, H, "", true, c.active);
    }
    ASSERT_EQ(b.overflows.size(), c.noted ? 1u : 0u) << c.name;
    if (!c.noted) continue;
    EXPECT_TRUE(b.overflows[0].covered) << c.name;
    EXPECT_EQ(b.overflows[0].text, "Первые игрушки") << c.name;
    EXPECT_FLOAT_EQ(b.overflows[0].box.y, c.shape.y) << c.name;
    EXPECT_NEAR(b.overflows[0].ink.y + b.overflows[0].ink.h, ink_bottom, 1e-3f) << c.name;
  }
  EXPECT_LT(ink_top, ink_bottom);
}

// Both fits keep a text's ink inside its box at any length; the label fit
// first shrinks the text by its advance, so it is never the larger of the
// two (but for rounding), and an empty text draws nothing.
TEST(Widgets, FittedTextsStayInTheirBoxes) {
  struct Case {
    std::string_view text;
    float base;
    PixelRect box;
  };
  const Case cases[] = {
      {"OK", 2.0f, {10, 10, 200, 40}},
      {"Очень длинная надпись в узкой рамке", 2.6f, {10, 10, 90, 30}},
      {"WWWWWWWWWWWWWWWW", 4.0f, {0, 100, 60, 80}},
  };
  for (const Case& c : cases) {
    FlatBatch plain, label;
    const float plain_advance = fitted(plain, c.text, c.base, c.box, W, H, NEAR_WHITE);
    const float label_advance = fitted_label(label, c.text, c.base, c.box, W, H, NEAR_WHITE);
    EXPECT_GT(plain.vertices.size(), 0u) << c.text;
    EXPECT_TRUE(plain.overflows.empty()) << c.text;
    EXPECT_TRUE(label.overflows.empty()) << c.text;
    EXPECT_LE(label_advance, plain_advance * 1.0001f) << c.text;
    EXPECT_LE(label_advance, c.box.w + 0.01f) << c.text;
  }
  FlatBatch empty;
  EXPECT_EQ(fitted(empty, "", 2.0f, {0, 0, 50, 20}, W, H, GOLD), 0.0f);
  EXPECT_EQ(fitted_label(empty, "", 2.0f, {0, 0, 50, 20}, W, H, GOLD), 0.0f);
  EXPECT_TRUE(empty.vertices.empty());
}

TEST(Widgets, FormButtonAdvancesAndCardButtons) {
  ButtonList list;
  FormColumn col;
  col.x = 20;
  col.y = 50;
  col.width = 300;
  col.row_height = 60;
  col.gap = 10;
  form_button(list, col, act(UiActionId::SettingsGame), W, H, "Игра", false);
  EXPECT_EQ(col.y, 120.0f);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].y, 50.0f);

  list.clear();
  FlatBatch b;
  card(list, b, {0, 0, 540, 1}, W, H, "Настройки", "", act(UiActionId::MenuBack), NO_ACTION);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].w, 48.0f);
  card(list, b, {0, 0, 540, 0.5f}, W, H, "Настройки", "Подзаголовок", NO_ACTION, act(UiActionId::MenuBack));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].w, 44.0f);  // touch targets stay at least 44 pixels
  EXPECT_EQ(list[1].x, 540.0f - 44.0f);
}

TEST(Widgets, SettingsRowTextColours) {
  for (auto [panel, dark] : {std::pair{0.9f, true}, std::pair{0.6f, false}}) {
    ButtonList list;
    FlatBatch b;
    settings_row(list, b, act(UiActionId::SettingsGame), {0, 0, 500, 100}, W, H, "Игра", "Описание",
                 {panel, panel, panel, 1.0f}, 3);
    ASSERT_EQ(list.size(), 1u);
    // Panel, icon cell, then the title's first glyph.
    EXPECT_EQ(b.vertices[12].color[0], dark ? 0.035f : 0.96f) << panel;
  }
}

TEST(Widgets, MenuButtonAndIconButton) {
  ButtonList list;
  FlatBatch b;
  menu_button(list, b, W, H, {10, 10, 48, 48});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].action, act(UiActionId::MenuToggle));
  icon_button(list, b, act(UiActionId::OnlineNext), {100, 10, 48, 48}, W, H, 1, 0, false);
  EXPECT_EQ(list.size(), 1u);
}

// A full screen empties the list before it draws; overlays append. So the
// battle controls under an open menu cannot be pressed, and an overlay drawn
// after the menu lies on top of it.
TEST(HitTest, ClearingOrderDecidesWhatIsPressable) {
  ButtonList list;
  FlatBatch b;
  // Battle HUD first.
  labelled_button(list, b, act(UiActionId::BuildToggle), {20, 860, 100, 80}, W, H, "Строить", false, true);
  list.push_back(button(act(UiActionId::Slot, 2), 200, 400, 60, 60));
  EXPECT_EQ(press(list, 60, 900), act(UiActionId::BuildToggle));
  // Then the pause menu, a full screen.
  list.clear();
  labelled_button(list, b, act(UiActionId::MenuResume), {100, 300, 340, 80}, W, H, "Продолжить", false, true);
  EXPECT_EQ(press(list, 60, 900), NO_ACTION);
  EXPECT_EQ(press(list, 230, 430), NO_ACTION);
  // An overlay over the menu wins where they overlap.
  labelled_button(list, b, act(UiActionId::TutorialNext), {300, 320, 200, 60}, W, H, "Дальше", false, true);
  EXPECT_EQ(press(list, 350, 340), act(UiActionId::TutorialNext));
  EXPECT_EQ(press(list, 150, 340), act(UiActionId::MenuResume));
}
