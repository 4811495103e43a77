// The online relay client: its request and reply lines, its measurements,
// the session loop against a server the test scripts pass by pass, the
// control connection against a TLS server that answers with chosen lines,
// and whole matches through pelmark-relay on loopback.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "base/overloaded.hpp"
#include "link/net_address.hpp"
#include "link/online_link.hpp"
#include "link/relay_control.hpp"
#include "link/sim_thread.hpp"
#include "log_capture.hpp"
#include "relay_process.hpp"
#include "scratch_folder.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/sim.hpp"
#include "throwaway_ca.hpp"

namespace base = pel::base;
namespace data = pel::data;
namespace relay = pel::relay;
namespace sim = pel::sim;
using namespace pel::link;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Clock = std::chrono::steady_clock;

std::string rules() { return std::to_string(sim::builtin_rules_fingerprint()); }

// ---------------------------------------------------------------- lines and numbers

TEST(RelayControl, RequestLinesAsTheyAreWritten) {
  const std::string tail = " 0.16.15 " + rules();
  using Writes = std::vector<std::string>;
  EXPECT_EQ(request_writes(RoomMode::host()), (Writes{"PELRELAY/3 HOST -" + tail, "\n"}));
  EXPECT_EQ(request_writes(RoomMode::join("048213")), (Writes{"PELRELAY/3 JOIN 048213" + tail, "\n"}));
  EXPECT_EQ(request_writes(RoomMode::open()), (Writes{"PELRELAY/3 OPEN -" + tail, "\n"}));
  const std::string token(64, 'c');
  EXPECT_EQ(request_writes(RelayRequestKind::Resume, token), (Writes{"PELRELAY/3 RESUME " + token + tail, "\n"}));
  // LIST goes in one piece, LF included; no line carries a CR.
  EXPECT_EQ(request_writes(RelayRequestKind::List, "-"), (Writes{"PELRELAY/3 LIST -" + tail + "\n"}));
}

// A reply line read from `bytes`, one byte a call; nothing once they run out.
std::optional<std::string> reply_from(const std::string& bytes) {
  std::size_t at = 0;
  return read_reply_line([&]() -> std::optional<char> {
    if (at == bytes.size()) return std::nullopt;
    return bytes[at++];
  });
}

TEST(RelayControl, ReplyLinesUpTo255BytesOfUtf8) {
  EXPECT_EQ(reply_from("ROOMS 0\nmore"), "ROOMS 0");
  EXPECT_EQ(reply_from(std::string(255, 'a') + "\n"), std::string(255, 'a'));
  EXPECT_EQ(reply_from(std::string(256, 'a') + "\n"), std::nullopt);
  EXPECT_EQ(reply_from("ROOMS 0"), std::nullopt) << "the read failed before the LF";
  EXPECT_EQ(reply_from("ERROR \xC3\x28\n"), std::nullopt);
  EXPECT_EQ(reply_from("ROOMS 0\r\n"), "ROOMS 0\r") << "a CR is the line's own, and white space to the reader";
}

TEST(OnlineMetrics, RetransmitTimeouts) {
  using std::chrono::milliseconds;
  const std::vector<milliseconds> unmeasured{80ms, 160ms, 320ms, 640ms, 640ms};
  const std::vector<milliseconds> slow{1200ms, 2400ms, 4000ms, 4000ms, 4000ms};
  for (std::uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(retransmit_timeout(0, 0, k), unmeasured[k]) << k;
    EXPECT_EQ(retransmit_timeout(2000, 0, k), slow[k]) << k;
    EXPECT_EQ(retransmit_timeout(0, 2000, k), slow[k]) << k;
  }
  // base + base / 2, above its floor: 100 gives 150 + 20.
  EXPECT_EQ(retransmit_timeout(100, 40, 0), 170ms);
  EXPECT_EQ(retransmit_timeout(100, 40, 1000), 1360ms) << "the doubling stops at the third resend";
}

TEST(OnlineMetrics, PercentileIndexes) {
  EXPECT_EQ(median_index(1), 0u);
  EXPECT_EQ(p95_index(1), 0u);
  EXPECT_EQ(median_index(20), 9u);
  EXPECT_EQ(p95_index(20), 18u);
  EXPECT_EQ(median_index(128), 63u);
  EXPECT_EQ(p95_index(128), 120u);
}

Packet::Ticks ticks_with(std::vector<std::pair<std::uint8_t, sim::Order>> orders) {
  TickFrame f;
  f.tick = 1;
  f.orders = std::move(orders);
  return Packet::Ticks{9, {f}};
}

TEST(OnlineMetrics, OrdersConfirmOldestFirstAndOwnSideOnly) {
  const sim::Order car{sim::Order::Send{data::UnitKind::Car}};
  const sim::Order sell{sim::Order::Sell{3}};
  const auto t0 = Clock::time_point{} + 1000h;
  OrderConfirmations c;
  Metrics m;
  c.track(car, t0);
  c.track(car, t0 + 30ms);
  c.track(sell, t0 + 50ms);
  // The other side's equal order confirms nothing.
  c.settle(ticks_with({{0, car}}), 1, t0 + 100ms, m);
  EXPECT_EQ(m.confirmed_orders, 0u);
  EXPECT_EQ(m.command_p50_ms, std::nullopt);
  // The first confirmation: median and 95th percentile are that one sample.
  c.settle(ticks_with({{1, car}}), 1, t0 + 100ms, m);
  EXPECT_EQ(m.command_confirm_ms, 100u) << "the oldest of two equal orders";
  EXPECT_EQ(m.command_p50_ms, 100u);
  EXPECT_EQ(m.command_p95_ms, 100u);
  c.settle(ticks_with({{1, sell}, {1, car}}), 1, t0 + 150ms, m);
  EXPECT_EQ(m.confirmed_orders, 3u);
  EXPECT_EQ(m.command_confirm_ms, 120u);
  EXPECT_EQ(m.command_p50_ms, 100u);
  EXPECT_EQ(m.command_p95_ms, 100u) << "samples 100, 100, 120: index 1 both";
  // Nothing tracked: nothing changes.
  c.settle(ticks_with({{1, car}}), 1, t0 + 200ms, m);
  EXPECT_EQ(m.confirmed_orders, 3u);
  EXPECT_EQ(c.tracked(), 0u);
}

TEST(OnlineMetrics, TrackingAndSamplesStopAt128) {
  const sim::Order car{sim::Order::Send{data::UnitKind::Car}};
  const auto t0 = Clock::time_point{} + 1000h;
  OrderConfirmations c;
  Metrics m;
  for (int i = 0; i < 130; ++i) c.track(car, t0);
  EXPECT_EQ(c.tracked(), TRACKED_ORDERS);
  // 128 confirmations of 0..127 ms, then one of 20 s that stops at 9,999.
  for (int i = 0; i < 128; ++i) c.settle(ticks_with({{0, car}}), 0, t0 + std::chrono::milliseconds(i), m);
  EXPECT_EQ(m.command_p50_ms, 63u);
  EXPECT_EQ(m.command_p95_ms, 120u);
  c.track(car, t0);
  c.settle(ticks_with({{0, car}}), 0, t0 + 20s, m);
  EXPECT_EQ(m.command_confirm_ms, MAX_REPORTED_MS);
  EXPECT_EQ(m.command_p50_ms, 64u) << "the oldest sample gave way";
  EXPECT_EQ(m.confirmed_orders, 129u);
}

TEST(RelayControl, ServerNamesAndTheTestAuthoritysPeers) {
  struct Case {
    const char* host;
    ServerNameKind kind;
  };
  for (const auto& c : std::vector<Case>{{"relay.pelmark.games", ServerNameKind::Dns},
                                         {"localhost", ServerNameKind::Dns},
                                         {"a-b_c.example.", ServerNameKind::Dns},
                                         {"127.0.0.1", ServerNameKind::Ip},
                                         {"::1", ServerNameKind::Ip},
                                         {"", ServerNameKind::Invalid},
                                         {"-bad.example", ServerNameKind::Invalid},
                                         {"two..dots", ServerNameKind::Invalid},
                                         {"sp ace", ServerNameKind::Invalid},
                                         {"[::1]", ServerNameKind::Invalid}})
    EXPECT_EQ(server_name_kind(c.host), c.kind) << c.host;

  auto v4 = [](const char* ip) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in*>(&s);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a->sin_addr);
    return s;
  };
  auto v6 = [](const char* ip) {
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, ip, &a->sin6_addr);
    return s;
  };
  for (const auto& s : {v4("127.0.0.1"), v4("127.8.9.1"), v6("::1")})
    EXPECT_EQ(check_test_ca_peer(reinterpret_cast<const sockaddr*>(&s)), std::nullopt);
  for (const auto& s : {v4("192.0.2.1"), v4("10.0.0.1"), v6("2001:db8::1"), v6("::")})
    EXPECT_EQ(check_test_ca_peer(reinterpret_cast<const sockaddr*>(&s)), std::string(TEST_CA_LOOPBACK_TEXT));
}

// ---------------------------------------------------------------- the session, pass by pass

const DatagramKeys KEYS = [] {
  DatagramKeys k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return k;
}();
const SessionId SEAT = [] {
  SessionId s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0xA0 + i);
  return s;
}();
const std::string TOKEN(64, 'e');

class StepClock final : public TimeSource {
 public:
  Instant now() override { return now_; }
  void sleep_for(std::chrono::milliseconds) override {}
  void advance(std::chrono::nanoseconds d) { now_ += d; }

 private:
  Instant now_ = Instant{} + 1000h;
};

// The server side of a session, scripted by the test: what the session
// writes is kept, what the test queues is what the session reads.
class ScriptedServer final : public RelayTransport {
 public:
  struct Datagram {
    DatagramKind kind;
    std::uint64_t id;
    std::uint16_t index;
    std::uint16_t count;
  };

  explicit ScriptedServer(bool datagrams = true) : datagrams_(datagrams), secure_(KEYS, true) {}

  // What the session sees.
  StreamConnection& stream() override { return writer_; }
  StreamRead read_stream(char* buffer, std::size_t size) override {
    if (before_read) before_read();
    if (cut_) return {StreamRead::Status::Closed, 0};
    if (incoming_.empty()) return {closed ? StreamRead::Status::Closed : StreamRead::Status::WouldBlock, 0};
    const std::size_t n = std::min({size, incoming_.size(), record});
    std::memcpy(buffer, incoming_.data(), n);
    incoming_.erase(0, n);
    return {StreamRead::Status::Bytes, n};
  }
  bool has_datagram_socket() const override { return datagrams_; }
  void send_datagram(std::string_view d) override {
    auto plain = secure_.open(SEAT, d);
    ASSERT_TRUE(plain) << "the session seals with the other half of the keys";
    auto f = parse_fragment(*plain);
    ASSERT_TRUE(f);
    sent_datagrams.push_back({f->kind, f->message_id, f->index, f->count});
  }
  std::optional<std::string> receive_datagram() override {
    if (datagrams_in_.empty()) return std::nullopt;
    std::string d = std::move(datagrams_in_.front());
    datagrams_in_.erase(datagrams_in_.begin());
    return d;
  }
  bool server_on_loopback() const override { return true; }
  void cut_stream() override { cut_ = true; }
  void end_stream() override { ++ended; }
  std::variant<DatagramKeys, std::string> resume(std::string_view token, const SessionId& session) override {
    EXPECT_EQ(token, TOKEN);
    EXPECT_EQ(session, SEAT);
    ++resumes;
    cut_ = false;
    closed = false;
    writer_.failing = false;
    incoming_.clear();
    written_.clear();
    secure_ = SecureDatagram(KEYS, true);
    return KEYS;
  }

  // The test's side.
  void frame(StreamFrameKind kind, std::uint64_t value, std::string_view payload = {}) {
    write_stream_frame(incoming_, kind, value, payload);
  }
  void frame_of_kind(std::uint8_t kind) {
    write_stream_frame(incoming_, StreamFrameKind::Data, 0);
    incoming_[4] = static_cast<char>(kind);
  }
  void message(std::uint64_t id, const std::string& m) { frame(StreamFrameKind::Data, id, m); }
  void raw(std::string_view bytes) { incoming_ += bytes; }
  void datagram(DatagramKind kind, std::uint64_t value) {
    datagrams_in_.push_back(*secure_.seal(SEAT, build_fragment(SEAT, kind, value, 0, 0)));
  }
  // A whole message in one datagram.
  void message_datagram(std::uint64_t id, std::string_view m) {
    datagrams_in_.push_back(*secure_.seal(SEAT, build_fragment(SEAT, DatagramKind::Data, id, 0, 1, m)));
  }
  // The frames the session wrote since the last call.
  std::vector<StreamFrame> frames() {
    std::vector<StreamFrame> out;
    while (true) {
      auto f = read_stream_frame(written_);
      if (!std::holds_alternative<StreamFrame>(f)) break;
      out.push_back(std::get<StreamFrame>(f));
    }
    return out;
  }
  std::size_t data_datagrams(std::uint64_t id) const {
    return static_cast<std::size_t>(std::count_if(sent_datagrams.begin(), sent_datagrams.end(), [&](const Datagram& d) {
      return d.kind == DatagramKind::Data && d.id == id;
    }));
  }
  void fail_writes() { writer_.failing = true; }

  std::vector<Datagram> sent_datagrams;
  // The server closed the stream: it ends once what was queued is read.
  bool closed = false;
  int resumes = 0;
  int ended = 0;  // end_stream calls
  // Runs at each of the session's stream reads.
  std::function<void()> before_read;
  // The most one read returns, as a TLS connection gives one record a read.
  std::size_t record = std::numeric_limits<std::size_t>::max();

 private:
  struct Writer final : StreamConnection {
    explicit Writer(ByteQueue* o) : out(o) {}
    ByteQueue* out;
    bool failing = false;
    StreamWrite write(std::string_view bytes) override {
      if (failing) return {StreamWrite::Status::Failed, 0};
      out->append(bytes);
      return {StreamWrite::Status::Wrote, bytes.size()};
    }
    StreamWrite::Status flush() override { return StreamWrite::Status::Wrote; }
  };

  bool datagrams_;
  SecureDatagram secure_;
  std::string incoming_;
  ByteQueue written_;
  Writer writer_{&written_};
  std::vector<std::string> datagrams_in_;
  bool cut_ = false;
};

std::string packet_message(const Packet& p) { return relay_packet_message(p); }

// One session against a scripted server, its App queues in the test's hands.
struct SessionRig {
  explicit SessionRig(bool datagrams = true, OnlineOptions opts = {}) : server(datagrams), options(std::move(opts)) {}

  StepClock clock;
  ScriptedServer server;
  OnlineOptions options;
  std::pair<base::Sender<LinkEvent>, base::Receiver<LinkEvent>> events = base::bounded_channel<LinkEvent>(128);
  std::pair<base::Sender<Packet>, base::Receiver<Packet>> packets = base::bounded_channel<Packet>(128);
  OnlineSession session{RoomReply{"123456", SEAT, 1, TOKEN}, KEYS,          server, events.first, packets.second,
                        options,                            clock};

  OnlineSession::PassResult pass() { return session.pass(); }
  // Passes every `step` for `span`; stops at an error.
  std::optional<std::string> run(std::chrono::milliseconds span, std::chrono::milliseconds step = 10ms) {
    for (auto t = 0ms; t < span; t += step) {
      clock.advance(step);
      if (auto r = pass(); r.error) return r.error;
    }
    return std::nullopt;
  }
  void app_sends(Packet p) { ASSERT_EQ(packets.first.try_send(std::move(p)), base::SendStatus::Ok); }
  std::vector<LinkEvent> taken() {
    std::vector<LinkEvent> out;
    while (true) {
      auto e = events.second.try_recv();
      if (e.status != base::RecvStatus::Ok) break;
      out.push_back(std::move(*e.value));
    }
    return out;
  }
  std::vector<Packet> packets_taken() {
    std::vector<Packet> out;
    for (auto& e : taken())
      if (auto* p = std::get_if<LinkEvent::Packet>(&e.body)) out.push_back(p->packet);
    return out;
  }
};

std::vector<std::uint64_t> data_ids(const std::vector<StreamFrame>& frames, StreamFrameKind kind = StreamFrameKind::Data) {
  std::vector<std::uint64_t> out;
  for (const auto& f : frames)
    if (f.kind == static_cast<std::uint8_t>(kind)) out.push_back(f.value);
  return out;
}

TEST(OnlineSession, FirstPassSendsKeepAlivesAndAReport) {
  SessionRig rig;
  ASSERT_FALSE(rig.pass().error);
  EXPECT_EQ(data_ids(rig.server.frames(), StreamFrameKind::KeepAlive), std::vector<std::uint64_t>{0});
  ASSERT_EQ(rig.server.sent_datagrams.size(), 1u);
  EXPECT_EQ(rig.server.sent_datagrams[0].kind, DatagramKind::KeepAlive);
  auto events = rig.taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<LinkEvent::Metrics>(events[0].body).metrics.transport, "TCP");
}

TEST(OnlineSession, MessagesWaitForTheOpponentThenComeInIdOrder) {
  SessionRig rig;
  rig.server.message(2, packet_message(Packet{Packet::Ping{2}}));
  rig.server.message(1, packet_message(Packet{Packet::Ping{1}}));
  ASSERT_FALSE(rig.pass().error);
  // The acknowledgements go out with the next pass's writing.
  ASSERT_FALSE(rig.run(10ms).has_value());
  EXPECT_TRUE(rig.packets_taken().empty());
  EXPECT_EQ(data_ids(rig.server.frames(), StreamFrameKind::Ack), (std::vector<std::uint64_t>{2, 1}));
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  ASSERT_FALSE(rig.run(10ms).has_value());
  auto events = rig.taken();
  std::vector<std::string> seen;
  for (const auto& e : events)
    std::visit(base::Overloaded{[&](const LinkEvent::Connected& c) { seen.push_back("connected " + c.peer_name); },
                                [&](const LinkEvent::Packet& p) { seen.push_back(p.packet.to_string()); },
                                [](const auto&) {}},
               e.body);
  EXPECT_EQ(seen, (std::vector<std::string>{"connected Соперник в интернете", "Ping(1)", "Ping(2)"}))
      << "Connected once, before what waited";
}

TEST(OnlineSession, ByeEndsTheSessionWithMessagesPending) {
  SessionRig rig;
  rig.app_sends(Packet{Packet::Ping{5}});
  ASSERT_FALSE(rig.pass().error);
  EXPECT_EQ(rig.session.pending(), 1u);
  rig.server.frame(StreamFrameKind::Bye, 0);
  EXPECT_EQ(rig.run(10ms), std::string(OPPONENT_LEFT_TEXT));
}

TEST(OnlineSession, ResendsOnlyOverAConfirmedLivePathUntilAcknowledged) {
  SessionRig rig;
  rig.app_sends(Packet{Packet::Ping{5}});
  ASSERT_FALSE(rig.pass().error);
  EXPECT_EQ(rig.server.data_datagrams(1), 1u) << "sent both ways at once";
  EXPECT_EQ(data_ids(rig.server.frames()), std::vector<std::uint64_t>{1});
  // Datagrams come, but the server has not confirmed the path: no resend.
  for (int i = 0; i < 10; ++i) {
    rig.server.datagram(DatagramKind::KeepAlive, 0);
    ASSERT_FALSE(rig.run(100ms).has_value());
  }
  EXPECT_EQ(rig.server.data_datagrams(1), 1u);
  EXPECT_EQ(rig.session.metrics().transport, "TCP");
  // Confirmed and alive: a resend after 80 ms without measurements, then 160.
  rig.server.frame(StreamFrameKind::DatagramsReady, 0);
  rig.server.datagram(DatagramKind::KeepAlive, 0);
  ASSERT_FALSE(rig.run(10ms, 10ms).has_value());
  ASSERT_FALSE(rig.run(100ms, 10ms).has_value());
  EXPECT_EQ(rig.server.data_datagrams(1), 2u);
  EXPECT_EQ(rig.session.metrics().retransmits, 1u);
  // Acknowledged on the stream before the next resend: never again.
  rig.server.frame(StreamFrameKind::Ack, 1);
  rig.server.datagram(DatagramKind::KeepAlive, 0);
  ASSERT_FALSE(rig.run(1000ms, 10ms).has_value());
  EXPECT_EQ(rig.server.data_datagrams(1), 2u);
  EXPECT_EQ(rig.session.pending(), 0u);
  EXPECT_EQ(rig.session.metrics().transport, "UDP+TCP");
  EXPECT_GT(rig.session.metrics().peer_ack_ms, 0u);
}

TEST(OnlineSession, EchoesMeasureTheRoundTrip) {
  SessionRig rig;
  ASSERT_FALSE(rig.run(300ms).has_value());
  rig.server.datagram(DatagramKind::Echo, 250);
  ASSERT_FALSE(rig.run(10ms).has_value());
  EXPECT_EQ(rig.session.metrics().relay_rtt_ms, 60u);
  // A stream echo counts only while the datagrams do not live.
  rig.server.frame(StreamFrameKind::Echo, 100);
  ASSERT_FALSE(rig.run(10ms).has_value());
  EXPECT_EQ(rig.session.metrics().relay_rtt_ms, 220u);
  rig.server.frame(StreamFrameKind::DatagramsReady, 0);
  rig.server.datagram(DatagramKind::KeepAlive, 0);
  ASSERT_FALSE(rig.run(10ms).has_value());
  rig.server.frame(StreamFrameKind::Echo, 0);
  ASSERT_FALSE(rig.run(10ms).has_value());
  EXPECT_EQ(rig.session.metrics().relay_rtt_ms, 220u);
  // An echo from the future reads 0.
  rig.server.datagram(DatagramKind::Echo, 999999);
  ASSERT_FALSE(rig.run(10ms).has_value());
  EXPECT_EQ(rig.session.metrics().relay_rtt_ms, 0u);
}

TEST(OnlineSession, WithoutDatagramSocketTheStreamAloneCarriesTheMatch) {
  SessionRig rig(false);
  rig.app_sends(Packet{Packet::Ping{5}});
  rig.server.frame(StreamFrameKind::DatagramsReady, 0);
  ASSERT_FALSE(rig.run(3000ms).has_value());
  EXPECT_TRUE(rig.server.sent_datagrams.empty());
  EXPECT_EQ(rig.session.metrics().transport, "TCP");
  EXPECT_EQ(rig.session.metrics().retransmits, 0u);
}

TEST(OnlineSession, UnacknowledgedMessageResumesAndGoesFirstOnTheNewStream) {
  SessionRig rig;
  rig.app_sends(Packet{Packet::Ping{1}});
  rig.app_sends(Packet{Packet::Pause{7, true}});  // two messages: ids 2 and 3
  ASSERT_FALSE(rig.pass().error);
  rig.server.frames();
  rig.taken();
  // The server keeps the stream alive but acknowledges nothing.
  for (int i = 0; i < 7; ++i) {
    rig.server.frame(StreamFrameKind::Echo, 0);
    ASSERT_FALSE(rig.run(1000ms, 100ms).has_value());
  }
  EXPECT_EQ(rig.server.resumes, 0);
  rig.taken();
  rig.clock.advance(2ms);
  auto broke = rig.pass();
  ASSERT_FALSE(broke.error);
  EXPECT_TRUE(broke.again);
  rig.app_sends(Packet{Packet::Ping{2}});
  ASSERT_FALSE(rig.pass().error);
  EXPECT_EQ(rig.server.resumes, 1);
  EXPECT_EQ(data_ids(rig.server.frames()), (std::vector<std::uint64_t>{1, 2, 3, 4})) << "the pending ones first";
  std::vector<std::pair<bool, std::uint32_t>> marks;
  for (const auto& e : rig.taken())
    if (auto* m = std::get_if<LinkEvent::Metrics>(&e.body)) marks.emplace_back(m->metrics.reconnecting, m->metrics.reconnects);
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[0], std::make_pair(true, 0u));
  EXPECT_EQ(marks[1], std::make_pair(false, 1u));
}

// How the passes end: a text, or, once the player left (the App let go of
// the link, even in the middle of a pass that then failed) or the link was
// cancelled, the goodbye and no failure.
TEST(OnlineSession, PassesEndWithATextOrAGoodbye) {
  struct Case {
    const char* name;
    std::function<void(SessionRig&, LinkCancel&)> act;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases{
      {"the opponent left", [](SessionRig& r, LinkCancel&) { r.server.frame(StreamFrameKind::Bye, 3); },
       std::string(OPPONENT_LEFT_TEXT)},
      {"the App let go", [](SessionRig& r, LinkCancel&) { r.events.second = {}; }, std::nullopt},
      {"cancelled", [](SessionRig&, LinkCancel& c) { c.cancel(); }, std::nullopt},
      {"the App let go in the pass that read a Bye",
       [](SessionRig& r, LinkCancel&) {
         r.server.frame(StreamFrameKind::Bye, 3);
         r.server.before_read = [&r] { r.events.second = {}; };
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    LinkCancel cancel;
    ASSERT_FALSE(rig.pass().error);
    rig.server.frames();
    c.act(rig, cancel);
    // Passes that go on after the player left would go on for ever: a
    // thousand of them cancel the link and fail the case.
    int reads = 0;
    bool overran = false;
    rig.server.before_read = [&, also = std::move(rig.server.before_read)] {
      if (also) also();
      if (++reads > 1000 && !cancel.cancelled()) overran = cancel.cancel();
    };
    EXPECT_EQ(run_session(rig.session, cancel, rig.clock), c.result);
    EXPECT_FALSE(overran) << "the passes went on after the player left";
    const auto frames = rig.server.frames();
    const bool said_goodbye = !frames.empty() && frames.back().kind == static_cast<std::uint8_t>(StreamFrameKind::Bye);
    EXPECT_EQ(said_goodbye, !c.result.has_value());
  }
}

// Resends over a live datagram path do not restart the clock: an
// unacknowledged message breaks the connection 7 s after its first send.
TEST(OnlineSession, SevenSecondsFromTheFirstSendNotFromTheLastResend) {
  SessionRig rig;
  rig.server.frame(StreamFrameKind::DatagramsReady, 0);
  rig.server.datagram(DatagramKind::KeepAlive, 0);
  ASSERT_FALSE(rig.pass().error);
  rig.app_sends(Packet{Packet::Ping{1}});
  ASSERT_FALSE(rig.pass().error);  // message 1 sent now
  // Both paths stay alive; nothing is acknowledged.
  auto alive_for = [&](std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 100ms) {
      rig.server.datagram(DatagramKind::KeepAlive, 0);
      rig.server.frame(StreamFrameKind::Echo, 0);
      rig.clock.advance(100ms);
      ASSERT_FALSE(rig.pass().error);
    }
  };
  alive_for(7000ms);
  EXPECT_EQ(rig.server.resumes, 0) << "7 s exactly is not more than 7 s";
  EXPECT_GE(rig.server.data_datagrams(1), 10u) << "resent all along";
  alive_for(200ms);
  EXPECT_EQ(rig.server.resumes, 1);
}

TEST(OnlineSession, SilenceOrAFailedWriteResumes) {
  SessionRig rig;
  ASSERT_FALSE(rig.run(10000ms, 500ms).has_value());
  EXPECT_EQ(rig.server.resumes, 0);
  ASSERT_FALSE(rig.run(600ms, 300ms).has_value());
  EXPECT_EQ(rig.server.resumes, 1) << "more than 10 s without a byte";

  rig.server.fail_writes();
  auto r = rig.run(1100ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(rig.server.resumes, 2) << "a keep-alive that does not go out";
}

TEST(OnlineSession, TestDropFiresOnce) {
  OnlineOptions options;
  options.drop_after_ms = 500;
  SessionRig rig(true, options);
  ASSERT_FALSE(rig.run(490ms).has_value());
  EXPECT_EQ(rig.server.resumes, 0);
  ASSERT_FALSE(rig.run(3000ms).has_value());
  EXPECT_EQ(rig.server.resumes, 1);
  EXPECT_EQ(rig.session.metrics().reconnects, 1u);
}

TEST(OnlineSession, ServerMessagesAndFramesThatEndTheSession) {
  struct Case {
    std::function<void(ScriptedServer&)> script;
    std::string_view text;
  };
  const std::vector<Case> cases{
      {[](ScriptedServer& s) { s.frame(StreamFrameKind::PeerReconnecting, 0, std::string("\2", 1)); },
       BAD_SERVER_PACKET_TEXT},
      {[](ScriptedServer& s) { s.frame(StreamFrameKind::PeerReconnecting, 0); }, BAD_SERVER_PACKET_TEXT},
      {[](ScriptedServer& s) { s.frame(StreamFrameKind::KeepAlive, 0); }, BAD_SERVER_PACKET_TEXT},
      {[](ScriptedServer& s) { s.frame_of_kind(3); }, BAD_SERVER_PACKET_TEXT},
      {[](ScriptedServer& s) { s.frame_of_kind(0); }, BAD_SERVER_PACKET_TEXT},
      {[](ScriptedServer& s) { s.frame_of_kind(10); }, BAD_SERVER_PACKET_TEXT},
      {[](ScriptedServer& s) { s.message(1, diverged_message()); }, TEXT_DIVERGED},
      {[](ScriptedServer& s) { s.message(1, packet_message(Packet{Packet::OnlineFinished{3}})); }, TEXT_BAD_GAME_PACKET},
      {[](ScriptedServer& s) { s.frame(StreamFrameKind::Data, 0, "x"); }, SEQUENCE_BROKEN_TEXT},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SessionRig rig;
    rig.server.frame(StreamFrameKind::PeerJoined, 0);
    cases[i].script(rig.server);
    EXPECT_EQ(rig.run(50ms), std::string(cases[i].text)) << i;
  }
  // A length field no frame can have.
  SessionRig rig;
  rig.server.raw(std::string("\x08\0\0\0", 4));
  EXPECT_EQ(rig.run(50ms), std::string(BAD_SERVER_PACKET_TEXT));
}

// A server that sends past the open ids while nothing before them is left to
// hand out skipped a message on the stream: the session resumes, and the
// server sends again all it holds, in id order.
TEST(OnlineSession, AMessagePastTheOpenIdsResumes) {
  SessionRig rig;
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  rig.server.message(200, "x");
  ASSERT_FALSE(rig.run(50ms).has_value());
  EXPECT_EQ(rig.server.resumes, 1);
  EXPECT_TRUE(data_ids(rig.server.frames(), StreamFrameKind::Ack).empty()) << "nothing stored, nothing acknowledged";
}

// An App that takes no events for a while (a held frame, a stopped
// process) finds every message waiting, in order, when it looks again: its
// queue takes what fits, the rest waits in the session, and what does not
// fit there either waits at the server, unacknowledged.
TEST(OnlineSession, MessagesWaitForAnAppThatFallsBehind) {
  constexpr std::uint64_t SENT = 300;
  SessionRig rig;
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  for (std::uint64_t id = 1; id <= SENT; ++id) rig.server.message(id, packet_message(Packet{Packet::Ping{id}}));
  // Past the open ids a datagram is neither stored nor acknowledged.
  rig.server.message_datagram(250, packet_message(Packet{Packet::Ping{250}}));
  // Three seconds without the App: statistics that find no room are skipped.
  ASSERT_FALSE(rig.run(3000ms).has_value());
  std::set<std::uint64_t> acked;
  for (std::uint64_t id : data_ids(rig.server.frames(), StreamFrameKind::Ack)) acked.insert(id);
  for (const auto& d : rig.server.sent_datagrams)
    if (d.kind == DatagramKind::Ack) acked.insert(d.id);
  EXPECT_FALSE(acked.contains(250)) << "left for the server to send again";
  EXPECT_LT(acked.size(), SENT);
  EXPECT_EQ(rig.server.resumes, 0);

  std::vector<std::uint64_t> pings;
  for (int round = 0; round < 20 && pings.size() < SENT; ++round) {
    for (const Packet& p : rig.packets_taken()) pings.push_back(std::get<Packet::Ping>(p.body).value);
    ASSERT_FALSE(rig.run(20ms).has_value());
  }
  for (const Packet& p : rig.packets_taken()) pings.push_back(std::get<Packet::Ping>(p.body).value);
  ASSERT_EQ(pings.size(), SENT);
  for (std::uint64_t i = 0; i < SENT; ++i) EXPECT_EQ(pings[i], i + 1);
  EXPECT_EQ(rig.server.resumes, 0);
}

// The server's goodbye behind messages the App has not taken yet (its frame
// held): every message reaches the App first, in order, then the goodbye
// ends the session with its text, whether the server's close follows it or
// not. The session does not resume to read past a close: the seat has gone,
// and the server would only refuse it.
TEST(OnlineSession, AGoodbyeBehindWaitingMessagesEndsTheSessionAfterThem) {
  constexpr std::uint64_t SENT = 300;
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "and the server's close" : "on an open stream");
    SessionRig rig;
    rig.server.frame(StreamFrameKind::PeerJoined, 0);
    for (std::uint64_t id = 1; id <= SENT; ++id) rig.server.message(id, packet_message(Packet{Packet::Ping{id}}));
    rig.server.frame(StreamFrameKind::Bye, SENT);
    rig.server.closed = closed;
    // Three seconds without the App.
    ASSERT_FALSE(rig.run(3000ms).has_value());

    std::vector<std::uint64_t> pings;
    std::optional<std::string> ended;
    for (int round = 0; round < 40 && !ended; ++round) {
      for (const Packet& p : rig.packets_taken()) pings.push_back(std::get<Packet::Ping>(p.body).value);
      ended = rig.run(20ms);
    }
    for (const Packet& p : rig.packets_taken()) pings.push_back(std::get<Packet::Ping>(p.body).value);
    EXPECT_EQ(ended, std::string(OPPONENT_LEFT_TEXT));
    ASSERT_EQ(pings.size(), SENT);
    for (std::uint64_t i = 0; i < SENT; ++i) EXPECT_EQ(pings[i], i + 1);
    EXPECT_EQ(rig.server.resumes, 0);
  }
}

// More than the receive buffer holds, while the App takes nothing: each read
// asks the connection for no more than the room left in the buffer, so the
// rest waits in the connection (and at the server) instead of overflowing
// the buffer, and all of it arrives in order once the App looks again.
TEST(OnlineSession, StreamReadsTakeNoMoreThanTheBufferHasRoomFor) {
  constexpr std::uint64_t SENT = 400;
  const auto hello_of = [](std::uint64_t id) {
    return Packet{Packet::Hello{"PEL-BT/1", std::string(300, 'v'), id}};
  };
  SessionRig rig;
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  std::size_t bytes = 0;
  for (std::uint64_t id = 1; id <= SENT; ++id) {
    const std::string m = packet_message(hello_of(id));
    bytes += m.size();
    rig.server.message(id, m);
  }
  ASSERT_GT(bytes, 2 * STREAM_RECEIVE_LIMIT) << "the stream holds more than the buffer";
  ASSERT_FALSE(rig.run(3000ms).has_value());
  EXPECT_EQ(rig.server.resumes, 0);

  std::vector<std::uint64_t> received;
  for (int round = 0; round < 40 && received.size() < SENT; ++round) {
    for (const Packet& p : rig.packets_taken()) received.push_back(std::get<Packet::Hello>(p.body).rules);
    ASSERT_FALSE(rig.run(20ms).has_value());
  }
  for (const Packet& p : rig.packets_taken()) received.push_back(std::get<Packet::Hello>(p.body).rules);
  ASSERT_EQ(received.size(), SENT);
  for (std::uint64_t i = 0; i < SENT; ++i) EXPECT_EQ(received[i], i + 1);
  EXPECT_EQ(rig.server.resumes, 0);
}

// A program stopped for longer than the time limits (a laptop's lid
// closed) finds, when it goes on, what the server sent meanwhile waiting in
// its connection, one small record a read: the ticks of the stop, and,
// when the opponent left, its Leave, the server's goodbye and the server's
// close (the first write then resets the connection). The session reads
// all of it before it judges the connection: a goodbye ends the session
// with the leave after the App has had the Leave, and an acknowledgement
// that came meanwhile leaves nothing overdue. A resume, which the server
// would refuse once the room is over, never happens.
TEST(OnlineSession, AfterAStopWhatWaitsIsReadBeforeTheConnectionIsJudged) {
  struct Case {
    const char* name;
    bool pending;        // a message of this player waited for its acknowledgement at the stop
    bool opponent_left;  // the opponent left during the stop
  };
  for (const Case c : {Case{"the opponent left", false, true}, Case{"the opponent left, a message pending", true, true},
                       Case{"the server acknowledged meanwhile", true, false}}) {
    SCOPED_TRACE(c.name);
    SessionRig rig;
    rig.server.record = 64;
    rig.server.frame(StreamFrameKind::PeerJoined, 0);
    if (c.pending) rig.app_sends(Packet{Packet::Ping{5}});
    ASSERT_FALSE(rig.run(20ms).has_value());
    EXPECT_EQ(rig.session.pending(), c.pending ? 1u : 0u);
    (void)rig.taken();

    std::uint64_t id = 0;
    while (id < 60) {
      ++id;
      rig.server.message(id, packet_message(Packet{Packet::Ping{id}}));
    }
    if (c.pending) rig.server.frame(StreamFrameKind::Ack, 1);
    if (c.opponent_left) {
      rig.server.message(++id, packet_message(Packet{Packet::Leave{9}}));
      rig.server.frame(StreamFrameKind::Bye, id);
      rig.server.closed = true;
      rig.server.fail_writes();
    }
    rig.clock.advance(15s);

    std::vector<Packet> got;
    std::optional<std::string> ended;
    for (int round = 0; round < 50 && !ended; ++round) {
      for (Packet& p : rig.packets_taken()) got.push_back(std::move(p));
      ended = rig.run(10ms);
    }
    for (Packet& p : rig.packets_taken()) got.push_back(std::move(p));
    EXPECT_EQ(rig.server.resumes, 0);
    EXPECT_EQ(rig.session.pending(), 0u);
    ASSERT_EQ(got.size(), id);
    if (c.opponent_left) {
      EXPECT_EQ(ended, std::string(OPPONENT_LEFT_TEXT));
      EXPECT_EQ(got.back(), (Packet{Packet::Leave{9}})) << "the Leave reached the App before the goodbye ended it";
    } else {
      EXPECT_FALSE(ended.has_value());
    }
  }
}

TEST(OnlineSession, AResumeStartsTheResendsAgainAt80Ms) {
  SessionRig rig;
  auto confirm_path = [&] {
    rig.server.frame(StreamFrameKind::DatagramsReady, 0);
    rig.server.datagram(DatagramKind::KeepAlive, 0);
  };
  confirm_path();
  ASSERT_FALSE(rig.pass().error);
  rig.app_sends(Packet{Packet::Ping{5}});
  ASSERT_FALSE(rig.pass().error);
  // Resends at 80, 160, 320 and 640 ms: the fifth would wait 640 ms.
  for (int i = 0; i < 13; ++i) {
    rig.server.datagram(DatagramKind::KeepAlive, 0);
    ASSERT_FALSE(rig.run(100ms, 10ms).has_value());
  }
  ASSERT_EQ(rig.server.data_datagrams(1), 5u);
  // One pass finds the stream cut, the next resumes.
  rig.server.cut_stream();
  ASSERT_FALSE(rig.run(20ms).has_value());
  ASSERT_EQ(rig.server.resumes, 1);
  confirm_path();
  ASSERT_FALSE(rig.run(60ms, 10ms).has_value());
  EXPECT_EQ(rig.server.data_datagrams(1), 5u);
  ASSERT_FALSE(rig.run(30ms, 10ms).has_value());
  EXPECT_EQ(rig.server.data_datagrams(1), 6u) << "80 ms after the resume, as after a first send";
}

TEST(OnlineSession, OpponentReconnectingAndCheckedTicksReachTheMetrics) {
  SessionRig rig;
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  rig.server.frame(StreamFrameKind::PeerReconnecting, 0, std::string("\1", 1));
  rig.server.message(1, checked_message(120));
  ASSERT_FALSE(rig.run(10ms).has_value());
  bool reconnecting = false;
  for (const auto& e : rig.taken())
    if (auto* m = std::get_if<LinkEvent::Metrics>(&e.body)) reconnecting |= m->metrics.reconnecting;
  EXPECT_TRUE(reconnecting);
  EXPECT_EQ(rig.session.metrics().checked_tick, 120u);
}

TEST(OnlineSession, OrdersGoWithoutSequenceAndAreConfirmedByTheTicks) {
  SessionRig rig;  // side 1
  const sim::Order car{sim::Order::Send{data::UnitKind::Car}};
  rig.app_sends(Packet{Packet::Order{7, 1, car}});
  ASSERT_FALSE(rig.pass().error);
  auto frames = rig.server.frames();
  ASSERT_FALSE(data_ids(frames).empty());
  for (const auto& f : frames) {
    if (f.kind == static_cast<std::uint8_t>(StreamFrameKind::Data)) {
      EXPECT_EQ(f.payload, std::string("\x02").append(car.write_json()));
    }
  }
  rig.server.frame(StreamFrameKind::PeerJoined, 0);
  TicksMessageBuilder ticks(77, 1);
  ASSERT_TRUE(ticks.add(1, car.write_json()));
  rig.server.message(1, std::move(ticks).finish());
  rig.clock.advance(40ms);
  ASSERT_FALSE(rig.pass().error);
  EXPECT_EQ(rig.session.metrics().confirmed_orders, 1u);
  EXPECT_EQ(rig.session.metrics().command_confirm_ms, 40u);
  auto packets = rig.packets_taken();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(std::get<Packet::Ticks>(packets[0].body).session, 77u);
  // Tick frames are the server's to make.
  rig.app_sends(Packet{Packet::Ticks{77, {}}});
  EXPECT_EQ(rig.pass().error, std::string(TEXT_TICKS_FROM_SERVER));
}

TEST(OnlineSession, TooManyPendingMessagesEndTheSession) {
  SessionRig rig;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 64; ++i) rig.app_sends(Packet{Packet::Ping{static_cast<std::uint64_t>(i)}});
    ASSERT_FALSE(rig.pass().error);
  }
  EXPECT_EQ(rig.session.pending(), 128u);
  rig.app_sends(Packet{Packet::Ping{1}});
  EXPECT_EQ(rig.pass().error, std::string(ORDERS_BEHIND_TEXT));
}

TEST(OnlineSession, GoodbyeIsOneByeFrame) {
  SessionRig rig;
  ASSERT_FALSE(rig.pass().error);
  rig.server.frames();
  rig.session.goodbye();
  auto frames = rig.server.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (StreamFrame{static_cast<std::uint8_t>(StreamFrameKind::Bye), 0, ""}));
  EXPECT_EQ(rig.server.ended, 1) << "the stream ends after the goodbye, not before";
}

// The App closing its event queue is the player leaving: no failure, and
// the Leave it queued last goes out before the goodbye.
TEST(OnlineSession, TheAppLettingGoIsALeaveNotAFullQueue) {
  SessionRig rig;
  ASSERT_FALSE(rig.pass().error);
  rig.server.frames();
  EXPECT_FALSE(rig.session.app_gone());
  rig.events.second = {};
  rig.clock.advance(1s);  // a metrics report falls due: its offer finds the queue closed
  EXPECT_FALSE(rig.session.pass().error);
  EXPECT_TRUE(rig.session.app_gone());
  rig.app_sends(Packet{Packet::Leave{9}});
  rig.session.goodbye();
  auto frames = rig.server.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().kind, static_cast<std::uint8_t>(StreamFrameKind::Bye));
  EXPECT_EQ(data_ids(frames), (std::vector<std::uint64_t>{1}));
}

// ---------------------------------------------------------------- the control connection

// A TLS server on loopback that answers each connection's request line with
// the line the test chooses, and keeps each request as its writes arrived
// (a write is one TLS record, one read here).
class LineServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  explicit LineServer(Answer answer, const std::string& names = relay::LOOPBACK_NAMES) : answer_(std::move(answer)) {
    ::signal(SIGPIPE, SIG_IGN);
    ca_ = relay::make_throwaway_ca(folder_.path().string(), names);
    auto ctx = relay::server_context(ca_.cert_file, ca_.key_file);
    ctx_ = std::move(std::get<relay::SslCtx>(ctx));
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LineServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& ca_file() const { return ca_.ca_file; }
  std::vector<std::vector<std::string>> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      handle(fd);
      ::close(fd);
    }
  }
  void handle(int fd) {
    timeval t{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    SSL* ssl = SSL_new(ctx_.get());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::vector<std::string> writes;
      std::string all;
      char b[1024];
      std::size_t n = 0;
      while (all.find('\n') == std::string::npos && SSL_read_ex(ssl, b, sizeof b, &n) == 1) {
        writes.emplace_back(b, n);
        all.append(b, n);
      }
      if (!writes.empty()) {
        std::lock_guard lock(mutex_);
        requests_.push_back(writes);
      }
      if (auto lf = all.find('\n'); lf != std::string::npos) {
        const std::string reply = answer_(all.substr(0, lf));
        SSL_write_ex(ssl, reply.data(), reply.size(), &n);
      }
      // Until the client closes, so that it reads the whole reply.
      while (!stop_ && SSL_read_ex(ssl, b, sizeof b, &n) == 1) {
      }
    }
    SSL_free(ssl);
  }

  pel::testing::ScratchFolder folder_;
  relay::ThrowawayCa ca_;
  relay::SslCtx ctx_;
  Answer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::vector<std::string>> requests_;
  std::thread thread_;
};

OnlineOptions options_for(const std::string& address, const std::string& ca) {
  OnlineOptions o;
  o.server = address;
  o.test_ca = ca;
  return o;
}

// Cancels the link once `limit` of real time has passed: a fault that
// resumes for ever, or a clock that moves only where the code waits, ends
// the test with what it saw instead of hanging it.
class Watchdog {
 public:
  Watchdog(LinkCancel& cancel, std::chrono::milliseconds limit)
      : thread_([this, &cancel, limit] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, limit, [&] { return done_; })) return;
          fired_ = true;
          cancel.cancel();
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Far more than any link run here needs.
constexpr auto LINK_RUN_LIMIT = 20s;

// Runs a relay link in the test's thread to its end, or to LINK_RUN_LIMIT:
// its result and events.
struct LinkRun {
  std::optional<std::string> result;
  std::vector<LinkEvent> events;
  bool cut_short = false;
};
LinkRun run_link(const RoomMode& mode, const OnlineOptions& options) {
  auto [events_tx, events_rx] = base::bounded_channel<LinkEvent>(128);
  auto [packets_tx, packets_rx] = base::bounded_channel<Packet>(128);
  LinkCancel cancel;
  LinkRun run;
  {
    Watchdog watchdog(cancel, LINK_RUN_LIMIT);
    run.result = online_link_run(mode, events_tx, packets_rx, cancel, options);
    run.cut_short = watchdog.fired();
  }
  while (true) {
    auto e = events_rx.try_recv();
    if (e.status != base::RecvStatus::Ok) break;
    run.events.push_back(std::move(*e.value));
  }
  return run;
}

TEST(RelayControl, RequestsAsTheServerReadsThem) {
  LineServer server([](const std::string& request) {
    return std::string(request.starts_with("PELRELAY/3 RESUME") ? "ERROR RESUME\n" : "ERROR FULL\n");
  });
  const auto options = options_for(server.address(), server.ca_file());
  const std::string tail = " 0.16.15 " + rules();
  EXPECT_EQ(run_link(RoomMode::host(), options).result, std::string(TEXT_SERVER_FULL));
  LinkCancel cancel;
  auto [tx, rx] = base::bounded_channel<LinkEvent>(4);
  EXPECT_EQ(list_open_rooms(tx, cancel, options), std::string(TEXT_BAD_ROOM_LIST));
  EXPECT_EQ(std::get<std::string>(resume_room(cancel, TOKEN, SEAT, options, *steady_time())), RESUME_EXPIRED_TEXT);
  auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0], (std::vector<std::string>{"PELRELAY/3 HOST -" + tail, "\n"}));
  EXPECT_EQ(requests[1], (std::vector<std::string>{"PELRELAY/3 LIST -" + tail + "\n"}));
  EXPECT_EQ(requests[2], (std::vector<std::string>{"PELRELAY/3 RESUME " + TOKEN + tail, "\n"}));
}

TEST(RelayControl, RefusalsAndBadRepliesBecomeTheirTexts) {
  const std::string session = hex_text(SEAT);
  struct Case {
    std::string reply;
    std::string_view text;
  };
  const std::vector<Case> cases{
      {"ERROR FULL\n", TEXT_SERVER_FULL},
      {"ERROR FULL now and later\n", TEXT_SERVER_FULL},
      {"ERROR VERSION\n", TEXT_VERSION_MISMATCH},
      {"ERROR ROOM_NOT_FOUND\n", TEXT_ROOM_NOT_FOUND},
      {"ERROR\n", TEXT_SERVER_REFUSED},
      {"ERROR TOO_MANY_TRIES\n", TEXT_SERVER_REFUSED},
      {"\n", TEXT_BAD_REPLY},
      {"HELLO\n", TEXT_BAD_REPLY},
      {"ROOM 123456 " + session + " 2 " + TOKEN + "\n", TEXT_BAD_REPLY},
      {std::string(256, 'E') + "\n", NO_REPLY_TEXT},
  };
  std::size_t next = 0;
  LineServer server([&](const std::string&) { return cases[next].reply; });
  for (; next < cases.size(); ++next) {
    auto run = run_link(RoomMode::join("000001"), options_for(server.address(), server.ca_file()));
    EXPECT_EQ(run.result, std::string(cases[next].text)) << cases[next].reply;
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(std::get<LinkEvent::Status>(run.events[0].body).text, CONNECTING_TEXT);
  }
  // A code the server could never match stops after the connect, unsent.
  const int before = server.connections();
  for (const char* code : {"12345", "12345a", "1234567"}) {
    auto run = run_link(RoomMode::join(code), options_for(server.address(), server.ca_file()));
    EXPECT_EQ(run.result, std::string(ENTER_CODE_TEXT)) << code;
  }
  EXPECT_EQ(server.connections(), before + 3);
  EXPECT_EQ(server.requests().size(), cases.size());
}

TEST(RelayControl, RoomLists) {
  std::string reply;
  LineServer server([&](const std::string&) { return reply; });
  const auto options = options_for(server.address(), server.ca_file());
  auto ask = [&](std::string r) -> std::variant<std::vector<std::string>, std::string> {
    reply = std::move(r);
    auto [tx, rx] = base::bounded_channel<LinkEvent>(4);
    LinkCancel cancel;
    if (auto error = list_open_rooms(tx, cancel, options)) return *error;
    auto e = rx.try_recv();
    EXPECT_EQ(e.status, base::RecvStatus::Ok);
    return std::get<LinkEvent::Rooms>(e.value->body).codes;
  };
  using Codes = std::vector<std::string>;
  EXPECT_EQ(std::get<Codes>(ask("ROOMS 0\n")), Codes{});
  EXPECT_EQ(std::get<Codes>(ask("ROOMS 2 222222 111111\n")), (Codes{"222222", "111111"}));
  // The longest line a reply may be.
  std::string padded = "ROOMS 1 123456";
  padded += std::string(255 - padded.size(), ' ');
  EXPECT_EQ(std::get<Codes>(ask(padded + "\n")), Codes{"123456"});
  EXPECT_EQ(std::get<std::string>(ask(padded + " \n")), NO_REPLY_TEXT);
  Codes many;
  std::string line = "ROOMS 65";
  for (int i = 0; i < 65; ++i) line.append(" ").append(std::to_string(100000 + i));
  EXPECT_EQ(std::get<std::string>(ask(line.substr(0, 250) + "\n")), TEXT_BAD_ROOM_LIST);
  EXPECT_EQ(std::get<std::string>(ask("ROOMS 65\n")), TEXT_BAD_ROOM_LIST);
  EXPECT_EQ(std::get<std::string>(ask("ROOMS 2 111111\n")), TEXT_BAD_ROOM_LIST);
  EXPECT_EQ(std::get<std::string>(ask("ROOMS 2 111111 111111\n")), TEXT_BAD_ROOM_CODES);
  EXPECT_EQ(std::get<std::string>(ask("ROOMS 1 11111a\n")), TEXT_BAD_ROOM_CODES);
}

TEST(RelayControl, ResumeTriesAgainUntilItsOwnSeatAnswers) {
  const std::string session = hex_text(SEAT);
  std::atomic<int> asked{0};
  LineServer server([&](const std::string&) {
    // First the right seat with another token, then the right one.
    return ++asked == 1 ? "ROOM 123456 " + session + " 1 " + std::string(64, 'f') + "\n"
                        : "ROOM 999999 " + session + " 0 " + TOKEN + "\n";
  });
  LinkCancel cancel;
  const auto start = Clock::now();
  auto resumed = resume_room(cancel, TOKEN, SEAT, options_for(server.address(), server.ca_file()), *steady_time());
  ASSERT_EQ(resumed.index(), 0u) << std::get<std::string>(resumed);
  EXPECT_EQ(asked, 2);
  EXPECT_GE(Clock::now() - start, 500ms) << "a pause between tries";

  LineServer expired([](const std::string&) { return std::string("ERROR RESUME\n"); });
  EXPECT_EQ(std::get<std::string>(resume_room(cancel, TOKEN, SEAT, options_for(expired.address(), expired.ca_file()), *steady_time())),
            RESUME_EXPIRED_TEXT);
  cancel.cancel();
  EXPECT_EQ(std::get<std::string>(resume_room(cancel, TOKEN, SEAT, options_for(server.address(), server.ca_file()), *steady_time())),
            RESUME_FAILED_TEXT);
}

// A server that grants a room and then speaks nonsense on the stream: the
// session ends with its text, over the real TLS connection.
TEST(RelayControl, AHostileServerAfterTheRoomEndsTheSession) {
  const std::string room = "ROOM 123456 " + hex_text(SEAT) + " 0 " + TOKEN + "\n";
  struct Case {
    std::string after_room;
    std::string_view text;
  };
  const std::vector<Case> cases{
      {std::string("\x08\0\0\0", 4), BAD_SERVER_PACKET_TEXT},
      {write_stream_frame(static_cast<StreamFrameKind>(42), 0), BAD_SERVER_PACKET_TEXT},
      {write_stream_frame(StreamFrameKind::PeerJoined, 0) + write_stream_frame(StreamFrameKind::Data, 0, "x"),
       SEQUENCE_BROKEN_TEXT},
      {write_stream_frame(StreamFrameKind::Bye, 3), OPPONENT_LEFT_TEXT},
  };
  std::size_t next = 0;
  LineServer server([&](const std::string&) { return room + cases[next].after_room; });
  pel::testing::LogCapture trace("pelmark::net_trace");
  for (; next < cases.size(); ++next) {
    const int before = server.connections();
    auto run = run_link(RoomMode::host(), options_for(server.address(), server.ca_file()));
    ASSERT_FALSE(run.cut_short) << next << ": still running after " << LINK_RUN_LIMIT.count() << " s, with "
                                << server.connections() - before << " connections";
    EXPECT_EQ(run.result, std::string(cases[next].text)) << next;
    ASSERT_GE(run.events.size(), 2u);
    EXPECT_EQ(std::get<LinkEvent::RoomAssigned>(run.events[1].body).code, "123456");
  }
  // The trace names the room, never the seat's secrets.
  EXPECT_TRUE(trace.has("ROOM code=123456 assigned_side=0")) << trace.text();
  EXPECT_FALSE(trace.has(TOKEN));
  EXPECT_FALSE(trace.has(hex_text(SEAT)));
}

// A loopback port that refuses connections while it lives: bound, never
// listening, kept open so that nobody else takes it.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    std::memcpy(&address_, &a, sizeof a);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  const sockaddr_storage& address() const { return address_; }
  std::string text() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  sockaddr_storage address_{};
  std::uint16_t port_ = 0;
};

sockaddr_storage loopback(const std::string& address) {
  std::string host, port;
  split_host_port(address, host, port);
  sockaddr_storage s{};
  auto* a = reinterpret_cast<sockaddr_in*>(&s);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a->sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  return s;
}

// A clock that each wait of the resume moves on by the wait's length: 24 s
// of tries pass at once. It cancels the link at 30 s, so that a resume
// without its own limit still ends.
class WaitMovesClock final : public TimeSource {
 public:
  explicit WaitMovesClock(LinkCancel& cancel) : cancel_(cancel) {}
  Instant now() override { return now_; }
  void sleep_for(std::chrono::milliseconds d) override {
    now_ += d;
    if (now_ - START >= 30s) cancel_.cancel();
  }
  std::chrono::nanoseconds elapsed() const { return now_ - START; }

 private:
  static constexpr Instant START = Instant{} + 1000h;
  LinkCancel& cancel_;
  Instant now_ = START;
};

TEST(RelayControl, ResumeGivesUpAfter24Seconds) {
  RefusingPort refusing;
  OnlineOptions options;
  options.server = refusing.text();
  LinkCancel cancel;
  WaitMovesClock clock(cancel);
  ConnectResult resumed;
  {
    Watchdog watchdog(cancel, LINK_RUN_LIMIT);
    resumed = resume_room(cancel, TOKEN, SEAT, options, clock);
    ASSERT_FALSE(watchdog.fired()) << "still trying after " << LINK_RUN_LIMIT.count() << " s, the clock at "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()).count()
                                   << " ms";
  }
  ASSERT_EQ(resumed.index(), 1u);
  EXPECT_EQ(std::get<std::string>(resumed), RESUME_FAILED_TEXT);
  EXPECT_EQ(clock.elapsed(), 24s) << "48 tries, 500 ms apart";
  EXPECT_FALSE(cancel.cancelled());
}

TEST(RelayControl, AddressesAreTriedInTurnUntilOneConnects) {
  LineServer good([](const std::string&) { return std::string("ROOMS 0\n"); });
  LineServer other_name([](const std::string&) { return std::string("ROOMS 0\n"); }, "DNS:other.example");
  RefusingPort refusing;
  OnlineOptions options = options_for(good.address(), good.ca_file());
  LinkCancel cancel;
  auto first_refuses = connect_addresses({refusing.address(), loopback(good.address())}, "127.0.0.1", cancel, options);
  EXPECT_EQ(first_refuses.index(), 0u);
  // A TLS failure on a connected address tries no further one.
  options.test_ca = other_name.ca_file();
  auto refused = connect_addresses({refusing.address(), loopback(other_name.address()), loopback(good.address())},
                                   "127.0.0.1", cancel, options);
  ASSERT_EQ(refused.index(), 1u);
  EXPECT_THAT(std::get<std::string>(refused), StartsWith(std::string(TLS_FAILED_TEXT) + ": "));
  EXPECT_THAT(std::get<std::string>(refused), HasSubstr("IP address mismatch"));
  EXPECT_EQ(good.connections(), 1);

  EXPECT_EQ(std::get<std::string>(connect_addresses({refusing.address()}, "127.0.0.1", cancel, options)),
            SERVER_UNREACHABLE_TEXT);
  EXPECT_EQ(std::get<std::string>(connect_addresses({}, "127.0.0.1", cancel, options)), SERVER_UNREACHABLE_TEXT);
  cancel.cancel();
  EXPECT_EQ(std::get<std::string>(connect_addresses({loopback(good.address())}, "127.0.0.1", cancel, options)),
            CONNECT_CANCELLED_TEXT);
}

TEST(NetAddress, HostAndPortForms) {
  struct Row {
    std::string_view text;
    std::string_view default_port;
    std::optional<std::pair<std::string_view, std::string_view>> split;
  };
  const Row rows[] = {
      {"127.0.0.1:5612", "5611", {{"127.0.0.1", "5612"}}},
      {"127.0.0.1", "5611", {{"127.0.0.1", "5611"}}},
      {"relay.example", "5611", {{"relay.example", "5611"}}},
      {"[::1]:5612", "5611", {{"::1", "5612"}}},
      {"[::1]", "5611", {{"::1", "5611"}}},
      {"::1", "5611", {{"::1", "5611"}}},
      {"2001:db8::7", "5611", {{"2001:db8::7", "5611"}}},
      {":5612", "5611", {{"", "5612"}}},
      // A port given empty is no port at all, not the default.
      {"127.0.0.1:", "5611", std::nullopt},
      {"[::1]:", "5611", std::nullopt},
      {"[::1]5612", "5611", std::nullopt},
      {"[::1", "5611", std::nullopt},
      // Without a default, a port is a must.
      {"127.0.0.1:40000", "", {{"127.0.0.1", "40000"}}},
      {"127.0.0.1", "", std::nullopt},
      {"::1", "", std::nullopt},
      {"[::1]", "", std::nullopt},
  };
  for (const Row& row : rows) {
    std::string host = "?";
    std::string port = "?";
    const bool ok = split_host_port(row.text, host, port, row.default_port);
    ASSERT_EQ(ok, row.split.has_value()) << row.text << " default " << row.default_port;
    if (!ok) continue;
    EXPECT_EQ(host, row.split->first) << row.text;
    EXPECT_EQ(port, row.split->second) << row.text;
  }
}

TEST(RelayControl, ServerAddressesThatNeverConnect) {
  LinkCancel cancel;
  auto error_for = [&](std::string server) {
    OnlineOptions o;
    o.server = std::move(server);
    auto r = connect_relay(cancel, o);
    return r.index() == 1 ? std::get<std::string>(r) : std::string("connected");
  };
  // A name alone is looked for on the built-in port, whatever answers there.
  EXPECT_NE(error_for("localhost"), SERVER_NOT_FOUND_TEXT) << "the built-in port";
  EXPECT_EQ(error_for("localhost:"), SERVER_NOT_FOUND_TEXT);
  EXPECT_EQ(error_for("localhost:https"), SERVER_NOT_FOUND_TEXT) << "a port is a number";
  EXPECT_EQ(error_for(":5611"), SERVER_NOT_FOUND_TEXT);
  RefusingPort refusing;
  EXPECT_EQ(error_for(refusing.text()), SERVER_UNREACHABLE_TEXT);
  EXPECT_EQ(error_for("[::1]:" + refusing.text().substr(refusing.text().rfind(':') + 1)), SERVER_UNREACHABLE_TEXT);
}

TEST(RelayControl, TestAuthorityFilesThatDoNotServe) {
  LineServer server([](const std::string&) { return std::string("ROOMS 0\n"); });
  pel::testing::ScratchFolder folder;
  const std::string garbage = (folder.path() / "garbage.pem").string();
  std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n";
  const std::string empty = (folder.path() / "empty.pem").string();
  std::ofstream(empty) << "nothing here\n";
  for (const std::string& file : {std::string("/nonexistent/ca.pem"), garbage, empty}) {
    LinkCancel cancel;
    auto r = connect_relay(cancel, options_for(server.address(), file));
    ASSERT_EQ(r.index(), 1u) << file;
    EXPECT_THAT(std::get<std::string>(r), StartsWith(std::string(TLS_FAILED_TEXT) + ": " + file)) << file;
  }
  // Without the test authority the system's roots do not know the server.
  LinkCancel cancel;
  OnlineOptions plain;
  plain.server = server.address();
  auto r = connect_relay(cancel, plain);
  ASSERT_EQ(r.index(), 1u);
  EXPECT_THAT(std::get<std::string>(r), StartsWith(std::string(TLS_FAILED_TEXT) + ": "));
}

// ---------------------------------------------------------------- through pelmark-relay

using pel::testing::RELAY_WAIT;
using pel::testing::RelayProcess;

// One player as the App would be: its link and, once the match starts, its
// simulation thread following the server's ticks and reporting digests.
class Player {
 public:
  Player(const RoomMode& mode, OnlineOptions options)
      : link_(LinkHandle::start(LinkKind{LinkKind::Relay{mode}}, {},
                                std::make_shared<const OnlineOptions>(std::move(options)))) {}

  void pump() {
    for (int i = 0; i < 64; ++i) {
      auto e = link_.events().try_recv();
      if (e.status != base::RecvStatus::Ok) break;
      std::visit(base::Overloaded{[&](LinkEvent::RoomAssigned& r) {
                                    code = r.code;
                                    host = r.host;
                                  },
                                  [&](LinkEvent::Connected&) { connected = true; },
                                  [&](LinkEvent::Failed& f) { failure = f.text; },
                                  [&](LinkEvent::Metrics& m) { metrics = m.metrics; },
                                  [&](LinkEvent::Packet& p) { on_packet(std::move(p.packet)); },
                                  [&](LinkEvent::Rooms& r) { rooms = r.codes; },
                                  [](auto&) {}},
                 e.value->body);
    }
    if (sim_)
      if (auto error = sim_->take_error()) failure = *error;
  }

  void send(Packet p) { EXPECT_EQ(link_.send(std::move(p)), std::nullopt); }
  // As the App leaves a room: Leave for the opponent, then the cancel.
  void leave() { std::move(link_).close(1); }
  void order(const sim::Order& o) {
    sent_orders.push_back(o);
    send(Packet{Packet::Order{1, sent_orders.size(), o}});
  }
  void start_match(std::uint64_t match_seed) {
    seed = match_seed;
    sim::Sim s = sim::Sim::create(match_seed);
    s.ai_enabled = false;
    sim_.emplace(SimThread::start(std::move(s), false, true, OnlineReport{link_.packet_sender(), match_seed}));
  }
  std::uint8_t side() const { return host ? 0 : 1; }
  // How often each of this player's orders came back in the ticks.
  std::size_t returned(const sim::Order& o) const {
    std::size_t n = 0;
    for (const auto& f : ticks)
      for (const auto& [s, order] : f.orders) n += s == side() && order == o;
    return n;
  }

  std::string code;
  bool host = false;
  bool connected = false;
  std::optional<std::string> failure;
  std::optional<std::vector<std::string>> rooms;
  Metrics metrics;
  std::uint64_t seed = 0;
  std::vector<Packet> packets;
  std::vector<TickFrame> ticks;
  std::vector<sim::Order> sent_orders;

 private:
  void on_packet(Packet p) {
    if (auto* t = std::get_if<Packet::Ticks>(&p.body)) {
      // Frames of another match are dropped, as the App drops them.
      if (!sim_ || t->session != seed) return;
      ticks.insert(ticks.end(), t->frames.begin(), t->frames.end());
      if (auto error = sim_->push_frames(t->frames)) failure = *error;
      return;
    }
    if (auto* s = std::get_if<Packet::Start>(&p.body); s && !sim_) start_match(s->seed);
    packets.push_back(std::move(p));
  }

  LinkHandle link_;
  std::optional<SimThread> sim_;
};

bool pump_until(const std::vector<Player*>& players, const std::function<bool()>& done,
                std::chrono::milliseconds limit = RELAY_WAIT) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    for (auto* p : players) p->pump();
    if (done()) return true;
    for (auto* p : players)
      if (p->failure) return false;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

OnlineOptions relay_options(const RelayProcess& relay) { return options_for(relay.address(), relay.ca_file()); }

std::unique_ptr<Player> hosting(OnlineOptions o) {
  auto host = std::make_unique<Player>(RoomMode::host(), std::move(o));
  EXPECT_TRUE(pump_until({host.get()}, [&] { return !host->code.empty(); })) << host->failure.value_or("");
  return host;
}

// Plays a match between two players until the server has checked the
// digests of tick `through` for both, each side sending `orders` orders on
// the way; then checks that every order came back once.
void play_match(Player& host, Player& guest, std::uint64_t through, int orders = 10) {
  ASSERT_TRUE(pump_until({&host, &guest}, [&] { return host.connected && guest.connected; }))
      << host.failure.value_or("") << guest.failure.value_or("");
  EXPECT_TRUE(host.host);
  EXPECT_FALSE(guest.host);
  // The lobby's packets pass through the server unchanged.
  host.send(Packet{Packet::Hello{"PEL-BT/1", "0.16.15", 1}});
  ASSERT_TRUE(pump_until({&host, &guest}, [&] { return !guest.packets.empty(); }));
  EXPECT_EQ(guest.packets[0], (Packet{Packet::Hello{"PEL-BT/1", "0.16.15", 1}}));
  const std::uint64_t seed = 0x9E3779B97F4A7C15ULL + 77;
  host.send(Packet{Packet::Start{1, seed}});
  host.start_match(seed);
  ASSERT_TRUE(pump_until({&host, &guest}, [&] { return guest.seed == seed; }));

  int sent = 0;
  auto next_order = Clock::now();
  ASSERT_TRUE(pump_until({&host, &guest}, [&] {
    if (sent < orders && Clock::now() >= next_order) {
      // Distinct orders, so that each one's return can be counted.
      host.order(sim::Order{sim::Order::Sell{static_cast<std::uint8_t>(sent)}});
      guest.order(sim::Order{sim::Order::Sell{static_cast<std::uint8_t>(31 - sent)}});
      ++sent;
      next_order = Clock::now() + 150ms;
    }
    return sent == orders && host.metrics.checked_tick >= through && guest.metrics.checked_tick >= through &&
           host.metrics.confirmed_orders == static_cast<std::uint64_t>(orders) &&
           guest.metrics.confirmed_orders == static_cast<std::uint64_t>(orders);
  })) << "host " << host.failure.value_or("") << " " << host.metrics.to_string() << "\nguest "
      << guest.failure.value_or("") << " " << guest.metrics.to_string();
  for (const auto* p : {&host, &guest})
    for (const auto& o : p->sent_orders) EXPECT_EQ(p->returned(o), 1u) << o.to_string();
  // Both saw the same frames, in order from tick 1.
  const std::size_t common = std::min(host.ticks.size(), guest.ticks.size());
  for (std::size_t i = 0; i < common; ++i) {
    ASSERT_EQ(host.ticks[i].tick, i + 1);
    ASSERT_EQ(host.ticks[i], guest.ticks[i]);
  }
  EXPECT_FALSE(host.failure);
  EXPECT_FALSE(guest.failure);
}

TEST(OnlineRelay, HostAndJoinByCodePlayAMatchWithEqualDigests) {
  RelayProcess relay;
  auto host = hosting(relay_options(relay));
  Player guest(RoomMode::join(host->code), relay_options(relay));
  play_match(*host, guest, 120);
  EXPECT_EQ(host->metrics.transport, "UDP+TCP");
  EXPECT_GT(host->metrics.udp_received, 0u);
  EXPECT_EQ(host->metrics.reconnects, 0u);
  ASSERT_TRUE(host->metrics.command_p95_ms.has_value());
}

TEST(OnlineRelay, DropAndResumeMidMatchLosesNoOrder) {
  RelayProcess relay;
  auto host = hosting(relay_options(relay));
  OnlineOptions dropping = relay_options(relay);
  dropping.drop_after_ms = 2500;
  Player guest(RoomMode::join(host->code), dropping);
  play_match(*host, guest, 240, 30);
  EXPECT_EQ(guest.metrics.reconnects, 1u);
  EXPECT_FALSE(guest.metrics.reconnecting);
  EXPECT_EQ(host->metrics.reconnects, 0u);
}

TEST(OnlineRelay, TheStreamAloneCarriesAMatch) {
  RelayProcess relay;
  OnlineOptions tcp = relay_options(relay);
  tcp.tcp_only = true;
  auto host = hosting(tcp);
  Player guest(RoomMode::join(host->code), tcp);
  play_match(*host, guest, 120);
  for (const auto* p : {host.get(), &guest}) {
    EXPECT_EQ(p->metrics.transport, "TCP");
    EXPECT_EQ(p->metrics.udp_received, 0u);
    EXPECT_EQ(p->metrics.retransmits, 0u);
  }
}

TEST(OnlineRelay, LosingFivePercentOfDatagramsKeepsTheMatchInStep) {
  RelayProcess relay;
  OnlineOptions lossy = relay_options(relay);
  lossy.datagram_loss = 0.05;
  auto host = hosting(lossy);
  Player guest(RoomMode::join(host->code), lossy);
  play_match(*host, guest, 180, 20);
  EXPECT_GT(host->metrics.udp_received + guest.metrics.udp_received, 0u);
}

// The room list as the game asks for it; a failure's text fails the test.
std::optional<std::vector<std::string>> list_rooms(const RelayProcess& relay,
                                                   const std::function<void()>& meanwhile = [] {}) {
  auto link = LinkHandle::start(LinkKind{LinkKind::RelayRooms{}}, {},
                                std::make_shared<const OnlineOptions>(relay_options(relay)));
  const auto deadline = Clock::now() + RELAY_WAIT;
  while (Clock::now() < deadline) {
    meanwhile();
    auto e = link.events().recv_timeout(20ms);
    if (e.status != base::RecvStatus::Ok) continue;
    if (auto* r = std::get_if<LinkEvent::Rooms>(&e.value->body)) return r->codes;
    if (auto* f = std::get_if<LinkEvent::Failed>(&e.value->body)) {
      ADD_FAILURE() << "the list failed: " << f->text;
      return std::nullopt;
    }
  }
  ADD_FAILURE() << "no list";
  return std::nullopt;
}

TEST(OnlineRelay, RoomListsAndOpenRooms) {
  RelayProcess relay;
  auto list = [&] { return list_rooms(relay); };
  EXPECT_EQ(list(), std::vector<std::string>{}) << "a room by code is not listed";
  Player open(RoomMode::open(), relay_options(relay));
  ASSERT_TRUE(pump_until({&open}, [&] { return !open.code.empty(); })) << open.failure.value_or("");
  EXPECT_TRUE(open.host);
  EXPECT_EQ(list(), std::vector<std::string>{open.code});
  Player guest(RoomMode::join(open.code), relay_options(relay));
  ASSERT_TRUE(pump_until({&open, &guest}, [&] { return open.connected && guest.connected; }));
  EXPECT_EQ(list(), std::vector<std::string>{});
}

// However many rooms are open, the list the server sends fits the line the
// game reads: the oldest that fit.
TEST(OnlineRelay, ManyOpenRoomsListAsManyAsOneLineHolds) {
  for (int open : {36, 64}) {
    SCOPED_TRACE(open);
    RelayProcess relay({"--per-address", "100"});
    std::vector<std::unique_ptr<relay::RawClient>> rooms;
    std::vector<std::string> oldest;
    // The waiting hosts keep their connections alive all along.
    auto keep_alive = [&] {
      for (auto& r : rooms) r->pump();
    };
    for (int i = 0; i < open; ++i) {
      rooms.push_back(relay.enter(RelayRequestKind::Open, "-", false, "0.16.15", sim::builtin_rules_fingerprint()));
      if (oldest.size() < ROOMS_PER_LINE) oldest.push_back(rooms.back()->room().code);
      keep_alive();
    }
    auto listed = list_rooms(relay, keep_alive);
    EXPECT_EQ(listed, oldest);
  }
}

TEST(OnlineRelay, AnotherGameVersionIsRefusedWithItsText) {
  RelayProcess relay;
  auto older = relay.enter(RelayRequestKind::Host, "-", true, "0.16.14");
  Player guest(RoomMode::join(older->room().code), relay_options(relay));
  ASSERT_TRUE(pump_until({&guest}, [&] { return guest.failure.has_value(); }));
  EXPECT_EQ(guest.failure, std::string(TEXT_VERSION_MISMATCH));
}

// The test authority with a server named by another address than a
// loopback one (0.0.0.0, which the system routes to this machine): the
// refusal in its own words, before any TLS.
TEST(OnlineRelay, TheTestAuthorityOffLoopbackIsRefusedAlone) {
  RelayProcess relay;
  Player host(RoomMode::host(), options_for("0.0.0.0:" + std::to_string(relay.endpoint().port()), relay.ca_file()));
  ASSERT_TRUE(pump_until({&host}, [&] { return host.failure.has_value(); }));
  EXPECT_EQ(host.failure, std::string(TEST_CA_LOOPBACK_TEXT));
}

TEST(OnlineRelay, ACertificateForAnotherHostIsRefused) {
  RelayProcess relay({}, "DNS:relay.example.org");
  Player host(RoomMode::host(), relay_options(relay));
  ASSERT_TRUE(pump_until({&host}, [&] { return host.failure.has_value(); }));
  EXPECT_THAT(*host.failure, StartsWith(std::string(TLS_FAILED_TEXT) + ": "));
  EXPECT_TRUE(host.code.empty());
}

// The server keeps a dropped player's seat far longer than these tests
// wait: what ends a room here is the leaving player's goodbye.
const std::vector<std::string> LONG_GRACE{"--grace", "600"};

TEST(OnlineRelay, OpponentLeavingEndsTheOtherSession) {
  RelayProcess relay(LONG_GRACE);
  pel::testing::LogCapture trace("pelmark::net_trace");
  auto host = hosting(relay_options(relay));
  auto guest = std::make_unique<Player>(RoomMode::join(host->code), relay_options(relay));
  ASSERT_TRUE(pump_until({host.get(), guest.get()}, [&] { return host->connected && guest->connected; }));
  guest->leave();
  ASSERT_TRUE(pump_until({host.get()}, [&] { return host->failure.has_value(); }));
  EXPECT_EQ(host->failure, std::string(OPPONENT_LEFT_TEXT));
  ASSERT_FALSE(host->packets.empty());
  EXPECT_EQ(host->packets.back(), (Packet{Packet::Leave{1}})) << "the Leave came before the goodbye";
  // The leaver's link ended as a leave, not as a failure.
  const auto ended = [&] {
    std::vector<std::string> lines;
    for (const auto& l : trace.lines())
      if (l.find("TRANSPORT_END") != std::string::npos) lines.push_back(l);
    return lines;
  };
  // The host has ended already, so only the leaver's thread is waited for.
  ASSERT_TRUE(pump_until({}, [&] { return ended().size() == 2; }));
  for (const auto& line : ended())
    EXPECT_THAT(line, ::testing::AnyOf(HasSubstr("result=Ok(())"), HasSubstr(std::string(OPPONENT_LEFT_TEXT))));
}

// A host who leaves an open room takes it off the list at once.
TEST(OnlineRelay, ALeftOpenRoomIsNoLongerListed) {
  RelayProcess relay(LONG_GRACE);
  auto open = std::make_unique<Player>(RoomMode::open(), relay_options(relay));
  ASSERT_TRUE(pump_until({open.get()}, [&] { return !open->code.empty(); })) << open->failure.value_or("");
  EXPECT_EQ(list_rooms(relay), std::vector<std::string>{open->code});
  open->leave();
  const auto deadline = Clock::now() + RELAY_WAIT;
  std::optional<std::vector<std::string>> listed;
  while (Clock::now() < deadline && (listed = list_rooms(relay)) && !listed->empty()) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(listed, std::vector<std::string>{});
}

}  // namespace
