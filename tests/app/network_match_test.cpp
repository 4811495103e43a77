// Two headless Apps in one process play a networked match over the local
// test link on a loopback address, driven only through their command queues.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "link/local_match.hpp"
#include "link/loopback.hpp"
#include "log_capture.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using testing::make_app;
using testing::ScratchFolder;
using Clock = std::chrono::steady_clock;

// The trace is read once per process: it must be on before the first line.
const bool TRACE_ON = [] { return ::setenv("PEL_NET_TRACE", "1", 1) == 0; }();

struct NetworkPlayer;

// The App's session, with a look at the status after every link event.
class Noting final : public NetworkSession {
 public:
  Noting(std::unique_ptr<NetworkSession> inner, NetworkPlayer& player) : inner_(std::move(inner)), player_(player) {}
  void lobby_action(App& a, const UiAction& action, OrderSource source) override {
    inner_->lobby_action(a, action, source);
  }
  void close(App& a) override { inner_->close(a); }
  void link_event(App& a, link::LinkEvent event) override;
  bool submit_command(App& a, const sim::SimCommand::Body& order, OrderSource source) override {
    return inner_->submit_command(a, order, source);
  }
  void end_match(App& a, std::string text) override { inner_->end_match(a, std::move(text)); }

 private:
  std::unique_ptr<NetworkSession> inner_;
  NetworkPlayer& player_;
};

struct NetworkPlayer {
  std::unique_ptr<App> app = make_app();
  std::vector<std::string> statuses;  // every new non-empty status, in order

  // The status after every link event, so none that lasts less than a
  // frame is missed.
  NetworkPlayer() { app->network = std::make_unique<Noting>(std::move(app->network), *this); }
  void note() {
    const std::string& now = app->net.status_text;
    if (!now.empty() && (statuses.empty() || statuses.back() != now)) statuses.push_back(now);
  }
  void press(UiActionId id, std::uint8_t arg = 0) {
    app->push_command(SimCommand::Ui{UiAction::with(id, arg)}, OrderSource::Pc);
  }
  void frame() {
    app->run_frame();
    note();
  }
  std::uint64_t tick() const { return app->match.views.view ? app->match.views.view->tick : 0; }
};

void Noting::link_event(App& a, link::LinkEvent event) {
  inner_->link_event(a, std::move(event));
  player_.note();
}

class NetworkMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TRACE_ON);
    set_settings_dir(folder_.path());
    // The host listens on a port the system picks; the guest joins the
    // one it names.
    pel::testing::use_host_address("127.0.0.1");
  }
  void TearDown() override { ::unsetenv("PEL_LOCAL_TEST"); }

  // Frames on both sides until `done`, within a generous bound.
  bool frames_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(20)) {
    auto until = Clock::now() + bound;
    while (Clock::now() < until) {
      host.frame();
      guest.frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return done();
  }
  void frames_for(std::chrono::milliseconds span) {
    auto until = Clock::now() + span;
    frames_until([&] { return Clock::now() >= until; });
  }
  // Frames until neither side's view has moved for `span`, within a bound.
  bool views_stand(std::chrono::milliseconds span) {
    std::array<std::uint64_t, 2> seen{host.tick(), guest.tick()};
    auto since = Clock::now();
    return frames_until([&] {
      const std::array<std::uint64_t, 2> now{host.tick(), guest.tick()};
      if (now != seen) {
        seen = now;
        since = Clock::now();
      }
      return Clock::now() - since >= span;
    });
  }
  // Whether each side's App runs its match as the networked one.
  std::array<bool, 2> networked() const {
    return {host.app->networked_match_running(), guest.app->networked_match_running()};
  }
  // Host and join in the lobby, as the players press through it, until
  // both may mark ready.
  bool meet() {
    host.press(UiActionId::MenuBluetooth);
    host.press(UiActionId::BluetoothHost);
    if (!frames_until([&] { return !host.statuses.empty(); })) return false;
    const std::string hosted = pel::testing::hosted_address(link_log_.text());
    if (hosted.empty()) return false;
    ::setenv("PEL_LOCAL_TEST", hosted.c_str(), 1);
    guest.press(UiActionId::MenuBluetooth);
    guest.press(UiActionId::BluetoothJoin);
    if (!frames_until([&] { return guest.app->menus.screen == MenuScreen::Devices && !guest.app->net.devices.empty(); })) {
      return false;
    }
    guest.press(UiActionId::BluetoothPeer, 0);
    return frames_until([&] { return host.app->net.ready_enabled && guest.app->net.ready_enabled; });
  }

  ScratchFolder folder_;
  pel::testing::LogCapture link_log_{"pelmark::local_link"};
  NetworkPlayer host;
  NetworkPlayer guest;
};

// Threads of this process.
std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(NetworkMatch, LobbyMatchPauseRematchAndFlood) {
  // ThreadSanitizer starts a helper thread of its own with the process's
  // first new thread: let that happen before counting.
  std::thread([] {}).join();
  const std::size_t threads_before = threads();
  pel::testing::LogCapture trace("pelmark::net_trace");
  pel::testing::LogCapture match_log("pelmark::local_match");

  ASSERT_TRUE(meet());
  EXPECT_EQ(host.statuses, (std::vector<std::string>{"Ожидаем второго игрока", "Проверяем версию игры",
                                                     "Друг подключён. Нажмите «Я готов» на обоих телефонах."}));
  EXPECT_EQ(guest.statuses, (std::vector<std::string>{"Проверяем версию игры",
                                                      "Соединение готово. Нажмите «Я готов» на обоих телефонах."}));
  const std::uint64_t session = host.app->net.session;
  EXPECT_EQ(guest.app->net.session, session);

  host.press(UiActionId::BluetoothReady);
  guest.press(UiActionId::BluetoothReady);
  ASSERT_TRUE(frames_until([&] { return networked() == std::array{true, true}; }));
  const std::uint64_t first_seed = link::session_seed_of(session) + link::REMATCH_SEED_STEP;
  EXPECT_EQ(host.app->match.seed, first_seed);
  EXPECT_EQ(guest.app->match.seed, first_seed);
  EXPECT_EQ(host.app->match.local_side, 0);
  EXPECT_EQ(guest.app->match.local_side, 1);
  EXPECT_EQ(host.app->menus.screen, MenuScreen::Closed);
  EXPECT_EQ(guest.app->menus.screen, MenuScreen::Closed);
  for (int side : {0, 1}) {
    EXPECT_TRUE(match_log.has("LOCAL_START side=" + std::to_string(side) + " session=" + std::to_string(session) +
                              " seed=" + std::to_string(first_seed)));
  }

  // A minute of play after the countdown, both sides giving orders; the
  // guest's menu pauses both for a while.
  const std::uint64_t end_tick = 90 + 60 * 30;
  const UiActionId orders[] = {UiActionId::UnitCar, UiActionId::UnitSquad, UiActionId::UnitTank};
  std::uint64_t next_order_tick = 100;
  std::size_t turn = 0;
  bool paused_once = false;
  ASSERT_TRUE(frames_until(
      [&] {
        const std::uint64_t t = host.tick();
        if (t >= next_order_tick) {
          host.press(orders[turn % 3]);
          guest.press(orders[(turn + 1) % 3]);
          if (turn % 4 == 0) {
            std::uint8_t slot = static_cast<std::uint8_t>(turn % 8);
            host.app->push_command(SimCommand::Build{0, slot, data::TowerKind::Cannon}, OrderSource::Pc);
            guest.app->push_command(SimCommand::Build{1, static_cast<std::uint8_t>(16 + slot), data::TowerKind::Glue},
                                    OrderSource::Pc);
          }
          ++turn;
          next_order_tick = t + 45;
        }
        if (!paused_once && t >= 900) {
          paused_once = true;
          guest.press(UiActionId::MenuToggle);
          EXPECT_TRUE(frames_until([&] { return host.app->net.paused[1]; }, std::chrono::seconds(10)));
          // A busy machine's views may still be catching up with the ticks
          // sent before the pause: wait until they stand.
          EXPECT_TRUE(views_stand(std::chrono::milliseconds(300)));
          const std::uint64_t held_host = host.tick(), held_guest = guest.tick();
          frames_for(std::chrono::milliseconds(700));
          EXPECT_EQ(host.tick(), held_host);
          EXPECT_EQ(guest.tick(), held_guest);
          EXPECT_EQ(host.app->menus.screen, MenuScreen::Closed);  // the host's screen stays; its match waits
          guest.press(UiActionId::MenuResume);
          EXPECT_TRUE(frames_until([&] { return !host.app->net.paused[1] && host.tick() > held_host; },
                                   std::chrono::seconds(10)));
        }
        return guest.tick() >= end_tick;
      },
      std::chrono::seconds(180)));
  EXPECT_TRUE(paused_once);
  EXPECT_EQ(networked(), (std::array{true, true}));
  EXPECT_FALSE(host.app->net.status_is_failure || guest.app->net.status_is_failure);

  // Both machines traced the same digest at every check.
  std::map<std::uint64_t, std::vector<std::string>> digests;
  for (const std::string& line : trace.lines()) {
    if (!line.starts_with("NET_TRACE SIM tick=")) continue;
    std::size_t at = line.find(" digest=");
    std::uint64_t tick = std::stoull(line.substr(19, at - 19));
    digests[tick].push_back(line.substr(at + 8, line.find(' ', at + 8) - at - 8));
  }
  std::size_t checks = 0;
  for (const auto& [tick, seen] : digests) {
    if (tick > end_tick) continue;
    ASSERT_EQ(seen.size(), 2u) << tick;
    EXPECT_EQ(seen[0], seen[1]) << tick;
    ++checks;
  }
  EXPECT_GE(checks, end_tick / 60);

  // Every guest order arrived once, in order.
  frames_for(std::chrono::milliseconds(300));  // the last orders land
  EXPECT_GT(guest.app->net.order_seq, 20u);
  EXPECT_EQ(host.app->net.peer_order_seq, guest.app->net.order_seq);

  // The rematch: both ask for it, both mark ready, the next seed plays.
  host.press(UiActionId::MatchRestart);
  guest.press(UiActionId::MatchRestart);
  ASSERT_TRUE(frames_until([&] { return networked() == std::array{false, false}; }));
  EXPECT_EQ(host.app->menus.screen, MenuScreen::Bluetooth);
  EXPECT_EQ(guest.app->net.status_text, "Сыграем ещё? Подтвердите готовность вдвоём.");
  host.press(UiActionId::BluetoothReady);
  guest.press(UiActionId::BluetoothReady);
  ASSERT_TRUE(frames_until([&] { return networked() == std::array{true, true}; }));
  EXPECT_EQ(host.app->match.seed, first_seed + link::REMATCH_SEED_STEP);
  EXPECT_EQ(guest.app->match.seed, first_seed + link::REMATCH_SEED_STEP);
  ASSERT_TRUE(frames_until([&] { return guest.tick() > 95; }));

  // A guest that floods the host with orders ends the match on both sides;
  // both are back in the lobby with the reason, their threads gone.
  for (int i = 0; i < 61; ++i) guest.app->push_command(SimCommand::Send{1, data::UnitKind::Car}, OrderSource::Pc);
  ASSERT_TRUE(frames_until([&] { return networked() == std::array{false, false}; }));
  EXPECT_EQ(host.app->net.status_text, "Слишком много приказов за секунду");
  // The guest learns of it from its reader or its writer, whichever notices first.
  const std::string& lost = guest.app->net.status_text;
  EXPECT_TRUE(lost == "Соединение с другом потеряно. Можно подключиться заново." ||
              lost.starts_with("Связь прервана: ") || lost.starts_with("Не удалось передать: "))
      << lost;
  for (NetworkPlayer* p : {&host, &guest}) {
    EXPECT_TRUE(p->app->net.status_is_failure);
    EXPECT_EQ(p->app->menus.screen, MenuScreen::Bluetooth);
    EXPECT_FALSE(p->app->match.sim);
    EXPECT_FALSE(p->app->net.link);
  }
  EXPECT_TRUE(testing::eventually([] { return testing::sim_threads() == 0; }));
  // The links' threads (writer, reader, delayed cancel) are gone too.
  EXPECT_TRUE(testing::eventually([&] { return threads() <= threads_before; })) << threads() << " " << threads_before;
}

// A player who quits (the window closed, the end of the program) says
// goodbye as one who leaves from the menu does: the other is told the
// friend left, not that the connection was lost.
TEST_F(NetworkMatch, AQuitIsALeave) {
  ASSERT_TRUE(meet());
  host.press(UiActionId::BluetoothReady);
  guest.press(UiActionId::BluetoothReady);
  ASSERT_TRUE(frames_until([&] { return networked() == std::array{true, true}; }));

  guest.app.reset();
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (host.app->networked_match_running() && Clock::now() < until) {
    host.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  EXPECT_FALSE(host.app->networked_match_running());
  EXPECT_EQ(host.app->net.status_text, "Друг вышел из комнаты. Можно создать новую.");
}

// Two scripted players keep one clock, the host's script's: the host's
// match steps on that clock, so a host that draws slowly (pictures, zooms on
// a busy machine) never has more than a frame step of ticks to send, and the
// guest's script moves as the host's ticks arrive, not as its own frames
// come, so it acts where the host's match stands.
TEST_F(NetworkMatch, AScriptedPairKeepsToTheHostsScriptClock) {
  for (NetworkPlayer* p : {&host, &guest}) p->app->scripted.gate_script = gates::GateScript{{}, "frames", false};
  ASSERT_TRUE(meet());
  host.press(UiActionId::BluetoothReady);
  guest.press(UiActionId::BluetoothReady);
  ASSERT_TRUE(frames_until([&] { return networked() == std::array{true, true} && guest.tick() > 0; },
                           std::chrono::seconds(60)));

  // No frame of the host's, no time for its match: nothing piles up.
  link::SimThread& hosts = *host.app->match.sim;
  ASSERT_TRUE(testing::eventually([&] { return hosts.current_tick() >= hosts.due_tick().value_or(0); }));
  const std::uint64_t still = hosts.current_tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(hosts.current_tick(), still);

  // The host draws a frame every two seconds: a tenth of a second of its
  // clock each, three ticks, however long the frame took.
  for (int i = 0; i < 10; ++i) {
    host.app->process.last_frame_at -= std::chrono::seconds(2);
    host.frame();
    ASSERT_TRUE(testing::eventually([&] { return hosts.current_tick() >= hosts.due_tick().value_or(0); }));
    EXPECT_LE(hosts.current_tick(), still + 3 * (i + 1) + 1);
    guest.frame();
  }
  EXPECT_GE(hosts.current_tick(), still + 29);

  // The guest draws its frames as if each took a second (a tenth of its
  // clock), the host every 40 ms: the guest's clock moves as the ticks it
  // received, not as its frames.
  ASSERT_TRUE(frames_until([&] { return guest.tick() >= still + 29; }, std::chrono::seconds(60)));
  const float guest_from = guest.app->scripted.clock;
  const std::uint64_t tick_from = guest.tick();
  for (int i = 0; i < 20; ++i) {
    host.app->process.last_frame_at = App::Clock::now() - std::chrono::milliseconds(40);
    host.frame();
    guest.app->process.last_frame_at -= std::chrono::seconds(1);
    guest.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  const float ran = static_cast<float>(guest.tick() - tick_from) * sim::TICK_SECONDS_F32;
  EXPECT_NEAR(guest.app->scripted.clock - guest_from, ran, 1e-3F);
  EXPECT_LT(ran, 1.0F) << "twenty frames of the host's make some 0.8 s of match";
  EXPECT_EQ(networked(), (std::array{true, true}));
  EXPECT_FALSE(host.app->net.status_is_failure || guest.app->net.status_is_failure) << host.app->net.status_text;
}

}  // namespace
}  // namespace pel::app
