// The network session against a peer the test plays by hand: a plain socket
// that speaks framed packets, on the far side of a real local link.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/detached_threads.hpp"
#include "base/overloaded.hpp"
#include "eventually.hpp"
#include "link/local_link.hpp"
#include "link/local_match.hpp"
#include "link/loopback.hpp"
#include "log_capture.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/sim.hpp"

namespace base = pel::base;
namespace data = pel::data;
namespace sim = pel::sim;
using namespace pel::link;
using namespace std::chrono_literals;
using data::MenuScreen;
using data::OrderSource;
using data::UiAction;
using data::UiActionId;
using pel::testing::raw_connect;
using pel::testing::hosted_address;
using pel::testing::eventually;
using pel::testing::LogCapture;
using pel::testing::use_host_address;
using Clock = std::chrono::steady_clock;

namespace {

// The App's side as the session sees it, with a clock only the test moves.
struct FakeApp final : SessionHost {
  SessionState* session = nullptr;
  const Clock::time_point start = Clock::now();
  std::chrono::nanoseconds offset{0};
  MenuScreen screen_now = MenuScreen::Home;
  bool surface = true;
  std::uint8_t side = 0;
  std::uint64_t seed = 0;
  std::optional<SimThread> sim;
  bool decided = false;
  bool running = false;  // a match runs, as the App's begin and return leave it
  int matches = 0;
  int menus = 0;
  // When set, the match's thread is the test's own follower with this hook
  // after every step, in place of the one the session started.
  std::function<void(const sim::Sim&)> after_step;

  Clock::time_point now() const override { return start + offset; }
  MenuScreen screen() const override { return screen_now; }
  void show_screen(MenuScreen s) override { screen_now = s; }
  bool surface_ready() const override { return surface; }
  std::uint8_t local_side() const override { return side; }
  void set_local_side(std::uint8_t s) override { side = s; }
  std::uint64_t match_seed() const override { return seed; }
  std::uint64_t view_tick() const override { return 0; }
  bool match_decided() const override { return decided; }
  bool match_running() const override { return running; }
  SimThread* sim_thread() override { return sim ? &*sim : nullptr; }
  void begin_match(std::uint64_t s, SimThread thread) override {
    if (sim) sim->stop();
    sim.reset();
    if (after_step) {
      thread.stop();
      SimThreadOptions options;
      options.after_step = after_step;
      sim.emplace(SimThread::start(sim::Sim::create(s), false, true, std::nullopt, std::move(options)));
    } else {
      sim.emplace(std::move(thread));
    }
    seed = s;
    screen_now = MenuScreen::Closed;
    running = true;
    ++matches;
  }
  void return_to_menu() override {
    close_network_session(*session, *this, true);
    if (sim) sim->stop();
    sim.reset();
    screen_now = MenuScreen::Home;
    side = 0;
    running = false;
    ++menus;
  }
  data::Language language() const override { return data::Language::Ru; }
};

// Both directions of a plain socket, framed as the local link frames them.
class RawPeer {
 public:
  explicit RawPeer(int fd) : fd_(fd) {}
  RawPeer(const RawPeer&) = delete;
  ~RawPeer() {
    if (fd_ >= 0) ::close(fd_);
  }

  void send(const Packet& p) {
    Stream out{fd_};
    write_frame(out, p);
  }
  void send_bytes(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The next packet that is not a keep-alive, within `timeout`; `between`
  // runs while it waits (the App's frames go on meanwhile).
  std::optional<Packet> next(std::chrono::milliseconds timeout = 3s, const std::function<void()>& between = {}) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (between) between();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      Stream in{fd_};
      try {
        Packet packet = read_frame(in);
        if (!std::holds_alternative<Packet::Ping>(packet.body)) return packet;
      } catch (const IoError&) {
        return std::nullopt;  // the stream ended
      }
    }
    return std::nullopt;
  }
  template <class T>
  T expect(const std::function<void()>& between = {}) {
    std::optional<Packet> p = next(3s, between);
    if (!p) throw std::runtime_error("no packet");
    if (!std::holds_alternative<T>(p->body)) throw std::runtime_error("other packet: " + p->to_string());
    return std::get<T>(p->body);
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  struct Stream : ByteSink, ByteSource {
    int fd;
    explicit Stream(int f) : fd(f) {}
    void write_all(std::string_view b) override {
      if (::send(fd, b.data(), b.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(b.size()))
        throw IoError(IoErrorKind::Os, "send");
    }
    void flush() override {}
    void read_exact(std::span<char> b) override {
      if (::recv(fd, b.data(), b.size(), MSG_WAITALL) != static_cast<ssize_t>(b.size()))
        throw IoError(IoErrorKind::UnexpectedEof, "recv");
    }
  };
  int fd_;
};

Packet hello(std::uint64_t rules = sim::builtin_rules_fingerprint()) {
  return Packet{Packet::Hello{std::string(HELLO_PROTOCOL), std::string(GAME_VERSION), rules}};
}

UiAction act(UiActionId id, std::uint8_t arg = 0) { return UiAction::with(id, arg); }

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    app.session = &s;
    s.link_timing.close_delay = 50ms;
  }
  void TearDown() override {
    close_network_session(s, app, false);
    ::unsetenv("PEL_LOCAL_TEST");
  }

  // One frame's first stage and its dispatch, as the App runs them.
  void pump() {
    for (NetworkInput& input : take_network_input(s, app)) {
      std::visit(base::Overloaded{
                     [&](TaggedLinkEvent& e) { handle_link_event(s, app, std::move(e.event), e.generation); },
                     [&](PeerFrames& f) { send_frames_to_peer(s, app, std::move(f.frames), f.seed); },
                 },
                 input);
    }
  }
  bool networked() const { return networked_match_running(s, app); }
  std::function<void()> pumping() {
    return [this] { pump(); };
  }
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
    auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  // A host lobby with the test's peer connected; the statuses it showed.
  std::unique_ptr<RawPeer> host_with_peer(std::vector<std::string>* statuses = nullptr) {
    // A link of an earlier test still on its way out would write its own line.
    EXPECT_TRUE(base::detached_threads_finished(10s)) << "an earlier link is still running";
    LogCapture log("pelmark::local_link");
    use_host_address();
    app.screen_now = MenuScreen::Bluetooth;
    handle_lobby_action(s, app, act(UiActionId::BluetoothHost));
    EXPECT_TRUE(pump_until([&] { return !s.status_text.empty(); }));
    if (statuses) statuses->push_back(s.status_text);
    // The waiting status follows the line that names the port.
    auto peer = std::make_unique<RawPeer>(raw_connect(hosted_address(log.text())));
    EXPECT_TRUE(pump_until([&] { return s.connect_started.has_value(); }));
    if (statuses) statuses->push_back(s.status_text);
    EXPECT_EQ(peer->expect<Packet::Hello>(pumping()), std::get<Packet::Hello>(hello().body));
    return peer;
  }

  // ... and through hello and welcome: the session id.
  std::unique_ptr<RawPeer> agreed_host(std::vector<std::string>* statuses = nullptr) {
    auto peer = host_with_peer(statuses);
    peer->send(hello());
    auto welcome = peer->expect<Packet::Welcome>(pumping());
    EXPECT_TRUE(pump_until([&] { return s.ready_enabled; }));
    if (statuses) statuses->push_back(s.status_text);
    EXPECT_EQ(welcome.session, s.session);
    return peer;
  }

  // A host whose match with the test's peer runs.
  std::unique_ptr<RawPeer> running_host() {
    auto peer = agreed_host();
    peer->send(Packet{Packet::Ready{s.session, true}});
    EXPECT_TRUE(pump_until([&] { return s.ready[1]; }));
    handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
    EXPECT_EQ(peer->expect<Packet::Ready>(pumping()), (Packet::Ready{s.session, true}));
    EXPECT_TRUE(networked());
    peer->expect<Packet::Start>(pumping());
    return peer;
  }

  // A guest lobby joined to the test, which listens as the host; the peer
  // socket once the guest's hello arrived.
  std::unique_ptr<RawPeer> guest_with_host(std::uint64_t session = 77, std::uint64_t seed = 91) {
    // The test listens on a port the system picks, then points the guest there.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = pel::testing::loopback_address(0);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string address = pel::testing::own_loopback() + ":" + std::to_string(ntohs(a.sin_port));
    ::setenv("PEL_LOCAL_TEST", address.c_str(), 1);
    app.screen_now = MenuScreen::Bluetooth;
    handle_lobby_action(s, app, act(UiActionId::BluetoothJoin));
    EXPECT_TRUE(pump_until([&] { return !s.devices.empty(); }));
    handle_lobby_action(s, app, act(UiActionId::BluetoothPeer, 0));
    auto peer = std::make_unique<RawPeer>(::accept(listener, nullptr, nullptr));
    ::close(listener);
    peer->expect<Packet::Hello>(pumping());
    peer->send(hello());
    peer->send(Packet{Packet::Welcome{session, seed}});
    EXPECT_TRUE(pump_until([&] { return s.ready_enabled; }));
    return peer;
  }

  SessionState s;
  FakeApp app;
};

TEST(SessionRules, SeedsAndClockIds) {
  EXPECT_EQ(session_seed_of(1), 1ULL << 17);
  EXPECT_EQ(session_seed_of(0x8000000000000000ULL), 1ULL << 16);
  EXPECT_EQ(session_seed_of(0x0123456789ABCDEFULL), 0x8ACF13579BDE0246ULL);
  using std::chrono::system_clock;
  EXPECT_EQ(session_id_from_clock(system_clock::time_point{}), 1u);
  EXPECT_EQ(session_id_from_clock(system_clock::time_point{} - 1s), 50u);
  EXPECT_EQ(session_id_from_clock(system_clock::time_point{} + 2s), 2'000'000'000u);
  EXPECT_EQ(last_lobby_page(0), 0);
  EXPECT_EQ(last_lobby_page(4), 0);
  EXPECT_EQ(last_lobby_page(5), 1);
  EXPECT_EQ(last_lobby_page(9), 2);
  EXPECT_EQ(version_mismatch_text(), "Версии игры отличаются. Установите на оба телефона версию 0.16.15.");
}

TEST_F(Session, CodeEntryAndPaging) {
  app.screen_now = MenuScreen::Online;
  handle_lobby_action(s, app, act(UiActionId::OnlineJoin));
  EXPECT_EQ(app.screen_now, MenuScreen::OnlineCode);
  for (std::uint8_t d : std::array<std::uint8_t, 7>{4, 8, 2, 9, 1, 3, 7}) handle_lobby_action(s, app, act(UiActionId::OnlineDigit, d));
  handle_lobby_action(s, app, act(UiActionId::OnlineDigit, 10));
  EXPECT_EQ(s.code_entry, "482913");  // the seventh digit and a non-digit ignored
  handle_lobby_action(s, app, act(UiActionId::OnlineBackspace));
  handle_lobby_action(s, app, act(UiActionId::OnlineConnect));
  EXPECT_FALSE(s.link);  // five digits connect nowhere
  handle_lobby_action(s, app, act(UiActionId::OnlineDigit, 0));
  handle_lobby_action(s, app, act(UiActionId::OnlineConnect));
  EXPECT_TRUE(s.link);
  EXPECT_TRUE(s.online && s.lobby_busy);
  EXPECT_FALSE(s.room_creator);
  EXPECT_EQ(app.screen_now, MenuScreen::Online);

  s.rooms.assign(9, "100200");
  for (int i = 0; i < 4; ++i) handle_lobby_action(s, app, act(UiActionId::OnlineNext));
  EXPECT_EQ(s.room_page, 2);
  for (int i = 0; i < 4; ++i) handle_lobby_action(s, app, act(UiActionId::OnlinePrevious));
  EXPECT_EQ(s.room_page, 0);
  s.devices.assign(5, PeerDevice{"a", "b"});
  for (int i = 0; i < 3; ++i) handle_lobby_action(s, app, act(UiActionId::BluetoothNext));
  EXPECT_EQ(s.device_page, 1);
  // A room index past the list joins nothing.
  std::uint64_t generation = s.link_generation;
  handle_lobby_action(s, app, act(UiActionId::OnlineRoom, 9));
  EXPECT_EQ(s.link_generation, generation);
}

TEST_F(Session, CancelGoesBackByScreen) {
  struct Case {
    MenuScreen from;
    bool linked;
    bool online;
    MenuScreen to;
  };
  for (const Case& c : {Case{MenuScreen::OnlineCode, false, false, MenuScreen::Online},
                        Case{MenuScreen::Online, false, false, MenuScreen::Home},
                        Case{MenuScreen::Bluetooth, false, false, MenuScreen::Home},
                        Case{MenuScreen::OnlineRooms, true, true, MenuScreen::Online},
                        Case{MenuScreen::Devices, true, false, MenuScreen::Bluetooth},
                        Case{MenuScreen::Online, true, true, MenuScreen::Online}}) {
    SCOPED_TRACE(static_cast<int>(c.from));
    ::unsetenv("PEL_LOCAL_TEST");
    app.screen_now = c.from;
    s.status_text = std::string(1, 'x');
    if (c.linked) s.link = LinkHandle::start({LinkKind::LocalScan{}}, s.link_timing);
    s.online = c.online;
    handle_lobby_action(s, app, act(c.from == MenuScreen::Bluetooth || c.from == MenuScreen::Devices
                                         ? UiActionId::BluetoothCancel
                                         : UiActionId::OnlineCancel));
    EXPECT_EQ(app.screen_now, c.to);
    EXPECT_FALSE(s.link);
    if (c.linked) {
      EXPECT_EQ(s.status_text, "");
    }
  }
}

// No lobby shows over a match against the computer: its buttons change
// nothing there, and no link starts that would make that match the
// networked one once a peer agreed.
TEST_F(Session, LobbyButtonsWaitForAMatchAgainstTheComputer) {
  use_host_address();
  app.running = true;
  app.screen_now = MenuScreen::Closed;
  for (UiActionId id : {UiActionId::MenuBluetooth, UiActionId::MenuOnline, UiActionId::OnlineJoin,
                        UiActionId::BluetoothHost, UiActionId::BluetoothJoin}) {
    SCOPED_TRACE(static_cast<int>(id));
    handle_lobby_action(s, app, act(id));
    EXPECT_EQ(app.screen_now, MenuScreen::Closed);
    EXPECT_FALSE(s.link);
  }
  EXPECT_FALSE(networked());
  // Back in the menu the same button opens the lobby.
  app.running = false;
  app.screen_now = MenuScreen::Home;
  handle_lobby_action(s, app, act(UiActionId::BluetoothHost));
  EXPECT_EQ(app.screen_now, MenuScreen::Bluetooth);
  EXPECT_TRUE(s.link);
}

// The host's lobby from its button to a running match: statuses in order,
// the session's seeds, the start.
TEST_F(Session, HostLobbyToMatch) {
  std::vector<std::string> statuses;
  auto peer = agreed_host(&statuses);
  EXPECT_EQ(statuses, (std::vector<std::string>{"Ожидаем второго игрока", "Проверяем версию игры",
                                                "Друг подключён. Нажмите «Я готов» на обоих телефонах."}));
  EXPECT_EQ(s.session_seed, session_seed_of(s.session));
  EXPECT_EQ(s.peer_name, "Второй игрок");
  EXPECT_FALSE(s.lobby_busy);
  EXPECT_EQ(app.local_side(), 0);

  // The host's own mark alone starts nothing.
  handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
  EXPECT_EQ(peer->expect<Packet::Ready>(pumping()), (Packet::Ready{s.session, true}));
  EXPECT_EQ(app.matches, 0);
  const std::uint64_t first = session_seed_of(s.session) + REMATCH_SEED_STEP;
  peer->send(Packet{Packet::Ready{s.session, true}});
  ASSERT_TRUE(pump_until([&] { return app.matches == 1; }));
  EXPECT_EQ(peer->expect<Packet::Start>(pumping()), (Packet::Start{s.session, first}));
  EXPECT_EQ(app.seed, first);
  EXPECT_TRUE(networked());
  EXPECT_EQ(s.ready, (std::array<bool, 2>{false, false}));
  // The host's thread is the tick authority: its frames go to the peer.
  auto ticks = peer->expect<Packet::Ticks>(pumping());
  EXPECT_EQ(ticks.session, s.session);
  ASSERT_FALSE(ticks.frames.empty());
  EXPECT_EQ(ticks.frames.front().tick, 1u);

  // A rematch only after a decided match, with the next seed.
  peer->send(Packet{Packet::Ready{s.session, true}});
  handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
  pump_until([&] { return s.ready[1]; }, 1s);
  EXPECT_EQ(app.matches, 1);
  app.decided = true;
  peer->send(Packet{Packet::Ready{s.session, true}});
  ASSERT_TRUE(pump_until([&] { return app.matches == 2; }));
  EXPECT_EQ(app.seed, first + REMATCH_SEED_STEP);
}

TEST_F(Session, GuestOrdersAtTheHost) {
  auto peer = running_host();
  sim::Order send{sim::Order::Send{data::UnitKind::Tank}};
  // 1, 2, 2, 3: the repeat is ignored, the rest scheduled for side 1.
  for (std::uint64_t seq : {1, 2, 2, 3}) peer->send(Packet{Packet::Order{s.session, seq, send}});
  ASSERT_TRUE(pump_until([&] { return s.peer_order_seq == 3; }));
  EXPECT_EQ(s.orders_in_window, 3u);
  int applied = 0;
  ASSERT_TRUE(pump_until([&] {
    while (std::optional<Packet> p = peer->next(10ms, pumping())) {
      for (const TickFrame& f : std::get<Packet::Ticks>(p->body).frames)
        for (const auto& [side, order] : f.orders) applied += side == 1 && order == send;
    }
    return applied == 3;
  }));

  // The window: 60 a second, a fresh window a second after it opened.
  for (std::uint64_t seq = 4; seq <= 60; ++seq) peer->send(Packet{Packet::Order{s.session, seq, send}});
  ASSERT_TRUE(pump_until([&] { return s.peer_order_seq == 60; }));
  EXPECT_EQ(s.orders_in_window, 60u);
  EXPECT_TRUE(networked());
  app.offset += 1s;
  peer->send(Packet{Packet::Order{s.session, 61, send}});
  ASSERT_TRUE(pump_until([&] { return s.peer_order_seq == 61; }));
  EXPECT_EQ(s.orders_in_window, 1u);
  for (std::uint64_t seq = 62; seq <= 121; ++seq) peer->send(Packet{Packet::Order{s.session, seq, send}});
  ASSERT_TRUE(pump_until([&] { return !networked(); }));
  EXPECT_EQ(s.status_text, "Слишком много приказов за секунду");
  EXPECT_TRUE(s.status_is_failure);
  EXPECT_EQ(app.screen_now, MenuScreen::Bluetooth);
  // The link is gone without a Leave: what was queued still arrives, then the stream ends.
  while (std::optional<Packet> p = peer->next(3s, pumping())) EXPECT_FALSE(std::holds_alternative<Packet::Leave>(p->body));
}

TEST_F(Session, GuestOrderOutOfSequenceOrInvalid) {
  for (Packet::Order bad : {Packet::Order{0, 2, {sim::Order::Assault{}}},
                            Packet::Order{0, 1, {sim::Order::Build{200, data::TowerKind::Beam}}}}) {
    auto peer = running_host();
    bad.session = s.session;
    peer->send(Packet{bad});
    ASSERT_TRUE(pump_until([&] { return !networked(); }));
    EXPECT_EQ(s.status_text, "Некорректный приказ второго игрока");
  }
}

// Own orders by role, screen and pause.
TEST_F(Session, OwnOrders) {
  auto peer = running_host();
  const sim::SimCommand::Body send = sim::SimCommand::Send{0, data::UnitKind::Car};
  EXPECT_TRUE(submit_network_command(s, app, send, OrderSource::Pc));
  // Menus take orders away; so does a pause, but for plans.
  app.screen_now = MenuScreen::Pause;
  EXPECT_TRUE(submit_network_command(s, app, send, OrderSource::Pc));
  app.screen_now = MenuScreen::Closed;
  s.paused[1] = true;
  EXPECT_TRUE(submit_network_command(s, app, send, OrderSource::Pc));
  s.paused[1] = false;
  int cars = 0;
  ASSERT_TRUE(pump_until([&] {
    while (std::optional<Packet> p = peer->next(10ms, pumping())) {
      for (const TickFrame& f : std::get<Packet::Ticks>(p->body).frames)
        for (const auto& [side, order] : f.orders) cars += side == 0;
    }
    return cars >= 1;
  }));
  pump_until([] { return false; }, 300ms);
  while (std::optional<Packet> p = peer->next(10ms, pumping())) {
    for (const TickFrame& f : std::get<Packet::Ticks>(p->body).frames) cars += static_cast<int>(f.orders.size());
  }
  EXPECT_EQ(cars, 1);
  // No networked match: not the session's.
  close_network_session(s, app, false);
  EXPECT_FALSE(submit_network_command(s, app, send, OrderSource::Pc));
}

TEST_F(Session, GuestLobbyMatchPauseAndLeave) {
  auto peer = guest_with_host(77, 91);
  EXPECT_EQ(s.status_text, "Соединение готово. Нажмите «Я готов» на обоих телефонах.");
  EXPECT_EQ(app.local_side(), 1);
  EXPECT_EQ(s.session, 77u);
  peer->send(Packet{Packet::Ready{77, true}});
  handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
  EXPECT_EQ(peer->expect<Packet::Ready>(pumping()), (Packet::Ready{77, true}));
  peer->send(Packet{Packet::Start{77, 1234}});
  ASSERT_TRUE(pump_until([&] { return networked(); }));
  EXPECT_EQ(app.seed, 1234u);

  // The guest's orders go to the host numbered; the frames come back.
  EXPECT_TRUE(submit_network_command(s, app, sim::SimCommand::Send{1, data::UnitKind::Squad}, OrderSource::Pc));
  EXPECT_TRUE(submit_network_command(s, app, sim::SimCommand::Assault{1}, OrderSource::Pc));
  EXPECT_EQ(peer->expect<Packet::Order>(pumping()).seq, 1u);
  EXPECT_EQ(peer->expect<Packet::Order>(pumping()).seq, 2u);
  std::vector<TickFrame> frames;
  for (std::uint64_t t = 1; t <= 3; ++t) frames.push_back(TickFrame{t, {}, std::nullopt});
  peer->send(Packet{Packet::Ticks{77, frames}});
  ASSERT_TRUE(pump_until([&] { return app.sim->current_tick() == 3; }));

  // A menu pauses both: the guest tells the host; the host's state is final.
  sync_network_pause(s, app, false);
  EXPECT_EQ(peer->expect<Packet::Pause>(pumping()), (Packet::Pause{77, true}));
  sync_network_pause(s, app, false);  // no change, nothing sent
  peer->send(Packet{Packet::PauseState{77, {true, false}}});
  ASSERT_TRUE(pump_until([&] { return s.paused[0]; }));
  EXPECT_FALSE(s.paused[1]);

  peer->send(Packet{Packet::Leave{77}});
  ASSERT_TRUE(pump_until([&] { return !networked(); }));
  EXPECT_EQ(s.status_text, "Друг вышел из комнаты. Можно создать новую.");
  EXPECT_EQ(app.screen_now, MenuScreen::Bluetooth);
  EXPECT_EQ(app.menus, 1);
}

// The guest starts only on a Start that finds both ready marks set.
TEST_F(Session, GuestStartNeedsBothReadyMarks) {
  struct Case {
    const char* name;
    bool own;
    bool host;
  };
  for (const Case& c : {Case{"neither", false, false}, Case{"the guest's alone", true, false},
                        Case{"the host's alone", false, true}}) {
    SCOPED_TRACE(c.name);
    auto peer = guest_with_host(77, 91);
    if (c.host) {
      peer->send(Packet{Packet::Ready{77, true}});
      ASSERT_TRUE(pump_until([&] { return s.ready[0]; }));
    }
    if (c.own) {
      handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
      EXPECT_EQ(peer->expect<Packet::Ready>(pumping()), (Packet::Ready{77, true}));
    }
    peer->send(Packet{Packet::Start{77, 1234}});
    ASSERT_TRUE(pump_until([&] { return s.status_is_failure; }));
    EXPECT_EQ(s.status_text, "Получен пакет, не соответствующий состоянию комнаты");
    EXPECT_EQ(app.matches, 0);
    s.status_is_failure = false;
  }
}

// What ends a lobby or match, and what it shows.
TEST_F(Session, PeerFaults) {
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> act;
    std::string text;
  };
  const std::string versions = version_mismatch_text();
  const std::string unexpected = "Получен пакет, не соответствующий состоянию комнаты";
  std::vector<Case> cases{
      {"other rules", [](RawPeer& p) { p.send(hello(sim::builtin_rules_fingerprint() + 1)); }, versions},
      {"second hello", [](RawPeer& p) { p.send(hello()), p.send(hello()); }, versions},
      {"welcome at the host", [](RawPeer& p) { p.send(hello()), p.send(Packet{Packet::Welcome{5, 6}}); }, unexpected},
      {"start at the host", [&](RawPeer& p) { p.send(hello()), p.send(Packet{Packet::Start{0, 6}}); }, unexpected},
      {"ticks at the host", [&](RawPeer& p) { p.send(Packet{Packet::Ticks{0, {}}}); }, unexpected},
      {"digest", [&](RawPeer& p) { p.send(Packet{Packet::OnlineDigest{1, 2, 3}}); }, unexpected},
      {"ready before hello", [&](RawPeer& p) { p.send(Packet{Packet::Ready{0, true}}); }, unexpected},
      {"garbage", [&](RawPeer& p) { p.send_bytes(std::string_view("PMB1\x05\x00\x00\x00hello", 13)); },
       "Соединение с другом потеряно. Можно подключиться заново."},
      {"gone", [&](RawPeer& p) { p.close(); }, "Соединение с другом потеряно. Можно подключиться заново."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = host_with_peer();
    c.act(*peer);
    ASSERT_TRUE(pump_until([&] { return s.status_is_failure; }));
    EXPECT_EQ(s.status_text, c.text);
    EXPECT_FALSE(s.link);
    EXPECT_EQ(app.screen_now, MenuScreen::Bluetooth);
    s.status_is_failure = false;
  }
}

TEST_F(Session, SilentPeerAndUnansweredHello) {
  s.link_timing.keepalive = 50ms;
  s.link_timing.silence_limit = 300ms;
  auto peer = host_with_peer();
  ASSERT_TRUE(pump_until([&] { return s.status_is_failure; }));
  EXPECT_EQ(s.status_text, "Другой телефон не отвечает. Соединение остановлено.");

  // A peer that keeps the stream alive but never says hello is given up
  // 16 s after the stream came up.
  s.link_timing = {};
  peer = host_with_peer();
  peer->send(Packet{Packet::Ping{5}});
  EXPECT_EQ(peer->expect<Packet::Pong>(pumping()), (Packet::Pong{5}));
  app.offset += 15s;
  pump_until([] { return false; }, 100ms);
  EXPECT_FALSE(s.status_is_failure);
  app.offset += 1s;
  ASSERT_TRUE(pump_until([&] { return s.status_is_failure; }));
  EXPECT_EQ(s.status_text, "Не удалось согласовать версии игры");
}

TEST_F(Session, EventsOfAnOldLinkAndPeerTexts) {
  auto peer = host_with_peer();
  std::uint64_t old = s.link_generation;
  handle_link_event(s, app, LinkEvent{LinkEvent::Failed{"старое"}}, old + 1);
  EXPECT_FALSE(s.status_is_failure);
  handle_link_event(s, app, LinkEvent{LinkEvent::Status{std::string("a\xff\nb") + std::string(400, 'x')}}, old);
  EXPECT_EQ(s.status_text.substr(0, 4), "a??b");
  EXPECT_EQ(s.status_text.size(), PEER_TEXT_LIMIT);
  handle_link_event(s, app, LinkEvent{LinkEvent::RoomAssigned{"12\xc3", false}}, old);
  EXPECT_EQ(s.room_code, "12?");
  EXPECT_EQ(app.local_side(), 1);
}

// Only the failure that ended a session is drawn as one: whatever the lobby
// says after it (the room list's news, the link's, an empty line) is not.
TEST_F(Session, NewsAfterAFailureIsNoFailure) {
  const struct {
    const char* name;
    std::function<void()> news;
    std::string_view text;
  } cases[] = {
      {"no open rooms", [&] { handle_link_event(s, app, LinkEvent{LinkEvent::Rooms{}}, s.link_generation); },
       NO_ROOMS_TEXT},
      {"rooms to choose",
       [&] { handle_link_event(s, app, LinkEvent{LinkEvent::Rooms{{"123456"}}}, s.link_generation); },
       CHOOSE_ROOM_TEXT},
      {"room assigned",
       [&] { handle_link_event(s, app, LinkEvent{LinkEvent::RoomAssigned{"123456", true}}, s.link_generation); },
       SHARE_CODE_TEXT},
      {"link status", [&] { handle_link_event(s, app, LinkEvent{LinkEvent::Status{"связь"}}, s.link_generation); },
       "связь"},
      {"list left", [&] { handle_lobby_action(s, app, act(UiActionId::OnlineCancel)); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.screen_now = MenuScreen::OnlineRooms;
    handle_link_event(s, app, LinkEvent{LinkEvent::Failed{"Сервер не отвечает"}}, s.link_generation);
    ASSERT_TRUE(s.status_is_failure);
    c.news();
    EXPECT_EQ(s.status_text, c.text);
    EXPECT_FALSE(s.status_is_failure);
  }
}

// A failure of the match's thread ends the match once, though its slot
// keeps the text.
TEST_F(Session, MatchThreadFailureEndsOnce) {
  auto peer = guest_with_host();
  peer->send(Packet{Packet::Ready{77, true}});
  handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
  peer->send(Packet{Packet::Start{77, 5}});
  ASSERT_TRUE(pump_until([&] { return networked(); }));
  // A frame that skips ticks breaks the lockstep.
  peer->send(Packet{Packet::Ticks{77, {TickFrame{9, {}, std::nullopt}}}});
  ASSERT_TRUE(pump_until([&] { return !networked(); }));
  EXPECT_EQ(s.status_text, "Нарушена последовательность тиков");
  EXPECT_EQ(app.menus, 1);
  pump_until([] { return false; }, 200ms);
  EXPECT_EQ(app.menus, 1);
}

// The thread stops on a peer's bad frame, and a batch comes in the same
// frame as its reason: the batch finds the thread gone, and the match ends
// with why it stopped, not with a full queue.
TEST_F(Session, ABatchBesideTheThreadsFailureEndsWithTheThreadsReason) {
  struct Case {
    const char* name;
    TickFrame bad;
    std::string reason;
  };
  for (const Case& c : {Case{"a frame out of order", TickFrame{9, {}, std::nullopt}, std::string(TICK_SEQUENCE_TEXT)},
                        Case{"a digest that differs", TickFrame{1, {}, 1}, divergence_text(1)}}) {
    SCOPED_TRACE(c.name);
    auto peer = guest_with_host();
    peer->send(Packet{Packet::Ready{77, true}});
    handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
    peer->send(Packet{Packet::Start{77, 5}});
    ASSERT_TRUE(pump_until([&] { return networked(); }));
    // The bad frame as an earlier frame handed it over; then no frame runs
    // until the thread has stopped and the next batch waits with the link.
    ASSERT_EQ(app.sim->push_frames({c.bad}), std::nullopt);
    ASSERT_TRUE(eventually(
        [&] { return app.sim->tick_receiver().try_recv().status == base::RecvStatus::Disconnected; }));
    ASSERT_EQ(app.sim->take_error(), c.reason);
    peer->send(Packet{Packet::Ticks{77, {TickFrame{2, {}, std::nullopt}}}});
    ASSERT_TRUE(eventually([&] { return s.link->events().size() > 0; }));
    pump();
    EXPECT_FALSE(networked());
    EXPECT_EQ(s.status_text, c.reason);
  }
}

// The match's thread held after its first tick until the test lets it go.
class FirstTickHold {
 public:
  std::function<void(const sim::Sim&)> hook() {
    return [this](const sim::Sim& m) {
      if (m.tick != 1) return;
      std::unique_lock lock(mutex_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    };
  }
  bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
};

// Frames that come faster than the match thread takes them (it catches up
// after a stall) wait with the session, and the link's events wait behind
// them: the match goes on instead of ending with a full queue.
TEST_F(Session, FramesWaitForAMatchThatCatchesUp) {
  constexpr std::uint64_t TICKS = 400;
  FirstTickHold hold;
  app.after_step = hold.hook();
  auto peer = guest_with_host();
  peer->send(Packet{Packet::Ready{77, true}});
  handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
  peer->send(Packet{Packet::Start{77, 5}});
  ASSERT_TRUE(pump_until([&] { return networked(); }));
  for (std::uint64_t t = 1; t <= TICKS; ++t) peer->send(Packet{Packet::Ticks{77, {TickFrame{t, {}, std::nullopt}}}});
  ASSERT_TRUE(pump_until([&] { return !s.waiting_frames.empty(); }, 60s)) << s.status_text;
  ASSERT_TRUE(hold.held());
  // A while with the thread held: nothing ends.
  pump_until([] { return false; }, 300ms);
  EXPECT_TRUE(networked()) << s.status_text;
  EXPECT_LE(s.waiting_frames.size(), LINK_EVENTS_PER_FRAME);
  hold.release();
  ASSERT_TRUE(pump_until([&] { return !networked() || app.sim->current_tick() == TICKS; }, 60s));
  EXPECT_TRUE(networked()) << s.status_text;
  EXPECT_EQ(app.sim->current_tick(), TICKS);
  EXPECT_EQ(app.sim->take_error(), std::nullopt);
  EXPECT_TRUE(s.waiting_frames.empty());
}

// The link ends while the match's frames are backed up (the App's frame
// held, the match thread catching up, the link's events held back behind
// them): its last word still reaches the session, behind every packet that
// came before it, and ends the match with the text for how it ended.
TEST_F(Session, TheLinksEndReachesASessionWhoseFramesWait) {
  constexpr std::uint64_t TICKS = 400;
  struct Case {
    const char* name;
    bool leave;
    std::string_view text;
  };
  for (const Case& c : {Case{"the host leaves", true, PEER_LEFT_TEXT},
                        Case{"the host is gone", false, "Соединение с другом потеряно. Можно подключиться заново."}}) {
    SCOPED_TRACE(c.name);
    FirstTickHold hold;
    app.after_step = hold.hook();
    auto release = [&] { hold.release(); };
    s.link_timing.keepalive = 20ms;
    auto peer = guest_with_host();
    peer->send(Packet{Packet::Ready{77, true}});
    handle_lobby_action(s, app, act(UiActionId::BluetoothReady));
    peer->send(Packet{Packet::Start{77, 5}});
    ASSERT_TRUE(pump_until([&] { return networked(); }));
    for (std::uint64_t t = 1; t <= TICKS; ++t) peer->send(Packet{Packet::Ticks{77, {TickFrame{t, {}, std::nullopt}}}});
    if (c.leave) peer->send(Packet{Packet::Leave{77}});
    const bool backed_up = pump_until(
        [&] { return !s.waiting_frames.empty() && s.link->events().size() >= LINK_QUEUE_CAPACITY; }, 60s);
    if (!backed_up) release();
    ASSERT_TRUE(backed_up) << s.status_text;
    // Gone with the guest's keep-alives unread: the stream resets, and the
    // next keep-alive meets it, within a few of them.
    peer->close();
    pump_until([] { return false; }, 50 * s.link_timing.keepalive);
    EXPECT_TRUE(networked());
    release();
    ASSERT_TRUE(pump_until([&] { return !networked(); }, 60s)) << "the match waits for frames that never come";
    EXPECT_EQ(s.status_text, c.text);
    EXPECT_TRUE(s.status_is_failure);
    app.after_step = {};
  }
}

// The reconnect banner waits a moment: a hold that the link reports on and
// off again within it never shows, one that lasts does, and it goes with
// the hold.
TEST_F(Session, TheReconnectBannerWaitsAMoment) {
  auto metrics = [&](bool reconnecting) {
    Metrics m;
    m.reconnecting = reconnecting;
    handle_link_event(s, app, LinkEvent{LinkEvent::Metrics{m}}, s.link_generation);
  };
  const auto shown = [&] { return reconnect_banner_shown(s, app.now()); };
  metrics(true);
  EXPECT_FALSE(shown());
  app.offset += RECONNECT_BANNER_DELAY - 1ms;
  EXPECT_FALSE(shown());
  metrics(false);
  app.offset += 1s;
  EXPECT_FALSE(shown()) << "a hold shorter than the delay never showed";
  metrics(true);
  app.offset += RECONNECT_BANNER_DELAY / 2;
  metrics(true);  // the same hold, reported again
  app.offset += RECONNECT_BANNER_DELAY / 2;
  EXPECT_TRUE(shown()) << "counted from the hold's first report";
  metrics(false);
  EXPECT_FALSE(shown());
  // A new session starts without one.
  metrics(true);
  app.offset += 1s;
  close_network_session(s, app, false);
  EXPECT_FALSE(shown());
}

// A link that has ended reported why, or will: a send it refuses does not
// end the session with the send's text, the link's own report does.
TEST_F(Session, EndedLinkRefusesQuietly) {
  ::unsetenv("PEL_LOCAL_TEST");
  app.screen_now = MenuScreen::Bluetooth;
  handle_lobby_action(s, app, act(UiActionId::BluetoothPair));
  ASSERT_TRUE(s.link);
  auto until = Clock::now() + 5s;
  while (!s.link->ended() && Clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(s.link->ended());
  handle_link_event(s, app, LinkEvent{LinkEvent::Packet{Packet{Packet::Ping{5}}}}, s.link_generation);
  EXPECT_FALSE(s.status_is_failure);
  ASSERT_TRUE(pump_until([&] { return s.status_is_failure; }));
  EXPECT_EQ(s.status_text, "Bluetooth-матч доступен на Android. Используйте два телефона.");
}

}  // namespace
