/*
 * Tests radial_menu, which places items on a ring above the band and returns a button list in
 * which a tap resolves by angle. Each item owns a sector, the gaps between items cancel, and the
 * centre presses a close button centred on the ring. A disabled item still gets its button.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "portrait_screen.hpp"
#include "ui/radial_menu.hpp"
#include "ui/tap.hpp"

using namespace pel::ui;

namespace {
using pel::testing::H;
using pel::testing::W;
constexpr float BAND = 856.0f;  // H - 104 with no inset
// Builds an item with a fixed title and note; only the action and the enabled flag vary.
RadialItem item(UiAction a, bool enabled = true) {
  RadialItem it;
  it.title = "Пушка";
  it.note = "40";
  it.action = a;
  it.enabled = enabled;
  return it;
}
using pel::ui::testing::press;
}  // namespace

TEST(RadialMenu, NoItems) {
  pel::render::FlatBatch b;
  auto list = radial_menu(b, W, H, BAND, "Постройка", {}, "");
  // With no items the list holds two buttons, both BuildCancel; a non-empty text adds a third
  // entry, here the middle one.
  ASSERT_EQ(list.size(), 2u);
  for (const auto& e : list) EXPECT_EQ(e.action, act(UiActionId::BuildCancel));
  auto with_text = radial_menu(b, W, H, BAND, "Постройка", {}, "Строка один\nСтрока два");
  ASSERT_EQ(with_text.size(), 3u);
  EXPECT_FLOAT_EQ(with_text[1].h, 52.0f);  // two paragraphs of one line each
}

TEST(RadialMenu, PicksByAngleAndCentre) {
  // The ring centre is centred across the screen, 168 px above the band: 856 − 168 = 688.
  const float cx = W / 2, cy = BAND - 168;
  std::vector<RadialItem> three{item(act(UiActionId::BuildCannon)), item(act(UiActionId::BuildSplash)),
                                item(act(UiActionId::BuildGlue), false)};
  pel::render::FlatBatch b;
  auto list = radial_menu(b, W, H, BAND, "Постройка", three, "");
  // Three items plus the two BuildCancel entries.
  ASSERT_EQ(list.size(), 5u);
  // First straight above, then clockwise on screen (y down); a disabled item still has its button.
  struct Case {
    float angle_deg;
    UiAction expected;
  };
  const Case cases[] = {
      {-90, act(UiActionId::BuildCannon)},
      {30, act(UiActionId::BuildSplash)},
      {150, act(UiActionId::BuildGlue)},
      {90, act(UiActionId::BuildCancel)},  // between items: the disc cancels
  };
  for (const auto& c : cases) {
    // Each tap lands 100 px from the centre along the given angle.
    float a = c.angle_deg * 3.14159265f / 180.0f;
    EXPECT_EQ(press(list, cx + 100 * std::cos(a), cy + 100 * std::sin(a)), c.expected) << c.angle_deg;
  }
  EXPECT_EQ(press(list, cx, cy), act(UiActionId::BuildCancel));  // dead centre: the close button
  EXPECT_EQ(list.back().action, act(UiActionId::BuildCancel));
  EXPECT_FLOAT_EQ(list.back().x + list.back().w / 2, cx);
  // A tap far from the ring presses nothing.
  EXPECT_EQ(press(list, 5, 5), NO_ACTION);

  // Two items sit left and right.
  std::vector<RadialItem> two{item(act(UiActionId::TowerSell)), item(act(UiActionId::TowerUpgrade))};
  auto pair = radial_menu(b, W, H, BAND, "Башня", two, "");
  EXPECT_EQ(press(pair, cx - 100, cy), act(UiActionId::TowerSell));
  EXPECT_EQ(press(pair, cx + 100, cy), act(UiActionId::TowerUpgrade));
  // Item 0 of 2 with last argument 1 lies 100 px left of the centre, at the same height.
  auto c0 = radial_item_centre(0, 2, cx, cy, 1);
  EXPECT_NEAR(c0[0], cx - 100, 1e-3);
  EXPECT_NEAR(c0[1], cy, 1e-3);
}
