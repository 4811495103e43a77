// The frame driver without a window: stages 1 to 4 and the seams of 5 to 10.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "app/frame.hpp"
#include "app_fixture.hpp"
#include "base/channel.hpp"
#include "base/fatal.hpp"
#include "link/local_match.hpp"
#include "data/campaign_levels.hpp"
#include "log_capture.hpp"

namespace pel::app {
namespace {

using testing::eventually;
using testing::install;
using testing::StubNetworkSession;
using testing::StubPresentation;
using testing::StubSound;
using testing::make_app;
using testing::ScratchFolder;

TEST(FrameLimits, HundredLinkEventsMoveAs64Then36) {
  auto [tx, rx] = base::unbounded_channel<int>();
  for (int i = 0; i < 100; ++i) tx.try_send(i);
  std::vector<int> first = base::take_up_to(rx, link::LINK_EVENTS_PER_FRAME);
  std::vector<int> second = base::take_up_to(rx, link::LINK_EVENTS_PER_FRAME);
  std::vector<int> third = base::take_up_to(rx, link::LINK_EVENTS_PER_FRAME);
  ASSERT_EQ(first.size(), 64u);
  ASSERT_EQ(second.size(), 36u);
  EXPECT_TRUE(third.empty());
  EXPECT_EQ(first.front(), 0);
  EXPECT_EQ(first.back(), 63);
  EXPECT_EQ(second.front(), 64);
  EXPECT_EQ(second.back(), 99);
}

TEST(FrameLimits, FortyTickFramesMoveAs32Then8) {
  auto [tx, rx] = base::unbounded_channel<int>();
  for (int i = 0; i < 40; ++i) tx.try_send(i);
  EXPECT_EQ(base::take_up_to(rx, link::TICK_FRAMES_PER_FRAME).size(), 32u);
  EXPECT_EQ(base::take_up_to(rx, link::TICK_FRAMES_PER_FRAME).size(), 8u);
}

TEST(Countdown, AnnouncesEachNewWholeSecond) {
  std::int32_t last = 3;
  std::vector<float> countdown{3.0F, 2.4F, 2.0F, 1.5F, 0.9F, 0.0F, std::numeric_limits<float>::quiet_NaN()};
  std::vector<bool> played;
  for (float c : countdown) played.push_back(countdown_step(last, c));
  EXPECT_EQ(played, (std::vector<bool>{false, false, true, false, true, false, false}));
  EXPECT_EQ(last, 1);
}

TEST(StateLine, Format) {
  sim::SimView view;
  view.t = 12.5;
  view.coins = {120.5, 81.5};
  view.lives = {20, 7};
  sim::UnitView u;
  u.side = 1;
  view.units = {u, u};
  u.side = 0;
  view.units.push_back(u);
  sim::TowerView t;
  t.side = 0;
  view.towers = {t};
  EXPECT_EQ(state_line(view), "STATE t=12.5 coins=(120/82) lives=(20/7) units=(1/2) towers=(1/0)");
  view.t = 3;
  view.coins = {0.4, 2.5};
  EXPECT_EQ(state_line(view).substr(0, 24), "STATE t=3 coins=(0/2) li");
}

TEST(ExitAfter, OnlyAFiniteNumberSetsTheWatchdog) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<float> seconds;
  };
  const Case cases[] = {{"8", 8.0F},        {"2.5", 2.5F},          {"NaN", std::nullopt}, {"nan", std::nullopt},
                        {"inf", std::nullopt}, {"-inf", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
                        {"8s", std::nullopt},  {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(unset)"));
    EXPECT_EQ(parse_exit_after(c.text), c.seconds);
  }
}

TEST(ClockHands, AnglesOfTheDay) {
  constexpr float TAU = 6.2831853F;
  auto hands = clock_hands(3 * 3600 + 15 * 60 + 30);  // 03:15:30
  EXPECT_NEAR(hands[0], TAU * 0.5F, 1e-5);
  EXPECT_NEAR(hands[1], TAU * (15.5F / 60.0F), 1e-5);
  EXPECT_NEAR(hands[2], TAU * (3.2583333F / 12.0F), 1e-5);
  EXPECT_NEAR(clock_hands(13 * 3600)[2], TAU / 12.0F, 1e-5);
}

TEST(Quality, EffectiveQuality) {
  EXPECT_EQ(effective_quality(0, false), 3);
  EXPECT_EQ(effective_quality(0, true), 1);
  EXPECT_EQ(effective_quality(2, true), 2);
  EXPECT_EQ(effective_quality(3, false), 3);
}

TEST(Listener, CatPlaceInWorldUnits) {
  auto p = listener_point();
  for (float v : p) EXPECT_TRUE(std::isfinite(v));
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    set_settings_dir(folder_.path());
    log_.emplace("pelmark");
  }
  void TearDown() override {
    log_.reset();
    ::unsetenv("PEL_STATELOG");
    ::unsetenv("PEL_DEMO");
  }
  std::string log() const { return log_->text(); }

  ScratchFolder folder_;
  std::optional<pel::testing::LogCapture> log_;
};

TEST_F(Frame, StagesMarkedInOrderAndTheWatchdogQuits) {
  auto app = make_app();
  app->process.frame_stats = capture::FrameStats((folder_.path() / "perf.json").string());
  app->scripted.exit_after = 0.0F;
  StubPresentation& presentation = install<StubPresentation>(app->presentation);
  app->run_frame();
  EXPECT_TRUE(app->process.quit_requested);
  EXPECT_EQ(presentation.stages, (std::vector<std::string>{"acquire", "world", "ui", "present"}));
  std::vector<std::string> names;
  for (const auto& [name, samples] : app->process.frame_stats.stages()) {
    names.push_back(name);
    EXPECT_EQ(samples.size(), 1u);
  }
  EXPECT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "01_network");
  EXPECT_EQ(names.back(), "10_present");
  EXPECT_NE(log().find("PEL_EXIT_AFTER=0: завершаем процесс по ватчдогу"), std::string::npos);
}

TEST_F(Frame, NoSurfaceEndsTheFrameAfterStageFour) {
  auto app = make_app();
  app->process.frame_stats = capture::FrameStats((folder_.path() / "perf.json").string());
  app->scripted.exit_after = 0.0F;
  app->scripted.bus.capture_armed = true;
  install<StubPresentation>(app->presentation).acquire_surface_fn = [](App&) { return false; };
  app->run_frame();
  EXPECT_FALSE(app->process.quit_requested);
  EXPECT_TRUE(app->scripted.bus.capture_armed);  // kept for the next frame
  EXPECT_EQ(app->process.frame_stats.stages().size(), 4u);
}

TEST_F(Frame, CaptureTimerArmsTheCaptureAndQuitsAfterIt) {
  auto app = make_app();
  int captures = 0;
  install<StubPresentation>(app->presentation).write_capture_fn = [&](App&) { ++captures; };
  app->arm_shot("x.png", true);
  EXPECT_EQ(app->scripted.bus.shot_path, "x.png");
  ASSERT_TRUE(app->scripted.bus.shot_at);
  EXPECT_FLOAT_EQ(*app->scripted.bus.shot_at, 1.5F);
  app->run_frame();
  EXPECT_EQ(captures, 0);
  app->process.clock = 1.6F;
  app->run_frame();
  EXPECT_EQ(captures, 1);
  EXPECT_TRUE(app->process.quit_requested);
  EXPECT_FALSE(app->scripted.bus.shot_at);
}

TEST_F(Frame, ScriptedRunGetsTheDefaultDeadline) {
  auto app = make_app();
  app->scripted.gate_script = gates::GateScript{{}, "frames", false};
  app->run_frame();
  EXPECT_EQ(app->scripted.exit_after, 240.0F);
  app->scripted.exit_after = 9.0F;
  app->run_frame();
  EXPECT_EQ(app->scripted.exit_after, 9.0F);
}

TEST_F(Frame, StateLogFirstAfterFiveSecondsThenEveryTen) {
  ::setenv("PEL_STATELOG", "", 1);
  auto app = make_app();
  app->match.views.view = sim::SimView{};
  // Frame steps are clamped to 0.1 s: 50 frames of steps reach 5 s.
  auto frame = [&] {
    app->process.last_frame_at -= std::chrono::milliseconds(100);
    app->run_frame();
  };
  for (int i = 0; i < 48; ++i) frame();
  EXPECT_EQ(log().find("STATE t="), std::string::npos);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_NE(log().find("STATE t=0 coins=(0/0) lives=(0/0) units=(0/0) towers=(0/0)"), std::string::npos);
  EXPECT_NEAR(app->process.state_log_timer, 10.0F, 0.21F);
}

TEST_F(Frame, StateLogTimerStillWithoutTheVariable) {
  auto app = make_app();
  app->process.last_frame_at -= std::chrono::milliseconds(100);
  app->run_frame();
  EXPECT_FLOAT_EQ(app->process.state_log_timer, 5.0F);
}

TEST_F(Frame, ToastAgesWithTheFrameStep) {
  auto app = make_app();
  app->menus.hud.show_toast("Пелмарки", 0);
  for (int i = 0; i < 27; ++i) {
    app->process.last_frame_at -= std::chrono::milliseconds(100);
    app->run_frame();
  }
  EXPECT_TRUE(app->menus.hud.toast.has_value());
  for (int i = 0; i < 2; ++i) {
    app->process.last_frame_at -= std::chrono::milliseconds(100);
    app->run_frame();
  }
  EXPECT_FALSE(app->menus.hud.toast.has_value());
}

TEST_F(Frame, ClockTakesTheWholeStallAnimationsATenth) {
  auto app = make_app();
  float step = -1;
  install<StubPresentation>(app->presentation).update_camera_fn = [&](float s) { step = s; };
  app->process.last_frame_at -= std::chrono::seconds(3);
  app->run_frame();
  EXPECT_GE(app->process.clock, 3.0F);
  EXPECT_FLOAT_EQ(step, 0.1F);
  // A script's clock moves as the animations do: a stalled frame does not
  // bring its later steps due at once.
  EXPECT_FLOAT_EQ(app->scripted.clock, 0.1F);
}

// A scripted run's match keeps to the script's clock: it waits for the
// frames that move that clock, and a stalled frame moves it no more than
// MAX_FRAME_STEP; a match without a script runs on the wall clock.
TEST_F(Frame, AScriptedMatchKeepsToTheScriptsClock) {
  auto scripted = make_app();
  scripted->scripted.gate_script = gates::GateScript{{}, "frames", false};
  auto free = make_app();
  for (App* app : {scripted.get(), free.get()}) {
    app->push_command(SimCommand::StartMatch{5}, OrderSource::System);
    app->run_frame();
    ASSERT_TRUE(app->match.sim);
  }
  // Without frames a second of the free match's ticks goes by; the scripted
  // match has not moved.
  ASSERT_TRUE(eventually([&] { return free->match.sim->current_tick() >= 30; }));
  EXPECT_EQ(scripted->match.sim->current_tick(), 0u);
  // Five stalled frames of a second each, each once the match has stepped
  // to the clock: half a second of the script's clock, and as many ticks.
  const float start = scripted->scripted.clock;
  link::SimThread& thread = *scripted->match.sim;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(eventually([&] { return thread.current_tick() >= thread.due_tick().value_or(0); }));
    scripted->process.last_frame_at -= std::chrono::seconds(1);
    scripted->run_frame();
  }
  const float moved = scripted->scripted.clock - start;
  ASSERT_NEAR(moved, 0.5F, 1e-4F);
  // The clock's float sums against the thread's nanoseconds: a tick either way.
  const std::uint64_t ticks = 15;
  ASSERT_TRUE(eventually([&] { return thread.current_tick() + 1 >= ticks; }))
      << thread.current_tick() << " of " << ticks;
  EXPECT_LE(thread.current_tick(), ticks + 1);
}

// Campaign level 5 at the sixfold test rate, without its lesson, whose
// first card holds the match.
void start_fast_campaign_level(App& app) {
  ::setenv("PEL_CAMPAIGN_TEST_RATE", "6", 1);
  app.push_command(SimCommand::StartCampaignLevel{5, 1}, OrderSource::System);
  app.run_frame();
  ::unsetenv("PEL_CAMPAIGN_TEST_RATE");
  if (!app.match.sim) return;
  app.match.lesson.reset();
  app.sync_pause();
}

// The script waits for its match: at the campaign's sixfold rate a frame's
// step of 0.1 s makes 18 ticks, more than the thread steps in one pass, and
// frames come faster than that here, as they can on a busy machine whose
// match thread gets little time. Whenever the script's clock moves on, the
// match it acts on stands where the clock stood a frame before, however far
// the thread has fallen behind.
TEST_F(Frame, AScriptsClockWaitsForItsMatch) {
  auto app = make_app();
  app->scripted.gate_script = gates::GateScript{{}, "frames", false};
  start_fast_campaign_level(*app);
  ASSERT_TRUE(app->match.sim);
  link::SimThread& thread = *app->match.sim;

  int moves = 0, holds = 0;
  std::optional<std::uint64_t> due = thread.due_tick();
  // A bound for a thread that never catches up; at load 100 this took 30 s.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (moves < 40 && std::chrono::steady_clock::now() < until) {
    const float before = app->scripted.clock;
    app->process.last_frame_at -= std::chrono::milliseconds(100);
    app->run_frame();
    ASSERT_TRUE(app->match.views.view && due);
    if (app->scripted.clock == before) {
      ++holds;
      EXPECT_LT(app->match.views.view->tick, *due) << "held while the match stood at its clock";
    } else {
      ++moves;
      EXPECT_EQ(app->match.views.view->tick, *due) << "frame " << moves + holds;
    }
    due = thread.due_tick();
  }
  EXPECT_EQ(moves, 40);
  ASSERT_TRUE(due);
  EXPECT_GE(*due + 1, 40u * 18u) << "four seconds of the clock at six times the speed";
  RecordProperty("held_frames", holds);
}

// A campaign run meets the same ticks however its frames come: its script
// clock moves one fixed step in each frame that moves it, whatever the
// frame's length, and an order lands just past the tick that clock has come
// to, however far the match thread got by the time it is dispatched.
TEST_F(Frame, ACampaignRunsOrdersLandOnItsClocksTicks) {
  auto app = make_app();
  gates::CampaignGate gate;
  gate.next_action_at = std::numeric_limits<float>::infinity();  // the test gives the orders
  app->scripted.campaign_gate = gate;
  start_fast_campaign_level(*app);
  ASSERT_TRUE(app->match.sim);
  link::SimThread& thread = *app->match.sim;

  constexpr std::array<int, 3> FRAME_MS{2, 250, 40};
  std::vector<std::uint64_t> due_at_dispatch;
  int frames = 0, moves = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (moves < 30 && std::chrono::steady_clock::now() < until) {
    const float before = app->scripted.clock;
    const bool order = moves % 10 == 5 && due_at_dispatch.size() < static_cast<std::size_t>(moves / 10 + 1);
    if (order) app->push_command(SimCommand::Send{0, data::UnitKind::Squad}, OrderSource::Pc);
    app->process.last_frame_at -= std::chrono::milliseconds(FRAME_MS[static_cast<std::size_t>(frames++) % 3]);
    app->run_frame();
    if (order) {
      ASSERT_TRUE(thread.due_tick());
      due_at_dispatch.push_back(*thread.due_tick());
    }
    if (app->scripted.clock != before) {
      ++moves;
      EXPECT_NEAR(app->scripted.clock - before, CAMPAIGN_FRAME_STEP, 1e-5F) << "frame " << frames;
    }
  }
  ASSERT_EQ(moves, 30);
  ASSERT_EQ(due_at_dispatch.size(), 3u);
  while (app->match.views.view->tick <= due_at_dispatch.back() + 1 && std::chrono::steady_clock::now() < until) {
    app->run_frame();
  }
  std::vector<std::uint64_t> landed;
  for (const sim::OrderLogEntry& e : *app->match.views.view->command_receipts) {
    if (e.source == OrderSource::Pc) landed.push_back(e.tick);
  }
  std::vector<std::uint64_t> expected;
  for (std::uint64_t due : due_at_dispatch) expected.push_back(due + 1);
  EXPECT_EQ(landed, expected);
}

// The watchdog of a scripted run counts on the script's clock and fails a
// script it cuts short; one that ran out of steps, or a run without a
// script, ends as usual.
TEST_F(Frame, WatchdogFailsAScriptItCutsShort) {
  struct Case {
    const char* name;
    std::optional<gates::GateScript> script;
    int status;
  };
  std::vector<Case> cases;
  cases.push_back({"steps left", gates::GateScript{{{50.0F, gates::action::Finish{}}}, "frames", false}, SCRIPT_CUT_SHORT_STATUS});
  cases.push_back({"ran out of steps", gates::GateScript{{}, "frames", false}, 0});
  cases.push_back({"finished", gates::GateScript{{{50.0F, gates::action::Finish{}}}, "frames", true}, 0});
  cases.push_back({"no script", std::nullopt, 0});
  for (Case& c : cases) {
    auto app = make_app();
    bool scripted = c.script.has_value();
    app->scripted.gate_script = std::move(c.script);
    app->scripted.exit_after = 5.0F;
    // The App clock is past the deadline; only a run without a script
    // watches it.
    app->process.clock = 100.0F;
    app->run_frame();
    EXPECT_EQ(app->process.quit_requested, !scripted) << c.name;
    app->scripted.clock = 5.0F;
    app->run_frame();
    EXPECT_TRUE(app->process.quit_requested) << c.name;
    EXPECT_EQ(app->process.exit_status, c.status) << c.name;
  }
  EXPECT_NE(log().find("PEL_EXIT_AFTER=5: сценарий не доведён до конца, осталось шагов: 1 (первый: Finish в 50.00 с)"),
            std::string::npos)
      << log();
}

TEST_F(Frame, MatchViewsArriveAndTheDemoScriptIsQueued) {
  ::setenv("PEL_DEMO", "1", 1);
  auto app = make_app();
  int snapshots = 0;
  std::vector<std::pair<std::string, float>>& sounds = install<StubSound>(app->sound).effects;
  install<StubPresentation>(app->presentation).on_snapshot_fn = [&](const sim::SimView&) { ++snapshots; };
  app->push_command(SimCommand::StartMatch{5}, OrderSource::System);
  app->run_frame();
  EXPECT_TRUE(app->match.running);
  EXPECT_EQ(app->match.pending_steps.size(), 11u);
  ASSERT_TRUE(eventually([&] {
    app->run_frame();
    return app->match.views.view && app->match.views.view->countdown < 2.0F;
  }));
  EXPECT_GT(snapshots, 0);
  EXPECT_GT(app->match.views.last_view_id, 0u);
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.front(), (std::pair<std::string, float>{"countdown", 0.6F}));
  // Match time runs after the countdown; pretend it reached 4 s.
  app->match.views.view->t = 4.0;
  app->run_frame();
  EXPECT_EQ(app->match.pending_steps.size(), 8u);
}

// The frame that starts a match draws its first view even when the match's
// thread is publishing just then: the slot held across that frame's draw, a
// take that gave up would leave the frame without a view.
TEST_F(Frame, TheFrameThatStartsAMatchWaitsOutAPublishForItsFirstView) {
  using namespace std::chrono_literals;
  auto app = make_app();
  StubPresentation& presentation = install<StubPresentation>(app->presentation);
  std::thread publisher;
  presentation.acquire_surface_fn = [&](App& a) {
    if (a.match.running && !a.match.views.view && !publisher.joinable()) {
      // Held from before the frame's take to a while after it; the take
      // waits out the rest.
      std::promise<void> held;
      std::future<void> holding = held.get_future();
      link::SimThread& thread = *a.match.sim;
      publisher = std::thread(
          [&thread](std::promise<void> told) {
            std::unique_lock<std::mutex> slot = thread.hold_snapshot();
            told.set_value();
            std::this_thread::sleep_for(150ms);
          },
          std::move(held));
      holding.wait();
    }
    return true;
  };
  std::vector<bool> drawn_with_view;
  presentation.draw_world_fn = [&](App& a) { drawn_with_view.push_back(a.frame.render_view.has_value()); };
  app->push_command(SimCommand::StartMatch{5}, OrderSource::System);
  app->run_frame();
  ASSERT_TRUE(publisher.joinable()) << "the frame did not start the match";
  publisher.join();
  EXPECT_TRUE(app->match.running);
  EXPECT_TRUE(app->match.views.view.has_value()) << "the first frame took no view";
  EXPECT_EQ(drawn_with_view, std::vector<bool>{true}) << "the first frame was drawn without a view";
}

TEST_F(Frame, PeerWithoutHelloIsGivenUpOnce) {
  auto app = make_app();
  app->net.link_generation = 3;
  std::vector<std::string> failures;
  install<StubNetworkSession>(app->network).link_event_fn = [&](App&, link::LinkEvent e) {
    if (auto* f = std::get_if<link::LinkEvent::Failed>(&e.body)) failures.push_back(f->text);
  };
  app->net.connect_started = App::Clock::now() - std::chrono::seconds(15);
  app->run_frame();
  EXPECT_TRUE(failures.empty());
  app->net.connect_started = App::Clock::now() - std::chrono::seconds(16);
  app->run_frame();
  app->run_frame();
  EXPECT_EQ(failures, std::vector<std::string>{"Не удалось согласовать версии игры"});
  EXPECT_FALSE(app->net.connect_started);
}

TEST_F(Frame, ResultAgainstTheComputer) {
  struct Case {
    std::uint8_t winner;
    std::uint32_t wins, losses;
    const char* sound;
  };
  const Case cases[] = {{0, 1, 0, "win"}, {1, 0, 1, "lose"}, {2, 0, 1, "click"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.winner));
    auto app = make_app();
    std::vector<std::pair<std::string, float>>& sounds = install<StubSound>(app->sound).effects;
    app->menus.screen = data::MenuScreen::Waves;
    app->menus.pressed_action = data::UiAction::plain(data::UiActionId::SoundMaster);
    sim::SimView ended;
    ended.result = sim::MatchResult{c.winner, "конец"};
    app->settle_result(ended);
    EXPECT_EQ(app->process.settings.wins, c.wins);
    EXPECT_EQ(app->process.settings.losses, c.losses);
    EXPECT_EQ(load_settings().losses, c.losses);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].first, c.sound);
    EXPECT_FLOAT_EQ(sounds[0].second, c.winner == 2 ? 0.5F : 0.9F);
    EXPECT_EQ(app->menus.screen, data::MenuScreen::Closed);
    EXPECT_FALSE(app->menus.pressed_action);
  }
}

TEST_F(Frame, CampaignStarsAndTheOpenedLevel) {
  struct Case {
    std::uint8_t level;
    std::uint8_t winner;
    bool extra;
    double lives_share;
    std::uint8_t stars;
    std::optional<std::uint8_t> opened;
  };
  const Case cases[] = {
      {1, 0, true, 0.7, 3, 2}, {1, 0, false, 0.7, 2, 2}, {1, 0, false, 0.5, 1, 2},
      {1, 1, true, 1.0, 0, std::nullopt}, {10, 0, true, 1.0, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.level) << " " << c.lives_share);
    auto app = make_app();
    sim::SimView ended;
    ended.arena = c.level;
    if (c.extra && c.level == 1) {
      // A cannon built and upgraded, and two squads sent.
      ended.campaign.built[0] = 1;
      ended.campaign.upgrades = 1;
      ended.campaign.orders[1] = 2;
    } else if (c.extra) {
      // A plan launched, a specialisation, a slingshot shot.
      ended.campaign.planned = ended.campaign.branched = 1;
      ended.slings_used[0] = 1;
    }
    ended.lives[0] = static_cast<std::uint8_t>(std::lround(data::campaign_level(c.level)->lives[0] * c.lives_share));
    ended.result = sim::MatchResult{c.winner, ""};
    app->settle_result(ended);
    EXPECT_EQ(app->process.settings.campaign[c.level - 1], c.stars);
    EXPECT_EQ(app->process.settings.wins + app->process.settings.losses, 0u);
    auto* opened = std::get_if<HouseWalk::LevelOpened>(&app->menus.house_walk.state);
    EXPECT_EQ(opened ? std::optional<std::uint8_t>(opened->level) : std::nullopt, c.opened);
  }
  // Stars never drop, and a second win opens nothing new.
  auto app = make_app();
  app->process.settings.campaign[0] = 3;
  sim::SimView ended;
  ended.arena = 1;
  ended.result = sim::MatchResult{0, ""};
  app->settle_result(ended);
  EXPECT_EQ(app->process.settings.campaign[0], 3);
  EXPECT_TRUE(std::holds_alternative<HouseWalk::None>(app->menus.house_walk.state));
}

TEST_F(Frame, CampaignLevelBeyondTheTableStops) {
  auto app = make_app();
  sim::SimView ended;
  ended.arena = 11;
  ended.result = sim::MatchResult{0, ""};
  EXPECT_THROW(app->settle_result(ended), base::FatalError);
}

}  // namespace
}  // namespace pel::app
