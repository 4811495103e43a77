// A match played the way a mouse plays it: every press goes as a pointer
// command into the App's queue and is hit-tested against the buttons the
// battle HUD drew in the frame before, on the real simulation thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/gestures.hpp"
#include "app_fixture.hpp"
#include "portrait_screen.hpp"
#include "render/flat_batch.hpp"
#include "sim/view.hpp"
#include "ui/battle_hud.hpp"
#include "ui/localization.hpp"

namespace pel::app {
namespace {

using data::UiActionId;
using testing::eventually;
using testing::make_app;
using testing::ScratchFolder;

using pel::testing::H;
using pel::testing::W;

class BattlePlaythrough : public ::testing::Test {
 protected:
  void SetUp() override {
    set_settings_dir(folder.path());
    ui::set_current_language(0);
    app = make_app();
  }

  // The freshest view of the match, kept as the App's own.
  bool take_view() {
    if (!app->match.sim) return false;
    if (auto v = app->match.sim->take_snapshot(std::nullopt)) {
      app->match.views.view = std::move(*v);
      return true;
    }
    return app->match.views.view.has_value();
  }

  // One interface frame: the HUD drawn from the App's battle members.
  void draw_frame() {
    ASSERT_TRUE(app->match.views.view);
    const sim::SimView& view = *app->match.views.view;
    const sim::TowerView* selected = nullptr;
    if (app->match.slot_selected)
      for (const auto& t : view.towers)
        if (t.slot == app->match.selected_slot && t.side == app->match.local_side) selected = &t;
    std::vector<render::PixelRect> blocked;
    for (const Rect& r : app->process.layout.play_cutouts()) blocked.push_back({r.x, r.y, r.w, r.h});
    batch.clear();
    ui::draw_battle_hud(app->menus.hud, app->match.sling_aim, app->match.rally_mode, batch, view, W, H, app->match.pending_build_kind,
                        app->match.build_menu_open, selected, app->match.slot_selected, app->match.selected_slot, markers,
                        app->match.local_side, blocked, app->process.settings.formation);
  }

  const ui::UiButton* button(const data::UiAction& action) const {
    for (const auto& b : app->menus.hud.buttons)
      if (b.action == action) return &b;
    return nullptr;
  }

  // A mouse click on the middle of a drawn button, dispatched.
  void click(const ui::UiButton& b) {
    Vec2 at = from_play_pixels({b.x + b.w / 2, b.y + b.h / 2}, W, H);
    app->push_command(SimCommand::Pointer{-1, at, POINTER_DOWN}, OrderSource::Pc);
    app->push_command(SimCommand::Pointer{-1, at, POINTER_UP}, OrderSource::Pc);
    app->dispatch_passes();
  }

  ScratchFolder folder;
  std::unique_ptr<App> app;
  render::FlatBatch batch;
  std::vector<ui::SlotMarker> markers;
};

TEST_F(BattlePlaythrough, TapASlotBuildACannonThroughTheRoundMenu) {
  app->push_command(SimCommand::StartMatch{2024}, OrderSource::System);
  app->dispatch_passes();
  ASSERT_TRUE(app->match.running);
  ASSERT_TRUE(eventually([&] { return take_view(); }));

  // The first own slot, shown on screen as the camera would project it.
  const sim::SimView start = *app->match.views.view;
  std::uint8_t slot = 255;
  for (std::uint8_t i = 0; i < sim::SLOTS_PER_SIDE && slot == 255; ++i)
    if (start.slot_owners[0][i] == 0) slot = i;
  ASSERT_NE(slot, 255) << "side 0 owns no slot at the start";
  markers = {{150, 420, static_cast<std::uint8_t>(slot == 0 ? 1 : 0), 20}, {300, 480, slot, 20}};

  draw_frame();
  const ui::UiButton* slot_button = button(ui::act(UiActionId::Slot, slot));
  ASSERT_TRUE(slot_button);
  click(*slot_button);
  EXPECT_TRUE(app->match.slot_selected);
  EXPECT_EQ(app->match.selected_slot, slot);

  // The round menu offers the build choices for the selected slot.
  ASSERT_TRUE(take_view());
  draw_frame();
  const ui::UiButton* cannon = button(ui::act(UiActionId::BuildCannon));
  ASSERT_TRUE(cannon);
  const sim::SimView before = *app->match.views.view;
  ASSERT_GE(before.coins[0], 60.0);
  click(*cannon);
  EXPECT_FALSE(app->match.slot_selected);

  // The next view carries the tower under construction and the coins spent.
  const sim::TowerView* built = nullptr;
  ASSERT_TRUE(eventually([&] {
    take_view();
    built = nullptr;
    for (const auto& t : app->match.views.view->towers)
      if (t.slot == slot && t.side == 0) built = &t;
    return built != nullptr;
  }));
  const sim::SimView after = *app->match.views.view;
  EXPECT_EQ(built->kind, data::TowerKind::Cannon);
  EXPECT_EQ(built->level, 1);
  EXPECT_LT(built->build, 1.0F);
  // Income only runs once the countdown is over; whatever came in since is
  // below the income of the time that passed.
  const double earned = std::max(0.0, after.t - before.t) * std::max(before.income[0], after.income[0]) + 1e-9;
  EXPECT_LE(after.coins[0], before.coins[0] - 60.0 + earned);
  EXPECT_GE(after.coins[0], before.coins[0] - 60.0 - 1e-9);

  // The HUD of that view: the top bar's coins, and the slot now holds a
  // tower of our own (a slot button still, no enemy in it).
  draw_frame();
  const int shown_before = std::stoi(ui::coins_text(before.coins[0]));
  const int shown_after = std::stoi(ui::coins_text(after.coins[0]));
  EXPECT_LE(shown_after, shown_before - 60 + static_cast<int>(std::ceil(earned)));
  EXPECT_GE(shown_after, shown_before - 61);
  EXPECT_TRUE(button(ui::act(UiActionId::Slot, slot)));

  // Selecting the built slot offers the tower's own choices.
  click(*button(ui::act(UiActionId::Slot, slot)));
  ASSERT_TRUE(app->match.slot_selected);
  draw_frame();
  EXPECT_TRUE(button(ui::act(UiActionId::TowerSell)));
  EXPECT_TRUE(button(ui::act(UiActionId::TowerUpgrade)));
  EXPECT_FALSE(button(ui::act(UiActionId::BuildCannon)));
  app->return_to_menu();
}

}  // namespace
}  // namespace pel::app
