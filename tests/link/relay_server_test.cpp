// pelmark-relay on loopback, driven by raw clients that speak the relay wire
// as the game does: rooms, relayed packets, the server's ticks and digest
// verdicts, resumes, and clients that misbehave.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/relay_wire.hpp"
#include "raw_client.hpp"
#include "relay_config.hpp"
#include "relay_process.hpp"

namespace data = pel::data;
namespace relay = pel::relay;
namespace sim = pel::sim;
using namespace std::chrono_literals;
using pel::link::Packet;
using pel::link::RelayRequestKind;
using relay::RawClient;
using pel::testing::RelayProcess;

namespace {

constexpr auto WAIT = pel::testing::RELAY_WAIT;

// Pumps the clients until `done` holds; false after the time limit.
bool pump_clients_until(const std::vector<RawClient*>& clients, const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto* c : clients) c->pump();
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void pump_for(const std::vector<RawClient*>& clients, std::chrono::milliseconds span) {
  pump_clients_until(clients, [] { return false; }, span);
}

void send_packet(RawClient& c, const Packet& p) {
  auto encoded = pel::link::encode_for_relay(p);
  auto* messages = std::get_if<std::vector<std::string>>(&encoded);
  ASSERT_TRUE(messages);
  for (auto& m : *messages) c.send(std::move(m));
}

// The server's messages decoded as the game's client decodes them.
struct Seen {
  std::vector<Packet> packets;
  std::vector<pel::link::TickFrame> ticks;
  std::vector<std::uint64_t> checked;
  std::vector<std::string> errors;
  std::size_t taken = 0;

  void take(RawClient& c, std::uint64_t seed = 0) {
    for (; taken < c.messages.size(); ++taken) {
      pel::link::Metrics metrics;
      auto m = pel::link::decode_server_message(c.messages[taken], metrics);
      if (auto* p = std::get_if<Packet>(&m)) {
        if (auto* t = std::get_if<Packet::Ticks>(&p->body)) {
          EXPECT_TRUE(seed == 0 || t->session == seed);
          ticks.push_back(t->frames.at(0));
        } else {
          packets.push_back(*p);
        }
      } else if (auto* e = std::get_if<std::string>(&m)) {
        errors.push_back(*e);
      } else {
        checked.push_back(metrics.checked_tick);
      }
    }
  }
  bool has(const Packet& p) const { return std::find(packets.begin(), packets.end(), p) != packets.end(); }
};

bool contiguous(const std::vector<pel::link::TickFrame>& ticks) {
  for (std::size_t i = 0; i < ticks.size(); ++i)
    if (ticks[i].tick != i + 1) return false;
  return true;
}

}  // namespace

// A host and a guest in one room, each told the other is there.
class RelayRoom : public ::testing::Test {
 protected:
  void join(bool datagrams = true) {
    host = relay.enter(RelayRequestKind::Host, "-", datagrams);
    guest = relay.enter(RelayRequestKind::Join, host->room().code, datagrams);
    both = {host.get(), guest.get()};
    ASSERT_TRUE(pump_clients_until(both, [&] { return host->peer_joined && guest->peer_joined; }));
  }

  RelayProcess relay;
  std::unique_ptr<RawClient> host;
  std::unique_ptr<RawClient> guest;
  std::vector<RawClient*> both;
};

TEST(RelayServer, MatchThroughTheRelay) {
  RelayProcess relay;
  // HOST, then JOIN with its code.
  auto host = relay.enter(RelayRequestKind::Host);
  EXPECT_EQ(host->room().side, 0);
  EXPECT_EQ(relay.ask(RelayRequestKind::List), "ROOMS 0") << "a room by code is not listed";
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
  EXPECT_EQ(guest->room().side, 1);
  EXPECT_EQ(guest->room().code, host->room().code);
  EXPECT_NE(guest->room().session, host->room().session);
  const std::vector<RawClient*> both{host.get(), guest.get()};
  ASSERT_TRUE(pump_clients_until(both, [&] {
    return host->peer_joined && guest->peer_joined && host->datagrams_ready && guest->datagrams_ready;
  }));
  EXPECT_EQ(relay.ask(RelayRequestKind::Join, host->room().code), "ERROR ROOM_NOT_FOUND") << "the room is full";

  // Packets both ways.
  Seen at_host, at_guest;
  const Packet hello{Packet::Hello{"PEL-BT/1", "0.16.15", 7}};
  const Packet welcome{Packet::Welcome{11, 22}};
  send_packet(*host, hello);
  send_packet(*guest, welcome);
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host);
    at_guest.take(*guest);
    return at_guest.has(hello) && at_host.has(welcome);
  }));

  // The host's Start reaches the guest, and the server ticks for both.
  const std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  send_packet(*host, Packet{Packet::Start{11, seed}});
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, seed);
    at_guest.take(*guest, seed);
    return at_guest.has(Packet{Packet::Start{11, seed}}) && at_host.ticks.size() >= 5 && at_guest.ticks.size() >= 5;
  }));

  // Orders from both sides come back in one tick frame, the same for both.
  using sim::Order;
  const Order sell{Order::Sell{4}};
  const Order build{Order::Build{3, data::TowerKind::Beam}};
  send_packet(*guest, Packet{Packet::Order{11, 1, sell}});
  send_packet(*host, Packet{Packet::Order{11, 1, build}});
  auto ordered = [](const Seen& s, std::uint8_t side, const Order& o) {
    for (const auto& t : s.ticks)
      for (const auto& [sd, order] : t.orders)
        if (sd == side && order == o) return t.tick;
    return std::uint64_t{0};
  };
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, seed);
    at_guest.take(*guest, seed);
    return ordered(at_host, 1, sell) && ordered(at_host, 0, build) && ordered(at_guest, 1, sell) &&
           ordered(at_guest, 0, build);
  }));
  EXPECT_EQ(ordered(at_host, 1, sell), ordered(at_guest, 1, sell));
  EXPECT_EQ(ordered(at_host, 0, build), ordered(at_guest, 0, build));

  // Equal digests: both hear the tick checked.
  send_packet(*host, Packet{Packet::OnlineDigest{seed, 3, 99}});
  send_packet(*guest, Packet{Packet::OnlineDigest{seed, 3, 99}});
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, seed);
    at_guest.take(*guest, seed);
    return !at_host.checked.empty() && !at_guest.checked.empty();
  }));
  EXPECT_EQ(at_host.checked, std::vector<std::uint64_t>{3});
  EXPECT_EQ(at_guest.checked, std::vector<std::uint64_t>{3});

  // The guest's connection drops with a message of its own in flight; the
  // host hears it reconnect, and the ticks stop meanwhile.
  guest->send(pel::link::relay_packet_message(Packet{Packet::Ping{77}}));
  guest->drop();
  ASSERT_TRUE(pump_clients_until({host.get()}, [&] {
    for (const auto& f : host->control)
      if (f.kind == static_cast<std::uint8_t>(pel::link::StreamFrameKind::PeerReconnecting) && f.payload == "\1") return true;
    return false;
  }));
  send_packet(*host, Packet{Packet::Ping{5}});
  pump_for({host.get()}, 300ms);
  at_host.take(*host, seed);
  const std::size_t ticks_while_away = at_host.ticks.size();
  pump_for({host.get()}, 300ms);
  at_host.take(*host, seed);
  EXPECT_EQ(at_host.ticks.size(), ticks_while_away) << "no ticks while a player is away";

  // RESUME: nothing lost either way, every tick once and in order.
  auto reply = guest->resume(relay.tls(), relay.endpoint());
  ASSERT_EQ(reply.index(), 0u) << std::get<1>(reply);
  ASSERT_TRUE(std::holds_alternative<pel::link::RoomReply>(pel::link::interpret_room_reply(std::get<0>(reply))));
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, seed);
    at_guest.take(*guest, seed);
    return at_guest.has(Packet{Packet::Ping{5}}) && at_host.has(Packet{Packet::Ping{77}}) &&
           at_guest.ticks.size() > ticks_while_away + 10 && at_host.ticks.size() > ticks_while_away + 10;
  }));
  EXPECT_EQ(std::count(at_host.packets.begin(), at_host.packets.end(), Packet{Packet::Ping{77}}), 1);
  EXPECT_TRUE(contiguous(at_host.ticks));
  EXPECT_TRUE(contiguous(at_guest.ticks));
  bool told_back = false;
  for (const auto& f : host->control)
    told_back |= f.kind == static_cast<std::uint8_t>(pel::link::StreamFrameKind::PeerReconnecting) && f.payload == std::string(1, '\0');
  EXPECT_TRUE(told_back);

  // A forced mismatch: both hear the verdict, and the ticks end.
  send_packet(*host, Packet{Packet::OnlineDigest{seed, 6, 1}});
  send_packet(*guest, Packet{Packet::OnlineDigest{seed, 6, 2}});
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, seed);
    at_guest.take(*guest, seed);
    return !at_host.errors.empty() && !at_guest.errors.empty();
  }));
  EXPECT_EQ(at_host.errors, std::vector<std::string>{pel::link::TEXT_DIVERGED});
  EXPECT_EQ(at_guest.errors, std::vector<std::string>{pel::link::TEXT_DIVERGED});
  EXPECT_EQ(host->failure, "");
  EXPECT_EQ(guest->failure, "");
  EXPECT_GT(host->data_by_datagram, 0u) << "messages came by datagram as well";
}

// While datagrams flow, the stream carries only what they lose: every tick
// reaches a player who loses a third of them, and a player who loses none
// gets few copies on the stream.
TEST(RelayServer, TheStreamCarriesWhatTheDatagramsLose) {
  RelayProcess relay;
  auto host = relay.enter(RelayRequestKind::Host);
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
  guest->drop_data_datagrams_every = 3;
  const std::vector<RawClient*> both{host.get(), guest.get()};
  ASSERT_TRUE(pump_clients_until(both, [&] {
    return host->peer_joined && guest->peer_joined && host->datagrams_ready && guest->datagrams_ready;
  }));
  send_packet(*host, Packet{Packet::Start{1, 42}});
  Seen at_host, at_guest;
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, 42);
    at_guest.take(*guest, 42);
    return at_host.ticks.size() >= 60 && at_guest.ticks.size() >= 60;
  }));
  EXPECT_TRUE(contiguous(at_host.ticks));
  EXPECT_TRUE(contiguous(at_guest.ticks));
  EXPECT_EQ(guest->failure, "");
  EXPECT_GT(guest->data_by_stream, 10u) << "the lost datagrams' messages came by stream";
  EXPECT_GE(host->data_by_datagram, 60u);
  EXPECT_LT(host->data_by_stream * 2, host->data_by_datagram) << "acknowledged datagrams are not copied to the stream";
}

TEST(RelayServer, PlayerWhoDoesNotComeBackEndsTheRoom) {
  RelayProcess relay({"--grace", "1"});
  auto host = relay.enter(RelayRequestKind::Host);
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
  ASSERT_TRUE(pump_clients_until({host.get(), guest.get()}, [&] { return host->peer_joined && guest->peer_joined; }));
  guest->drop();
  ASSERT_TRUE(pump_clients_until({host.get()}, [&] { return host->bye; }));
  EXPECT_EQ(relay.ask(RelayRequestKind::Resume, guest->room().token), "ERROR RESUME");
}

TEST(RelayServer, ListedRoomsAndTheirLimits) {
  RelayProcess relay({"--rooms", "2"});
  auto open = relay.enter(RelayRequestKind::Open);
  auto by_code = relay.enter(RelayRequestKind::Host);
  EXPECT_EQ(relay.ask(RelayRequestKind::List), "ROOMS 1 " + open->room().code);
  EXPECT_EQ(relay.ask(RelayRequestKind::List, "-", "0.16.14"), "ROOMS 0") << "other versions see other rooms";
  EXPECT_EQ(relay.ask(RelayRequestKind::Host), "ERROR FULL");
  EXPECT_EQ(relay.ask(RelayRequestKind::Join, open->room().code, "0.16.14"), "ERROR VERSION");
  auto guest = relay.enter(RelayRequestKind::Join, open->room().code);
  EXPECT_EQ(relay.ask(RelayRequestKind::List), "ROOMS 0") << "a joined room is no longer listed";
  EXPECT_EQ(relay.ask(RelayRequestKind::Resume, std::string(64, 'a')), "ERROR RESUME");
}

TEST(RelayServer, JoinFailuresAreRateLimited) {
  RelayProcess relay;
  auto host = relay.enter(RelayRequestKind::Host);
  const std::string wrong = host->room().code == "000000" ? "000001" : "000000";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(relay.ask(RelayRequestKind::Join, wrong), "ERROR ROOM_NOT_FOUND") << i;
  // Out of tries: even the right code is refused without being looked at.
  EXPECT_EQ(relay.ask(RelayRequestKind::Join, host->room().code), "ERROR TOO_MANY_TRIES");
}

TEST(RelayServer, OneAddressHoldsNoMoreRoomsThanItsBound) {
  RelayProcess relay({"--rooms-per-address", "3", "--rooms", "5", "--grace", "30"});
  const auto second = relay::parse_endpoint("127.0.0.2:0");
  const auto third = relay::parse_endpoint("127.0.0.3:0");
  // Three rooms from 127.0.0.1: one waiting, one listed, and one kept for
  // its dropped host while a guest from another address waits in it.
  auto waiting = relay.enter(RelayRequestKind::Host, "-", false);
  auto listed = relay.enter(RelayRequestKind::Open, "-", false);
  auto dropped = relay.enter(RelayRequestKind::Host, "-", false);
  auto guest = relay.enter_from(second, RelayRequestKind::Join, dropped->room().code, false);
  ASSERT_TRUE(pump_clients_until({dropped.get(), guest.get()}, [&] { return dropped->peer_joined && guest->peer_joined; }));
  dropped->drop();
  ASSERT_TRUE(pump_clients_until({guest.get()}, [&] {
    return std::any_of(guest->control.begin(), guest->control.end(), [](const pel::link::StreamFrame& f) {
      return f.kind == static_cast<std::uint8_t>(pel::link::StreamFrameKind::PeerReconnecting) && f.payload == "\1";
    });
  })) << "the server saw the host drop";

  EXPECT_EQ(relay.ask(RelayRequestKind::Host), "ERROR TOO_MANY_ROOMS");
  EXPECT_EQ(relay.ask(RelayRequestKind::Open), "ERROR TOO_MANY_ROOMS");
  // Another address still opens rooms, up to the server's own bound.
  auto other = relay.enter_from(second, RelayRequestKind::Host, "-", false);
  auto other_listed = relay.enter_from(second, RelayRequestKind::Open, "-", false);
  EXPECT_EQ(relay.ask_from(third, RelayRequestKind::Host), "ERROR FULL");
  EXPECT_EQ(relay.ask(RelayRequestKind::Host), "ERROR TOO_MANY_ROOMS");

  // A room that ends gives its address the place back.
  waiting->send_frame(pel::link::StreamFrameKind::Bye, 0);
  std::string reply;
  ASSERT_TRUE(pump_clients_until({waiting.get()}, [&] {
    reply = relay.ask(RelayRequestKind::Host);
    if (reply == "ERROR TOO_MANY_ROOMS") std::this_thread::sleep_for(20ms);
    return reply != "ERROR TOO_MANY_ROOMS";
  })) << reply;
  EXPECT_EQ(reply.substr(0, 5), "ROOM ") << reply;
}

TEST(RelayServer, LeavingPlayerLeaveComesBeforeTheGoodbye) {
  RelayProcess relay;
  auto host = relay.enter(RelayRequestKind::Host);
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
  const std::vector<RawClient*> both{host.get(), guest.get()};
  ASSERT_TRUE(pump_clients_until(both, [&] { return host->peer_joined && guest->peer_joined; }));
  send_packet(*guest, Packet{Packet::Leave{11}});
  guest->send_frame(pel::link::StreamFrameKind::Bye, 0);
  Seen at_host;
  ASSERT_TRUE(pump_clients_until(both, [&] { return host->bye; }));
  at_host.take(*host);
  EXPECT_TRUE(at_host.has(Packet{Packet::Leave{11}}));
  EXPECT_TRUE(pump_clients_until({host.get()}, [&] { return host->closed; }));
  EXPECT_EQ(relay.ask(RelayRequestKind::Resume, guest->room().token), "ERROR RESUME");
}

// Only the room's host starts a match: a Start from the joining player is
// not relayed and starts no ticks; that player is sent away.
TEST_F(RelayRoom, AStartFromTheJoiningPlayerIsRefused) {
  join(false);
  send_packet(*guest, Packet{Packet::Start{1, 42}});
  ASSERT_TRUE(pump_clients_until(both, [&] { return guest->closed && host->bye; }));
  Seen at_host;
  at_host.take(*host);
  EXPECT_FALSE(at_host.has(Packet{Packet::Start{1, 42}}));
  EXPECT_TRUE(at_host.ticks.empty());
}

// Once the digests differ the room is over: the seats cannot be resumed
// after a drop and the code finds no room.
TEST_F(RelayRoom, ADivergedRoomRefusesResumeAndJoin) {
  join(false);
  send_packet(*host, Packet{Packet::Start{1, 42}});
  Seen at_host, at_guest;
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, 42);
    return !at_host.ticks.empty();
  }));
  send_packet(*host, Packet{Packet::OnlineDigest{42, 1, 5}});
  send_packet(*guest, Packet{Packet::OnlineDigest{42, 1, 6}});
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_host.take(*host, 42);
    at_guest.take(*guest, 42);
    return !at_host.errors.empty() && !at_guest.errors.empty();
  }));
  guest->drop();
  host->drop();
  EXPECT_EQ(relay.ask(RelayRequestKind::Resume, guest->room().token), "ERROR RESUME");
  EXPECT_EQ(relay.ask(RelayRequestKind::Resume, host->room().token), "ERROR RESUME");
  EXPECT_EQ(relay.ask(RelayRequestKind::Join, host->room().code), "ERROR ROOM_NOT_FOUND");
}

// A fresh datagram of a seat from another address moves the seat's
// datagrams there only after that address answered the server's probe: a
// datagram taken off the wire and sent from elsewhere redirects nothing,
// a player whose address changed is followed.
TEST_F(RelayRoom, DatagramsMoveOnlyToAnAddressThatAnswered) {
  join();
  ASSERT_TRUE(pump_clients_until(both, [&] { return host->datagrams_ready && guest->datagrams_ready; }));
  // Messages the guest has acknowledged, for the server's probes.
  std::uint64_t pings = 0;
  auto ping_until_by_datagram = [&](std::uint64_t more) {
    const std::uint64_t target = guest->data_by_datagram + more;
    return pump_clients_until(both, [&] {
      if (host->pending() == 0) send_packet(*host, Packet{Packet::Ping{++pings}});
      return guest->data_by_datagram >= target;
    });
  };
  ASSERT_TRUE(ping_until_by_datagram(3));

  // A copy sent from elsewhere while the guest itself is quiet: one probe
  // goes there, and nothing else, though the host sends on.
  const int thief = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(thief, 0);
  ASSERT_EQ(::connect(thief, reinterpret_cast<const sockaddr*>(&relay.endpoint().address), relay.endpoint().length), 0);
  const std::string stolen = guest->sealed_datagram(pel::link::DatagramKind::KeepAlive, 1);
  ASSERT_EQ(::send(thief, stolen.data(), stolen.size(), 0), static_cast<ssize_t>(stolen.size()));
  int at_thief = 0;
  auto count_thief = [&] {
    char buffer[4096];
    while (::recv(thief, buffer, sizeof buffer, 0) > 0) ++at_thief;
  };
  ASSERT_TRUE(pump_clients_until({host.get()}, [&] {
    count_thief();
    return at_thief >= 1;
  })) << "the probe";
  for (int i = 0; i < 5; ++i) {
    send_packet(*host, Packet{Packet::Ping{++pings}});
    ASSERT_TRUE(pump_clients_until({host.get()}, [&] { return host->pending() == 0; }));
  }
  pump_clients_until({host.get()}, [&] {
    count_thief();
    return at_thief > 1;
  }, 300ms);
  EXPECT_EQ(at_thief, 1);
  ::close(thief);
  ASSERT_TRUE(ping_until_by_datagram(10)) << "the guest's datagrams stayed where they were";

  // The guest's own address changes: its next datagrams answer the probe.
  ASSERT_TRUE(guest->new_datagram_socket());
  ASSERT_TRUE(ping_until_by_datagram(3)) << "the datagrams follow the guest";
  EXPECT_EQ(guest->failure, "");
}

TEST(RelayServer, PauseStopsTheTicks) {
  RelayProcess relay;
  auto host = relay.enter(RelayRequestKind::Host, "-", false);
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code, false);
  const std::vector<RawClient*> both{host.get(), guest.get()};
  ASSERT_TRUE(pump_clients_until(both, [&] { return host->peer_joined && guest->peer_joined; }));
  send_packet(*host, Packet{Packet::Start{1, 42}});
  Seen at_guest;
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_guest.take(*guest, 42);
    return at_guest.ticks.size() >= 3;
  }));
  send_packet(*guest, Packet{Packet::Pause{1, true}});
  pump_for(both, 300ms);
  at_guest.take(*guest, 42);
  const std::size_t paused_at = at_guest.ticks.size();
  pump_for(both, 300ms);
  at_guest.take(*guest, 42);
  EXPECT_EQ(at_guest.ticks.size(), paused_at);
  send_packet(*guest, Packet{Packet::Pause{1, false}});
  ASSERT_TRUE(pump_clients_until(both, [&] {
    at_guest.take(*guest, 42);
    return at_guest.ticks.size() > paused_at + 3;
  }));
  EXPECT_TRUE(contiguous(at_guest.ticks));
  EXPECT_EQ(guest->data_by_datagram, 0u) << "a client without datagrams gets the stream alone";
}

// What the server last told the client of its opponent: away (reconnecting,
// or holding the ticks) or back; nothing before the first word.
std::optional<bool> opponent_away(const RawClient& c) {
  std::optional<bool> away;
  for (const auto& f : c.control)
    if (f.kind == static_cast<std::uint8_t>(pel::link::StreamFrameKind::PeerReconnecting)) away = f.payload == "\1";
  return away;
}

// A player the server no longer hears (a stopped program), or one whose
// keep-alives go on while it acknowledges nothing (a hung game), holds the
// ticks as a pause does, so that the backlog waiting for the player stays
// short; the other player is told the opponent is away while the ticks wait.
// Heard again, the match goes on from the next tick and the other is told.
TEST(RelayServer, APlayerWhoFallsBehindHoldsTheTicksAndTheOtherIsTold) {
  struct Case {
    const char* name;
    bool keep_alives;
  };
  for (const Case& c : {Case{"silent", false}, Case{"keep-alives without acknowledgements", true}}) {
    SCOPED_TRACE(c.name);
    RelayProcess relay;
    auto host = relay.enter(RelayRequestKind::Host);
    auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
    const std::vector<RawClient*> both{host.get(), guest.get()};
    ASSERT_TRUE(pump_clients_until(both, [&] { return host->peer_joined && guest->peer_joined; }));
    send_packet(*host, Packet{Packet::Start{1, 42}});
    Seen at_host, at_guest;
    ASSERT_TRUE(pump_clients_until(both, [&] {
      at_guest.take(*guest, 42);
      return at_guest.ticks.size() >= 3;
    }));
    EXPECT_EQ(opponent_away(*host), std::nullopt);

    std::vector<RawClient*> pumped{host.get()};
    if (c.keep_alives) {
      guest->acknowledges = false;
      pumped.push_back(guest.get());
    }
    // Told of the hold, not of a drop: before the server would drop the guest.
    const auto before_drop = std::chrono::duration_cast<std::chrono::milliseconds>(relay::UNACKED_LIMIT - 2s);
    ASSERT_TRUE(pump_clients_until(pumped, [&] { return opponent_away(*host) == true; }, before_drop))
        << "the host was not told; ticks it saw: " << (at_host.take(*host, 42), at_host.ticks.size());
    // A tick sent just before the word may still be on its way.
    pump_for(pumped, 300ms);
    at_host.take(*host, 42);
    const std::size_t stopped_at = at_host.ticks.size();
    pump_for(pumped, 1s);
    at_host.take(*host, 42);
    EXPECT_EQ(at_host.ticks.size(), stopped_at) << "the ticks wait for the guest";
    EXPECT_EQ(opponent_away(*host), true);
    EXPECT_FALSE(host->bye);

    guest->acknowledges = true;
    guest->acknowledge_held();
    ASSERT_TRUE(pump_clients_until(both, [&] {
      at_host.take(*host, 42);
      at_guest.take(*guest, 42);
      return at_host.ticks.size() > stopped_at + 3 && at_guest.ticks.size() > stopped_at + 3 &&
             opponent_away(*host) == false;
    })) << "host ticks " << at_host.ticks.size() << ", stopped at " << stopped_at << ", told away "
        << opponent_away(*host).value_or(false);
    EXPECT_TRUE(contiguous(at_host.ticks));
    EXPECT_TRUE(contiguous(at_guest.ticks));
  }
}

// A client that keeps its connection and its keep-alives but acknowledges
// nothing is dropped after a while and resumes each time: the time it holds
// the room adds up across its resumes, and past the grace time (never sooner
// than one connection's own limit) its seat ends as if it had not come back,
// and the opponent is told goodbye. A player who stalls once, for longer
// than that limit and on one connection, is dropped and comes back as before.
TEST(RelayServer, AHoldWithoutProgressEndsAcrossResumesAndOneLongStallDoesNot) {
  // A grace of 5 s: the hold's limit is then one connection's, 15 s.
  RelayProcess relay;
  auto host = relay.enter(RelayRequestKind::Host);
  auto stuck = relay.enter(RelayRequestKind::Join, host->room().code);
  auto other_host = relay.enter(RelayRequestKind::Host);
  auto stalled = relay.enter(RelayRequestKind::Join, other_host->room().code);
  const std::vector<RawClient*> all{host.get(), stuck.get(), other_host.get(), stalled.get()};
  ASSERT_TRUE(pump_clients_until(all, [&] {
    return host->peer_joined && stuck->peer_joined && other_host->peer_joined && stalled->peer_joined;
  }));
  send_packet(*host, Packet{Packet::Start{1, 42}});
  send_packet(*other_host, Packet{Packet::Start{1, 43}});
  Seen at_stuck, at_stalled;
  ASSERT_TRUE(pump_clients_until(all, [&] {
    at_stuck.take(*stuck, 42);
    at_stalled.take(*stalled, 43);
    return at_stuck.ticks.size() >= 3 && at_stalled.ticks.size() >= 3;
  }));

  stuck->acknowledges = false;
  const std::size_t stalled_at = at_stalled.ticks.size();
  const auto since = std::chrono::steady_clock::now();
  // The stalled player comes back after its connection was dropped, within
  // the grace of that drop.
  const auto stall = relay::UNACKED_LIMIT + 3s;
  std::vector<std::string> replies;
  bool stalled_back = false;
  const auto bound = relay::HOLD_LIMIT_FLOOR + relay::UNACKED_LIMIT + 10s;
  const bool ended = pump_clients_until(
      {host.get(), stuck.get(), other_host.get()},
      [&] {
        if (stuck->closed && (replies.empty() || replies.back() != "ERROR RESUME")) {
          auto reply = stuck->resume(relay.tls(), relay.endpoint());
          replies.push_back(reply.index() == 0 ? std::get<0>(reply).substr(0, 12) : "(" + std::get<1>(reply) + ")");
        }
        if (!stalled_back && std::chrono::steady_clock::now() - since > stall) {
          auto reply = stalled->resume(relay.tls(), relay.endpoint());
          EXPECT_EQ(reply.index(), 0u);
          stalled_back = true;
        }
        if (stalled_back) stalled->pump();
        return host->bye && stalled_back && !replies.empty() && replies.back() == "ERROR RESUME";
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(bound));
  std::string seen;
  for (const auto& r : replies) seen += r + "; ";
  ASSERT_TRUE(ended) << "goodbye " << host->bye << ", resumes: " << seen;
  EXPECT_GE(replies.size(), 2u) << "at least one resume before the end: " << seen;
  EXPECT_EQ(opponent_away(*host), true) << "the host saw the hold before the goodbye";

  // The other room plays on.
  Seen at_other;
  ASSERT_TRUE(pump_clients_until({other_host.get(), stalled.get()}, [&] {
    at_other.take(*other_host, 43);
    at_stalled.take(*stalled, 43);
    return opponent_away(*other_host) == false && at_stalled.ticks.size() > stalled_at + 30;
  })) << "ticks at the stalled guest " << at_stalled.ticks.size() << ", stalled at " << stalled_at;
  EXPECT_FALSE(other_host->bye);
  EXPECT_FALSE(stalled->bye);
  EXPECT_TRUE(contiguous(at_other.ticks));
  EXPECT_TRUE(contiguous(at_stalled.ticks));
}

// A player away (dropped, not back yet) when the opponent's seat ends keeps
// its own seat until its grace ends: the room is over and nobody joins, but
// what the opponent sent and the goodbye wait for its resume, so that the
// game reads the opponent's Leave, or, where the opponent vanished, the
// goodbye alone once the opponent's own grace has ended. So does a player
// whose connection drops before the goodbye reached it. A player who comes
// back after its grace is refused, as ever.
TEST(RelayServer, APlayerAwayWhenTheOpponentEndsResumesToItsGoodbye) {
  enum class End { Leaves, LeavesBeforeTheGoodbyeWentOut, Vanishes };
  struct Case {
    const char* name;
    End end;
    int grace;
    bool back_after_grace;
  };
  for (const Case& c : {Case{"the opponent leaves", End::Leaves, 30, false},
                        Case{"the goodbye owed when the player drops", End::LeavesBeforeTheGoodbyeWentOut, 30, false},
                        Case{"the opponent vanishes", End::Vanishes, 6, false},
                        Case{"back after the grace", End::Leaves, 2, true}}) {
    SCOPED_TRACE(c.name);
    RelayProcess relay({"--grace", std::to_string(c.grace)});
    auto host = relay.enter(RelayRequestKind::Host, "-", false);
    auto guest = relay.enter(RelayRequestKind::Join, host->room().code, false);
    ASSERT_TRUE(pump_clients_until({host.get(), guest.get()}, [&] { return host->peer_joined && guest->peer_joined; }));
    auto dropped = std::chrono::steady_clock::now();
    if (c.end != End::LeavesBeforeTheGoodbyeWentOut) {
      guest->drop();
      // The host hears of the drop once the server has seen it.
      ASSERT_TRUE(pump_clients_until({host.get()}, [&] { return opponent_away(*host) == true; }));
    }
    if (c.end == End::Vanishes) {
      host->drop();
    } else {
      send_packet(*host, Packet{Packet::Leave{11}});
      host->send_frame(pel::link::StreamFrameKind::Bye, 0);
      ASSERT_TRUE(pump_clients_until({host.get()}, [&] { return host->closed; }));
    }
    if (c.end == End::LeavesBeforeTheGoodbyeWentOut) {
      // The Leave waits unacknowledged at the server, the goodbye behind it
      // (for up to two seconds), when the guest's connection drops.
      dropped = std::chrono::steady_clock::now();
      guest->drop();
    }
    EXPECT_EQ(relay.ask(RelayRequestKind::Join, host->room().code), "ERROR ROOM_NOT_FOUND") << "nobody joins";

    if (c.back_after_grace) {
      std::this_thread::sleep_until(dropped + std::chrono::seconds(c.grace) + 1500ms);
      auto reply = guest->resume(relay.tls(), relay.endpoint());
      ASSERT_EQ(reply.index(), 0u) << std::get<1>(reply);
      EXPECT_EQ(std::get<0>(reply), "ERROR RESUME");
      continue;
    }
    auto reply = guest->resume(relay.tls(), relay.endpoint());
    ASSERT_EQ(reply.index(), 0u) << std::get<1>(reply);
    ASSERT_EQ(std::get<0>(reply).substr(0, 4), "ROOM") << std::get<0>(reply);
    ASSERT_TRUE(pump_clients_until({guest.get()}, [&] { return guest->bye; }));
    Seen at_guest;
    at_guest.take(*guest);
    EXPECT_EQ(at_guest.has(Packet{Packet::Leave{11}}), c.end != End::Vanishes);
    if (c.end == End::Vanishes) {
      EXPECT_EQ(opponent_away(*guest), true) << "told the opponent is away meanwhile";
    }
    EXPECT_TRUE(pump_clients_until({guest.get()}, [&] { return guest->closed; }));
    // The goodbye ended the seat.
    EXPECT_EQ(relay.ask(RelayRequestKind::Resume, guest->room().token), "ERROR RESUME");
  }
}

// Rooms whose guests, the server stopped meanwhile, each write `last` and
// close at once with the server's ticks unread, so that their kernels reset
// the connections: what they wrote and the resets wait for the server
// together. It reads what each wrote before it closes: the seat ended (it
// cannot resume) and each host is told at once, long before the grace time.
//
// With `write_first`, the server's first turn after the stop writes the
// ticks to the guests before it sees their resets: one loop, more
// connections ready ahead of the guests than one wait takes, and guests
// without datagrams, whose ticks go on the stream at once. The failed
// write, not the readiness, ends the connection then.
void reset_after(const std::function<void(RawClient&)>& last, bool write_first = false) {
  constexpr int ROOMS = 3;
  std::vector<std::string> flags{"--grace", "600"};
  if (write_first) flags.insert(flags.end(), {"--workers", "1", "--per-address", "1000"});
  RelayProcess relay(flags);
  std::vector<std::unique_ptr<RawClient>> hosts, guests;
  std::vector<RawClient*> all;
  for (int i = 0; i < ROOMS; ++i) {
    hosts.push_back(relay.enter(RelayRequestKind::Host));
    guests.push_back(relay.enter(RelayRequestKind::Join, hosts.back()->room().code, !write_first));
    all.push_back(hosts.back().get());
    all.push_back(guests.back().get());
  }
  // Connections that will have one byte each ahead of the guests' resets.
  std::vector<int> crowd;
  struct Closer {
    std::vector<int>& fds;
    ~Closer() {
      for (int fd : fds) ::close(fd);
    }
  } closer{crowd};
  if (write_first) {
    for (int i = 0; i < relay::EVENTS_PER_WAIT + 64; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      crowd.push_back(fd);
      ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&relay.endpoint().address), relay.endpoint().length),
                0);
    }
    // Taken in order: once this one is answered, the server holds them all.
    ASSERT_EQ(relay.ask(RelayRequestKind::List).substr(0, 5), "ROOMS");
  }
  ASSERT_TRUE(pump_clients_until(all, [&] {
    for (auto* c : all)
      if (!c->peer_joined) return false;
    return true;
  }));
  for (int i = 0; i < ROOMS; ++i) send_packet(*hosts[i], Packet{Packet::Start{1, 42u + static_cast<unsigned>(i)}});
  std::vector<Seen> at_guest(ROOMS);
  ASSERT_TRUE(pump_clients_until(all, [&] {
    for (int i = 0; i < ROOMS; ++i) {
      at_guest[i].take(*guests[i]);
      if (at_guest[i].ticks.size() < 3) return false;
    }
    return true;
  }));
  // The guests stop reading; the server's next ticks wait unread for them.
  std::vector<RawClient*> host_list;
  for (auto& h : hosts) host_list.push_back(h.get());
  pump_for(host_list, 300ms);
  relay.signal(SIGSTOP);
  for (int fd : crowd) ASSERT_EQ(::send(fd, "\x16", 1, MSG_NOSIGNAL), 1);
  for (auto& g : guests) {
    last(*g);
    g->close_with_reset();
  }
  relay.signal(SIGCONT);
  ASSERT_TRUE(pump_clients_until(host_list, [&] {
    for (auto& h : hosts)
      if (!h->bye) return false;
    return true;
  })) << "taken for drops: the hosts wait out the grace";
  for (auto& g : guests) EXPECT_EQ(relay.ask(RelayRequestKind::Resume, g->room().token), "ERROR RESUME");
}

TEST(RelayServer, AGoodbyeAheadOfAResetIsALeave) {
  const auto goodbye = [](RawClient& guest) { guest.send_frame(pel::link::StreamFrameKind::Bye, 0); };
  reset_after(goodbye);
  {
    SCOPED_TRACE("the server's write meets the reset first");
    reset_after(goodbye, true);
  }
}

// Bytes no game client sends, then the reset: the player is sent away, as
// when the bytes come alone.
TEST(RelayServer, GarbageAheadOfAResetSendsThePlayerAway) {
  reset_after([](RawClient& guest) {
    std::mt19937 noise(95);
    std::string bytes(64, '\0');
    for (char& b : bytes) b = static_cast<char>(noise());
    guest.send_stream_bytes(bytes);
  });
}

// A player who acknowledges late, always with something unacknowledged,
// and twice stalls for eleven seconds (its keep-alives going on): each stall
// holds the room for about nine and a half seconds, together more than the
// hold's limit (15 s with this grace), but the first acknowledgement after a
// stall starts the time held again from nothing, so the player plays on.
// The second stall ends in a drop and a resume: the time held before the
// drop goes with the acknowledgements after the resume, so a third stall
// on the new connection starts from nothing too. The opponent's packets
// keep coming meanwhile, so that nothing is ever acknowledged all at once.
TEST(RelayServer, AnAcknowledgementClearsTheTimeHeld) {
  constexpr auto STALL = 11s;
  static_assert(STALL < relay::UNACKED_LIMIT && 2 * (STALL - relay::TICK_SILENCE) > relay::HOLD_LIMIT_FLOOR);
  RelayProcess relay;  // a grace of 5 s: the limit is one connection's, 15 s
  auto host = relay.enter(RelayRequestKind::Host);
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
  const std::vector<RawClient*> both{host.get(), guest.get()};
  ASSERT_TRUE(pump_clients_until(both, [&] { return host->peer_joined && guest->peer_joined; }));
  guest->acknowledge_after = 500ms;
  send_packet(*host, Packet{Packet::Start{1, 42}});
  Seen at_host;
  std::uint64_t pings = 0;
  auto play_until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto last_ping = std::chrono::steady_clock::now();
    return pump_clients_until(both, [&] {
      if (std::chrono::steady_clock::now() - last_ping >= 100ms) {
        last_ping = std::chrono::steady_clock::now();
        send_packet(*host, Packet{Packet::Ping{++pings}});
      }
      at_host.take(*host, 42);
      return done();
    }, limit);
  };
  ASSERT_TRUE(play_until([&] { return at_host.ticks.size() >= 30; }, WAIT));
  for (int stall = 1; stall <= 3; ++stall) {
    SCOPED_TRACE(stall);
    guest->acknowledges = false;
    const auto since = std::chrono::steady_clock::now();
    play_until([&] { return host->bye || std::chrono::steady_clock::now() - since >= STALL; }, WAIT);
    ASSERT_FALSE(host->bye) << "ended within the stall";
    EXPECT_EQ(opponent_away(*host), true) << "the stall held the room";
    if (stall == 2) {
      guest->drop();
      auto reply = guest->resume(relay.tls(), relay.endpoint());
      ASSERT_EQ(reply.index(), 0u) << std::get<1>(reply);
      ASSERT_EQ(std::get<0>(reply).substr(0, 4), "ROOM");
    }
    guest->acknowledges = true;
    const std::size_t held_at = at_host.ticks.size();
    ASSERT_TRUE(play_until([&] { return host->bye || at_host.ticks.size() > held_at + 30; }, WAIT));
    ASSERT_FALSE(host->bye) << "ended after the stall";
  }
  EXPECT_FALSE(guest->closed);
  EXPECT_TRUE(contiguous(at_host.ticks));
}

TEST(RelayServer, HostileClientsCloseOnlyTheirOwnConnection) {
  RelayProcess relay({"--per-address", "12"});
  // An honest room that must not notice anything.
  auto host = relay.enter(RelayRequestKind::Host);
  auto guest = relay.enter(RelayRequestKind::Join, host->room().code);
  std::vector<RawClient*> honest{host.get(), guest.get()};
  ASSERT_TRUE(pump_clients_until(honest, [&] { return host->peer_joined && guest->peer_joined; }));
  send_packet(*host, Packet{Packet::Start{1, 42}});

  // A request line without its end.
  {
    auto c = relay.connect();
    relay::set_non_blocking(c->stream_fd());
    c->send_stream_bytes(std::string(300, 'x'));
    EXPECT_TRUE(pump_clients_until({c.get()}, [&] { return c->closed; }));
  }
  // A frame whose length field is 8, in a room of its own: its opponent is
  // told goodbye.
  auto bad_host = relay.enter(RelayRequestKind::Host);
  auto bad_guest = relay.enter(RelayRequestKind::Join, bad_host->room().code);
  ASSERT_TRUE(pump_clients_until({bad_host.get(), bad_guest.get()}, [&] { return bad_host->peer_joined && bad_guest->peer_joined; }));
  bad_guest->send_stream_bytes(std::string("\x08\x00\x00\x00", 4));
  EXPECT_TRUE(pump_clients_until({bad_host.get(), bad_guest.get()}, [&] { return bad_guest->closed && bad_host->bye; }));
  // Messages no client sends, frames of the wrong kind, a tick frame from
  // a client, datagram noise, a flood of pings.
  // A tick frame's 18 bytes, kind 3 first (written without a string sum,
  // which GCC 12 warns about wrongly at -O3).
  std::string ticks(18, '\0');
  ticks[0] = '\x03';
  for (int variant = 0; variant < 5; ++variant) {
    auto c = relay.enter(RelayRequestKind::Host);
    switch (variant) {
      case 0: c->send(ticks); break;
      case 1: c->send_frame(pel::link::StreamFrameKind::Echo, 1); break;
      case 2: c->send("\x02{\"Sell\":32}"); break;
      case 3:
        for (int i = 0; i < 200; ++i) c->send_datagram_bytes(std::string(100 + i, static_cast<char>(i)));
        c->send(std::string(1, '\x09'));
        break;
      case 4:
        for (int i = 0; i < 600; ++i) c->send(pel::link::relay_packet_message(Packet{Packet::Ping{1}}));
        break;
    }
    EXPECT_TRUE(pump_clients_until({c.get()}, [&] { return c->closed; })) << variant;
  }
  // More connections than an address may hold are not taken.
  std::vector<std::unique_ptr<RawClient>> crowd;
  bool refused = false;
  for (int i = 0; i < 12 && !refused; ++i) {
    auto c = RawClient::connect(relay.tls(), relay.endpoint());
    if (std::holds_alternative<std::string>(c))
      refused = true;
    else
      crowd.push_back(std::move(std::get<0>(c)));
  }
  EXPECT_TRUE(refused);
  crowd.clear();

  Seen at_host, at_guest;
  ASSERT_TRUE(pump_clients_until(honest, [&] {
    at_host.take(*host, 42);
    at_guest.take(*guest, 42);
    return at_host.ticks.size() > 30 && at_guest.ticks.size() > 30;
  }));
  EXPECT_TRUE(contiguous(at_host.ticks));
  EXPECT_TRUE(contiguous(at_guest.ticks));
  EXPECT_FALSE(host->closed || guest->closed);
  EXPECT_TRUE(relay.alive());
}
