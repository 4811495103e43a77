// A player's trip through the menus without a window: every step is a press
// and release on a button the previous frame drew, through the command queue.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "render/flat_batch.hpp"
#include "ui/localization.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;

class Player {
 public:
  explicit Player(App& app) : app_(app) {}

  // One frame of the menus; returns its vertex count.
  std::size_t frame() {
    batch_.clear();
    app_.draw_menus(batch_, 3);
    return batch_.vertices.size();
  }
  const ui::UiButton* find(UiActionId id) const {
    auto it = std::find_if(app_.menus.hud.buttons.begin(), app_.menus.hud.buttons.end(),
                           [&](const ui::UiButton& b) { return b.action.id == id; });
    return it == app_.menus.hud.buttons.end() ? nullptr : &*it;
  }
  Vec2 at(const ui::UiButton& b, float share_x = 0.5F) const {
    return from_play_pixels({b.x + b.w * share_x, b.y + b.h / 2}, width(), height());
  }
  // The buttons of the frame last drawn.
  const ui::ButtonList& buttons() const { return app_.menus.hud.buttons; }
  // A press alone (`down`) or a release at `at`, with pointer `id`.
  void pointer(std::int64_t id, Vec2 at, bool down) {
    app_.push_command(SimCommand::Pointer{id, at, down ? POINTER_DOWN : POINTER_UP}, OrderSource::Pc);
    app_.dispatch_passes();
  }
  // Presses and releases the button of `id` drawn in a fresh frame.
  bool press(UiActionId id) {
    frame();
    const ui::UiButton* b = find(id);
    if (!b) return false;
    Vec2 p = at(*b);
    app_.push_command(SimCommand::Pointer{-1, p, POINTER_DOWN}, OrderSource::Pc);
    app_.push_command(SimCommand::Pointer{-1, p, POINTER_UP}, OrderSource::Pc);
    app_.dispatch_passes();
    return true;
  }
  // Drags a slider from its start to `share` of its width and lets go.
  bool slide(UiActionId id, float share) {
    frame();
    const ui::UiButton* b = find(id);
    if (!b) return false;
    app_.push_command(SimCommand::Pointer{-1, at(*b, 0.0F), POINTER_DOWN}, OrderSource::Pc);
    app_.push_command(SimCommand::Pointer{-1, at(*b, share), POINTER_MOVE}, OrderSource::Pc);
    app_.push_command(SimCommand::Pointer{-1, at(*b, share), POINTER_UP}, OrderSource::Pc);
    app_.dispatch_passes();
    return true;
  }

 private:
  float width() const { return static_cast<float>(app_.process.layout.play_width()); }
  float height() const { return static_cast<float>(app_.process.layout.height); }

  App& app_;
  render::FlatBatch batch_;
};

TEST(MenuJourney, LanguageAndVolumeOutliveARestart) {
  testing::ScratchFolder folder;
  set_settings_dir(folder.path());
  ui::set_current_language(0);
  {
    auto app = testing::make_app(load_settings());
    std::vector<std::string>& titles = testing::install<testing::StubPlatform>(app->platform).titles;
    Player player(*app);

    ASSERT_TRUE(player.press(UiActionId::MenuPlay));
    ASSERT_TRUE(app->match.running);
    EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
    ASSERT_TRUE(app->match.sim.has_value());

    // Escape pauses.
    app->push_command(SimCommand::Ui{UiAction::plain(UiActionId::MenuToggle)}, OrderSource::Pc);
    app->dispatch_passes();
    EXPECT_EQ(app->menus.screen, MenuScreen::Pause);

    ASSERT_TRUE(player.press(UiActionId::MenuLeave));
    EXPECT_EQ(app->menus.screen, MenuScreen::Leave);
    ASSERT_TRUE(player.press(UiActionId::MenuConfirmLeave));
    EXPECT_EQ(app->menus.screen, MenuScreen::Home);
    EXPECT_FALSE(app->match.running);
    EXPECT_FALSE(app->match.sim.has_value());

    ASSERT_TRUE(player.press(UiActionId::MenuLanguage));
    EXPECT_EQ(app->menus.screen, MenuScreen::Language);
    std::size_t russian = player.frame();
    ASSERT_TRUE(player.press(UiActionId::LanguageEn));
    EXPECT_EQ(titles, std::vector<std::string>{"Pelmark"});
    // The very next frame speaks English.
    EXPECT_NE(player.frame(), russian);
    EXPECT_EQ(ui::current_language_id(), 1);
    ASSERT_TRUE(player.press(UiActionId::MenuBack));
    EXPECT_EQ(app->menus.screen, MenuScreen::Home);

    ASSERT_TRUE(player.press(UiActionId::MenuSettings));
    ASSERT_TRUE(player.press(UiActionId::SettingsAudio));
    EXPECT_EQ(app->menus.settings_tab, 2);
    ASSERT_TRUE(player.slide(UiActionId::SoundMaster, 0.25F));
    EXPECT_EQ(app->process.settings.master, 25);
    ASSERT_TRUE(player.press(UiActionId::MenuBack));
    EXPECT_EQ(app->menus.screen, MenuScreen::Home);

    ASSERT_TRUE(player.press(UiActionId::MenuExit));
    EXPECT_TRUE(app->process.quit_requested);
  }
  ui::set_current_language(0);

  // The second start.
  Settings kept = load_settings();
  EXPECT_EQ(kept.language, data::Language::En);
  EXPECT_EQ(kept.master, 25);
  auto again = testing::make_app(kept);
  EXPECT_EQ(again->process.settings.language, data::Language::En);
  EXPECT_EQ(again->process.settings.master, 25);
  EXPECT_EQ(ui::current_language_id(), 1);  // the menus draw in English at once
  ui::set_current_language(0);
}

// The pause and leave cards act on release, so that they can be scrolled:
// on every button they draw, a press alone changes nothing (no screen, no
// match, no quit), and its release does what the button says.
TEST(MenuJourney, ThePauseAndLeaveCardsActOnReleaseNotOnPress) {
  testing::ScratchFolder folder;
  set_settings_dir(folder.path());
  ui::set_current_language(0);
  struct Step {
    MenuScreen card;
    UiActionId button;
    MenuScreen after;
  };
  const Step steps[] = {
      {MenuScreen::Pause, UiActionId::MenuResume, MenuScreen::Closed},
      {MenuScreen::Pause, UiActionId::MenuSettings, MenuScreen::Settings},
      {MenuScreen::Pause, UiActionId::MenuLanguage, MenuScreen::Language},
      {MenuScreen::Pause, UiActionId::LibraryOpen, MenuScreen::Library},
      {MenuScreen::Pause, UiActionId::MenuLeave, MenuScreen::Leave},
      {MenuScreen::Leave, UiActionId::MenuBack, MenuScreen::Pause},
      {MenuScreen::Leave, UiActionId::MenuConfirmLeave, MenuScreen::Home},
  };
  std::vector<std::pair<MenuScreen, UiActionId>> tried;
  std::int64_t pointer = -1;  // the mouse, then fingers
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(data::enum_name(step.card)) + " " + std::string(data::enum_name(step.button)));
    auto app = testing::make_app();
    Player player(*app);
    ASSERT_TRUE(player.press(UiActionId::MenuPlay));
    app->push_command(SimCommand::Ui{UiAction::plain(UiActionId::MenuToggle)}, OrderSource::Pc);
    app->dispatch_passes();
    if (step.card == MenuScreen::Leave) {
      ASSERT_TRUE(player.press(UiActionId::MenuLeave));
    }
    ASSERT_EQ(app->menus.screen, step.card);
    player.frame();
    for (const ui::UiButton& b : player.buttons()) tried.emplace_back(step.card, b.action.id);
    const ui::UiButton* b = player.find(step.button);
    ASSERT_NE(b, nullptr);
    const Vec2 at = player.at(*b);

    player.pointer(pointer, at, true);
    EXPECT_EQ(app->menus.screen, step.card) << "the press acted";
    EXPECT_TRUE(app->match.running);
    EXPECT_FALSE(app->process.quit_requested);
    player.pointer(pointer, at, false);
    EXPECT_EQ(app->menus.screen, step.after) << "the release did not act";
    ++pointer;
  }
  // The table holds every button the two cards draw.
  for (const auto& drawn : tried) {
    const auto& [card, id] = drawn;
    const bool listed = std::any_of(std::begin(steps), std::end(steps),
                                    [&](const Step& s) { return s.card == drawn.first && s.button == drawn.second; });
    EXPECT_TRUE(listed) << data::enum_name(card) << " draws " << data::enum_name(id) << ", not in the table";
  }
}

}  // namespace
}  // namespace pel::app
