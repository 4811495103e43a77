// The lobby's session as a hostile peer and its link see it: greetings with
// foreign versions, welcomes, ready marks, starts, orders, ticks, pauses and
// leaves for this session, another or none, in any order, mixed with the
// link's own reports and the player's lobby buttons. The session must never
// crash, never run a match without its thread, and never keep a peer's text
// longer than the lobby takes.
//
// Input, read front to back (a missing byte reads as 0): flags (bit 0 host,
// bit 1 a session from the start, bit 2 the peer greeted); then events, one
// byte choosing each (its value modulo the count below) and its payload.
// No event starts a link: the lobby buttons that would are left out, so
// every packet the session sends is dropped as without a link.
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "fuzz_input.hpp"
#include "link/local_link.hpp"
#include "link/local_match.hpp"
#include "link/protocol.hpp"
#include "sim/rules_fingerprint.hpp"

namespace {

using namespace pel;
using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using link::LinkEvent;
using link::Packet;

constexpr std::size_t MAX_EVENTS = 200;

class Bytes : public fuzz::Bytes {
 public:
  using fuzz::Bytes::Bytes;
  // A text of up to 1023 bytes, any bytes.
  std::string text() {
    std::size_t n = u8() * 4u;
    n += u8() % 4u;
    std::string out;
    while (n-- > 0 && !empty()) out += static_cast<char>(u8());
    return out;
  }

};

// The App as the session sees it.
struct Host final : link::SessionHost {
  link::SessionState* session = nullptr;
  Clock::time_point clock = Clock::now();
  MenuScreen screen_now = MenuScreen::Home;
  std::uint8_t side = 0;
  std::uint64_t seed = 0;
  std::optional<link::SimThread> sim;
  bool decided = false;
  bool running = false;

  Clock::time_point now() const override { return clock; }
  MenuScreen screen() const override { return screen_now; }
  void show_screen(MenuScreen s) override { screen_now = s; }
  bool surface_ready() const override { return true; }
  std::uint8_t local_side() const override { return side; }
  void set_local_side(std::uint8_t s) override { side = s; }
  std::uint64_t match_seed() const override { return seed; }
  std::uint64_t view_tick() const override { return 0; }
  bool match_decided() const override { return decided; }
  bool match_running() const override { return running; }
  link::SimThread* sim_thread() override { return sim ? &*sim : nullptr; }
  void begin_match(std::uint64_t s, link::SimThread thread) override {
    sim.reset();
    sim.emplace(std::move(thread));
    seed = s;
    screen_now = MenuScreen::Closed;
    running = true;
  }
  void return_to_menu() override {
    link::close_network_session(*session, *this, true);
    sim.reset();
    screen_now = MenuScreen::Home;
    side = 0;
    running = false;
  }
  data::Language language() const override { return data::Language::Ru; }
};

// The lobby buttons that start no link.
constexpr UiActionId SAFE_ACTIONS[] = {
    UiActionId::MenuBluetooth,   UiActionId::MenuOnline,     UiActionId::OnlinePrevious,
    UiActionId::OnlineNext,      UiActionId::OnlineJoin,     UiActionId::OnlineDigit,
    UiActionId::OnlineBackspace, UiActionId::OnlineReady,    UiActionId::BluetoothReady,
    UiActionId::OnlineCancel,    UiActionId::BluetoothCancel, UiActionId::BluetoothPrevious,
    UiActionId::BluetoothNext,
};

std::uint64_t session_of(Bytes& in, const link::SessionState& s) {
  switch (in.u8() % 4) {
    case 0: return s.session;
    case 1: return s.session + 1;
    case 2: return 0;
    default: return in.u64();
  }
}

// Anything the wire can carry, from its text form.
std::optional<Packet> packet_from_text(Bytes& in) {
  try {
    return Packet::from_json(in.text());
  } catch (const base::json::Error&) {
    return std::nullopt;
  }
}

// One maker for each packet: a packet without one does not compile. Orders
// and ticks come from their text form.
template <class T>
using Of = std::type_identity<T>;

std::optional<Packet> make_packet(Of<Packet::Hello>, Bytes& in, const link::SessionState&) {
  bool ours = in.u8() % 2 == 0;
  if (ours) {
    return Packet{Packet::Hello{std::string(link::HELLO_PROTOCOL), std::string(link::GAME_VERSION),
                                sim::builtin_rules_fingerprint()}};
  }
  std::string protocol = in.text(), version = in.text();
  return Packet{Packet::Hello{protocol, version, in.u64()}};
}
std::optional<Packet> make_packet(Of<Packet::Welcome>, Bytes& in, const link::SessionState& s) {
  std::uint64_t session = session_of(in, s);
  return Packet{Packet::Welcome{session, in.u64()}};
}
std::optional<Packet> make_packet(Of<Packet::Ready>, Bytes& in, const link::SessionState& s) {
  std::uint64_t session = session_of(in, s);
  return Packet{Packet::Ready{session, in.u8() % 2 == 1}};
}
std::optional<Packet> make_packet(Of<Packet::Start>, Bytes& in, const link::SessionState& s) {
  std::uint64_t session = session_of(in, s);
  return Packet{Packet::Start{session, in.u64()}};
}
std::optional<Packet> make_packet(Of<Packet::Order>, Bytes& in, const link::SessionState&) {
  return packet_from_text(in);
}
std::optional<Packet> make_packet(Of<Packet::Ticks>, Bytes& in, const link::SessionState&) {
  return packet_from_text(in);
}
std::optional<Packet> make_packet(Of<Packet::Pause>, Bytes& in, const link::SessionState& s) {
  std::uint64_t session = session_of(in, s);
  return Packet{Packet::Pause{session, in.u8() % 2 == 1}};
}
std::optional<Packet> make_packet(Of<Packet::PauseState>, Bytes& in, const link::SessionState& s) {
  std::uint64_t session = session_of(in, s);
  std::uint8_t flags = in.u8();
  return Packet{Packet::PauseState{session, {(flags & 1) != 0, (flags & 2) != 0}}};
}
std::optional<Packet> make_packet(Of<Packet::Leave>, Bytes& in, const link::SessionState& s) {
  return Packet{Packet::Leave{session_of(in, s)}};
}
std::optional<Packet> make_packet(Of<Packet::Ping>, Bytes& in, const link::SessionState&) {
  return Packet{Packet::Ping{in.u64()}};
}
std::optional<Packet> make_packet(Of<Packet::Pong>, Bytes& in, const link::SessionState&) {
  return Packet{Packet::Pong{in.u64()}};
}
std::optional<Packet> make_packet(Of<Packet::OnlineDigest>, Bytes& in, const link::SessionState& s) {
  std::uint64_t session = session_of(in, s);
  std::uint64_t tick = in.u64() % 4096;
  return Packet{Packet::OnlineDigest{session, tick, in.u64()}};
}
std::optional<Packet> make_packet(Of<Packet::OnlineFinished>, Bytes& in, const link::SessionState& s) {
  return Packet{Packet::OnlineFinished{session_of(in, s)}};
}

template <std::size_t... I>
std::optional<Packet> packet_at(std::size_t pick, Bytes& in, const link::SessionState& s, std::index_sequence<I...>) {
  std::optional<Packet> out;
  (void)((pick == I && (out = make_packet(Of<std::variant_alternative_t<I, Packet::Body>>{}, in, s), true)) || ...);
  return out;
}

// Each packet by its index, and as often as one of them any text at all.
std::optional<Packet> packet_of(Bytes& in, const link::SessionState& s) {
  constexpr std::size_t PACKETS = std::variant_size_v<Packet::Body>;
  const std::size_t pick = in.u8() % (PACKETS + 1);
  if (pick == PACKETS) return packet_from_text(in);
  return packet_at(pick, in, s, std::make_index_sequence<PACKETS>{});
}

void check(const link::SessionState& s, Host& host) {
  fuzz::require(!link::networked_match_running(s, host) || host.sim.has_value(), "a running match has its thread");
  for (const std::string* t : {&s.status_text, &s.peer_name, &s.room_code}) {
    fuzz::require(t->size() <= link::PEER_TEXT_LIMIT * 4, "a peer's text is kept short");
  }
  fuzz::require(s.code_entry.size() <= 6, "a room code has at most six digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  link::SessionState s;
  Host host;
  host.session = &s;
  std::uint8_t flags = in.u8();
  s.host = (flags & 1) != 0;
  host.side = s.host ? 0 : 1;
  if ((flags & 2) != 0) {
    s.session = in.u64() | 1;
    s.session_seed = link::session_seed_of(s.session);
  }
  s.hello_ok = (flags & 4) != 0;
  for (std::size_t n = 0; n < MAX_EVENTS && !in.empty(); ++n) {
    std::uint64_t generation = s.link_generation;
    switch (in.u8() % 14) {
      case 0: link::handle_link_event(s, host, LinkEvent{LinkEvent::Status{in.text()}}, generation); break;
      case 1: {
        std::vector<link::PeerDevice> devices(in.u8() % 12);
        for (link::PeerDevice& d : devices) d = {in.text(), in.text()};
        link::handle_link_event(s, host, LinkEvent{LinkEvent::Devices{std::move(devices)}}, generation);
        break;
      }
      case 2: link::handle_link_event(s, host, LinkEvent{LinkEvent::Connected{in.text()}}, generation); break;
      case 3:
      case 4:
      case 5:
        if (std::optional<Packet> p = packet_of(in, s)) {
          link::handle_link_event(s, host, LinkEvent{LinkEvent::Packet{std::move(*p)}}, generation);
        }
        break;
      case 6: link::handle_link_event(s, host, LinkEvent{LinkEvent::Failed{in.text()}}, generation); break;
      case 7: {
        std::vector<std::string> codes(in.u8() % 12);
        for (std::string& c : codes) c = in.text();
        link::handle_link_event(s, host, LinkEvent{LinkEvent::Rooms{std::move(codes)}}, generation);
        break;
      }
      case 8: {
        std::string code = in.text();
        link::handle_link_event(s, host, LinkEvent{LinkEvent::RoomAssigned{code, in.u8() % 2 == 1}}, generation);
        break;
      }
      case 9: {
        UiActionId id = SAFE_ACTIONS[in.u8() % std::size(SAFE_ACTIONS)];
        link::handle_lobby_action(s, host, UiAction::with(id, in.u8()));
        break;
      }
      case 10: {
        sim::SimCommand::Body order = sim::SimCommand::Send{host.side, data::UnitKind::Squad};
        link::submit_network_command(s, host, order, data::OrderSource::Pc);
        break;
      }
      case 11: link::sync_network_pause(s, host, in.u8() % 2 == 1); break;
      case 12:
        host.decided = in.u8() % 2 == 1;
        link::start_when_ready(s, host);
        break;
      default:
        // An event of a link closed before it was read; time passes.
        link::handle_link_event(s, host, LinkEvent{LinkEvent::Failed{"old"}}, generation + 1);
        host.clock += std::chrono::milliseconds(in.u8() * 100);
        (void)link::take_network_input(s, host);
        break;
    }
    check(s, host);
  }
  host.sim.reset();
  return 0;
}
