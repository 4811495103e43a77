// The menu screens: which buttons each screen leaves for the next frame's
// input, the body's scroll with its clamp, and the language of the texts.
#include "ui/menu_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "portrait_screen.hpp"
#include "ui/localization.hpp"

namespace pel::ui {
namespace {

using pel::testing::H;
using pel::testing::W;

// Holds the hud, scroll key, batch and settings across the draws of one test, so each draw sees
// the buttons and scroll state the previous one left.
class MenuPages : public ::testing::Test {
 protected:
  // The current language is global, so each test starts and ends in language 0, Russian.
  void SetUp() override { set_current_language(0); }
  void TearDown() override { set_current_language(0); }

  // Clears the batch but not hud.buttons: each screen's drawing decides whether to empty the list.
  void draw(const MenuState& state, std::span<const PixelRect> cutouts = {}, float width = W, float height = H) {
    batch.clear();
    draw_menu_screens(hud, key, batch, state, settings, width, height, cutouts);
  }
  std::vector<UiActionId> ids() const {
    std::vector<UiActionId> out;
    for (const UiButton& b : hud.buttons) out.push_back(b.action.id);
    return out;
  }

  Hud hud;
  FormScrollKey key;
  render::FlatBatch batch;
  MenuSettings settings;
};

// Builds a state for one screen and settings tab with effective_quality 3; every other field keeps
// its default.
MenuState on(MenuScreen screen, std::uint8_t tab = 0) {
  MenuState s;
  s.screen = screen;
  s.settings_tab = tab;
  s.effective_quality = 3;
  return s;
}

TEST_F(MenuPages, BattleScreensLeaveTheListAndBatchAlone) {
  for (MenuScreen s : {MenuScreen::Closed, MenuScreen::Library, MenuScreen::Waves, MenuScreen::Campaign,
                       MenuScreen::Mission}) {
    // A leftover battle button; these screens must keep it and draw nothing.
    hud.buttons = {UiButton{act(UiActionId::UnitCar), 1, 2, 50, 50}};
    draw(on(s));
    EXPECT_EQ(hud.buttons.size(), 1U);
    EXPECT_TRUE(batch.vertices.empty());
  }
}

TEST_F(MenuPages, PauseHoldsOnlyItsOwnButtons) {
  hud.buttons = {UiButton{act(UiActionId::UnitCar), 1, 2, 50, 50}};
  draw(on(MenuScreen::Pause));
  using enum UiActionId;
  // The battle button is gone, so Pause starts from an empty list; MenuResume appears three times.
  EXPECT_EQ(ids(), (std::vector<UiActionId>{MenuResume, MenuResume, MenuSettings, MenuLanguage, LibraryOpen,
                                            MenuLeave, MenuResume}));
  EXPECT_FALSE(batch.vertices.empty());
}

TEST_F(MenuPages, HomeRowsAndButtons) {
  draw(on(MenuScreen::Home));
  using enum UiActionId;
  EXPECT_EQ(ids(), (std::vector<UiActionId>{CampaignOpen, MenuPlay, MenuBluetooth, MenuOnline, LibraryOpen,
                                            MenuSettings, MenuLanguage, MenuExit}));
  // With scale 1 the first row starts at H − (52 + 2·50 + 6·12 + 4·88) = 960 − 576 = 384, and the
  // second one 88 + 12 = 100 lower, at 484.
  const float s = 1;
  float r = 88 * s, b = 50 * s, g = 12 * s;
  float y0 = H - (52 * s + 2 * b + 6 * g + 4 * r);
  EXPECT_FLOAT_EQ(hud.buttons[0].y, y0);
  EXPECT_FLOAT_EQ(hud.buttons[1].y, y0 + r + g);
  // Narrower than 540 px: the touch minimums win.
  draw(on(MenuScreen::Home), {}, 300, 700);
  // Every button on the narrow screen, not only the first one, keeps at least 44 px of height.
  for (const UiButton& button : hud.buttons) EXPECT_GE(button.h, 44.0f);
}

TEST_F(MenuPages, EveryScreenDrawsItsButtons) {
  struct Case {
    MenuScreen screen;
    std::uint8_t tab;
    UiActionId must_have;
  };
  // Each screen and tab must offer at least one typical action; the full list is not pinned here.
  for (const Case& c : {Case{MenuScreen::Settings, 0, UiActionId::DifficultyHard},
                        Case{MenuScreen::Settings, 1, UiActionId::QualityHigh},
                        Case{MenuScreen::Settings, 2, UiActionId::SoundMaster},
                        Case{MenuScreen::Settings, 3, UiActionId::PrivacyWebsite},
                        Case{MenuScreen::Language, 0, UiActionId::LanguageEn},
                        Case{MenuScreen::Leave, 0, UiActionId::MenuConfirmLeave},
                        Case{MenuScreen::Bluetooth, 0, UiActionId::BluetoothCancel},
                        Case{MenuScreen::Online, 0, UiActionId::OnlineCancel}}) {
    draw(on(c.screen, c.tab));
    std::vector<UiActionId> got = ids();
    EXPECT_NE(std::find(got.begin(), got.end(), c.must_have), got.end()) << static_cast<int>(c.screen);
  }
}

TEST_F(MenuPages, ScrollResetsOnTabChangeAndClampsToTheContent) {
  // The privacy tab is taller than the body on a short window.
  const float h = 600;
  // The first draw sets the scroll maximum for a 600 px tall window.
  draw(on(MenuScreen::Settings, 3), {}, W, h);
  ASSERT_GT(hud.form_scroll.maximum, 0.0f);
  // An offset far past the content.
  hud.form_scroll.offset = 1e6f;
  draw(on(MenuScreen::Settings, 3), {}, W, h);
  // Drawn once with the large offset, clamped for the next frame.
  EXPECT_FLOAT_EQ(hud.form_scroll.offset, hud.form_scroll.maximum);
  // A valid offset survives a redraw unchanged.
  float kept = hud.form_scroll.offset;
  draw(on(MenuScreen::Settings, 3), {}, W, h);
  EXPECT_FLOAT_EQ(hud.form_scroll.offset, kept);
  // Another tab starts at the top, and so does coming back.
  draw(on(MenuScreen::Settings, 0), {}, W, h);
  EXPECT_FLOAT_EQ(hud.form_scroll.offset, 0.0f);
  draw(on(MenuScreen::Settings, 3), {}, W, h);
  EXPECT_FLOAT_EQ(hud.form_scroll.offset, 0.0f);
  // A short body content: nothing to scroll.
  hud.form_scroll.offset = 30;
  draw(on(MenuScreen::Language));
  EXPECT_FLOAT_EQ(hud.form_scroll.maximum, 0.0f);
  EXPECT_FLOAT_EQ(hud.form_scroll.offset, 0.0f);
}

TEST_F(MenuPages, HalfHiddenRowsCannotBePressed) {
  const float h = 600;
  draw(on(MenuScreen::Settings, 3), {}, W, h);
  const PixelRect body = hud.form_scroll.body;
  // Walks the offsets in 7 px steps up to the maximum; at each, every row in the body must be
  // fully visible and at least MIN_VISIBLE_BUTTON tall, so a sliver of a row never takes a tap.
  for (float offset = 0; offset <= hud.form_scroll.maximum; offset += 7) {
    hud.form_scroll.offset = offset;
    draw(on(MenuScreen::Settings, 3), {}, W, h);
    for (const UiButton& b : hud.buttons) {
      // Buttons that start below the body or above its top lie outside the scrolled area and are
      // skipped.
      bool bottom_button = b.y > body.y + body.h;
      bool corner = b.y < body.y;
      if (bottom_button || corner) continue;
      EXPECT_GE(b.h, MIN_VISIBLE_BUTTON);
      EXPECT_GE(b.y, body.y);
      // The 1e-3 allows for float rounding at the lower edge.
      EXPECT_LE(b.y + b.h, body.y + body.h + 1e-3f);
    }
  }
}

TEST_F(MenuPages, CutoutsMoveThePanel) {
  const float s = 1, m = 8, p = 12, rh = 48, gc = 8;
  std::vector<PixelRect> top{{200, 0, 140, 40}};
  draw(on(MenuScreen::Pause), top);
  // With a 40 px top cutout the body starts at 40 + 8 + 12 + 48 + 8 + 8 = 124.
  EXPECT_FLOAT_EQ(hud.form_scroll.body.y, 40 + m + p + rh + m + gc);
  // A cutout at exactly half the height is a bottom one.
  std::vector<PixelRect> middle{{0, H / 2, 540, 10}};
  draw(on(MenuScreen::Pause), middle);
  // With no top cutout the body starts at 8 + 12 + 48 + 8 + 8 = 84.
  EXPECT_FLOAT_EQ(hud.form_scroll.body.y, m * s + p + rh + m + gc);
  float content_bottom = H / 2 - m - p;
  // The content ends at 480 − 8 − 12 = 460, so the last 48 px button starts at 412.
  EXPECT_FLOAT_EQ(hud.buttons.back().y, content_bottom - rh);
}

TEST_F(MenuPages, SlidersSitOnTheirRows) {
  settings.master = 40;
  draw(on(MenuScreen::Settings, 2));
  auto it = std::find_if(hud.buttons.begin(), hud.buttons.end(),
                         [](const UiButton& b) { return b.action.id == UiActionId::SoundMaster; });
  ASSERT_NE(it, hud.buttons.end());
  EXPECT_FLOAT_EQ(it->h, 48);
  // The slider spans 540 − 2·(8 + 12) = 500 px from x = 20.
  EXPECT_FLOAT_EQ(it->x, 8 + 12);
  EXPECT_FLOAT_EQ(it->w, 540 - 40);
}

TEST_F(MenuPages, LanguageChangesTheNextFramesTexts) {
  draw(on(MenuScreen::Home));
  std::vector<render::FlatVertex> russian = batch.vertices;
  set_current_language(1);
  draw(on(MenuScreen::Home));
  std::vector<render::FlatVertex> english = batch.vertices;
  // A different vertex count shows the texts were drawn anew in English.
  EXPECT_NE(russian.size(), english.size());
  // The same frame again in Russian is the same picture.
  set_current_language(0);
  draw(on(MenuScreen::Home));
  // Back in Russian the count matches the first draw, so nothing carries over from the English
  // frame.
  EXPECT_EQ(batch.vertices.size(), russian.size());
}


}  // namespace
}  // namespace pel::ui
