#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/detached_threads.hpp"
#include "link/link_handle.hpp"
#include "link/local_link.hpp"
#include "link/loopback.hpp"
#include "link/manual_time.hpp"
#include "log_capture.hpp"

using namespace pel::link;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace pel::testing;

namespace {

const char* const LOST = "Соединение с другом потеряно. Можно подключиться заново.";

bool is_ping(const LinkEvent& e) {
  auto* p = std::get_if<LinkEvent::Packet>(&e.body);
  return p && std::holds_alternative<Packet::Ping>(p->packet.body);
}

// The next event that is not a keep-alive, within `timeout`.
std::optional<LinkEvent> next_event(LinkHandle& link, std::chrono::milliseconds timeout = 10s) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto r = link.events().recv_timeout(deadline - Clock::now());
    if (r.status != pel::base::RecvStatus::Ok) return std::nullopt;
    if (!is_ping(*r.value)) return std::move(r.value);
  }
  return std::nullopt;
}

// The next event, which must be a T (a missing or other event throws, which
// fails the test).
template <class T>
T expect_event(LinkHandle& link, std::chrono::milliseconds timeout = 10s) {
  auto e = next_event(link, timeout);
  if (!e) throw std::runtime_error("no event");
  if (auto* f = std::get_if<LinkEvent::Failed>(&e->body); f && !std::is_same_v<T, LinkEvent::Failed>)
    ADD_FAILURE() << "failed: " << f->text;
  return std::get<T>(std::move(e->body));
}

// Waits until every thread of the link is gone; the events left on the way.
std::vector<LinkEvent> drain_until_ended(LinkHandle& link, std::chrono::milliseconds timeout = 10s) {
  std::vector<LinkEvent> out;
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto r = link.events().recv_timeout(deadline - Clock::now());
    if (r.status == pel::base::RecvStatus::Disconnected) return out;
    if (r.status == pel::base::RecvStatus::Ok && !is_ping(*r.value)) out.push_back(std::move(*r.value));
  }
  ADD_FAILURE() << "link did not end";
  return out;
}

int count_failed(const std::vector<LinkEvent>& events) {
  int n = 0;
  for (const auto& e : events) n += std::holds_alternative<LinkEvent::Failed>(e.body);
  return n;
}

// Host and guest connected over the test address.
struct LinkPair {
  LinkHandle host;
  LinkHandle guest;
};

// A host link waiting on a port the system picked; `address` is where.
LinkHandle waiting_host(std::string& address, LinkTiming timing = {}) {
  // A link of an earlier test still on its way out would write its own line.
  EXPECT_TRUE(pel::base::detached_threads_finished(10s)) << "an earlier link is still running";
  LogCapture log("pelmark::local_link");
  use_host_address();
  LinkHandle host = LinkHandle::start({LinkKind::LocalHost{}}, timing);
  // The waiting status follows the line that names the port.
  EXPECT_EQ(expect_event<LinkEvent::Status>(host).text, "Ожидаем второго игрока");
  address = hosted_address(log.text());
  EXPECT_NE(port_of(address), 0) << address;
  return host;
}

LinkPair connect_pair(LinkTiming timing = {}) {
  std::string address;
  LinkHandle host = waiting_host(address, timing);
  ::setenv("PEL_LOCAL_TEST", address.c_str(), 1);
  LinkHandle guest = LinkHandle::start({LinkKind::LocalJoin{"phone"}}, timing);
  EXPECT_EQ(expect_event<LinkEvent::Connected>(guest).peer_name, "Второй игрок");
  EXPECT_EQ(expect_event<LinkEvent::Connected>(host).peer_name, "Второй игрок");
  return {std::move(host), std::move(guest)};
}

}  // namespace

TEST(LocalLink, WithoutTestAddressEveryLocalKindFailsOnce) {
  ::unsetenv("PEL_LOCAL_TEST");
  const LinkKind kinds[] = {{LinkKind::LocalHost{}}, {LinkKind::LocalJoin{"x"}}, {LinkKind::LocalScan{}},
                            {LinkKind::LocalPair{}}};
  for (const auto& kind : kinds) {
    LinkHandle link = LinkHandle::start(kind);
    auto events = drain_until_ended(link);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<LinkEvent::Failed>(events[0].body).text,
              "Bluetooth-матч доступен на Android. Используйте два телефона.");
  }
  ::setenv("PEL_LOCAL_TEST", "\xff\xfe:1", 1);  // not Unicode
  LinkHandle link = LinkHandle::start({LinkKind::LocalScan{}});
  EXPECT_EQ(count_failed(drain_until_ended(link)), 1);
}

TEST(LocalLink, ScanPairAndAddressForms) {
  std::string address = use_test_address();
  {
    LinkHandle scan = LinkHandle::start({LinkKind::LocalScan{}});
    auto events = drain_until_ended(scan);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<LinkEvent::Devices>(events[0].body).devices,
              (std::vector<PeerDevice>{PeerDevice{"Тестовый сосед", address}}));
  }
  {
    ::setenv("PEL_LOCAL_TEST", address.c_str(), 1);
    LinkHandle pair = LinkHandle::start({LinkKind::LocalPair{}});
    auto events = drain_until_ended(pair);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<LinkEvent::Failed>(events[0].body).text, "Сопряжение выполняется на телефонах Android.");
  }
  // Joining takes literal addresses only; hosting resolves names.
  use_host_address("localhost");
  LinkHandle join = LinkHandle::start({LinkKind::LocalJoin{""}});
  auto events = drain_until_ended(join);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<LinkEvent::Failed>(events[0].body).text, "Неверный адрес теста");

  LinkHandle host = LinkHandle::start({LinkKind::LocalHost{}});
  EXPECT_EQ(expect_event<LinkEvent::Status>(host).text, "Ожидаем второго игрока");
  host.cancel()->cancel();
  EXPECT_EQ(count_failed(drain_until_ended(host)), 0);

  // Nobody listening: the platform's text.
  use_test_address();
  LinkHandle refused = LinkHandle::start({LinkKind::LocalJoin{""}});
  events = drain_until_ended(refused);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<LinkEvent::Failed>(events[0].body).text, "Connection refused");
}

TEST(LocalLink, PacketsBothWaysAndKeepAlives) {
  LinkPair p = connect_pair({.keepalive = 50ms});
  ASSERT_EQ(p.host.send(Packet{Packet::Welcome{7, 42}}), std::nullopt);
  auto got = expect_event<LinkEvent::Packet>(p.guest);
  EXPECT_EQ(got.packet, (Packet{Packet::Welcome{7, 42}}));

  Packet order{Packet::Order{7, 1, {pel::sim::Order::Build{4, pel::data::TowerKind::Beam}}}};
  ASSERT_EQ(p.guest.send(order), std::nullopt);
  EXPECT_EQ(expect_event<LinkEvent::Packet>(p.host).packet, order);

  // The keep-alive carries the sender's milliseconds.
  auto deadline = Clock::now() + 10s;
  bool pinged = false;
  while (!pinged && Clock::now() < deadline) {
    auto r = p.guest.events().recv_timeout(100ms);
    pinged = r.value && is_ping(*r.value);
  }
  EXPECT_TRUE(pinged);

  // Closing queues Leave, which still reaches the peer; then the host's
  // stream ends and the guest reports the loss once, from its reader (the
  // guest's App would have ended the session on the Leave). The host's link
  // ends by itself once the guest's side has closed.
  auto host_cancel = p.host.cancel();
  std::move(p.host).close(7);
  EXPECT_EQ(expect_event<LinkEvent::Packet>(p.guest).packet, Packet{Packet::Leave{7}});
  auto rest = drain_until_ended(p.guest);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(std::get<LinkEvent::Failed>(rest[0].body).text, LOST);
  EXPECT_TRUE(host_cancel->wait_cancelled(10s));
}

TEST(LocalLink, CancelWakesABlockedReadAndReportsNothing) {
  // Keep-alives far apart: a reader that only wakes for the next one would
  // take ten seconds, however slow the machine.
  LinkPair p = connect_pair({.keepalive = 10s, .silence_limit = 60s});
  std::this_thread::sleep_for(50ms);  // both readers are now blocked
  auto start = Clock::now();
  p.host.cancel()->cancel();
  auto host_events = drain_until_ended(p.host, 9s);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(count_failed(host_events), 0);
  // The other end learns of it once.
  auto guest_events = drain_until_ended(p.guest, 9s);
  ASSERT_EQ(count_failed(guest_events), 1);
}

TEST(LocalLink, DroppedHandleCancelsSilently) {
  LinkPair p = connect_pair();
  auto cancel = p.guest.cancel();
  { LinkHandle gone = std::move(p.guest); }
  EXPECT_TRUE(cancel->cancelled());
  EXPECT_EQ(count_failed(drain_until_ended(p.host)), 1);
}

TEST(LocalLink, SilentPeerEndsTheLink) {
  std::string address;
  LinkHandle host = waiting_host(address, {.keepalive = 50ms, .silence_limit = 300ms});
  int peer = raw_connect(address);
  expect_event<LinkEvent::Connected>(host);
  // The host's keep-alive arrives as a framed Ping.
  char head[8];
  ASSERT_EQ(::recv(peer, head, 8, MSG_WAITALL), 8);
  EXPECT_EQ(std::string_view(head, 4), "PMB1");

  auto start = Clock::now();
  // Well before the ten seconds of the usual limit, even on a busy machine.
  auto failed = expect_event<LinkEvent::Failed>(host, 9s);
  EXPECT_EQ(failed.text, "Другой телефон не отвечает. Соединение остановлено.");
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(count_failed(drain_until_ended(host)), 0);
  ::close(peer);
}

TEST(LocalLink, BadFrameFromPeerEndsTheLink) {
  std::string address;
  LinkHandle host = waiting_host(address);
  int peer = raw_connect(address);
  expect_event<LinkEvent::Connected>(host);
  const char bad[] = "PMB1\xff\xff\xff\xff{}";
  ASSERT_EQ(::send(peer, bad, sizeof bad - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bad - 1));
  EXPECT_EQ(expect_event<LinkEvent::Failed>(host).text, LOST);
  EXPECT_EQ(count_failed(drain_until_ended(host)), 0);
  ::close(peer);
}

// An App that takes no events for a while (a held frame, a catch-up)
// leaves the peer's packets waiting in the stream: every one comes, in
// order, once it takes them again.
TEST(LocalLink, PacketsWaitForAnAppThatFallsBehind) {
  constexpr std::uint64_t SENT = 300;
  LinkPair p = connect_pair({.keepalive = 10s, .silence_limit = 60s});
  const auto sending = Clock::now() + 30s;
  for (std::uint64_t i = 1; i <= SENT; ++i) {
    while (p.host.send(Packet{Packet::Welcome{7, i}})) {
      ASSERT_LT(Clock::now(), sending) << "the host's queue stayed full at " << i;
      std::this_thread::sleep_for(1ms);
    }
  }
  // The guest's queue of 128 is full long before the last one is read.
  const auto until = Clock::now() + 10s;
  while (p.guest.events().size() < LINK_QUEUE_CAPACITY && Clock::now() < until) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  for (std::uint64_t i = 1; i <= SENT; ++i)
    ASSERT_EQ(expect_event<LinkEvent::Packet>(p.guest).packet, (Packet{Packet::Welcome{7, i}})) << i;
  EXPECT_FALSE(p.guest.cancel()->cancelled());
}

// The link's last word (here the lost stream) finds the App's queue full of
// the packets before it, the App having taken nothing meanwhile: it comes
// behind them all the same, as the 129th event, and the link ends.
TEST(LocalLink, TheLastWordComesBehindAFullQueue) {
  std::string address;
  LinkHandle host = waiting_host(address, {.keepalive = 10s, .silence_limit = 60s});
  const int peer = raw_connect(address);
  ASSERT_GE(peer, 0);
  expect_event<LinkEvent::Connected>(host);
  {
    struct Sink final : ByteSink {
      int fd;
      explicit Sink(int f) : fd(f) {}
      void write_all(std::string_view b) override {
        ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
      }
      void flush() override {}
    } sink(peer);
    for (std::uint64_t i = 1; i <= LINK_QUEUE_CAPACITY; ++i) write_frame(sink, Packet{Packet::Ping{i}});
  }
  ::close(peer);
  const auto until = Clock::now() + 20s;
  while (!host.ended() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(host.ended());
  std::vector<LinkEvent> events;
  while (auto e = host.events().try_recv().value) events.push_back(std::move(*e));
  ASSERT_EQ(events.size(), LINK_QUEUE_CAPACITY + 1);
  for (std::uint64_t i = 1; i <= LINK_QUEUE_CAPACITY; ++i)
    EXPECT_EQ(std::get<LinkEvent::Packet>(events[i - 1].body).packet, (Packet{Packet::Ping{i}}));
  EXPECT_EQ(std::get<LinkEvent::Failed>(events.back().body).text, LOST);
}

TEST(LocalLink, FullSendQueueRefuses) {
  use_host_address();
  LinkHandle host = LinkHandle::start({LinkKind::LocalHost{}});
  expect_event<LinkEvent::Status>(host);  // waiting for a peer: nothing is taken
  for (std::uint64_t i = 0; i < 128; ++i) ASSERT_EQ(host.send(Packet{Packet::Ping{i}}), std::nullopt);
  EXPECT_EQ(host.send(Packet{Packet::Ping{128}}), "Соединение не успевает передавать приказы");

  auto cancel = host.cancel();
  auto start = Clock::now();
  std::move(host).close(1);  // Leave does not fit: cancelled at once
  EXPECT_TRUE(cancel->cancelled());

  // A close that queued Leave cancels a host nobody joins after the close
  // delay: not at once (a delay of seconds, so a slow machine still sees
  // the link open right after the close), and not never.
  use_host_address();
  LinkHandle waiting = LinkHandle::start({LinkKind::LocalHost{}}, {.close_delay = 1500ms});
  expect_event<LinkEvent::Status>(waiting);
  auto waiting_cancel = waiting.cancel();
  start = Clock::now();
  std::move(waiting).close(1);
  EXPECT_FALSE(waiting_cancel->cancelled());
  while (!waiting_cancel->cancelled() && Clock::now() - start < 20s) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(waiting_cancel->cancelled());
  EXPECT_GE(Clock::now() - start, 1500ms);
  // Both links' threads then end on their own: none is left running when
  // the program ends.
  EXPECT_TRUE(pel::base::detached_threads_finished(5s));
}

// A player who leaves and quits at once (both in one frame of a slow
// machine) still says goodbye: the link sends what the App queued, its
// Leave last, then ends its stream and waits for the peer to close its
// side; the end of the program waits for that instead of cutting it short.
// The peer here reads nothing until the program has begun to end, so the
// host is still writing when it does.
TEST(LocalLink, LeaveThenQuitDeliversTheLeave) {
  constexpr std::uint64_t SENT = 40;
  const std::string version(30000, 'v');
  std::string address;
  LinkHandle host = waiting_host(address, {.keepalive = 10s, .silence_limit = 60s, .close_delay = 20s});
  const int peer = raw_connect(address, 4096);
  ASSERT_GE(peer, 0);
  expect_event<LinkEvent::Connected>(host);
  for (std::uint64_t i = 1; i <= SENT; ++i)
    ASSERT_EQ(host.send(Packet{Packet::Hello{"PEL-BT/1", version, i}}), std::nullopt);

  std::atomic<bool> ending{false};
  std::vector<Packet> received;
  std::string end;
  std::thread reader([&] {
    while (!ending) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    struct Source final : ByteSource {
      int fd;
      explicit Source(int f) : fd(f) {}
      void read_exact(std::span<char> b) override {
        while (!b.empty()) {
          const ssize_t n = ::recv(fd, b.data(), b.size(), 0);
          if (n == 0) throw IoError(IoErrorKind::UnexpectedEof, "end");
          if (n < 0) throw IoError(IoErrorKind::Os, std::strerror(errno));
          b = b.subspan(static_cast<std::size_t>(n));
        }
      }
    } source(peer);
    try {
      for (;;) received.push_back(read_frame(source));
    } catch (const IoError& e) {
      end = e.what();
    }
    ::close(peer);
  });
  std::move(host).close(7);
  ending = true;
  EXPECT_EQ(pel::base::end_process(0, 30s), 0) << "a thread of the link did not end";
  reader.join();
  ASSERT_EQ(received.size(), SENT + 1) << "the stream ended: " << end;
  EXPECT_EQ(received.back(), Packet{Packet::Leave{7}});
  EXPECT_EQ(end, "end") << "the stream ended in order, not with a reset";
}

// The writer's wait for its reader once it has nothing more to write lasts
// the silence limit from the wait's start or the last frame, whichever is
// later. A program stopped longer than the limit finds its last frame long
// ago: the wait still gives the reader the whole limit to hand on what the
// stream holds (the peer's Leave) before the writer's word ends the link;
// a frame heard meanwhile moves the end; and the end never moves of itself.
// The reader stopping or a cancel ends it at once.
TEST(LocalLink, WriterWaitsForItsReaderFromTheWaitsStart) {
  enum class End { Silence, ReaderStops, Cancel };
  for (End end : {End::Silence, End::ReaderStops, End::Cancel}) {
    SCOPED_TRACE(static_cast<int>(end));
    ManualTime time;
    const auto start = time.now();
    ReaderState state;
    state.last_heard_ms = 1000;
    LinkCancel cancel;
    time.advance(60s);  // the program was stopped, its last frame 59 s ago
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      wait_for_reader(state, cancel, time, start, 10s);
      returned = true;
    });
    // Lets the wait look at the clock once more after the call; false when
    // it has returned.
    auto still_waiting = [&] {
      const std::uint64_t target = time.passes() + 2;
      while (!returned && time.passes() < target) std::this_thread::sleep_for(100us);
      return !returned;
    };
    EXPECT_TRUE(still_waiting()) << "measured from the last frame alone";
    time.advance(9s);
    EXPECT_TRUE(still_waiting());
    // A frame 9 s into the wait: the limit now runs from it.
    state.last_heard_ms = 70'000;
    time.advance(9s);
    EXPECT_TRUE(still_waiting()) << "measured from the wait's start alone";
    switch (end) {
      case End::Silence: time.advance(3s); break;
      case End::ReaderStops: state.done = true; break;
      case End::Cancel: cancel.cancel(); break;
    }
    const auto bound = Clock::now() + 5s;
    while (!returned && Clock::now() < bound) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(returned) << "the wait did not end";
    cancel.cancel();
    waiter.join();
  }
}

TEST(LinkCancel, ClosersRunOnceAndLateOnesAtOnce) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  LinkCancel cancel;
  cancel.register_closer(SocketCloser(::dup(fds[0])));
  EXPECT_TRUE(cancel.cancel());
  EXPECT_FALSE(cancel.cancel());  // harmless, and not the first
  char c;
  EXPECT_EQ(::recv(fds[0], &c, 1, 0), 0);  // shut down: reads end at once

  int late[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, late), 0);
  cancel.register_closer(SocketCloser(::dup(late[0])));
  EXPECT_EQ(::recv(late[0], &c, 1, 0), 0);

  // Replacing a socket closes the old one without cancelling.
  LinkCancel replace;
  int a[2], b[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  replace.register_closer(SocketCloser(::dup(a[0])));
  replace.close_pending(SocketCloser(::dup(b[0])));
  EXPECT_FALSE(replace.cancelled());
  EXPECT_EQ(::recv(a[0], &c, 1, 0), 0);
  EXPECT_EQ(::send(b[1], "x", 1, 0), 1);
  EXPECT_EQ(::recv(b[0], &c, 1, 0), 1);  // the new one still works
  replace.cancel();
  EXPECT_EQ(::recv(b[0], &c, 1, 0), 0);
  for (int fd : {fds[0], fds[1], late[0], late[1], a[0], a[1], b[0], b[1]}) ::close(fd);
}
