#pragma once
// The network session: the App's side of a two-player session, from the
// lobby's first button to its close, and the networked match it starts.
//
// The session is a plain record (`SessionState`) that the App keeps, and the
// functions below that move it along. They run on the main thread only and
// reach the rest of the App through `SessionHost`: the screen, the match's
// thread and views, the start of a match and the return to the menu. The
// link thread and the simulation thread are reached only through their
// queues and slots.
//
// Contents:
//   texts            the status and failure texts of the lobby and the match
//   SessionState     the session's fields and its reset
//   SessionHost      what the session asks of the App
//   lobby            the lobby's actions, the start and close of links
//   link events      every event of the current link, the received packets
//   networked match  the start and rematch, orders, ticks, the pause
//   frame            the first stage of a frame: what enters the queue
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/kinds.hpp"
#include "data/localization.hpp"
#include "data/ui_action.hpp"
#include "link/link_handle.hpp"
#include "link/link_status.hpp"
#include "link/protocol.hpp"
#include "link/sim_thread.hpp"
#include "sim/command.hpp"

namespace pel::link {

using data::ui_text::operator""_ru;

// ---------------------------------------------------------------------------
// Texts

inline constexpr std::string_view CHECKING_VERSION_TEXT = "Проверяем версию игры"_ru;
inline constexpr std::string_view HOST_AGREED_TEXT = "Друг подключён. Нажмите «Я готов» на обоих телефонах."_ru;
inline constexpr std::string_view GUEST_AGREED_TEXT = "Соединение готово. Нажмите «Я готов» на обоих телефонах."_ru;
inline constexpr std::string_view HELLO_TIMEOUT_TEXT = "Не удалось согласовать версии игры"_ru;
inline constexpr std::string_view UNEXPECTED_PACKET_TEXT = "Получен пакет, не соответствующий состоянию комнаты"_ru;
inline constexpr std::string_view PEER_LEFT_TEXT = "Друг вышел из комнаты. Можно создать новую."_ru;
inline constexpr std::string_view BAD_PEER_ORDER_TEXT = "Некорректный приказ второго игрока"_ru;
inline constexpr std::string_view TOO_MANY_ORDERS_TEXT = "Слишком много приказов за секунду"_ru;
inline constexpr std::string_view FINDING_ROOMS_TEXT = "Ищем открытые комнаты"_ru;
inline constexpr std::string_view NO_ROOMS_TEXT = "Открытых комнат пока нет"_ru;
inline constexpr std::string_view CHOOSE_ROOM_TEXT = "Выберите комнату для подключения"_ru;
inline constexpr std::string_view OPEN_ROOM_TEXT = "Открытая комната видна в списке соперников"_ru;
inline constexpr std::string_view SHARE_CODE_TEXT = "Поделитесь кодом комнаты с другом"_ru;
inline constexpr std::string_view NET_LINE_TEMPLATE = "{} / до сервера {} мс"_ru;
// The version mismatch, with this build's version filled in.
std::string version_mismatch_text();

// ---------------------------------------------------------------------------
// Numbers

// Added to the session's seed at every start the host sends.
inline constexpr std::uint64_t REMATCH_SEED_STEP = 0x9E3779B97F4A7C15ULL;
// The guest's orders the host takes within one window of a second.
inline constexpr std::uint32_t PEER_ORDER_LIMIT = 60;
// From the stream coming up to an accepted hello.
inline constexpr std::chrono::seconds HELLO_DEADLINE{16};
// Most link events and tick frames one frame moves into the App's queue.
inline constexpr std::size_t LINK_EVENTS_PER_FRAME = 64;
inline constexpr std::size_t TICK_FRAMES_PER_FRAME = 32;
// Batches of tick frames that wait for room in the simulation thread's
// channel while it catches up; no link event is taken meanwhile, so more
// than one frame's worth never gathers.
inline constexpr std::size_t WAITING_FRAME_BATCHES = 128;
// How long the link has been reconnecting before the battle shows it: a
// hold that ends sooner is no news to the player, and its banner would
// only flash.
inline constexpr std::chrono::milliseconds RECONNECT_BANNER_DELAY{300};
// Longest text kept from a peer (a name, a status, a failure), in characters.
inline constexpr std::size_t PEER_TEXT_LIMIT = 160;
// Rooms and devices a lobby page shows.
inline constexpr std::size_t LOBBY_PAGE_ROWS = 4;
// Digits of an online room code.
inline constexpr std::size_t ROOM_CODE_DIGITS = 6;

// The seed of the first match of a session whose id is `session`, before
// the host's start adds its step.
constexpr std::uint64_t session_seed_of(std::uint64_t session) { return (session << 17) | (session >> 47); }

// A session id from the wall clock's nanoseconds since 1970 (low 64 bits):
// 1 for a clock at exactly 0, 50 for one before 1970.
std::uint64_t session_id_from_clock(std::chrono::system_clock::time_point now);

// The last page of a list shown four to a page (0 for an empty list).
std::uint8_t last_lobby_page(std::size_t count);

// ---------------------------------------------------------------------------
// SessionState

struct SessionState {
  using Clock = std::chrono::steady_clock;

  // The current link; at most one.
  std::optional<LinkHandle> link;
  // Raised by every close: events drained from a link carry the value of
  // their time, and an event whose tag differs is dropped unread.
  std::uint64_t link_generation = 0;
  // The last statistics the online link reported, and since when they have
  // said it reconnects (none while they do not).
  Metrics link_metrics;
  std::optional<Clock::time_point> reconnecting_since;
  // The window of the guest's orders at the host.
  Clock::time_point order_window_start = Clock::now();
  // When the stream to the peer came up.
  std::optional<Clock::time_point> connect_started;
  std::uint64_t session = 0;  // 0: none
  std::uint64_t session_seed = 0;
  std::uint64_t order_seq = 0;       // of this player's last Order packet
  std::uint64_t peer_order_seq = 0;  // the guest's last accepted one (host)
  std::uint32_t orders_in_window = 0;
  std::array<bool, 2> paused{};  // the pause marks of side 0 and side 1
  // The match's tick frames that found the simulation thread's channel
  // full, in order; they go before any later ones.
  std::deque<std::vector<TickFrame>> waiting_frames;
  bool host = false;             // this player is side 0
  bool hello_ok = false;         // the peer's Hello was accepted
  bool online = false;           // the link is the online relay
  // The lobby's texts, lists and flags.
  std::string status_text;
  std::vector<PeerDevice> devices;
  std::string peer_name;
  std::string room_code;
  std::string code_entry;  // digits typed on the room-code screen
  std::string net_line;    // the online link's figures
  std::vector<std::string> rooms;
  std::uint8_t device_page = 0;
  std::uint8_t room_page = 0;
  std::array<bool, 2> ready{};  // the ready marks of side 0 and side 1
  bool lobby_busy = false;      // the lobby waits for its link
  bool ready_enabled = false;   // the ready buttons act
  bool room_creator = false;
  bool status_is_failure = false;
  bool open_room = false;  // the online link was started in Open mode
  // The local link's clocks; tests shorten them.
  LinkTiming link_timing;

  // Back to no session: no link, no session id, every match flag clear. The
  // texts, lists and the link generation stay.
  void reset(Clock::time_point now);
  // The lobby's status line. Only the failure that ended a session is drawn
  // in the error colour; any later news (an empty line too) is not.
  void show_status(std::string_view text, bool failure = false);
};

// ---------------------------------------------------------------------------
// SessionHost

class SessionHost {
 public:
  using Clock = SessionState::Clock;

  virtual ~SessionHost() = default;

  virtual Clock::time_point now() const = 0;
  virtual data::MenuScreen screen() const = 0;
  // A screen change, with everything a change of screen ends with.
  virtual void show_screen(data::MenuScreen screen) = 0;
  // The window has a surface to draw on.
  virtual bool surface_ready() const = 0;
  virtual std::uint8_t local_side() const = 0;
  virtual void set_local_side(std::uint8_t side) = 0;
  virtual std::uint64_t match_seed() const = 0;
  // The tick of the latest match view, 0 without one.
  virtual std::uint64_t view_tick() const = 0;
  // The latest match view carries a result.
  virtual bool match_decided() const = 0;
  // Any match runs, networked or against the computer: from the start of
  // one to the return to the menu or the lobby.
  virtual bool match_running() const = 0;
  // The match's thread, none without a match.
  virtual SimThread* sim_thread() = 0;
  // How a host's match thread keeps time: the wall clock, unless the App
  // plays a script on a clock of its own, which the match then keeps to.
  virtual SimThreadOptions authority_options() const { return {}; }
  // The App's side of a networked match start: the sound stops, the old
  // match's thread is told to stop and let go, `thread` becomes the match's,
  // the views and the per-match state start afresh on the battle screen and
  // the camera looks from the local side's end.
  virtual void begin_match(std::uint64_t seed, SimThread thread) = 0;
  // Ends any match and shows the home screen; closes the session on its
  // way, with notice to the peer.
  virtual void return_to_menu() = 0;
  virtual data::Language language() const = 0;
};

// A networked match runs: the App's match runs while the session has agreed
// with its peer. No match starts before the hellos, and the session's close,
// which every start against the computer and every return to the menu goes
// through, clears the agreement: a match running without it is the
// computer's.
bool networked_match_running(const SessionState& s, bool match_running);
bool networked_match_running(const SessionState& s, const SessionHost& app);

// The battle's reconnect banner shows: the link has been reconnecting for
// RECONNECT_BANNER_DELAY by `now`.
bool reconnect_banner_shown(const SessionState& s, SessionState::Clock::time_point now);

// ---------------------------------------------------------------------------
// Lobby

void start_local_link(SessionState& s, SessionHost& app, LinkKind kind);
void start_online_link(SessionState& s, SessionHost& app, RoomMode mode);
// The lobby's buttons (MenuBluetooth .. OnlineCancel, BluetoothHost ..
// BluetoothCancel); every other action does nothing here, and so does every
// one while a match against the computer runs.
void handle_lobby_action(SessionState& s, SessionHost& app, const data::UiAction& action);
// Ends the link and resets the session; with `notify` and a session the peer
// is told with Leave. The match's thread and the screen are left alone.
void close_network_session(SessionState& s, SessionHost& app, bool notify);
// Ends a networked match or a lobby with `reason`: back to the lobby's
// screen with the reason as a failure.
void end_network_match(SessionState& s, SessionHost& app, std::string_view reason);
// Traces and sends a packet; without a link it is dropped, a refusal ends
// the session with the refusal text.
void send_to_peer(SessionState& s, SessionHost& app, Packet packet);

// ---------------------------------------------------------------------------
// Link events

// One event of a link, tagged with the link generation it was taken under;
// an event of another generation is dropped.
void handle_link_event(SessionState& s, SessionHost& app, LinkEvent event, std::uint64_t generation);

// ---------------------------------------------------------------------------
// Networked match

// A player order with its source: true when the session took charge of it
// (scheduled, sent or dropped), false when no networked match runs.
bool submit_network_command(SessionState& s, SessionHost& app, const sim::SimCommand::Body& order,
                            data::OrderSource source);
// The host starts once both ready marks are set (after a decided match for
// a rematch).
void start_when_ready(SessionState& s, SessionHost& app);
void start_network_match(SessionState& s, SessionHost& app, std::uint64_t seed);
// The tick authority's frames for the peer, with the seed of their match.
void send_frames_to_peer(SessionState& s, SessionHost& app, std::vector<TickFrame> frames, std::uint64_t seed);
// Keeps the pause in step: `active` is whether this player looks at the
// match. A change of this player's mark is sent to the peer; the match runs
// only while both players are active.
void sync_network_pause(SessionState& s, SessionHost& app, bool active);

// ---------------------------------------------------------------------------
// Frame

// What the first stage of a frame moves into the App's queue, in order.
struct TaggedLinkEvent {
  LinkEvent event;
  std::uint64_t generation = 0;
  data::OrderSource source = data::OrderSource::Network;
};
struct PeerFrames {
  std::vector<TickFrame> frames;
  std::uint64_t seed = 0;
};
using NetworkInput = std::variant<TaggedLinkEvent, PeerFrames>;

// The link's events (at most 64), the match thread's failure text and its
// frames for the peer (at most 32) while a networked match runs, and the
// hello deadline's failure. Never waits.
std::vector<NetworkInput> take_network_input(SessionState& s, SessionHost& app);

}  // namespace pel::link
