// The client on a real GL context under SDL's offscreen driver: the start
// makes every object, and a match's frames run the "main" pass, the compose,
// the "ui" pass and the blit, leaving the room in the frame, not black.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL2/SDL.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>

#include "app/bring_up.hpp"
#include "app/room_clock.hpp"
#include "app/window.hpp"
#include "app_fixture.hpp"
#include "app/network_session.hpp"
#include "audio/audio_engine.hpp"
#include "base/channel.hpp"
#include "link/loopback.hpp"
#include "log_capture.hpp"
#include "picture.hpp"
#include "render/flat_renderer.hpp"
#include "render/gl_device.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/world_target.hpp"
#include "scene/scene.hpp"
#include "ui/localization.hpp"

namespace pel::app {
namespace {

using testing::eventually;

// No black line at any edge: top, bottom, left, right.
constexpr std::array<int, 4> NO_BANDS{0, 0, 0, 0};

class ClientFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The room is lit by the local time of day: at dusk the road's colours
    // leave the ranges the pictures are checked against. Noon, always: the
    // room time holds in scripted runs, here one whose name chooses no script.
    ::setenv("PEL_BUSTEST", "no-script", 1);
    ::setenv("PEL_ROOM_TIME", "day", 1);
    set_settings_dir(folder_.path());
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  }
  void TearDown() override {
    ::unsetenv("PEL_BUSTEST");
    ::unsetenv("PEL_ROOM_TIME");
    ::unsetenv("PEL_SHOT_AT");
    ui::set_current_language(0);
    app_.reset();
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // The whole start for a window of that size.
  App& start(int w, int h) {
    window_ = SDL_CreateWindow("pelmark-test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    EXPECT_NE(window_, nullptr) << SDL_GetError();
    std::string error;
    std::unique_ptr<render::GpuContext> gpu = render::GpuContext::create(window_, error);
    EXPECT_TRUE(gpu) << error;
    app_ = bring_up(std::move(gpu), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1.0);
    return *app_;
  }

  testing::Picture frame(App& app) {
    render::GpuContext& gpu = *app.client.gpu;
    return testing::Picture::of(
        gpu.device().read_pixels(gpu.frame_output(), 0, 0, gpu.surface_width(), gpu.surface_height()),
        static_cast<int>(gpu.surface_width()), static_cast<int>(gpu.surface_height()));
  }

  // Frames until `done` holds (bounded).
  static void frames_until(App& app, const std::function<bool()>& done) {
    ASSERT_TRUE(eventually([&] {
      app.run_frame();
      return done();
    }));
  }

  // From home through the campaign house and the level's mission card, up
  // to the press that starts the level.
  static void start_from_house(App& app, std::uint8_t level) {
    using data::UiAction;
    using data::UiActionId;
    auto press = [&](UiAction a) { app.push_command(SimCommand::Ui{a}, OrderSource::Pc); };
    press(UiAction::plain(UiActionId::CampaignOpen));
    frames_until(app, [&] { return app.menus.screen == data::MenuScreen::Campaign; });
    press(UiAction::with(UiActionId::CampaignLevel, level));
    frames_until(app, [&] { return ui::contains(app.menus.hud.buttons, UiAction::plain(UiActionId::CampaignStart)); });
    press(UiAction::plain(UiActionId::CampaignStart));
  }

  // The intro of a match from home's play and of the house's level 1 (whose
  // coach's first card holds the match): its first frame, frames 0.3 and
  // 1.5 s in and its end show the room at every edge of the window.
  void intro_reaches_every_edge(int w, int h) {
    App& app = start(w, h);
    ASSERT_TRUE(app.client.gpu);
    struct Way {
      const char* name;
      std::function<void()> go;  // up to the press that starts it
    };
    const Way ways[] = {
        {"home's play",
         [&] { app.push_command(SimCommand::Ui{data::UiAction::plain(data::UiActionId::MenuPlay)}, OrderSource::Pc); }},
        {"the house's level 1", [&] { start_from_house(app, 1); }},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      way.go();
      app.run_frame();
      ASSERT_TRUE(app.match.running);
      ASSERT_TRUE(app.client.camera.intro_seconds.has_value());
      EXPECT_EQ(frame(app).black_bands(), NO_BANDS) << "the first frame";
      for (float at : {0.3f, 1.5f, 6.0f}) {
        render::Camera& camera = app.client.camera;
        while (camera.intro_seconds && *camera.intro_seconds < at) camera.update(0.05f);
        app.run_frame();
        EXPECT_EQ(frame(app).black_bands(), NO_BANDS) << "the intro at " << at << " s";
      }
      EXPECT_FALSE(app.client.camera.intro_seconds.has_value());
      app.return_to_menu();
      app.run_frame();
    }
  }

  testing::ScratchFolder folder_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<App> app_;
};

TEST_F(ClientFrame, StartMakesEveryClientObject) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  EXPECT_TRUE(app.client.meshes);
  EXPECT_TRUE(app.client.flat);
  EXPECT_TRUE(app.client.scene);
  EXPECT_TRUE(app.client.world);
  // The sound engine is made beside the first frame and in once it is presented.
  EXPECT_TRUE(app.client.audio_pending.valid());
  EXPECT_TRUE(app.client.room_clock);
  EXPECT_EQ(app.frame.ui_batch.glass_panels, 1);
  EXPECT_EQ(app.frame.world_batch.glass_panels, 1);
  EXPECT_EQ(app.scripted.gate_dir, "works/screenshots/bustest");
  EXPECT_FLOAT_EQ(app.client.camera.aspect, 540.0F / 960.0F);
  // Auto quality on llvmpipe, and the 3D target made at it.
  EXPECT_EQ(app.client.world->width,
            render::world_target_size(540, 960, app.frame.effective_quality)[0]);
  EXPECT_EQ(app.client.scene->quality, app.frame.effective_quality);
  EXPECT_TRUE(app.process.commands.empty());
  app.run_frame();
  EXPECT_TRUE(app.client.audio);
  EXPECT_FALSE(app.client.audio_pending.valid());
  EXPECT_TRUE(app.process.frame_stats.first_frame_ms().has_value());
}

TEST_F(ClientFrame, MatchFramesRunEveryPassAndShowTheRoom) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  std::vector<std::string>& calls =
      testing::install<testing::StubPresentation>(app.presentation, std::move(app.presentation)).stages;
  app.push_command(SimCommand::StartMatch{11}, OrderSource::System);
  std::uint64_t passes_before = 0;
  std::uint64_t passes_after = 0;
  std::uint64_t still_before = 0;
  bool drew_battle = false;
  ASSERT_TRUE(eventually([&] {
    calls.clear();
    passes_before = app.client.gpu->device().counters.passes;
    still_before = app.client.world->still_passes;
    app.run_frame();
    passes_after = app.client.gpu->device().counters.passes;
    drew_battle = app.frame.render_view.has_value() || (app.match.views.view && app.client.meshes->counters().instances > 0);
    return app.match.views.view.has_value() && app.match.views.view->t > 0.5;
  }));
  EXPECT_TRUE(app.match.running);
  EXPECT_TRUE(drew_battle);
  EXPECT_EQ(calls, (std::vector<std::string>{"acquire", "world", "ui", "present"}));
  // "main", "3D-в-родное-разрешение" and "ui", and the still layer's own
  // passes: "комната" while the camera flies in, its bands and set-down once
  // it rests (how far the flight is by now depends on the machine's speed).
  EXPECT_EQ(passes_after - passes_before, 3u + (app.client.world->still_passes - still_before));
  EXPECT_GT(app.client.meshes->counters().draw_calls, 10u);
  EXPECT_EQ(app.client.gpu->gl()->take_error(), "");
  EXPECT_TRUE(app.client.flat->backdrop_set());

  testing::Picture px = frame(app);
  EXPECT_GT(px.distinct_colours(), 50u) << "one flat colour";
  // Not black: the room is lit.
  int dark = px.count_in(0, 0, px.width, px.height, [](int r, int g, int b) { return r + g + b < 30; });
  EXPECT_LT(dark, px.width * px.height / 3);
  const testing::Region& f = testing::FIELD_MIDDLE;
  EXPECT_GT(px.count_in(f.x, f.y, f.w, f.h, testing::road_colour), 1200) << "no road in the field";
  // The battle HUD drew its controls over it.
  EXPECT_FALSE(app.menus.hud.buttons.empty());
  EXPECT_GT(app.frame.ui_batch.vertices.size(), 1000u);
}

// At the lowest quality panels are drawn translucent instead of as glass
// over the blurred battle: the pause card must not let the HUD's top bar
// and clock show through it.
TEST_F(ClientFrame, MenusOverTheBattleHideTheHud) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  app.process.settings.quality = Quality::Low;
  app.push_command(SimCommand::StartMatch{11}, OrderSource::System);
  ASSERT_TRUE(eventually([&] {
    app.run_frame();
    return app.match.views.view.has_value();
  }));
  EXPECT_EQ(app.frame.ui_batch.glass_panels, 0);
  constexpr std::array<float, 4> TOP_BAR{0.035f, 0.12f, 0.17f, 0.78f};
  auto hud_drawn = [&] {
    return std::any_of(app.frame.ui_batch.vertices.begin(), app.frame.ui_batch.vertices.end(),
                       [&](const render::FlatVertex& v) { return v.color == TOP_BAR; });
  };
  EXPECT_TRUE(hud_drawn());
  using data::MenuScreen;
  for (MenuScreen menu : {MenuScreen::Pause, MenuScreen::Settings, MenuScreen::Language, MenuScreen::Leave}) {
    app.menus.screen = menu;
    app.run_frame();
    EXPECT_FALSE(hud_drawn()) << static_cast<int>(menu);
  }
  app.menus.screen = MenuScreen::Closed;
  app.run_frame();
  EXPECT_TRUE(hud_drawn());
}

TEST_F(ClientFrame, HomeScreenDrawsTheMenuOverTheRoom) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  app.run_frame();
  EXPECT_FALSE(app.match.running);
  EXPECT_FALSE(app.menus.hud.buttons.empty());
  EXPECT_GT(app.client.meshes->counters().draw_calls, 10u);
  EXPECT_EQ(app.client.gpu->gl()->take_error(), "");
}

// Every way back to the home screen shows it as the start does: the first
// frame after it starts from the view the player last saw, never from the
// whole room with black bands above and below it, and the camera comes to
// rest on the start's field fit. A lobby's failure goes back the same way.
TEST_F(ClientFrame, HomeScreenAfterAMatchOrALobbyFailureHasNoBlackBands) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  using data::UiAction;
  using data::UiActionId;
  auto black_edges = [&] {
    app.run_frame();
    testing::Picture p = frame(app);
    auto black = [](int r, int g, int b) { return r + g + b < 24; };
    // The strips beside the menu's panels, at the top and the bottom.
    return p.count_in(0, 0, 20, 100, black) + p.count_in(0, 860, 20, 100, black);
  };
  const render::Camera at_start = app.client.camera;
  EXPECT_FALSE(at_start.intro_seconds.has_value());
  EXPECT_EQ(black_edges(), 0);

  auto press = [&](UiActionId id) { app.push_command(SimCommand::Ui{UiAction::plain(id)}, OrderSource::Pc); };
  auto settle = [&] {
    for (int i = 0; i < 61; ++i) app.client.camera.update(0.1f);
  };
  // A match whose intro is over, as the player leaves it.
  auto play = [&] {
    app.push_command(SimCommand::StartMatch{11}, OrderSource::System);
    ASSERT_TRUE(eventually([&] {
      app.run_frame();
      return app.match.views.view.has_value();
    }));
    settle();
  };
  struct Way {
    const char* name;
    std::function<void()> go;
    data::MenuScreen lands_on;
  };
  const Way ways[] = {
      {"to menu from the field fit", [&] { play(); press(UiActionId::MatchToMenu); }, data::MenuScreen::Home},
      {"to menu zoomed in",
       [&] {
         play();
         app.push_command(SimCommand::PanZoom{{0.0F, 0.0F}, {0.2F, 0.1F}, 1.6F}, OrderSource::Pc);
         app.run_frame();
         settle();
         ASSERT_GT(app.client.camera.zoom, at_start.zoom + 0.3F);
         press(UiActionId::MatchToMenu);
       },
       data::MenuScreen::Home},
      {"leaving a match seen from the other end",
       [&] {
         play();
         app.client.camera.start_networked(1);
         settle();
         press(UiActionId::MatchToMenu);
       },
       data::MenuScreen::Home},
      {"the nearby lobby's answer without a test link",
       [&] {
         ::unsetenv("PEL_LOCAL_TEST");
         press(UiActionId::MenuBluetooth);
         press(UiActionId::BluetoothHost);
         ASSERT_TRUE(eventually([&] {
           app.run_frame();
           return app.net.status_is_failure;
         }));
       },
       data::MenuScreen::Bluetooth},
  };
  // With PEL_GATE_DIR set the first frame back of each way stays there
  // ("home-after-1.png", ...).
  const char* keep = std::getenv("PEL_GATE_DIR");
  int shown = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.go();
    const std::string png =
        keep ? (std::filesystem::path(keep) / ("home-after-" + std::to_string(++shown) + ".png")).string() : "";
    if (keep) app.arm_shot(png, false);
    EXPECT_EQ(black_edges(), 0) << "the first frame back";
    if (keep) {
      EXPECT_TRUE(eventually([&] {
        if (std::filesystem::exists(png)) return true;
        app.run_frame();
        return false;
      }));
    }
    EXPECT_FALSE(app.match.running);
    EXPECT_EQ(app.menus.screen, way.lands_on);
    EXPECT_FALSE(app.client.camera.intro_seconds.has_value());
    EXPECT_EQ(app.client.camera.yaw, 0.0F);
    settle();
    EXPECT_NEAR(app.client.camera.zoom, at_start.zoom, 1e-4f);
    EXPECT_NEAR(app.client.camera.pan[0], at_start.pan[0], 1e-4f);
    EXPECT_NEAR(app.client.camera.pan[1], at_start.pan[1], 1e-4f);
    EXPECT_EQ(black_edges(), 0);
    app.menus.screen = data::MenuScreen::Home;
  }
}

// What the first frame of a match must show: the room lit around the table,
// the road on the table top and the battle's interface over them, never the
// children and the cat alone on black while the match has no view yet. With
// PEL_GATE_DIR set each first frame stays there ("first-frame-1.png", ...).
class FirstFrame {
 public:
  FirstFrame(App& app, std::function<testing::Picture()> read) : app_(app), read_(std::move(read)) {}

  // The frame in which the way's start is dispatched, then judged.
  void judge_next_frame() {
    const char* keep = std::getenv("PEL_GATE_DIR");
    const std::string png =
        keep ? (std::filesystem::path(keep) / ("first-frame-" + std::to_string(++shown_) + ".png")).string() : "";
    if (keep) app_.arm_shot(png, false);
    app_.run_frame();
    judge();
    if (keep) {
      EXPECT_TRUE(eventually([&] {
        if (std::filesystem::exists(png)) return true;
        app_.run_frame();
        return false;
      }));
    }
  }

  void judge() {
    ASSERT_TRUE(app_.match.running);
    EXPECT_EQ(app_.menus.screen, data::MenuScreen::Closed);
    EXPECT_TRUE(app_.match.views.view.has_value()) << "no view of the match";
    testing::Picture px = read_();
    auto lit = [](int r, int g, int b) { return r + g + b > 90; };
    // The room between the battle's bars, and the table in its middle (a
    // lesson's card may dim it, so no colour of the road is asked for).
    EXPECT_GT(px.count_in(0, 160, px.width, 640, lit), px.width * 640 * 2 / 3) << "the room is black";
    const testing::Region& f = testing::FIELD_MIDDLE;
    EXPECT_GT(px.count_in(f.x, f.y, f.w, f.h, lit), f.w * f.h * 9 / 10) << "no table";
    EXPECT_GT(app_.client.meshes->counters().instances, 10u) << "the table's pieces were not drawn";
    // The intro starts where the room covers the window: no black band on
    // any side of it.
    EXPECT_EQ(px.black_bands(), NO_BANDS) << "black bands (top, bottom, left, right) at the window's edges";
    // The battle's top bar with its lives and coins (a lesson may hold back
    // the bottom's controls), not the encyclopedia's "?" alone.
    EXPECT_GT(px.count_in(0, 0, px.width, 90, [](int r, int g, int b) { return r + g + b > 400; }), 300)
        << "no battle interface";
    EXPECT_GT(app_.frame.ui_batch.vertices.size(), 1000u);
  }

 private:
  App& app_;
  std::function<testing::Picture()> read_;
  int shown_ = 0;
};

// A match's intro shows no black beside the room on the portrait window, the
// smallest one (wider than the play area) and a large one.
TEST_F(ClientFrame, AMatchsIntroReachesEveryEdgeOfThePortraitWindow) { intro_reaches_every_edge(540, 960); }
TEST_F(ClientFrame, AMatchsIntroReachesEveryEdgeOfTheSmallestWindow) { intro_reaches_every_edge(320, 480); }
TEST_F(ClientFrame, AMatchsIntroReachesEveryEdgeOfALargeWindow) { intro_reaches_every_edge(720, 1280); }

// Every way into a match against the computer shows the room, the table and
// the interface in the frame that starts it: the match's first view is on
// hand from its start, whatever the frame in which the thread publishes.
TEST_F(ClientFrame, EveryWayIntoAMatchShowsTheRoomTheTableAndTheHudInItsFirstFrame) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  using data::UiAction;
  using data::UiActionId;
  app.process.settings.campaign[0] = 3;  // level 2 open
  FirstFrame first(app, [&] { return frame(app); });
  auto press = [&](UiAction a) { app.push_command(SimCommand::Ui{a}, OrderSource::Pc); };
  auto frames_until = [&](const std::function<bool()>& done) { ClientFrame::frames_until(app, done); };
  auto home = [&] {
    if (app.match.running) app.return_to_menu();
    app.run_frame();
  };
  // A match whose view has come, as a player meets it.
  auto playing = [&] {
    home();
    press(UiAction::plain(UiActionId::MenuPlay));
    frames_until([&] { return app.match.views.view.has_value(); });
  };
  auto from_house = [&](std::uint8_t level) {
    return [&, level] {
      home();
      start_from_house(app, level);
    };
  };
  struct Way {
    const char* name;
    std::function<void()> go;  // up to the press that starts it
  };
  const Way ways[] = {
      {"the house's start of level 2", from_house(2)},
      {"the house's start of level 1", from_house(1)},
      {"the home screen's play",
       [&] {
         home();
         press(UiAction::plain(UiActionId::MenuPlay));
       }},
      {"a rematch against the computer",
       [&] {
         playing();
         press(UiAction::plain(UiActionId::MatchRestart));
       }},
      {"back from the encyclopedia's showcase",
       [&] {
         playing();
         press(UiAction::plain(UiActionId::LibraryOpen));
         press(UiAction::with(UiActionId::LibraryEntry, 0));
         frames_until([&] { return app.client.showcase_report.has_value(); });
         press(UiAction::plain(UiActionId::LibraryClose));
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.go();
    first.judge_next_frame();
  }
  EXPECT_EQ(app.client.gpu->gl()->take_error(), "");
}

// A match of two shows the room, the table and the interface in its first
// frame too: the nearby lobby's start with this window the host and then the
// guest (the other player a headless App over the local test link), and an
// online start, a follower whose thread has none of the relay's frames yet.
TEST_F(ClientFrame, AMatchOfTwoShowsTheRoomTheTableAndTheHudInItsFirstFrame) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  using data::UiAction;
  using data::UiActionId;
  FirstFrame first(app, [&] { return frame(app); });
  auto press = [](App& a, UiActionId id, std::uint8_t arg = 0) {
    a.push_command(SimCommand::Ui{UiAction::with(id, arg)}, OrderSource::Pc);
  };
  for (bool hosting : {true, false}) {
    SCOPED_TRACE(hosting ? "nearby, the host" : "nearby, the guest");
    pel::testing::LogCapture link_log("pelmark::local_link");
    pel::testing::use_host_address("127.0.0.1");
    std::unique_ptr<App> other = testing::make_app();
    App& host = hosting ? app : *other;
    App& guest = hosting ? *other : app;
    auto frames_until = [&](const std::function<bool()>& done) {
      return eventually([&] {
        other->run_frame();
        app.run_frame();
        return done();
      });
    };
    press(host, UiActionId::MenuBluetooth);
    press(host, UiActionId::BluetoothHost);
    ASSERT_TRUE(frames_until([&] { return host.net.status_text == "Ожидаем второго игрока"; }));
    const std::string hosted = pel::testing::hosted_address(link_log.text());
    ASSERT_FALSE(hosted.empty());
    ::setenv("PEL_LOCAL_TEST", hosted.c_str(), 1);
    press(guest, UiActionId::MenuBluetooth);
    press(guest, UiActionId::BluetoothJoin);
    ASSERT_TRUE(frames_until([&] { return guest.menus.screen == data::MenuScreen::Devices && !guest.net.devices.empty(); }));
    press(guest, UiActionId::BluetoothPeer, 0);
    ASSERT_TRUE(frames_until([&] { return host.net.ready_enabled && guest.net.ready_enabled; }));
    press(host, UiActionId::BluetoothReady);
    press(guest, UiActionId::BluetoothReady);
    // This window's frame in which the match starts.
    ASSERT_TRUE(frames_until([&] { return app.match.running; }));
    first.judge();
    EXPECT_TRUE(app.networked_match_running());
    app.return_to_menu();
    other.reset();
    ::unsetenv("PEL_LOCAL_TEST");
  }
  {
    SCOPED_TRACE("online");
    auto [packets, unread] = base::bounded_channel<link::Packet>(64);
    sim::Sim match = sim::Sim::create(5);
    match.ai_enabled = false;
    AppSessionHost(app).begin_match(
        5, link::SimThread::start(std::move(match), false, true, link::OnlineReport{std::move(packets), 5}));
    first.judge_next_frame();
    app.return_to_menu();
  }
  EXPECT_EQ(app.client.gpu->gl()->take_error(), "");
}

// The "+5.5" of a bounty shows beside the encyclopedia's "?" in the battle,
// not under it. With PEL_GATE_DIR set the frame stays there
// ("income-pop-up.png").
TEST_F(ClientFrame, IncomePopUpShowsBesideTheHelpButton) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  app.push_command(SimCommand::StartMatch{11}, OrderSource::System);
  ASSERT_TRUE(eventually([&] {
    app.run_frame();
    return app.match.views.view.has_value();
  }));
  const char* keep = std::getenv("PEL_GATE_DIR");
  const std::string png = keep ? (std::filesystem::path(keep) / "income-pop-up.png").string() : "";
  if (keep) app.arm_shot(png, false);
  app.menus.hud.gain_amount = 5.5;
  app.menus.hud.gain_age = 0.0f;
  app.run_frame();
  ASSERT_TRUE(app.menus.hud.gain_visible());
  testing::Picture p = frame(app);
  auto amber = [](int r, int g, int b) { return r > 200 && g > 140 && b < 110; };
  // The "?" square (8..56 x 94..142) holds none of the pop-up's amber text;
  // beside it, the text shows.
  EXPECT_EQ(p.count_in(8, 94, 48, 48, amber), 0);
  EXPECT_GT(p.count_in(62, 92, 80, 24, amber), 20);
  if (keep) {
    EXPECT_TRUE(eventually([&] {
      if (std::filesystem::exists(png)) return true;
      app.run_frame();
      return false;
    }));
  }
}

// The screenshot key keeps every picture: two presses give two files in the
// pictures folder beside the settings, each logged in the player's language.
TEST_F(ClientFrame, ScreenshotKeyKeepsEveryPicture) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  app.process.settings.language = data::Language::En;
  pel::testing::LogCapture log("pelmark");
  LoopControl loop;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_F12;
  for (int press = 0; press < 2; ++press) {
    handle_event(app, loop, key);
    app.run_frame();
    EXPECT_FALSE(app.scripted.bus.capture_armed);
  }
  const std::filesystem::path folder = folder_.path() / "pictures";
  std::vector<std::string> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".png") pictures.push_back(entry.path().string());
  ASSERT_EQ(pictures.size(), 2u) << log.text();
  for (const std::string& path : pictures) {
    EXPECT_TRUE(log.has("Picture saved: " + path)) << log.text();
    EXPECT_EQ(testing::Picture::load(path).width, 540);
  }
}

// The house's atlas is on the device while the house shows, from the level
// the view reads, gone while the level's match is played, and back with the
// house after it.
TEST_F(ClientFrame, TheHouseAtlasLeavesForTheMatchAndComesBackWithTheHouse) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  render::GlDevice& gl = *app.client.gpu->gl();
  auto press = [&](data::UiAction action) {
    app.push_command(SimCommand::Ui{action}, OrderSource::Pc);
    app.run_frame();
  };
  app.run_frame();
  const std::size_t without = gl.texture_bytes();
  EXPECT_FALSE(app.client.flat->illustrations());
  press(data::UiAction::plain(data::UiActionId::CampaignOpen));
  ASSERT_EQ(app.menus.screen, data::MenuScreen::Campaign);
  ASSERT_TRUE(app.client.flat->illustrations());
  const render::TextureDesc* atlas = gl.texture_desc(app.client.flat->illustrations());
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->label, "атлас-дома");
  EXPECT_GT(atlas->mip_levels, 1u);
  // The opening view reads the picture from its second level: the top one
  // stays off the device until a zoom reads it.
  EXPECT_EQ(app.client.flat->illustration_first_level(), 1u);
  EXPECT_GT(gl.texture_bytes(), without + std::size_t{atlas->width} * atlas->height * 4);
  const std::uint32_t opening_width = atlas->width;
  app.menus.house_view.current.zoom = app.menus.house_view.target.zoom = 2.5f;
  app.menus.house_view.follow = false;
  app.run_frame();
  ASSERT_TRUE(app.client.flat->illustrations());
  EXPECT_EQ(app.client.flat->illustration_first_level(), 0u);
  EXPECT_EQ(gl.texture_desc(app.client.flat->illustrations())->width, opening_width * 2);
  const render::Handle first = app.client.flat->illustrations();
  // The mission card still shows the house.
  press(data::UiAction::with(data::UiActionId::CampaignLevel, 1));
  ASSERT_EQ(app.menus.screen, data::MenuScreen::Mission);
  EXPECT_TRUE(app.client.flat->illustrations());
  press(data::UiAction::plain(data::UiActionId::CampaignStart));
  ASSERT_TRUE(app.match.running);
  app.run_frame();
  EXPECT_FALSE(app.client.flat->illustrations());
  EXPECT_EQ(gl.texture_desc(first), nullptr) << "the atlas stays on the device";
  // Back to the levels: the house uploads it again.
  press(data::UiAction::plain(data::UiActionId::CampaignOpen));
  ASSERT_EQ(app.menus.screen, data::MenuScreen::Campaign);
  EXPECT_TRUE(app.client.flat->illustrations());
  EXPECT_EQ(gl.take_error(), "");
}

TEST_F(ClientFrame, WideWindowKeepsThePictureOnThePlayArea) {
  App& app = start(1000, 900);
  ASSERT_TRUE(app.client.gpu);
  EXPECT_EQ(app.process.layout.play_width(), 506u);
  app.run_frame();
  app.run_frame();
  EXPECT_EQ(app.client.gpu->gl()->take_error(), "");
  testing::Picture px = frame(app);
  ASSERT_EQ(px.width, 1000);
  // The room fills the play area; beyond it the wider view goes on.
  EXPECT_GT(px.count_in(247, 0, 506, 900, [](int r, int g, int b) { return r + g + b > 60; }), 506 * 900 / 2);
}

// The planner with three squads on its card over a running match, captured
// the way --shot captures, in each language. With PEL_GATE_DIR set the
// pictures stay there ("planner-ru.png", ...) to be looked at.
TEST_F(ClientFrame, PlannerWithThreeSquadsInEveryLanguage) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  const char* keep = std::getenv("PEL_GATE_DIR");
  const std::filesystem::path dir = keep ? std::filesystem::path(keep) : folder_.path();
  ::setenv("PEL_SHOT_AT", "0", 1);
  app.push_command(SimCommand::StartMatch{2024}, OrderSource::System);
  // The planner opens once the countdown is over.
  ASSERT_TRUE(eventually([&] {
    app.run_frame();
    return app.match.views.view && app.match.views.view->countdown <= 0;
  }));
  // The battle as it shows before the planner covers it.
  app.run_frame();
  const testing::Picture battle = frame(app);
  using data::UiAction;
  using data::UiActionId;
  for (UiAction a : {UiAction::plain(UiActionId::WaveOpen), UiAction::with(UiActionId::WaveAdd, 4),
                     UiAction::with(UiActionId::WaveAdd, 1), UiAction::with(UiActionId::WaveAdd, 5),
                     UiAction::with(UiActionId::WaveDelayLess, 1)}) {
    app.push_command(SimCommand::Ui{a}, OrderSource::System);
  }
  app.run_frame();
  ASSERT_EQ(app.menus.screen, data::MenuScreen::Waves);
  ASSERT_EQ(app.menus.planner.draft.size(), 3u);

  for (std::uint8_t language : std::array<std::uint8_t, 3>{0, 1, 2}) {
    SCOPED_TRACE(int{language});
    app.process.settings.language = static_cast<data::Language>(language);
    ui::set_current_language(language);
    const std::string name = std::string("planner-") + (language == 0 ? "ru" : language == 1 ? "en" : "zh");
    const std::filesystem::path png = dir / (name + ".png");
    app.arm_shot(png.string(), false);
    ASSERT_TRUE(eventually([&] {
      app.run_frame();
      return std::filesystem::exists(png);
    }));
    // The planner stays up over the running match and takes every press.
    EXPECT_EQ(app.menus.screen, data::MenuScreen::Waves);
    EXPECT_TRUE(ui::contains(app.menus.hud.buttons, UiAction::plain(UiActionId::WaveConfirm)));
    EXPECT_TRUE(ui::contains(app.menus.hud.buttons, UiAction::with(UiActionId::WaveRemove, 2)));
    EXPECT_FALSE(ui::contains(app.menus.hud.buttons, UiAction::with(UiActionId::WaveAdd, 0)));
    EXPECT_TRUE(std::filesystem::exists(dir / (name + ".json")));

    testing::Picture px = testing::Picture::load(png.string());
    ASSERT_EQ(px.width, 540);
    // The dimmed glass panel over the battle: the middle of the field darker
    // than it was, with gold prices, delays and the launch cost on it.
    auto light = [](const testing::Picture& p) {
      const testing::Region& f = testing::FIELD_MIDDLE;
      std::int64_t sum = 0;
      p.count_in(f.x, f.y, f.w, f.h, [&](int r, int g, int b) {
        sum += r + g + b;
        return true;
      });
      return sum;
    };
    EXPECT_LT(light(px), light(battle) * 3 / 4);
    EXPECT_GT(px.count_in(0, 0, 540, 960, [](int r, int g, int b) { return r > 200 && g > 140 && b < 120; }), 500);
    EXPECT_GT(px.distinct_colours(), 40u);
  }
}

// The lobby of a host that waits for its friend, nearby and online with its
// room code, captured as --shot captures, in each language. With
// PEL_GATE_DIR set the pictures stay there ("lobby-nearby-ru.png", ...).
TEST_F(ClientFrame, WaitingHostLobbyInEveryLanguage) {
  App& app = start(540, 960);
  ASSERT_TRUE(app.client.gpu);
  const char* keep = std::getenv("PEL_GATE_DIR");
  const std::filesystem::path dir = keep ? std::filesystem::path(keep) : folder_.path();
  ::setenv("PEL_SHOT_AT", "0", 1);
  ::setenv("PEL_LOCAL_TEST", "127.0.0.1:0", 1);
  using data::UiAction;
  using data::UiActionId;
  app.push_command(SimCommand::Ui{UiAction::plain(UiActionId::MenuBluetooth)}, OrderSource::Pc);
  app.push_command(SimCommand::Ui{UiAction::plain(UiActionId::BluetoothHost)}, OrderSource::Pc);
  ASSERT_TRUE(eventually([&] {
    app.run_frame();
    return app.net.status_text == "Ожидаем второго игрока";
  }));
  ::unsetenv("PEL_LOCAL_TEST");

  auto shoot = [&](const std::string& name) {
    for (std::uint8_t language : std::array<std::uint8_t, 3>{0, 1, 2}) {
      SCOPED_TRACE(name + std::to_string(language));
      app.process.settings.language = static_cast<data::Language>(language);
      ui::set_current_language(language);
      if (app.net.online) {
        app.net.net_line = data::translate_template(language, link::NET_LINE_TEMPLATE, {"UDP+TCP", "38"});
      }
      const std::filesystem::path png =
          dir / (name + "-" + (language == 0 ? "ru" : language == 1 ? "en" : "zh") + ".png");
      app.arm_shot(png.string(), false);
      ASSERT_TRUE(eventually([&] {
        app.run_frame();
        return std::filesystem::exists(png);
      }));
      testing::Picture px = testing::Picture::load(png.string());
      ASSERT_EQ(px.width, 540);
      EXPECT_GT(px.distinct_colours(), 20u);
      // Light text on the dark panel; online, the amber code.
      EXPECT_GT(px.count_in(0, 0, 540, 960, [](int r, int g, int b) { return r > 220 && g > 220 && b > 220; }), 300);
      if (app.net.online) {
        EXPECT_GT(px.count_in(0, 120, 540, 80, [](int r, int g, int b) { return r > 170 && r - b > 80 && g > 110; }),
                  40);
      }
    }
  };
  EXPECT_TRUE(ui::contains(app.menus.hud.buttons, UiAction::plain(UiActionId::BluetoothCancel)));
  shoot("lobby-nearby");

  // Online, the room made and its code shown while the friend is awaited.
  app.net.link.reset();
  app.net.online = true;
  app.net.lobby_busy = true;
  app.net.room_code = "482913";
  app.net.room_creator = true;
  app.net.status_text = "Поделитесь кодом комнаты с другом";
  app.menus.screen = data::MenuScreen::Online;
  app.run_frame();
  EXPECT_FALSE(ui::contains(app.menus.hud.buttons, UiAction::plain(UiActionId::OnlineHost)));
  shoot("lobby-online");
}

TEST(SlotTargets, InsideTheBandAndNeverTooSmall) {
  auto app = testing::make_app();
  sim::SimView view;
  for (float zoom : {1.0F, 3.0F, 9.0F}) {
    app->client.camera.zoom = zoom;
    app->client.camera.refit();
    std::array<float, 2> band = app->process.layout.battle_band();
    std::vector<ui::SlotMarker> markers = slot_targets(*app, view, 540, 960);
    for (const ui::SlotMarker& m : markers) {
      EXPECT_GE(m.radius, 18.0F);
      EXPECT_GE(m.x, m.radius);
      EXPECT_LE(m.x, 540 - m.radius);
      EXPECT_GE(m.y, band[0] + m.radius);
      EXPECT_LE(m.y, band[1] - m.radius);
      EXPECT_LT(m.slot % 16, 16);
    }
    if (zoom == 1.0F) {
      EXPECT_GT(markers.size(), 8u);
    }
  }
}

}  // namespace
}  // namespace pel::app
