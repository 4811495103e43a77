/*
 * Runs the lobby and the networked match on the menu side, with all state in one SessionState and
 * screens, clock and simulation thread reached through SessionHost. Player actions in
 * handle_lobby_action start or close links; everything from a link comes back as events in
 * take_network_input, is fed to handle_link_event, and peer packets go on to on_packet. On
 * Connected both sides send Hello; the host, on a valid Hello, draws the session id and seed and
 * sends Welcome; both then enable Ready, and the host sends Start once both flags are set. In a
 * local match the host runs the authoritative simulation, schedules the guest's orders and streams
 * tick frames to it, while the guest forwards its orders and pause changes. Every close bumps
 * link_generation, so events still queued from an earlier link are dropped.
 */
#include "link/local_match.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/utf8.hpp"
#include "link/local_link.hpp"
#include "link/net_trace.hpp"
#include "sim/order.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/sim.hpp"

namespace pel::link {

namespace {

using data::MenuScreen;
using data::OrderSource;
using data::UiAction;
using data::UiActionId;
using Clock = SessionState::Clock;

constexpr std::string_view VERSION_MISMATCH_TEMPLATE =
    "Версии игры отличаются. Установите на оба телефона версию {}."_ru;

spdlog::logger& match_log() {
  static const std::shared_ptr<spdlog::logger> LOGGER = base::logger("pelmark::local_match");
  return *LOGGER;
}

std::string peer_text(std::string_view text) { return base::safe_text(text, PEER_TEXT_LIMIT); }

// Every caller indexes the two-element ready and paused arrays with the side, so any value above 1
// is fatal rather than being used.
std::uint8_t checked_side(const SessionHost& app) {
  std::uint8_t side = app.local_side();
  if (side > 1) base::fatal(fmt::format("сторона игрока вне 0..1: {}", side));
  return side;
}

// A packet's session matches once the hellos are done and it is this one.
bool session_matches(const SessionState& s, std::uint64_t session) {
  // A session id of 0 means none has been agreed, so packets carrying 0 never match, even before
  // the Welcome arrives.
  return session != 0 && s.hello_ok && session == s.session;
}

void unexpected_packet(SessionState& s, SessionHost& app) { end_network_match(s, app, UNEXPECTED_PACKET_TEXT); }

// Runs the match while both players look at it.
void apply_pause(SessionState& s, SessionHost& app) {
  SimThread* sim = app.sim_thread();
  if (!sim) return;
  bool either = s.paused[0] || s.paused[1];
  // Outside a battle screen, or while the surface is not ready, the simulation stays paused
  // whatever the peers' flags say; only on a visible battle screen does either player's pause flag
  // decide.
  sim->set_paused(app.surface_ready() && data::is_battle_screen(app.screen()) ? either : true);
}

// Seconds since `from`, as whole seconds plus the nanoseconds, in f32.
float seconds_since(Clock::time_point from, Clock::time_point now) {
  // The nanoseconds are split into whole seconds and a remainder before the f32 conversion, which
  // keeps sub-second precision for long spans. For example, 1,500,000,000 ns gives 1 + 0.5 = 1.5.
  // A negative span counts as 0.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - from).count();
  if (ns < 0) return 0;
  return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9F;
}

std::uint8_t next_page(std::uint8_t page, std::size_t count) {
  // Steps forward but never past the last page for `count` rows. At 255 the page stays put instead
  // of wrapping the u8, and with no rows the result is always 0.
  return std::min<std::uint8_t>(static_cast<std::uint8_t>(page < 255 ? page + 1 : page), last_lobby_page(count));
}

std::uint8_t previous_page(std::uint8_t page) { return page == 0 ? 0 : static_cast<std::uint8_t>(page - 1); }

// ---- Lobby actions ----

void toggle_ready(SessionState& s, SessionHost& app) {
  // Ignored until the hellos agree and the Welcome (or the host's own Welcome send) has enabled
  // the Ready button.
  if (!s.ready_enabled || !s.hello_ok) return;
  std::uint8_t side = checked_side(app);
  s.ready[side] = !s.ready[side];
  // The peer stores this flag in its slot for our side, which is 1 minus its own local side.
  send_to_peer(s, app, Packet{Packet::Ready{s.session, s.ready[side]}});
  // The send may have ended the session.
  if (s.hello_ok) start_when_ready(s, app);
}

void cancel(SessionState& s, SessionHost& app) {
  bool online = s.online;
  MenuScreen screen = app.screen();
  // The room list holds a rooms query link, so it is closed as well, and the player returns to the
  // online menu.
  if (screen == MenuScreen::OnlineRooms) {
    close_network_session(s, app, true);
    s.show_status({});
    app.show_screen(MenuScreen::Online);
  } else if (!s.link) {
    app.show_screen(screen == MenuScreen::OnlineCode ? MenuScreen::Online : MenuScreen::Home);
  } else {
    // `online` was read before this call because close_network_session resets it to false.
    close_network_session(s, app, true);
    s.show_status({});
    app.show_screen(online ? MenuScreen::Online : MenuScreen::Bluetooth);
  }
}

void show_lobby(SessionState& s, SessionHost& app, MenuScreen screen) {
  s.show_status({});
  app.show_screen(screen);
}

// ---- Packets ----

void on_hello(SessionState& s, SessionHost& app, const Packet::Hello& hello) {
  // A second Hello in the same link ends the session just as a mismatched protocol, version or
  // rules fingerprint does.
  if (s.hello_ok || !check_hello(hello.protocol, hello.version, hello.rules)) {
    end_network_match(s, app, version_mismatch_text());
    return;
  }
  s.hello_ok = true;
  // Only the host draws the session. The guest waits for a Welcome, which on_packet accepts only
  // after its own hello check has passed.
  if (!s.host) return;
  // session_id_from_clock never returns 0, so the id always passes session_matches.
  s.session = session_id_from_clock(std::chrono::system_clock::now());
  s.session_seed = session_seed_of(s.session);
  send_to_peer(s, app, Packet{Packet::Welcome{s.session, s.session_seed}});
  if (!s.hello_ok) return;  // the send ended the session
  s.lobby_busy = false;
  s.ready_enabled = true;
  s.show_status(HOST_AGREED_TEXT);
}

void on_order(SessionState& s, SessionHost& app, const Packet::Order& packet) {
  // Sequence numbers must run without gaps. With peer_order_seq at 4, packets numbered 3 or 4 are
  // dropped as repeats, 5 is taken, and 6 ends the match.
  if (packet.seq <= s.peer_order_seq) return;  // a repeat
  if (packet.seq != s.peer_order_seq + 1 || !packet.order.is_valid()) {
    end_network_match(s, app, BAD_PEER_ORDER_TEXT);
    return;
  }
  s.peer_order_seq = packet.seq;
  Clock::time_point now = app.now();
  // The rate window is fixed rather than sliding: once a second or more has passed since it began,
  // it restarts at `now` with a count of zero.
  if (seconds_since(s.order_window_start, now) >= 1.0F) {
    s.orders_in_window = 0;
    s.order_window_start = now;
  }
  // The count goes up before the check, so the order numbered PEER_ORDER_LIMIT in a window is
  // still accepted and the next one ends the match.
  if (++s.orders_in_window > PEER_ORDER_LIMIT) {
    end_network_match(s, app, TOO_MANY_ORDERS_TEXT);
    return;
  }
  // Orders arriving from the peer are always turned into commands for side 1.
  // submit_network_command then takes its guest branch and schedules them on the host's
  // simulation.
  sim::SimCommand command = packet.order.into_command(1);
  submit_network_command(s, app, command.body, OrderSource::Network);
}

// The waiting batches, oldest first, for as long as the thread takes them.
std::optional<std::string> offer_waiting_frames(SessionState& s, SimThread& sim) {
  // Batches are handed over strictly in order. A Full answer leaves the front batch queued for the
  // next frame, and an error string stops the offer at once.
  while (!s.waiting_frames.empty()) {
    FrameOffer offered = sim.offer_frames(s.waiting_frames.front());
    if (auto* error = std::get_if<std::string>(&offered)) return std::move(*error);
    if (std::get<FrameOffered>(offered) == FrameOffered::Full) break;
    s.waiting_frames.pop_front();
  }
  // The backlog is checked after the offer, so only batches the thread could not take count
  // against WAITING_FRAME_BATCHES.
  if (s.waiting_frames.size() > WAITING_FRAME_BATCHES) return std::string(FRAMES_QUEUE_FULL_TEXT);
  return std::nullopt;
}

void push_frames(SessionState& s, SessionHost& app, std::vector<TickFrame> frames) {
  SimThread* sim = app.sim_thread();
  if (!sim) return;
  // The new batch goes behind any older ones still waiting, which keeps the ticks in order.
  s.waiting_frames.push_back(std::move(frames));
  if (std::optional<std::string> error = offer_waiting_frames(s, *sim)) end_network_match(s, app, *error);
}

void on_ticks(SessionState& s, SessionHost& app, Packet::Ticks ticks) {
  const bool running = networked_match_running(s, app);
  // Online, the session field carries the match seed, and frames for another match or for a match
  // that is not running are dropped without ending anything.
  if (s.online) {
    if (running && ticks.session == app.match_seed()) push_frames(s, app, std::move(ticks.frames));
    return;
  }
  // Locally, only the guest ever receives ticks. A host that gets them, or a guest that gets them
  // under a foreign session, treats them as a protocol error.
  if (s.host || !session_matches(s, ticks.session)) {
    unexpected_packet(s, app);
  } else if (running) {
    push_frames(s, app, std::move(ticks.frames));
  }
  // A guest between matches drops the frames of the one that ended.
}

void on_packet(SessionState& s, SessionHost& app, Packet packet) {
  std::visit(
      base::Overloaded{
          [&](const Packet::Hello& p) { on_hello(s, app, p); },
          [&](const Packet::Welcome& p) {
            // The Welcome is accepted only by a guest, only after its own hello check, only once
            // (its session is still 0), and only with a nonzero id.
            if (s.host || !s.hello_ok || s.session != 0 || p.session == 0) return unexpected_packet(s, app);
            s.session = p.session;
            s.session_seed = p.seed;
            s.lobby_busy = false;
            s.ready_enabled = true;
            s.show_status(GUEST_AGREED_TEXT);
          },
          [&](const Packet::Ready& p) {
            if (!session_matches(s, p.session)) return unexpected_packet(s, app);
            // The peer's Ready always concerns the other side. start_when_ready then returns at
            // once on the guest, because only the host starts a match.
            s.ready[1 - checked_side(app)] = p.ready;
            start_when_ready(s, app);
          },
          [&](const Packet::Start& p) {
            // The guest starts only on a Start under the agreed session, and only when it has also
            // seen both players ready.
            if (s.host || !session_matches(s, p.session) || !s.ready[0] || !s.ready[1])
              return unexpected_packet(s, app);
            start_network_match(s, app, p.seed);
          },
          [&](const Packet::Order& p) {
            // Only the host, with a networked match running, accepts orders. Order checks its
            // sequence and rate in on_order.
            if (!s.host || !networked_match_running(s, app) || !session_matches(s, p.session))
              return unexpected_packet(s, app);
            on_order(s, app, p);
          },
          [&](Packet::Ticks& p) { on_ticks(s, app, std::move(p)); },
          [&](const Packet::Pause& p) {
            // The host owns the pause state. It records the guest's flag in slot 1 and sends both
            // flags back, so the guest's copy always comes from the host.
            if (!s.host || !session_matches(s, p.session)) return unexpected_packet(s, app);
            s.paused[1] = p.paused;
            apply_pause(s, app);
            send_to_peer(s, app, Packet{Packet::PauseState{s.session, s.paused}});
          },
          [&](const Packet::PauseState& p) {
            // The guest replaces both flags with the host's copy.
            if (s.host || !session_matches(s, p.session)) return unexpected_packet(s, app);
            s.paused = p.flags;
            apply_pause(s, app);
          },
          [&](const Packet::Leave& p) {
            // Any valid Leave ends the match with the peer-left text. One carrying another session
            // counts as an unexpected packet instead.
            if (!session_matches(s, p.session)) return unexpected_packet(s, app);
            end_network_match(s, app, PEER_LEFT_TEXT);
          },
          [&](const Packet::Ping& p) { send_to_peer(s, app, Packet{Packet::Pong{p.value}}); },
          [&](const Packet::Pong&) {},
          // These travel only from a player to the game server.
          [&](const Packet::OnlineDigest&) { unexpected_packet(s, app); },
          [&](const Packet::OnlineFinished&) { unexpected_packet(s, app); },
      },
      packet.body);
}

// ---- Own orders ----

void schedule(SessionState&, SessionHost& app, const sim::Order& order, std::uint8_t side, std::uint64_t offset,
              OrderSource source) {
  SimThread* sim = app.sim_thread();
  if (!sim) return;
  sim::SimCommand command = order.into_command(side);
  // The command is due `offset` ticks after the thread's current tick. An offset of 0 puts it on
  // the current tick.
  sim->schedule_commands({ScheduledCommand{std::move(command.body), sim->current_tick() + offset, source}});
}

void send_order(SessionState& s, SessionHost& app, const sim::Order& order) {
  // The sequence goes up before sending, so the first order of a session carries 1, which matches
  // the peer's expectation of peer_order_seq + 1 after a reset.
  ++s.order_seq;
  send_to_peer(s, app, Packet{Packet::Order{s.session, s.order_seq, order}});
}

}  // namespace

std::string version_mismatch_text() { return data::fill_template(VERSION_MISMATCH_TEMPLATE, {GAME_VERSION}); }

// The wall clock in nanoseconds since the epoch becomes the session id. 0 is reserved for "no
// session", so a zero reading becomes 1, and a clock before the epoch gives a fixed nonzero value.
std::uint64_t session_id_from_clock(std::chrono::system_clock::time_point now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (ns < 0) return 50;
  auto id = static_cast<std::uint64_t>(ns);
  return id == 0 ? 1 : id;
}

std::uint8_t last_lobby_page(std::size_t count) {
  if (count == 0) return 0;
  // This is the index of the page that holds the last row, capped at 255 so it fits the u8 page
  // fields. For LOBBY_PAGE_ROWS rows per page, a count of 2×LOBBY_PAGE_ROWS+1 gives page 2.
  return static_cast<std::uint8_t>(std::min<std::size_t>((count - 1) / LOBBY_PAGE_ROWS, 255));
}

void SessionState::show_status(std::string_view text, bool failure) {
  status_text = text;
  status_is_failure = failure;
}

// Clears everything tied to one link and session. The device and room lists, room_code,
// room_creator, open_room, the status text and link_generation are left as they are, so a stale
// link's late events stay distinguishable.
void SessionState::reset(Clock::time_point now) {
  // Resetting the handle here cancels a link that the caller did not already take out.
  link.reset();
  link_metrics = Metrics{};
  reconnecting_since.reset();
  order_window_start = now;
  connect_started.reset();
  session = 0;
  session_seed = 0;
  order_seq = 0;
  peer_order_seq = 0;
  orders_in_window = 0;
  paused = {false, false};
  waiting_frames.clear();
  host = false;
  hello_ok = false;
  online = false;
  ready = {false, false};
  lobby_busy = false;
  ready_enabled = false;
}

bool networked_match_running(const SessionState& s, bool match_running) { return s.hello_ok && match_running; }

bool networked_match_running(const SessionState& s, const SessionHost& app) {
  return networked_match_running(s, app.match_running());
}

bool reconnect_banner_shown(const SessionState& s, SessionState::Clock::time_point now) {
  // The banner appears only after the link has been reconnecting without a break for
  // RECONNECT_BANNER_DELAY. reconnecting_since is set by the Metrics handler on the false-to-true
  // change.
  return s.link_metrics.reconnecting && s.reconnecting_since && now - *s.reconnecting_since >= RECONNECT_BANNER_DELAY;
}

// ---------------------------------------------------------------------------
// Lobby

void start_local_link(SessionState& s, SessionHost& app, LinkKind kind) {
  // The close resets the session, so the role and side are set after it. Hosting takes side 0 and
  // every other local kind takes side 1.
  close_network_session(s, app, true);
  bool hosting = std::holds_alternative<LinkKind::LocalHost>(kind.body);
  bool joining = std::holds_alternative<LinkKind::LocalJoin>(kind.body);
  s.host = hosting;
  s.room_creator = hosting;
  app.set_local_side(hosting ? 0 : 1);
  // Scanning and pairing leave the lobby idle. Hosting and joining stay busy until the hello
  // exchange clears the flag.
  s.lobby_busy = hosting || joining;
  s.show_status({});
  if (hosting || joining) app.show_screen(MenuScreen::Bluetooth);
  s.link.reset();
  s.link = LinkHandle::start(std::move(kind), s.link_timing);
}

void start_online_link(SessionState& s, SessionHost& app, RoomMode mode) {
  close_network_session(s, app, true);
  // These are set after the close because SessionState::reset clears `online`. The room code and
  // status line from any earlier room are also wiped.
  s.online = true;
  s.room_code.clear();
  s.net_line.clear();
  s.open_room = mode.kind == RoomMode::Kind::Open;
  s.lobby_busy = true;
  // Both hosting and opening a room create one. Joining does not, and the RoomAssigned event later
  // overrides this with the server's answer.
  s.room_creator = mode.kind == RoomMode::Kind::Host || mode.kind == RoomMode::Kind::Open;
  s.show_status({});
  app.show_screen(MenuScreen::Online);
  s.link.reset();
  s.link = LinkHandle::start(LinkKind{LinkKind::Relay{std::move(mode)}}, s.link_timing);
}

void handle_lobby_action(SessionState& s, SessionHost& app, const UiAction& action) {
  // No lobby shows over a match against the computer; a link started behind
  // it would make it the networked one once the peer agreed.
  if (app.match_running() && !networked_match_running(s, app)) return;
  switch (action.id) {
    case UiActionId::MenuBluetooth: show_lobby(s, app, MenuScreen::Bluetooth); return;
    case UiActionId::MenuOnline: show_lobby(s, app, MenuScreen::Online); return;
    case UiActionId::OnlineHost: start_online_link(s, app, RoomMode::host()); return;
    case UiActionId::OnlineFind: case UiActionId::OnlineRefresh:
      // The rooms query gets its own link, and `online` is set only after the close has reset it.
      close_network_session(s, app, true);
      s.online = true;
      app.show_screen(MenuScreen::OnlineRooms);
      s.rooms.clear();
      s.room_page = 0;
      s.lobby_busy = true;
      s.show_status(FINDING_ROOMS_TEXT);
      s.link = LinkHandle::start(LinkKind{LinkKind::RelayRooms{}}, s.link_timing);
      return;
    case UiActionId::OnlineOpen: start_online_link(s, app, RoomMode::open()); return;
    case UiActionId::OnlinePrevious: s.room_page = previous_page(s.room_page); return;
    case UiActionId::OnlineNext: s.room_page = next_page(s.room_page, s.rooms.size()); return;
    case UiActionId::OnlineRoom:
      // action.small indexes the current room list, so a stale index past its end is ignored.
      if (action.small < s.rooms.size()) start_online_link(s, app, RoomMode::join(s.rooms[action.small]));
      return;
    case UiActionId::OnlineJoin:
      s.code_entry.clear();
      show_lobby(s, app, MenuScreen::OnlineCode);
      return;
    case UiActionId::OnlineConnect:
      // Connecting is allowed only once the code holds exactly ROOM_CODE_DIGITS digits.
      if (s.code_entry.size() == ROOM_CODE_DIGITS) start_online_link(s, app, RoomMode::join(s.code_entry));
      return;
    case UiActionId::OnlineDigit:
      // Only 0..9 are taken as digits, and input stops once the code is full.
      if (action.small <= 9 && s.code_entry.size() < ROOM_CODE_DIGITS)
        s.code_entry += static_cast<char>('0' + action.small);
      return;
    case UiActionId::OnlineBackspace:
      if (!s.code_entry.empty()) s.code_entry.pop_back();
      return;
    case UiActionId::OnlineReady: case UiActionId::BluetoothReady: toggle_ready(s, app); return;
    case UiActionId::OnlineCancel: case UiActionId::BluetoothCancel: cancel(s, app); return;
    case UiActionId::BluetoothHost: start_local_link(s, app, LinkKind{LinkKind::LocalHost{}}); return;
    case UiActionId::BluetoothJoin: case UiActionId::BluetoothRefresh:
      // The device screen is shown before the scan starts. start_local_link changes the screen
      // only for hosting and joining, so it stays on the device list.
      app.show_screen(MenuScreen::Devices);
      start_local_link(s, app, LinkKind{LinkKind::LocalScan{}});
      return;
    case UiActionId::BluetoothPair: start_local_link(s, app, LinkKind{LinkKind::LocalPair{}}); return;
    case UiActionId::BluetoothPeer:
      if (action.small < s.devices.size())
        start_local_link(s, app, LinkKind{LinkKind::LocalJoin{s.devices[action.small].address}});
      return;
    case UiActionId::BluetoothPrevious: s.device_page = previous_page(s.device_page); return;
    case UiActionId::BluetoothNext: s.device_page = next_page(s.device_page, s.devices.size()); return;
    default: return;
  }
}

void close_network_session(SessionState& s, SessionHost& app, bool notify) {
  trace_close({notify, s.host, s.online, networked_match_running(s, app), s.session, app.view_tick()});
  // The generation goes up before anything else, so events already queued by the old link are
  // dropped by handle_link_event.
  ++s.link_generation;
  std::optional<LinkHandle> link = std::exchange(s.link, std::nullopt);
  // The peer is told only when a session was agreed and the caller asked for notice. Otherwise the
  // handle is destroyed on the next line.
  if (link && notify && s.session != 0) std::move(*link).close(s.session);
  link.reset();  // cancels a link that was not closed with notice
  s.reset(app.now());
}

void end_network_match(SessionState& s, SessionHost& app, std::string_view reason) {
  // Which of the two links failed: their lines read alike otherwise.
  match_log().warn("{}: {}", s.online ? "Онлайн-матч" : "Локальный матч", reason);
  trace_error({s.host, app.local_side(), s.session, app.match_seed(), app.view_tick(), &s.link_metrics, reason});
  // The mode and screen are read before the close, which resets `online`. They decide which lobby
  // screen the player lands on.
  bool online = s.online;
  MenuScreen screen = app.screen();
  // The reason may be one of the session's own texts.
  std::string text(reason);
  close_network_session(s, app, false);
  app.return_to_menu();
  app.show_screen(screen == MenuScreen::OnlineRooms ? MenuScreen::OnlineRooms
                  : online                          ? MenuScreen::Online
                                                    : MenuScreen::Bluetooth);
  // The failure text is set last, after the close, the return to the menu and the screen change.
  s.show_status(text, true);
}

void send_to_peer(SessionState& s, SessionHost& app, Packet packet) {
  // The packet is traced even when no link is open, and is then dropped.
  net_trace_packet(TraceDirection::SendUi, packet);
  if (!s.link) return;
  std::optional<std::string> refused = s.link->send(std::move(packet));
  // A link that has ended reported its own reason (a peer that left, a lost
  // stream), which is still on its way: that one ends the session.
  if (refused && !s.link->ended()) end_network_match(s, app, *refused);
}

// ---------------------------------------------------------------------------
// Link events

void handle_link_event(SessionState& s, SessionHost& app, LinkEvent event, std::uint64_t generation) {
  // Events from a link that has since been closed or replaced carry an older generation and are
  // ignored.
  if (generation != s.link_generation) return;
  std::visit(
      base::Overloaded{
          [&](LinkEvent::Status& e) { s.show_status(peer_text(e.text)); },
          [&](LinkEvent::Devices& e) {
            s.devices.clear();
            // Device names come from the peer side and are limited by peer_text. Addresses are
            // kept as they came.
            for (PeerDevice& d : e.devices) s.devices.push_back({peer_text(d.name), std::move(d.address)});
            s.device_page = 0;
            s.lobby_busy = false;
            app.show_screen(MenuScreen::Devices);
          },
          [&](LinkEvent::Connected& e) {
            s.peer_name = peer_text(e.peer_name);
            // This starts the hello deadline that take_network_input checks. It is cleared once
            // that deadline fires or the session resets.
            s.connect_started = app.now();
            s.show_status(CHECKING_VERSION_TEXT);
            send_to_peer(s, app,
                         Packet{Packet::Hello{std::string(HELLO_PROTOCOL), std::string(GAME_VERSION),
                                              sim::builtin_rules_fingerprint()}});
          },
          [&](LinkEvent::Packet& e) {
            net_trace_packet(TraceDirection::RecvUi, e.packet);
            on_packet(s, app, std::move(e.packet));
          },
          [&](LinkEvent::Failed& e) { end_network_match(s, app, peer_text(e.text)); },
          [&](LinkEvent::Rooms& e) {
            s.rooms.clear();
            for (const std::string& code : e.codes) s.rooms.push_back(peer_text(code));
            s.room_page = 0;
            s.lobby_busy = false;
            s.show_status(s.rooms.empty() ? NO_ROOMS_TEXT : CHOOSE_ROOM_TEXT);
          },
          [&](LinkEvent::RoomAssigned& e) {
            s.room_code = peer_text(e.code);
            s.host = e.host;
            s.room_creator = e.host;
            app.set_local_side(e.host ? 0 : 1);
            s.show_status(s.open_room ? OPEN_ROOM_TEXT : SHARE_CODE_TEXT);
          },
          [&](LinkEvent::Metrics& e) {
            // When the reconnect banner comes and goes, and at which tick of
            // the match: the moments a stall's timeline is read from.
            if (e.metrics.reconnecting != s.link_metrics.reconnecting && networked_match_running(s, app)) {
              SimThread* sim = app.sim_thread();
              match_log().info("LINK_RECONNECTING on={} tick={}", e.metrics.reconnecting,
                               sim ? sim->current_tick() : 0);
            }
            // reconnecting_since is stamped only on the change from connected to reconnecting and
            // cleared when reconnecting ends, so it measures one continuous stall.
            if (!e.metrics.reconnecting) s.reconnecting_since.reset();
            else if (!s.link_metrics.reconnecting) s.reconnecting_since = app.now();
            e.metrics.transport = peer_text(e.metrics.transport);
            s.net_line = data::translate_template(app.language(), NET_LINE_TEMPLATE,
                                                  {e.metrics.transport, std::to_string(e.metrics.relay_rtt_ms)});
            // The old metrics are replaced only after their reconnecting flag has been compared
            // above.
            s.link_metrics = std::move(e.metrics);
          },
      },
      event.body);
}

// ---------------------------------------------------------------------------
// Networked match

bool submit_network_command(SessionState& s, SessionHost& app, const sim::SimCommand::Body& body,
                            OrderSource source) {
  // Returns false only when no networked match runs. In every other case the command is taken or
  // dropped here and true is returned.
  if (!networked_match_running(s, app)) return false;
  std::optional<std::pair<std::uint8_t, sim::Order>> found = sim::Order::from_command(sim::SimCommand{body, source});
  if (!found) return true;
  auto& [side, order] = *found;
  if (!order.is_valid()) return true;
  const std::uint8_t local = checked_side(app);
  const bool plan = std::holds_alternative<sim::Order::Plan>(order.body);
  const bool from_guest = source == OrderSource::Network && s.host && side == 1;
  const bool planner_plan = plan && side == local && app.screen() == MenuScreen::Waves;
  // During a pause, only the guest's plans reaching the host and the local player's plans from the
  // Waves screen still go through. All other orders are dropped.
  if ((s.paused[0] || s.paused[1]) && !(plan && from_guest) && !planner_plan) return true;

  if (side == local) {
    // Own orders pass only with the menu closed, except planner plans from the Waves screen.
    if (app.screen() != MenuScreen::Closed && !planner_plan) return true;
    if (s.online) {
      // Online orders made while the link is reconnecting are dropped, not queued.
      if (!s.link_metrics.reconnecting) send_order(s, app, order);
    } else if (s.host) {
      // The local host schedules its own orders on side 0, one tick ahead, or on the current tick
      // for a planner plan.
      schedule(s, app, order, 0, planner_plan ? 0 : 1, source);
    } else {
      send_order(s, app, order);
    }
  } else if (!s.online && from_guest) {
    // Guest orders received by the host run on side 1: plans on the current tick, other orders one
    // tick ahead. Orders for the other side in any other case are dropped.
    schedule(s, app, order, 1, plan ? 0 : 1, source);
  }
  return true;
}

void start_when_ready(SessionState& s, SessionHost& app) {
  if (!s.host) return;
  // While a networked match is still undecided, Ready flags never start a rematch.
  if (networked_match_running(s, app) && !app.match_decided()) return;
  if (!s.ready[0] || !s.ready[1]) return;
  // Each start advances the seed by REMATCH_SEED_STEP, so consecutive matches of one session get
  // different seeds.
  s.session_seed += REMATCH_SEED_STEP;
  Packet start{Packet::Start{s.session, s.session_seed}};
  net_trace_packet(TraceDirection::SendUi, start);
  if (s.link) {
    // If the link ended and refused the Start, nothing starts locally; the link's own failure
    // event ends the session. Without a link, the match starts locally anyway.
    if (std::optional<std::string> refused = s.link->send(std::move(start))) {
      if (!s.link->ended()) end_network_match(s, app, *refused);
      return;
    }
  }
  start_network_match(s, app, s.session_seed);
}

void start_network_match(SessionState& s, SessionHost& app, std::uint64_t seed) {
  const std::uint8_t side = checked_side(app);
  s.paused = {false, false};
  s.waiting_frames.clear();
  std::optional<OnlineReport> report;
  if (s.online) {
    if (!s.link) base::fatal("сетевой матч онлайн без связи");
    report = OnlineReport{s.link->packet_sender(), seed};
  }
  // Both players play themselves: the computer commander stays out of it.
  sim::Sim match = sim::Sim::create(seed);
  match.ai_enabled = false;
  // Only a local host runs the authoritative thread with the host's options. A guest, and both
  // sides of an online match, get the default options.
  const bool authority = !s.online && s.host;
  SimThread thread = SimThread::start(std::move(match), authority, !authority, std::move(report),
                                      authority ? app.authority_options() : SimThreadOptions{});
  app.begin_match(seed, std::move(thread));
  // The ready flags are cleared so the next match needs both players to press Ready again.
  s.ready = {false, false};
  apply_pause(s, app);
  match_log().info("LOCAL_START side={} session={} seed={}", side, s.session, seed);
}

void send_frames_to_peer(SessionState& s, SessionHost& app, std::vector<TickFrame> frames, std::uint64_t seed) {
  // Frames tagged with the seed of an earlier match are dropped.
  if (seed != app.match_seed()) return;  // frames of an earlier match
  if (!networked_match_running(s, app) || !s.host) return;
  send_to_peer(s, app, Packet{Packet::Ticks{s.session, std::move(frames)}});
}

void sync_network_pause(SessionState& s, SessionHost& app, bool active) {
  const std::uint8_t side = checked_side(app);
  // An inactive app counts as paused for its own side.
  const bool local_paused = !active;
  if (s.paused[side] != local_paused) {
    s.paused[side] = local_paused;
    // The host sends both flags. The guest sends only its own and receives the host's copy in a
    // PauseState.
    if (s.host) {
      send_to_peer(s, app, Packet{Packet::PauseState{s.session, s.paused}});
    } else {
      send_to_peer(s, app, Packet{Packet::Pause{s.session, local_paused}});
    }
  }
  // Unlike apply_pause, this ignores the screen: the thread pauses when this app is inactive or
  // either side is paused.
  if (SimThread* sim = app.sim_thread()) sim->set_paused(!active || s.paused[0] || s.paused[1]);
}

// ---------------------------------------------------------------------------
// Frame

std::vector<NetworkInput> take_network_input(SessionState& s, SessionHost& app) {
  std::vector<NetworkInput> out;
  SimThread* sim = app.sim_thread();
  // Frames that wait for the simulation thread hold the link's events back
  // too: the link keeps them, and the server or the peer behind it waits.
  const bool running = networked_match_running(s, app) && sim;
  std::optional<std::string> frames_refused;
  if (running)
    frames_refused = offer_waiting_frames(s, *sim);
  else
    s.waiting_frames.clear();
  // While any batch still waits, no link events are drained, which holds back both further Ticks
  // and every other packet.
  if (s.link && s.waiting_frames.empty()) {
    for (LinkEvent& event : base::take_up_to(s.link->events(), LINK_EVENTS_PER_FRAME))
      out.emplace_back(TaggedLinkEvent{std::move(event), s.link_generation, OrderSource::Network});
  }
  // The slot keeps its text: this comes every frame until the match ends,
  // and the first one ends it. It goes before the refused frames: a thread
  // that stopped refuses them too, and its text is the one that says why.
  if (running) {
    if (std::optional<std::string> error = sim->take_error()) {
      out.emplace_back(TaggedLinkEvent{LinkEvent{LinkEvent::Failed{std::move(*error)}}, s.link_generation,
                                       OrderSource::System});
    }
  }
  if (frames_refused) {
    out.emplace_back(TaggedLinkEvent{LinkEvent{LinkEvent::Failed{std::move(*frames_refused)}}, s.link_generation,
                                     OrderSource::System});
  }
  if (running) {
    std::vector<TickFrame> frames = base::take_up_to(sim->tick_receiver(), TICK_FRAMES_PER_FRAME);
    if (!frames.empty()) out.emplace_back(PeerFrames{std::move(frames), app.match_seed()});
  }
  // If the hellos have not agreed within HELLO_DEADLINE of connecting, one failure is queued.
  // Resetting connect_started keeps it from repeating every frame.
  if (!s.hello_ok && s.connect_started && app.now() - *s.connect_started >= HELLO_DEADLINE) {
    out.emplace_back(TaggedLinkEvent{LinkEvent{LinkEvent::Failed{std::string(HELLO_TIMEOUT_TEXT)}},
                                     s.link_generation, OrderSource::System});
    s.connect_started.reset();
  }
  return out;
}

}  // namespace pel::link
