#include "link/online_link.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "link/net_address.hpp"
#include "link/net_trace.hpp"
#include "link/sim_thread.hpp"

namespace pel::link {
namespace {

using namespace std::chrono_literals;

constexpr auto DATAGRAM_KEEP_ALIVE = 500ms;
constexpr auto STREAM_KEEP_ALIVE = 1s;
constexpr auto METRICS_PERIOD = 1s;
// Datagrams count as a live path while one came within this (and the
// server confirmed the path).
constexpr auto DATAGRAMS_ALIVE = 2s;
// Beyond these the connection counts as broken and the session resumes.
constexpr auto SILENCE_LIMIT = 10s;
constexpr auto UNACKED_LIMIT = 7s;
constexpr auto PASS_PAUSE = 2ms;
// The goodbye's writes wait this often for room, and the server's close
// after it this long at most.
constexpr int GOODBYE_WRITE_TRIES = 100;
constexpr auto GOODBYE_PAUSE = 2ms;
constexpr auto GOODBYE_CLOSE_WAIT = 200ms;

constexpr int PACKETS_PER_PASS = 64;
constexpr int DATAGRAMS_PER_PASS = 64;
constexpr int STREAM_READS_PER_PASS = 16;
constexpr std::size_t STREAM_READ_SIZE = 4096;
constexpr int FRAMES_PER_PASS = 64;
constexpr int DELIVERIES_PER_PASS = 64;
// Room kept in the App's event queue for what is not a packet (the
// opponent's arrival, the statistics).
constexpr std::size_t EVENTS_KEPT_FREE = 8;
constexpr std::size_t PENDING_LIMIT = 128;
constexpr std::size_t DATAGRAM_SIZE = 4096;

std::uint64_t millis(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint32_t reported(std::uint64_t ms) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, MAX_REPORTED_MS)); }

std::optional<std::string> text(std::string_view t) { return std::string(t); }

// The live sockets: the TLS stream and the datagram socket, if any.
class SocketTransport final : public RelayTransport {
 public:
  SocketTransport(std::unique_ptr<RelayConnection> connection, LinkCancel& cancel, const OnlineOptions& options,
                  TimeSource& time)
      : connection_(std::move(connection)), cancel_(cancel), options_(options), time_(time) {
    // The passes never block and check the cancel themselves: the socket
    // stays open for the goodbye.
    cancel_.forget_closers();
    if (options_.tcp_only) return;
    const sockaddr* peer = connection_->peer();
    const int fd = ::socket(peer->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The unspecified address of the server's family, port 0.
    sockaddr_storage any{};
    any.ss_family = peer->sa_family;
    const socklen_t any_length = peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), any_length) != 0) {
      ::close(fd);
      return;
    }
    if (auto connected = connect_datagram_socket(fd, peer, connection_->peer_length())) udp_ = *connected;
  }
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;
  ~SocketTransport() override {
    if (udp_ >= 0) ::close(udp_);
  }

  StreamConnection& stream() override { return *connection_; }
  StreamRead read_stream(char* buffer, std::size_t size) override { return connection_->read(buffer, size); }
  bool has_datagram_socket() const override { return udp_ >= 0; }
  void send_datagram(std::string_view datagram) override {
    (void)::send(udp_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
  }
  std::optional<std::string> receive_datagram() override {
    char buffer[DATAGRAM_SIZE];
    const ssize_t n = ::recv(udp_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  bool server_on_loopback() const override { return is_loopback(connection_->peer()); }
  void cut_stream() override { connection_->cut(); }
  void end_stream() override {
    ::shutdown(connection_->fd(), SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + GOODBYE_CLOSE_WAIT;
    char buffer[STREAM_READ_SIZE];
    while (std::chrono::steady_clock::now() < until) {
      const StreamRead read = connection_->read(buffer, sizeof buffer);
      if (read.status == StreamRead::Status::WouldBlock) std::this_thread::sleep_for(GOODBYE_PAUSE);
      else if (read.status != StreamRead::Status::Bytes || read.bytes == 0) return;
    }
  }
  std::variant<DatagramKeys, std::string> resume(std::string_view token, const SessionId& session) override {
    auto resumed = resume_room(cancel_, token, session, options_, time_);
    if (auto* t = std::get_if<std::string>(&resumed)) return *t;
    cancel_.forget_closers();
    // The old connection closes here.
    connection_ = std::move(std::get<0>(resumed));
    auto keys = export_datagram_keys(connection_->tls());
    if (std::holds_alternative<std::string>(keys)) return keys;
    if (auto error = connection_->set_non_blocking()) return *error;
    return keys;
  }

 private:
  std::unique_ptr<RelayConnection> connection_;
  LinkCancel& cancel_;
  const OnlineOptions& options_;
  TimeSource& time_;
  int udp_ = -1;
};

// The ROOM line, once its words, code and token have the right form; the
// token itself never goes into it.
void trace_room_reply(std::string_view line) {
  const auto words = split_words(line);
  if (words.size() == 5 && words[0] == "ROOM" && words[1].size() == ROOM_CODE_LEN && parse_hex_id_pair(words[4]))
    trace_room(words[1], words[3]);
}

}  // namespace

// ---------------------------------------------------------------- the session

OnlineSession::OnlineSession(const RoomReply& room, const DatagramKeys& keys, RelayTransport& transport,
                             base::Sender<LinkEvent>& events, base::Receiver<Packet>& outgoing,
                             const OnlineOptions& options, TimeSource& time)
    : transport_(transport),
      events_(events),
      outgoing_(outgoing),
      options_(options),
      time_(time),
      session_(room.session),
      token_(room.token),
      side_(room.side),
      secure_(keys, false) {
  const auto now = time_.now();
  start_ = now;
  last_received_ = now;
  // The first pass sends both keep-alives and a report.
  last_datagram_keep_alive_ = last_stream_keep_alive_ = last_metrics_ = now - 1s;
}

OnlineSession::PassResult OnlineSession::pass() {
  // The test drop: the stream cut once, as a lost connection would be.
  if (!drop_done_ && options_.drop_after_ms && transport_.server_on_loopback() &&
      millis(time_.now() - start_) >= *options_.drop_after_ms) {
    transport_.cut_stream();
    drop_done_ = true;
    broken_ = true;
  }
  if (broken_ && !goodbye_coming()) {
    // What the server wrote before the end is read first, all of it: a
    // goodbye among it ends the seat, and a resume would only be refused. A
    // program that was stopped finds a server's goodbye waiting behind the
    // last ticks, in many records.
    const auto read = read_stream(time_.now(), StreamReads::ToTheEnd);
    if (read.error) return {read.error};
    bye_buffered_ = holds_stream_frame(received_, StreamFrameKind::Bye);
    // With the buffer full, the frames below make room and the next pass
    // reads on.
    if (!bye_buffered_ && read.to_the_end) {
      if (auto error = resume()) return {error};
    }
  }

  const auto now = time_.now();
  const std::uint64_t elapsed = millis(now - start_);
  const bool datagrams_alive =
      datagrams_confirmed_ && last_datagram_received_ && now - *last_datagram_received_ < DATAGRAMS_ALIVE;

  // Once the server's goodbye is in, nothing more goes out or comes in: what
  // came before it is handed out, then it ends the session. A broken
  // connection that is still read on is not written to.
  bool unacknowledged_too_long = false;
  bool read_to_the_end = false;
  if (!goodbye_coming() && !broken_) {
    if (now - last_datagram_keep_alive_ >= DATAGRAM_KEEP_ALIVE) {
      if (transport_.has_datagram_socket()) send_control(DatagramKind::KeepAlive, elapsed);
      last_datagram_keep_alive_ = now;
    }
    if (now - last_stream_keep_alive_ >= STREAM_KEEP_ALIVE) {
      if (auto error = queue_stream_frame(send_, StreamFrameKind::KeepAlive, elapsed)) return {error};
      last_stream_keep_alive_ = now;
    }

    for (int i = 0; i < PACKETS_PER_PASS; ++i) {
      auto taken = outgoing_.try_recv();
      if (taken.status != base::RecvStatus::Ok) break;
      if (auto error = send_packet(*taken.value, now)) return {error};
    }

    for (auto& [id, m] : pending_) {
      // Judged once this pass has read what waits: acknowledgements that
      // came while the program was stopped count.
      if (now - m.first_send > UNACKED_LIMIT) {
        unacknowledged_too_long = true;
        break;
      }
      if (datagrams_alive &&
          now - m.last_send >= retransmit_timeout(metrics_.relay_rtt_ms, metrics_.peer_ack_ms, m.attempts)) {
        send_fragments(id, m.bytes);
        m.last_send = now;
        ++m.attempts;
        ++metrics_.retransmits;
      }
    }
    if (flush_stream_queue(send_, transport_.stream())) {
      broken_ = true;
      return {std::nullopt, true};
    }

    if (transport_.has_datagram_socket()) {
      for (int i = 0; i < DATAGRAMS_PER_PASS; ++i) {
        auto datagram = transport_.receive_datagram();
        if (!datagram) break;
        if (auto error = on_datagram(*datagram, now, elapsed)) return {error};
      }
    }

    const auto read = read_stream(now, StreamReads::OnePass);
    if (read.error) return {read.error};
    read_to_the_end = read.to_the_end;
  }

  bool frames_left = true;
  for (int i = 0; i < FRAMES_PER_PASS && !bye_seen_; ++i) {
    // A message past the open ids waits at the front of the buffer while
    // the App takes what came before it. When nothing before it is left to
    // take, the stream skipped a message: the resume sends every one the
    // server holds again, in id order (or, behind the server's goodbye,
    // nothing will).
    if (const auto head = stream_frame_head(received_);
        head && head->kind == static_cast<std::uint8_t>(StreamFrameKind::Data) &&
        reassembler_.beyond_window(head->value)) {
      if (!reassembler_.ready()) {
        if (bye_buffered_) return {text(OPPONENT_LEFT_TEXT)};
        broken_ = true;
      }
      last_received_ = now;
      break;
    }
    auto taken = read_stream_frame(received_);
    if (std::holds_alternative<std::monostate>(taken)) {
      frames_left = false;
      break;
    }
    if (std::holds_alternative<StreamFrameError>(taken)) return {text(BAD_SERVER_PACKET_TEXT)};
    if (auto error = on_frame(std::get<StreamFrame>(taken), now, elapsed, datagrams_alive)) return {error};
  }

  // What came before the opponent is held until the server announces them.
  // The App's queue takes what it has room for; the rest waits here, and
  // what cannot wait here waits at the server.
  if (peer_joined_) {
    for (int i = 0; i < DELIVERIES_PER_PASS && events_.room() > EVENTS_KEPT_FREE; ++i) {
      auto message = reassembler_.pop_ready();
      if (!message) break;
      if (auto error = deliver(*message, now, elapsed)) return {error};
    }
  }
  // The goodbye ends the session once the App has had everything before it.
  if (bye_seen_ && (!peer_joined_ || !reassembler_.ready())) return {text(OPPONENT_LEFT_TEXT)};

  if (now - last_metrics_ >= METRICS_PERIOD) {
    if (auto error = report_metrics(now, elapsed, datagrams_alive)) return {error};
  }
  if (goodbye_coming()) return {};
  // While more waits to be read or taken, its acknowledgement may be among it.
  if (unacknowledged_too_long && read_to_the_end && !frames_left && !pending_.empty() &&
      now - pending_.begin()->second.first_send > UNACKED_LIMIT) {
    (void)flush_stream_queue(send_, transport_.stream());
    broken_ = true;
    return {std::nullopt, true};
  }
  if (now - last_received_ > SILENCE_LIMIT) broken_ = true;
  return {};
}

OnlineSession::StreamIn OnlineSession::read_stream(Clock::time_point now, StreamReads reads) {
  for (int i = 0; reads == StreamReads::ToTheEnd || i < STREAM_READS_PER_PASS; ++i) {
    // What does not fit waits in the connection, and the server behind it.
    const std::size_t room = STREAM_RECEIVE_LIMIT - std::min(STREAM_RECEIVE_LIMIT, received_.size());
    if (room == 0) return {};
    char buffer[STREAM_READ_SIZE];
    const StreamRead read = transport_.read_stream(buffer, std::min(room, sizeof buffer));
    if (read.status == StreamRead::Status::WouldBlock) return {std::nullopt, true};
    if (read.status != StreamRead::Status::Bytes || read.bytes == 0) {
      broken_ = true;
      return {std::nullopt, true};
    }
    received_.append(std::string_view(buffer, read.bytes));
    last_received_ = now;
    if (received_.size() > STREAM_RECEIVE_LIMIT) return {text(BUFFER_FULL_TEXT)};
  }
  return {};
}

std::optional<std::string> OnlineSession::resume() {
  metrics_.reconnecting = true;
  if (auto error = offer_metrics()) return error;
  auto resumed = transport_.resume(token_, session_);
  if (auto* error = std::get_if<std::string>(&resumed)) return *error;
  secure_ = SecureDatagram(std::get<DatagramKeys>(resumed), false);
  send_.clear();
  received_.clear();
  const auto now = time_.now();
  last_received_ = now;
  // What the server has not acknowledged goes first on the new stream, in
  // id order.
  for (auto& [id, m] : pending_) {
    m.first_send = m.last_send = now;
    m.attempts = 0;
    if (auto error = queue_stream_frame(send_, StreamFrameKind::Data, id, m.bytes)) return error;
  }
  metrics_.reconnecting = false;
  ++metrics_.reconnects;
  if (auto error = offer_metrics()) return error;
  datagrams_confirmed_ = false;
  last_datagram_received_.reset();
  broken_ = false;
  return std::nullopt;
}

std::optional<std::string> OnlineSession::send_packet(const Packet& packet, Clock::time_point now) {
  net_trace_packet(TraceDirection::SendTransport, packet);
  if (const auto* order = std::get_if<Packet::Order>(&packet.body)) confirmations_.track(order->order, now);
  auto encoded = encode_for_relay(packet);
  if (auto* error = std::get_if<std::string>(&encoded)) return *error;
  for (std::string& message : std::get<std::vector<std::string>>(encoded)) {
    if (pending_.size() >= PENDING_LIMIT) return text(ORDERS_BEHIND_TEXT);
    if (message.size() > MAX_RELAY_MESSAGE) return text(PACKET_TOO_BIG_TEXT);
    const std::uint64_t id = ++last_id_;
    send_fragments(id, message);
    if (auto error = queue_stream_frame(send_, StreamFrameKind::Data, id, message)) return error;
    pending_.emplace(id, PendingMessage{std::move(message), now, now, 0});
  }
  return std::nullopt;
}

std::optional<std::string> OnlineSession::on_datagram(std::string_view bytes, Clock::time_point now,
                                                      std::uint64_t elapsed) {
  if (lose_datagram()) return std::nullopt;
  // Anything that fails a check is dropped without a word: the stream
  // carries every message as well.
  const auto plain = secure_.open(session_, bytes);
  if (!plain) return std::nullopt;
  const auto fragment = parse_fragment(*plain);
  if (!fragment || fragment->session != session_) return std::nullopt;
  last_received_ = now;
  last_datagram_received_ = now;
  switch (fragment->kind) {
    case DatagramKind::Data: {
      // Past the open ids: not taken and not acknowledged, so the server
      // sends it again once the App has caught up.
      if (reassembler_.beyond_window(fragment->message_id)) break;
      auto answer = reassembler_.push_fragment(fragment->message_id, fragment->index, fragment->count, fragment->payload);
      if (std::holds_alternative<std::string>(answer)) return text(SEQUENCE_BROKEN_TEXT);
      if (std::get<Reassembler::Answer>(answer) == Reassembler::Answer::Acknowledge)
        send_control(DatagramKind::Ack, fragment->message_id);
      ++metrics_.udp_received;
      break;
    }
    case DatagramKind::Ack: acknowledged(fragment->message_id, now); break;
    case DatagramKind::Echo:
      metrics_.relay_rtt_ms = reported(elapsed > fragment->message_id ? elapsed - fragment->message_id : 0);
      break;
    case DatagramKind::KeepAlive: break;
  }
  return std::nullopt;
}

std::optional<std::string> OnlineSession::on_frame(const StreamFrame& frame, Clock::time_point now,
                                                   std::uint64_t elapsed, bool datagrams_alive) {
  switch (static_cast<StreamFrameKind>(frame.kind)) {
    case StreamFrameKind::Data:
      if (reassembler_.push_message(frame.value, frame.payload)) return text(SEQUENCE_BROKEN_TEXT);
      if (auto error = queue_stream_frame(send_, StreamFrameKind::Ack, frame.value)) return error;
      ++metrics_.tcp_received;
      return std::nullopt;
    case StreamFrameKind::Ack: acknowledged(frame.value, now); return std::nullopt;
    case StreamFrameKind::Echo:
      // The datagrams' echoes measure the path the match uses when they live.
      if (!datagrams_alive) metrics_.relay_rtt_ms = reported(elapsed > frame.value ? elapsed - frame.value : 0);
      return std::nullopt;
    case StreamFrameKind::PeerJoined:
      if (peer_joined_) return std::nullopt;
      peer_joined_ = true;
      return offer({LinkEvent::Connected{std::string(OPPONENT_ONLINE_TEXT)}});
    case StreamFrameKind::Bye:
      trace_relay_left({frame.value, frame.payload.size(), elapsed, pending_.size()});
      // What the opponent sent before its goodbye (its Leave, the ticks a
      // stalled App has not taken yet) reaches the App first; the pass ends
      // the session once it has.
      bye_seen_ = true;
      return std::nullopt;
    case StreamFrameKind::DatagramsReady: datagrams_confirmed_ = true; return std::nullopt;
    case StreamFrameKind::PeerReconnecting:
      if (frame.payload.size() != 1 || static_cast<unsigned char>(frame.payload[0]) > 1)
        return text(BAD_SERVER_PACKET_TEXT);
      metrics_.reconnecting = frame.payload[0] == 1;
      return offer_metrics();
    default: return text(BAD_SERVER_PACKET_TEXT);
  }
}

std::optional<std::string> OnlineSession::deliver(std::string_view message, Clock::time_point now,
                                                  std::uint64_t elapsed) {
  if (!message.empty() && message[0] == static_cast<char>(RelayMessageKind::Diverged))
    trace_relay_desync(elapsed, metrics_.checked_tick);
  ServerMessage decoded = decode_server_message(message, metrics_);
  if (auto* error = std::get_if<std::string>(&decoded)) return *error;
  auto* packet = std::get_if<Packet>(&decoded);
  if (!packet) return std::nullopt;
  if (const auto* ticks = std::get_if<Packet::Ticks>(&packet->body)) confirmations_.settle(*ticks, side_, now, metrics_);
  return offer({LinkEvent::Packet{std::move(*packet)}});
}

std::optional<std::string> OnlineSession::report_metrics(Clock::time_point now, std::uint64_t elapsed,
                                                         bool datagrams_alive) {
  metrics_.transport = datagrams_alive ? "UDP+TCP" : "TCP";
  metrics_.pending = pending_.size();
  trace_metrics({elapsed, peer_joined_, millis(now - last_received_), last_id_, &metrics_});
  if (auto error = offer_metrics()) return error;
  last_metrics_ = now;
  return std::nullopt;
}

void OnlineSession::acknowledged(std::uint64_t id, Clock::time_point now) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  metrics_.peer_ack_ms = reported(millis(now - it->second.first_send));
  pending_.erase(it);
}

std::optional<std::string> OnlineSession::offer(LinkEvent event) {
  switch (events_.try_send(std::move(event))) {
    case base::SendStatus::Ok: return std::nullopt;
    case base::SendStatus::Full: return text(EVENT_QUEUE_FULL_TEXT);
    case base::SendStatus::Disconnected: break;
  }
  // Closed, not full: the App let go of the link because the player left,
  // and the loop says goodbye.
  app_gone_ = true;
  return std::nullopt;
}

std::optional<std::string> OnlineSession::offer_metrics() {
  // A copy of the statistics that finds the App's queue full is skipped:
  // the next one carries everything it would have.
  if (events_.room() == 0 && events_.receiver_alive()) return std::nullopt;
  return offer({LinkEvent::Metrics{metrics_}});
}

void OnlineSession::send_fragments(std::uint64_t id, std::string_view message) {
  if (!transport_.has_datagram_socket()) return;
  link::send_fragments(secure_, session_, id, message, [this](std::string_view d) { send_datagram(d); });
}

void OnlineSession::send_control(DatagramKind kind, std::uint64_t value) {
  if (auto sealed = secure_.seal(session_, build_fragment(session_, kind, value, 0, 0))) send_datagram(*sealed);
}

void OnlineSession::send_datagram(std::string_view datagram) {
  if (!lose_datagram()) transport_.send_datagram(datagram);
}

bool OnlineSession::lose_datagram() {
  if (options_.datagram_loss <= 0.0) return false;
  // splitmix64: the same losses on every run.
  std::uint64_t z = (loss_state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53 < options_.datagram_loss;
}

void OnlineSession::goodbye() {
  // The App's last packets (its Leave) go first, the Bye behind them and
  // behind whatever is queued, so that a half-written frame is never cut in
  // two.
  const auto now = time_.now();
  for (int i = 0; i < PACKETS_PER_PASS; ++i) {
    auto taken = outgoing_.try_recv();
    if (taken.status != base::RecvStatus::Ok || send_packet(*taken.value, now)) break;
  }
  if (queue_stream_frame(send_, StreamFrameKind::Bye, 0)) return;
  for (int i = 0; i < GOODBYE_WRITE_TRIES; ++i) {
    if (flush_stream_queue(send_, transport_.stream())) return;
    if (send_.empty()) break;
    time_.sleep_for(GOODBYE_PAUSE);
  }
  transport_.end_stream();
}

// ---------------------------------------------------------------- the link

std::optional<int> connect_datagram_socket(int socket, const sockaddr* server, socklen_t length) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (::connect(socket, server, length) != 0 || flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
    ::close(socket);
    return std::nullopt;
  }
  return socket;
}

std::optional<std::string> online_link_run(const RoomMode& mode, base::Sender<LinkEvent>& events,
                                           base::Receiver<Packet>& outgoing, LinkCancel& cancel,
                                           const OnlineOptions& options) {
  trace_open(mode);
  auto result = online_link_loop(mode, events, outgoing, cancel, options);
  trace_transport_end(cancel.cancelled(), result);
  return result;
}

std::optional<std::string> online_link_loop(const RoomMode& mode, base::Sender<LinkEvent>& events,
                                            base::Receiver<Packet>& outgoing, LinkCancel& cancel,
                                            const OnlineOptions& options) {
  if (auto error = push_link_event(events, {LinkEvent::Status{std::string(CONNECTING_TEXT)}})) return error;
  auto connected = connect_relay(cancel, options);
  if (auto* error = std::get_if<std::string>(&connected)) return *error;
  auto connection = std::move(std::get<0>(connected));
  // A code the server could never match stops here, not there.
  if (mode.kind == RoomMode::Kind::Join && !is_room_code(mode.code)) return text(ENTER_CODE_TEXT);
  if (!write_request(*connection, request_writes(mode))) return text(REQUEST_FAILED_TEXT);
  const auto line = read_reply_line(*connection);
  if (!line) return text(NO_REPLY_TEXT);
  trace_room_reply(*line);
  auto reply = interpret_room_reply(*line);
  if (auto* refusal = std::get_if<std::string>(&reply)) return *refusal;
  const RoomReply& room = std::get<RoomReply>(reply);
  // An App that has gone meanwhile is told nothing; the session's first
  // turn says goodbye to the room.
  if (auto error = push_link_event(events, {LinkEvent::RoomAssigned{room.code, room.side == 0}});
      error && events.receiver_alive())
    return error;
  auto keys = export_datagram_keys(connection->tls());
  if (auto* error = std::get_if<std::string>(&keys)) return *error;
  if (auto error = connection->set_non_blocking()) return error;

  auto time = steady_time();
  SocketTransport transport(std::move(connection), cancel, options, *time);
  OnlineSession session(room, std::get<DatagramKeys>(keys), transport, events, outgoing, options, *time);
  return run_session(session, cancel, *time);
}

std::optional<std::string> run_session(OnlineSession& session, const LinkCancel& cancel, TimeSource& time) {
  for (;;) {
    if (cancel.cancelled() || session.app_gone()) break;
    auto result = session.pass();
    if (result.error) {
      // The App let go during this pass: whatever ended it, the player left.
      if (!cancel.cancelled() && !session.app_gone()) return result.error;
      break;
    }
    if (!result.again) time.sleep_for(PASS_PAUSE);
  }
  session.goodbye();
  return std::nullopt;
}

}  // namespace pel::link
