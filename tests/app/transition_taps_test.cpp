// Taps in the game's transitions, on whole frames of the headless client with
// the real camera: the camera's landing at a match's start and the round menu
// left open over the field after an upgrade. A tap on what the player saw
// under the finger must act on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/bring_up.hpp"
#include "app/window.hpp"
#include "app_fixture.hpp"
#include "audio/audio_engine.hpp"
#include "render/gpu_context.hpp"
#include "render/recording_device.hpp"
#include "ui/radial_menu.hpp"
#include "ui/ui_kit.hpp"

namespace pel::app {
namespace {

using data::UiAction;
using data::UiActionId;
using testing::eventually;

class TransitionTaps : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PEL_BUSTEST", "no-script", 1);
    ::setenv("PEL_ROOM_TIME", "day", 1);
    set_settings_dir(folder_.path());
    app_ = bring_up(render::GpuContext::headless(std::make_unique<render::RecordingDevice>(), 540, 960), 540, 960,
                    1.0, audio::AudioOutput::Offline);
  }
  void TearDown() override {
    app_.reset();
    ::unsetenv("PEL_BUSTEST");
    ::unsetenv("PEL_ROOM_TIME");
  }

  // One displayed frame that moves every animation by a tenth of a second,
  // however long the frame took here.
  void frame() {
    app_->process.last_frame_at = App::Clock::now() - std::chrono::milliseconds(100);
    app_->run_frame();
  }

  // The mouse as SDL reports it, at play-area pixel (x, y).
  void mouse(std::uint32_t type, float x, float y) {
    LoopControl loop;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = static_cast<Sint32>(std::lround(x));
    motion.motion.y = static_cast<Sint32>(std::lround(y));
    handle_event(*app_, loop, motion);
    if (type == SDL_MOUSEMOTION) return;
    SDL_Event button{};
    button.type = type;
    button.button.button = SDL_BUTTON_LEFT;
    handle_event(*app_, loop, button);
  }

  // A finger as SDL reports it (the window is the play area here).
  void finger(std::uint32_t type, float x, float y) {
    LoopControl loop;
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 7;
    e.tfinger.x = x / 540.0F;
    e.tfinger.y = y / 960.0F;
    handle_event(*app_, loop, e);
  }

  // The own free slot markers of the frame last drawn, that a press at their
  // centre would hit.
  std::vector<ui::UiButton> own_markers() const {
    std::vector<ui::UiButton> out;
    for (const ui::UiButton& b : app_->menus.hud.buttons) {
      if (b.action.id != UiActionId::Slot || b.action.small >= 16) continue;
      if (ui::hit_test_pixels(app_->menus.hud.buttons, b.x + b.w / 2, b.y + b.h / 2) != b.action) continue;
      out.push_back(b);
    }
    return out;
  }

  // A tap at the centre of `marker`, let go a frame after the press.
  void tap_on(const ui::UiButton& marker) {
    mouse(SDL_MOUSEBUTTONDOWN, marker.x + marker.w / 2, marker.y + marker.h / 2);
    frame();
    mouse(SDL_MOUSEBUTTONUP, marker.x + marker.w / 2, marker.y + marker.h / 2);
    frame();
  }

  std::optional<ui::UiButton> marker_of(std::uint8_t slot) const {
    for (const ui::UiButton& b : app_->menus.hud.buttons) {
      if (b.action == UiAction::with(UiActionId::Slot, slot)) return b;
    }
    return std::nullopt;
  }

  const sim::TowerView* tower_at(std::uint8_t slot) const {
    if (!app_->match.views.view) return nullptr;
    for (const sim::TowerView& t : app_->match.views.view->towers) {
      if (t.slot == slot && t.side == 0) return &t;
    }
    return nullptr;
  }

  // The player's slots whose markers lie under the round menu's disc, off
  // its buttons, in the frame last drawn.
  std::vector<std::uint8_t> slots_under_disc() const {
    std::vector<std::uint8_t> out;
    for (const ui::UiButton& b : app_->menus.hud.buttons) {
      if (b.action.id != UiActionId::Slot || b.action.small >= 16) continue;
      if (ui::is_radial_backdrop(ui::hit_test_pixels(app_->menus.hud.buttons, b.x + b.w / 2, b.y + b.h / 2)))
        out.push_back(b.action.small);
    }
    return out;
  }

  void ui(UiActionId id, std::uint8_t arg = 0) {
    app_->push_command(SimCommand::Ui{UiAction::with(id, arg)}, OrderSource::System);
  }

  testing::ScratchFolder folder_;
  std::unique_ptr<App> app_;
};

// A tap on a slot marker every few frames of the camera's landing at a
// match's start, with the mouse or a finger, let go in the frame of the press
// or a few frames later (the marker has moved by then): each selects the slot it landed
// on. The picking reads the markers and the camera of the frame last drawn.
TEST_F(TransitionTaps, EveryTapDuringTheLandingSelectsItsSlot) {
  App& app = *app_;
  app.push_command(SimCommand::StartMatch{13}, OrderSource::System);
  ASSERT_TRUE(eventually([&] {
    frame();
    return app.match.views.view.has_value();
  }));
  ASSERT_TRUE(app.client.camera.intro_seconds.has_value());
  struct Way {
    const char* name;
    bool with_finger;
    int frames_held;  // a tenth of a second each
  };
  const Way ways[] = {{"mouse, one frame", false, 0},
                      {"mouse, held 0.3 s", false, 3},
                      {"finger, one frame", true, 0},
                      {"finger, held 0.3 s", true, 3}};
  int taps = 0;
  for (int round = 0; app.client.camera.intro_seconds; ++round) {
    std::vector<ui::UiButton> markers = own_markers();
    if (markers.empty()) {
      frame();
      continue;
    }
    const Way& way = ways[static_cast<std::size_t>(round) % std::size(ways)];
    const ui::UiButton& m = markers[static_cast<std::size_t>(round) % markers.size()];
    SCOPED_TRACE(std::string(way.name) + ", landing at " + std::to_string(*app.client.camera.intro_seconds) +
                 " s, slot " + std::to_string(m.action.small));
    const float x = m.x + m.w / 2;
    const float y = m.y + m.h / 2;
    way.with_finger ? finger(SDL_FINGERDOWN, x, y) : mouse(SDL_MOUSEBUTTONDOWN, x, y);
    for (int i = 0; i < way.frames_held; ++i) frame();
    way.with_finger ? finger(SDL_FINGERUP, x, y) : mouse(SDL_MOUSEBUTTONUP, x, y);
    frame();
    ++taps;
    EXPECT_TRUE(app.match.slot_selected);
    EXPECT_EQ(app.match.selected_slot, m.action.small);
    app.push_command(SimCommand::Ui{UiAction::plain(UiActionId::BuildCancel)}, OrderSource::System);
    frame();
  }
  EXPECT_GT(taps, 8);
}

// A tower just upgraded keeps its round menu open. A tap on another of the
// player's slots seen through the menu's disc selects that slot (its menu
// replaces this one); a tap on the upgraded tower itself, once the menu is
// closed, opens its menu again.
TEST_F(TransitionTaps, ATapThroughTheRoundMenuAfterAnUpgradeActsOnWhatItLandedOn) {
  App& app = *app_;
  app.push_command(SimCommand::StartMatch{13}, OrderSource::System);
  ASSERT_TRUE(eventually([&] {
    frame();
    return app.match.views.view && app.match.views.view->countdown <= 0 && !app.client.camera.intro_seconds;
  }));
  // Once the camera has landed the player's half lies mostly under the
  // round menu's disc: build on a free slot of the player's there.
  ui(UiActionId::BuildToggle);
  frame();
  frame();
  std::vector<std::uint8_t> free_under;
  for (std::uint8_t slot : slots_under_disc()) {
    if (app.match.views.view->slot_owners[0][slot] == 0 && !tower_at(slot)) free_under.push_back(slot);
  }
  ASSERT_FALSE(free_under.empty()) << "no free slot of the player's under the round menu";
  ui(UiActionId::BuildCancel);
  const std::uint8_t built = free_under.front();
  ui(UiActionId::Slot, built);
  ui(UiActionId::BuildCannon);
  ASSERT_TRUE(eventually([&] {
    frame();
    const sim::TowerView* t = tower_at(built);
    return t && t->build >= 1;
  }));
  ui(UiActionId::Slot, built);
  ui(UiActionId::TowerUpgrade);
  ASSERT_TRUE(eventually([&] {
    frame();
    const sim::TowerView* t = tower_at(built);
    return t && t->level == 2;
  }));
  ASSERT_TRUE(app.match.slot_selected) << "the upgrade closed the tower's menu";
  ASSERT_EQ(app.match.selected_slot, built);

  std::vector<std::uint8_t> under = slots_under_disc();
  std::erase(under, built);
  ASSERT_FALSE(under.empty());
  const std::uint8_t beneath = under.front();
  std::optional<ui::UiButton> other = marker_of(beneath);
  ASSERT_TRUE(other);
  ASSERT_TRUE(ui::is_radial_backdrop(ui::hit_test_pixels(app.menus.hud.buttons, other->x + other->w / 2,
                                                         other->y + other->h / 2)));
  tap_on(*other);
  EXPECT_TRUE(app.match.slot_selected);
  EXPECT_EQ(app.match.selected_slot, beneath);

  ui(UiActionId::BuildCancel);
  frame();
  std::optional<ui::UiButton> upgraded = marker_of(built);
  ASSERT_TRUE(upgraded);
  tap_on(*upgraded);
  EXPECT_TRUE(app.match.slot_selected);
  EXPECT_EQ(app.match.selected_slot, built);

  // The close button in the disc's middle still only closes the menu.
  auto disc = std::find_if(app.menus.hud.buttons.begin(), app.menus.hud.buttons.end(),
                           [](const ui::UiButton& b) { return ui::is_radial_backdrop(b.action); });
  ASSERT_NE(disc, app.menus.hud.buttons.end());
  tap_on(*disc);
  EXPECT_FALSE(app.match.slot_selected);
}

// The round menu's close button over one of the player's towers (the camera
// panned so that the tower lies 20 px left of the button's centre, as a
// player found it): the menu is closed and the tower tapped at once, both
// taps among one frame's events (a quick player, a slow frame). The second
// tap acts on the field the close left, not on the closed menu's button: the
// tower's menu opens. With the menu drawn, the same spot still closes it.
TEST_F(TransitionTaps, ATapOnTheTowerUnderTheCloseButtonRightAfterTheCloseOpensIt) {
  App& app = *app_;
  app.push_command(SimCommand::StartMatch{13}, OrderSource::System);
  ASSERT_TRUE(eventually([&] {
    frame();
    return app.match.views.view && app.match.views.view->countdown <= 0 && !app.client.camera.intro_seconds;
  }));
  std::optional<std::uint8_t> built;
  for (const ui::UiButton& m : own_markers()) {
    if (app.match.views.view->slot_owners[0][m.action.small] == 0 && !tower_at(m.action.small)) built = m.action.small;
  }
  ASSERT_TRUE(built) << "no free slot of the player's on screen";
  ui(UiActionId::Slot, *built);
  ui(UiActionId::BuildCannon);
  ASSERT_TRUE(eventually([&] {
    frame();
    const sim::TowerView* t = tower_at(*built);
    return t && t->build >= 1;
  }));

  // The close button's centre, from the menu as drawn.
  ui(UiActionId::Slot, *built);
  frame();
  ASSERT_TRUE(app.match.slot_selected);
  // The menu's last button is its close button.
  auto last_cancel = std::find_if(app.menus.hud.buttons.rbegin(), app.menus.hud.buttons.rend(), [](const ui::UiButton& b) {
    return b.action == UiAction::plain(UiActionId::BuildCancel);
  });
  ASSERT_NE(last_cancel, app.menus.hud.buttons.rend());
  const ui::UiButton close = *last_cancel;
  const float spot_x = close.x + close.w / 2 - 20;
  const float spot_y = close.y + close.h / 2 - 2;
  ui(UiActionId::BuildCancel);
  frame();

  // Pan the field until the tower's marker lies on that spot.
  ASSERT_TRUE(eventually([&] {
    std::optional<ui::UiButton> m = marker_of(*built);
    if (!m) return false;
    const float dx = spot_x - (m->x + m->w / 2), dy = spot_y - (m->y + m->h / 2);
    if (std::abs(dx) < 1.5F && std::abs(dy) < 1.5F) return true;
    app.push_command(SimCommand::PanZoom{{2 * dx / 540.0F, -2 * dy / 960.0F}, {0, 0}, 1.0F}, OrderSource::System);
    frame();
    return false;
  })) << "the tower's marker never reached the close button";

  struct Way {
    const char* name;
    bool with_finger;
    bool upgrade_first;  // the tower's upgrade, then the close button
  };
  for (const Way& way : {Way{"mouse, the close button", false, false}, Way{"finger, the close button", true, false},
                         Way{"mouse, an upgrade and the close button", false, true}}) {
    SCOPED_TRACE(way.name);
    auto tap = [&](float x, float y) {
      if (way.with_finger) {
        finger(SDL_FINGERDOWN, x, y);
        finger(SDL_FINGERUP, x, y);
      } else {
        mouse(SDL_MOUSEBUTTONDOWN, x, y);
        mouse(SDL_MOUSEBUTTONUP, x, y);
      }
    };
    ui(UiActionId::Slot, *built);
    frame();
    ASSERT_TRUE(app.match.slot_selected);
    ASSERT_EQ(ui::hit_test_pixels(app.menus.hud.buttons, spot_x, spot_y), UiAction::plain(UiActionId::BuildCancel));
    if (way.upgrade_first) {
      auto upgrade = std::find_if(app.menus.hud.buttons.begin(), app.menus.hud.buttons.end(), [](const ui::UiButton& b) {
        return b.action.id == UiActionId::TowerUpgrade;
      });
      ASSERT_NE(upgrade, app.menus.hud.buttons.end());
      tap(upgrade->x + upgrade->w / 2, upgrade->y + upgrade->h / 2);
    }
    // The close button, then the tower beneath it, before the next frame.
    tap(close.x + close.w / 2, close.y + close.h / 2);
    tap(spot_x, spot_y);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(app.match.slot_selected);
    EXPECT_EQ(app.match.selected_slot, *built);
    if (way.upgrade_first) {
      ASSERT_TRUE(eventually([&] {
        frame();
        return tower_at(*built)->level == 2;
      })) << "the upgrade was lost";
    }

    // The menu drawn over it: the same spot is the close button's.
    ASSERT_TRUE(app.match.slot_selected);
    tap(spot_x, spot_y);
    frame();
    EXPECT_FALSE(app.match.slot_selected);
  }
}

}  // namespace
}  // namespace pel::app
