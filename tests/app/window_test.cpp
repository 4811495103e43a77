// The window handlers: command line, test window size, key map, events to
// commands, suspend and resume, the icon. No window is opened here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL2/SDL.h>

#include <cmath>

#include "app/window.hpp"
#include "app_fixture.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using testing::eventually;
using testing::ScratchFolder;

// The last "--shot" followed by a value wins, and its value is taken verbatim even when it is
// "--shot". A trailing "--shot" with no value cancels an earlier one. The "=" form is not
// recognised, and other arguments are skipped.
TEST(CommandLine, ShotPath) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> shot;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--shot", "a.png"}, "a.png"},
      {{"--shot", "a.png", "--shot", "b.png"}, "b.png"},
      {{"--shot", "a.png", "--shot"}, std::nullopt},
      {{"--shot=a.png"}, std::nullopt},
      {{"--shot", "--shot"}, "--shot"},
      {{"x", "--shot", "c.png", "y"}, "c.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_shot_path(c.args), c.shot);
  }
}

// The arguments are the driver asked for through the environment, the driver SDL ended up with,
// and SDL's error text. Only an unasked fallback driver, or no driver at all, is reported.
TEST(VideoStart, NoDisplayAndMissingDriversAreSaid) {
  using Text = std::optional<std::string>;
  struct Row {
    Text asked;
    Text chosen;
    // Words the problem must hold; none: no problem.
    std::vector<std::string> says;
  };
  const std::string no_display = "нет дисплея";
  const std::string how = "SDL_VIDEODRIVER=offscreen";
  // The "says" words are substrings the message must contain. The no-driver rows expect SDL's
  // error text to be carried into the message, and the unknown-driver row expects the asked name
  // in guillemets.
  const Row rows[] = {
      {std::nullopt, "x11", {}},
      {std::nullopt, "wayland", {}},
      {std::nullopt, "kmsdrm", {}},
      // What SDL falls back to when there is nothing to show a window on.
      {std::nullopt, "offscreen", {no_display, how, "xvfb-run", "offscreen"}},
      {std::nullopt, "dummy", {no_display, how}},
      {std::nullopt, "evdev", {no_display, how}},
      {std::nullopt, std::nullopt, {no_display, how, "No available video device"}},
      // Asked for: the tests' own way to run without a display.
      {"offscreen", "offscreen", {}},
      {"dummy", "dummy", {}},
      {"x11", "x11", {}},
      {"nosuchdriver", std::nullopt, {"«nosuchdriver»", "SDL_VIDEODRIVER", "No available video device"}},
  };
  for (const Row& row : rows) {
    std::optional<std::string> problem = video_start_problem(row.asked, row.chosen, "No available video device");
    const std::string label = row.asked.value_or("-") + " / " + row.chosen.value_or("-");
    ASSERT_EQ(problem.has_value(), !row.says.empty()) << label << ": " << problem.value_or("");
    // Reached only when a problem is expected, since the assertion above stops the row otherwise.
    for (const std::string& word : row.says) EXPECT_NE(problem->find(word), std::string::npos) << label << ": " << *problem;
  }
}

TEST(TestWindow, Sizes) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* text;
    Size size;
  };
  // Only a lowercase "x" separates the numbers, and a leading "+" is allowed. 100x5000 comes back
  // as 320x2160, so each side is brought into a range. 4294967296 is 2^32 and is rejected rather
  // than wrapped to 0, and a minus sign is rejected.
  const Case cases[] = {
      {"800x600", std::pair{800u, 600u}},   {"100x5000", std::pair{320u, 2160u}},
      {"+640x+480", std::pair{640u, 480u}}, {"800X600", std::nullopt},
      {"800x", std::nullopt},               {"x600", std::nullopt},
      {"4294967296x600", std::nullopt},     {"-5x600", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_test_window(c.text), c.size);
  }
}

TEST(KeyMap, Table) {
  // These helpers pull the unit kind out of a Send command, or the action out of a Ui command, and
  // give nothing for any other result.
  auto send_kind = [](const KeyAction& a) -> std::optional<data::UnitKind> {
    if (!a.command) return std::nullopt;
    auto* s = std::get_if<SimCommand::Send>(&*a.command);
    return s ? std::optional(s->kind) : std::nullopt;
  };
  auto ui = [](const KeyAction& a) -> std::optional<UiAction> {
    if (!a.command) return std::nullopt;
    auto* u = std::get_if<SimCommand::Ui>(&*a.command);
    return u ? std::optional(u->action) : std::nullopt;
  };
  EXPECT_EQ(send_kind(key_action(MenuScreen::Closed, SDL_SCANCODE_1, 0)), data::UnitKind::Car);
  EXPECT_EQ(send_kind(key_action(MenuScreen::Home, SDL_SCANCODE_2, 0)), data::UnitKind::Squad);
  EXPECT_EQ(send_kind(key_action(MenuScreen::Closed, SDL_SCANCODE_3, 0)), data::UnitKind::Tank);
  EXPECT_EQ(send_kind(key_action(MenuScreen::Closed, SDL_SCANCODE_4, 0)), data::UnitKind::Plane);
  // The last argument of key_action becomes the side of the Send command.
  auto guest = key_action(MenuScreen::Closed, SDL_SCANCODE_1, 1);
  EXPECT_EQ(std::get<SimCommand::Send>(*guest.command).side, 1);
  EXPECT_FALSE(key_action(MenuScreen::Closed, SDL_SCANCODE_5, 0).command);
  EXPECT_FALSE(key_action(MenuScreen::Closed, SDL_SCANCODE_KP_1, 0).command);  // the keypad sends no units
  EXPECT_EQ(ui(key_action(MenuScreen::Closed, SDL_SCANCODE_B, 0)), UiAction::plain(UiActionId::BuildToggle));
  EXPECT_EQ(ui(key_action(MenuScreen::Closed, SDL_SCANCODE_ESCAPE, 0)), UiAction::plain(UiActionId::MenuToggle));
  // Capture keys only raise the capture flag and queue no command.
  for (SDL_Scancode key : {SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_F2, SDL_SCANCODE_F12}) {
    KeyAction a = key_action(MenuScreen::Closed, key, 0);
    EXPECT_TRUE(a.capture);
    EXPECT_FALSE(a.command);
  }
  // The room code screen types digits instead of sending units.
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_3, 0)), UiAction::with(UiActionId::OnlineDigit, 3));
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_0, 0)), UiAction::with(UiActionId::OnlineDigit, 0));
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_KP_7, 0)), UiAction::with(UiActionId::OnlineDigit, 7));
  // On the code screen, Delete erases and keypad Enter connects, while B and Escape keep their
  // usual meaning.
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_DELETE, 0)),
            UiAction::plain(UiActionId::OnlineBackspace));
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_KP_ENTER, 0)),
            UiAction::plain(UiActionId::OnlineConnect));
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_B, 0)), UiAction::plain(UiActionId::BuildToggle));
  EXPECT_EQ(ui(key_action(MenuScreen::OnlineCode, SDL_SCANCODE_ESCAPE, 0)),
            UiAction::plain(UiActionId::MenuToggle));
}

// Only SDL's event subsystem is started, so events can be queued without a window. Settings go to
// a scratch folder, and TearDown clears PEL_MATCH, which ClientLifecycle sets.
class Events : public ::testing::Test {
 protected:
  void SetUp() override {
    set_settings_dir(folder_.path());
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  void TearDown() override {
    SDL_Quit();
    ::unsetenv("PEL_MATCH");
  }
  // Pushes the event through SDL's queue and hands it to the App.
  void deliver(App& app, SDL_Event event) {
    // Draining the queue to empty also hands over anything else SDL had queued, in order.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_Event got;
    while (SDL_PollEvent(&got)) handle_event(app, loop_, got);
  }
  // Only the event type and scancode are set; every other field stays zero.
  static SDL_Event key(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    return e;
  }
  ScratchFolder folder_;
  LoopControl loop_;
};

int side_units(const sim::SimView& v, std::uint8_t side) {
  int n = 0;
  for (const sim::UnitView& u : v.units) n += u.side == side ? 1 : 0;
  return n;
}

TEST_F(Events, KeysOneToFourSendForSideZero) {
  auto app = testing::make_app();
  // The match is started by a system order, and dispatch_passes hands the queued commands onward.
  app->push_command(SimCommand::StartMatch{61}, OrderSource::System);
  app->dispatch_passes();
  // Orders count only once the countdown is over.
  std::optional<sim::SimView> seen;
  ASSERT_TRUE(eventually([&] {
    // take_snapshot can return nothing, so the last snapshot received is kept while polling.
    if (auto v = app->match.sim->take_snapshot(std::nullopt)) seen = std::move(v);
    return seen && seen->countdown <= 0 && seen->t > 0;
  }));
  // Side 0 has no units before the keys, so any side-0 unit found later comes from these four
  // orders.
  EXPECT_EQ(side_units(*seen, 0), 0);
  for (SDL_Scancode code : {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4}) deliver(*app, key(code));
  // Each key queues exactly one command, marked as coming from the PC and sent for side 0.
  ASSERT_EQ(app->process.commands.size(), 4u);
  for (const SimCommand& c : app->process.commands) {
    EXPECT_EQ(c.source, OrderSource::Pc);
    EXPECT_EQ(std::get<SimCommand::Send>(c.body).side, 0);
  }
  app->dispatch_passes();
  ASSERT_TRUE(eventually([&] {
    if (auto v = app->match.sim->take_snapshot(std::nullopt)) seen = std::move(v);
    return seen && side_units(*seen, 0) > 0;
  })) << "commands applied: " << (seen ? seen->commands_applied : 0);
  EXPECT_GE(seen->commands_applied, 1u);
}

TEST_F(Events, CaptureKeyOnlySetsTheFlag) {
  auto app = testing::make_app();
  // F12 arms capture on the scripted bus and queues nothing.
  deliver(*app, key(SDL_SCANCODE_F12));
  EXPECT_TRUE(app->scripted.bus.capture_armed);
  EXPECT_TRUE(app->process.commands.empty());
}

TEST_F(Events, MouseWheelAndRightDrag) {
  auto app = testing::make_app();
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  // The app's layout is 540×960, so (270, 480) is the centre and maps to pointer position (0, 0).
  // The mouse uses pointer id −1.
  move.motion.x = 270;
  move.motion.y = 480;
  deliver(*app, move);
  ASSERT_EQ(app->process.commands.size(), 1u);
  auto pointer = std::get<SimCommand::Pointer>(app->process.commands[0].body);
  EXPECT_EQ(pointer.id, -1);
  EXPECT_EQ(pointer.phase, POINTER_MOVE);
  EXPECT_FLOAT_EQ(pointer.pos[0], 0);
  EXPECT_FLOAT_EQ(pointer.pos[1], 0);
  app->process.commands.clear();

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.preciseY = 1.0F;
  wheel.wheel.y = 1;
  deliver(*app, wheel);
  auto zoom = std::get<SimCommand::PanZoom>(app->process.commands.at(0).body);
  // One wheel notch scales zoom by e^0.16.
  EXPECT_FLOAT_EQ(zoom.zoom, std::exp(0.16F));
  app->process.commands.clear();

  SDL_Event right{};
  right.type = SDL_MOUSEBUTTONDOWN;
  right.button.button = SDL_BUTTON_RIGHT;
  deliver(*app, right);
  EXPECT_TRUE(app->process.pan_held);
  // While the right button is held, motion becomes a pan instead of a pointer move. Moving 270 px,
  // half the width, gives a pan of 1.0 at an unchanged zoom.
  move.motion.x = 540;
  deliver(*app, move);
  ASSERT_EQ(app->process.commands.size(), 1u);
  auto pan = std::get<SimCommand::PanZoom>(app->process.commands[0].body);
  EXPECT_FLOAT_EQ(pan.delta[0], 1.0F);
  EXPECT_FLOAT_EQ(pan.zoom, 1.0F);
  app->process.commands.clear();

  SDL_Event left{};
  left.type = SDL_MOUSEBUTTONDOWN;
  left.button.button = SDL_BUTTON_LEFT;
  deliver(*app, left);
  // The press uses the last motion position (x 540, the right edge, which maps to 1.0), not the
  // zeroed coordinates of the button event itself.
  auto down = std::get<SimCommand::Pointer>(app->process.commands.at(0).body);
  EXPECT_EQ(down.phase, POINTER_DOWN);
  EXPECT_FLOAT_EQ(down.pos[0], 1.0F);
}

// Presses and releases carry the time SDL saw them, so a frame that keeps
// them waiting does not lengthen the press; an unstamped event is read as now.
TEST_F(Events, PointerEventsCarryTheirOwnTime) {
  auto app = testing::make_app();
  // A stamp of 0 reads as unstamped: the tick counter must be past the
  // stamp's 5 ms first (it starts with SDL_Init).
  while (SDL_GetTicks() <= 6) SDL_Delay(1);
  const std::uint32_t ticks = SDL_GetTicks();
  const std::uint32_t ago = 5;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_LEFT;
  // The press is stamped 5 ms before now, and the finger release is given a stamp of 0.
  press.button.timestamp = ticks - ago;
  SDL_Event finger{};
  finger.type = SDL_FINGERUP;
  finger.tfinger.x = 0.5F;
  finger.tfinger.y = 0.5F;
  finger.tfinger.timestamp = 0;
  const App::Clock::time_point before = App::Clock::now();
  // Handled directly rather than through the queue, so SDL cannot restamp the events.
  handle_event(*app, loop_, press);
  handle_event(*app, loop_, finger);
  const App::Clock::time_point after = App::Clock::now();
  ASSERT_EQ(app->process.commands.size(), 2u);
  auto down = std::get<SimCommand::Pointer>(app->process.commands[0].body);
  ASSERT_TRUE(down.at);
  // The press time must lie between before − 7 ms and after − 5 ms. The extra 2 ms allows for
  // SDL's millisecond tick rounding against the steady clock.
  EXPECT_LE(*down.at, after - std::chrono::milliseconds(ago));
  EXPECT_GE(*down.at, before - std::chrono::milliseconds(ago + 2));
  auto up = std::get<SimCommand::Pointer>(app->process.commands[1].body);
  ASSERT_TRUE(up.at);
  // The unstamped release falls between the readings taken around the calls.
  EXPECT_GE(*up.at, before);
  EXPECT_LE(*up.at, after);
}

// A size below the smallest the interface is laid out for (a resize the
// window manager let through) leaves the layout as it was; a size at or
// above it is taken.
TEST_F(Events, ASizeBelowTheSmallestKeepsTheLayout) {
  auto app = testing::make_app();
  struct Case {
    int w, h;
    std::uint32_t kept_w, kept_h;
  };
  // These rows put the smallest accepted size at 320×480: 319 wide or 479 high is refused, and
  // 320×480 is taken. Rejected rows keep 540×960 because no earlier row had changed it.
  for (const Case& c : {Case{200, 150, 540, 960}, Case{319, 960, 540, 960}, Case{540, 479, 540, 960},
                        Case{320, 480, 320, 480}, Case{600, 900, 600, 900}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    SDL_Event size{};
    size.type = SDL_WINDOWEVENT;
    size.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    size.window.data1 = c.w;
    size.window.data2 = c.h;
    handle_event(*app, loop_, size);
    EXPECT_EQ(app->process.layout.width, c.kept_w);
    EXPECT_EQ(app->process.layout.height, c.kept_h);
  }
}

TEST_F(Events, TouchOutsideThePlayAreaIsACancel) {
  // A 1920×1080 landscape layout is built directly so the play area has side bars.
  auto app = std::make_unique<App>(ScreenLayout::from_window(1920, 1080, 1.0, std::nullopt, std::nullopt),
                                   Settings{});
  SDL_Event touch{};
  touch.type = SDL_FINGERDOWN;
  touch.tfinger.fingerId = 5;
  touch.tfinger.x = 0.05F;  // the left side bar
  touch.tfinger.y = 0.5F;
  // A touch landing in the side bar becomes a cancel at (0, 0), marked as a mobile order. The
  // second touch carries finger id 5 as its pointer id, and the screen centre maps to x 0.
  deliver(*app, touch);
  touch.tfinger.x = 0.5F;
  deliver(*app, touch);
  ASSERT_EQ(app->process.commands.size(), 2u);
  auto outside = std::get<SimCommand::Pointer>(app->process.commands[0].body);
  EXPECT_EQ(outside.phase, POINTER_CANCEL);
  EXPECT_EQ(outside.pos, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(app->process.commands[0].source, OrderSource::Mobile);
  auto inside = std::get<SimCommand::Pointer>(app->process.commands[1].body);
  EXPECT_EQ(inside.id, 5);
  EXPECT_EQ(inside.phase, POINTER_DOWN);
  EXPECT_NEAR(inside.pos[0], 0, 1e-5);
}

TEST_F(Events, ClientLifecycle) {
  ::setenv("PEL_MATCH", "1", 1);
  Client client(std::string("shot.png"));
  LoopControl loop;
  // Before the first resume events change nothing.
  client.window_event(loop, key(SDL_SCANCODE_1));
  EXPECT_EQ(client.app(), nullptr);
  // The first resume creates the App, asks for a redraw, and passes on the shot path with
  // quit-after-capture. It also queues one system StartMatch.
  client.resumed(loop);
  ASSERT_NE(client.app(), nullptr);
  App& app = *client.app();
  EXPECT_TRUE(loop.redraw);
  EXPECT_EQ(app.scripted.bus.shot_path, "shot.png");
  EXPECT_TRUE(app.scripted.bus.quit_after_capture);
  ASSERT_EQ(app.process.commands.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SimCommand::StartMatch>(app.process.commands[0].body));
  EXPECT_EQ(app.process.commands[0].source, OrderSource::System);

  // The stub replaces the App's sound, and its paused list records each pause call in order.
  std::vector<bool>& sound_paused = testing::install<testing::StubSound>(app.sound).paused;
  // The match is running after the first redraw.
  client.redraw(loop);
  EXPECT_TRUE(app.match.running);

  // Suspending marks the surface not ready and turns polling off. about_to_wait then requests no
  // frame.
  client.suspended(loop);
  EXPECT_FALSE(app.process.surface_ready);
  EXPECT_TRUE(app.process.suspended);
  EXPECT_FALSE(loop.polling);
  loop.redraw = false;
  client.about_to_wait(loop);
  EXPECT_FALSE(loop.redraw);  // no frames while minimised
  client.resumed(loop);
  EXPECT_TRUE(app.process.surface_ready);
  EXPECT_FALSE(app.process.suspended);
  EXPECT_TRUE(loop.polling);
  // One pause on suspend, then one unpause on resume.
  EXPECT_EQ(sound_paused, (std::vector<bool>{true, false}));
}

TEST(WindowSize, NeverBelowTheSmallestTheInterfaceFits) {
  // Unlike the fixture, this test starts SDL's video subsystem and creates hidden windows, so it
  // needs a video driver.
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("test", 0, 0, 540, 960, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // A window already smaller grows to the smallest size.
  SDL_Window* small = SDL_CreateWindow("test", 0, 0, 200, 150, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  ASSERT_NE(small, nullptr) << SDL_GetError();
  // A window that is already too small is grown to the minimum.
  limit_window_size(small);
  int small_w = 0;
  int small_h = 0;
  SDL_GetWindowSize(small, &small_w, &small_h);
  EXPECT_EQ(small_w, static_cast<int>(WINDOW_MIN_WIDTH));
  EXPECT_EQ(small_h, static_cast<int>(WINDOW_MIN_HEIGHT));
  SDL_DestroyWindow(small);
  limit_window_size(window);
  // Each side is held at its minimum on its own: 100×2000 keeps the 2000, and 2000×100 keeps the
  // 2000.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{100, 2000}, std::pair{2000, 100}}) {
    SDL_SetWindowSize(window, w, h);
    int got_w = 0;
    int got_h = 0;
    SDL_GetWindowSize(window, &got_w, &got_h);
    EXPECT_EQ(got_w, std::max(w, static_cast<int>(WINDOW_MIN_WIDTH))) << w << "x" << h;
    EXPECT_EQ(got_h, std::max(h, static_cast<int>(WINDOW_MIN_HEIGHT))) << w << "x" << h;
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

TEST(Icon, DecodesToTheFullSizeRgba) {
  std::optional<IconPixels> icon = decode_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  // Four bytes per pixel, and byte 3 is the alpha of the first pixel.
  EXPECT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(icon->rgba[3], 255);  // opaque
}

}  // namespace
}  // namespace pel::app
