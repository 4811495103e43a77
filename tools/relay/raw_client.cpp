/*
 * A stand-alone relay client for tests and load runs. connect opens a blocking TCP connection and
 * completes the TLS handshake, and request trades control lines over it. start switches to
 * non-blocking sockets using datagram keys exported from the TLS session, so start must come
 * before send and pump. pump then drives everything in turn: keep-alives, reading stream frames
 * and sealed datagrams, acknowledgements, and writing queued bytes. Each message is sent on the
 * stream and, when there is a datagram socket, as fragments too; it stays in pending_ until an Ack
 * comes either way, so resume can send it again on a new connection.
 */
#include "raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace pel::relay {
namespace {

// Both intervals are checked only when pump runs, so the real spacing is rounded up to the pump
// cadence.
constexpr auto STREAM_KEEP_ALIVE = std::chrono::seconds(1);
constexpr auto DATAGRAM_KEEP_ALIVE = std::chrono::milliseconds(500);

std::string ip_text(const Endpoint& e) {
  std::string text = e.to_string();
  text.erase(text.rfind(':'));
  if (!text.empty() && text.front() == '[') text = text.substr(1, text.size() - 2);
  return text;
}

// A blocking TCP connection, from `from` when given, and a finished TLS
// handshake.
std::variant<std::pair<int, Ssl>, std::string> open_connection(ssl_ctx_st* tls, const Endpoint& server,
                                                               const std::optional<Endpoint>& from) {
  int fd = ::socket(server.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error_text(errno);
  // Five-second time-outs on reads and writes, so the blocking handshake and request reads end
  // instead of hanging; a time-out shows up as a tls_read status other than Done.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Binding before connect makes the connection leave from `from`. errno is read before close,
  // which could overwrite it.
  if ((from && ::bind(fd, reinterpret_cast<const sockaddr*>(&from->address), from->length) != 0) ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0) {
    std::string e = os_error_text(errno);
    ::close(fd);
    return e;
  }
  // Turns off Nagle's delay so that small frames and control lines go out at once.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Ssl ssl(SSL_new(tls));
  SSL_set_fd(ssl.get(), fd);
  // The server certificate is checked against the server's IP address rather than a host name, so
  // the certificate must carry that IP.
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), ip_text(server).c_str());
  // The socket is still blocking, so SSL_connect runs the whole handshake here. The SSL is freed
  // before the descriptor is closed, and the descriptor is closed separately because SSL_set_fd
  // does not hand the socket over.
  if (SSL_connect(ssl.get()) != 1) {
    std::string e = tls_error_text();
    ssl.reset();
    ::close(fd);
    return e;
  }
  return std::pair{fd, std::move(ssl)};
}

// Every datagram on a connected socket in as few calls as the batch allows.
// Send errors are ignored: the stream carries every message as well.
void send_batch(int socket, const std::vector<std::string>& datagrams) {
  constexpr std::size_t BATCH = 64;
  std::array<mmsghdr, BATCH> headers{};
  std::array<iovec, BATCH> vectors{};
  std::size_t at = 0;
  while (at < datagrams.size()) {
    const std::size_t n = std::min(datagrams.size() - at, BATCH);
    for (std::size_t i = 0; i < n; ++i) {
      vectors[i] = {const_cast<char*>(datagrams[at + i].data()), datagrams[at + i].size()};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent = ::sendmmsg(socket, headers.data(), static_cast<unsigned>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
    // When a call sends nothing, one datagram is skipped so the loop always ends even if every
    // send fails. Example: with 100 datagrams, the first call sends 64 and the second sends 36.
    at += sent > 0 ? static_cast<std::size_t>(sent) : 1;
  }
}

// Keeps writing from where the last partial write stopped; any status but Done gives false. It is
// meant for the socket while it is still blocking.
bool write_all(ssl_st* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const TlsIo io = tls_write(ssl, bytes);
    if (io.status != IoStatus::Done) return false;
    bytes.remove_prefix(io.bytes);
  }
  return true;
}

}  // namespace

// from_ is kept so that resume binds the new connection to the same source address.
std::variant<std::unique_ptr<RawClient>, std::string> RawClient::connect(ssl_ctx_st* tls, const Endpoint& server,
                                                                       const std::optional<Endpoint>& from) {
  auto opened = open_connection(tls, server, from);
  if (auto* e = std::get_if<std::string>(&opened)) return *e;
  std::unique_ptr<RawClient> c(new RawClient());
  c->server_ = server;
  c->from_ = from;
  auto& [fd, ssl] = std::get<0>(opened);
  c->fd_ = fd;
  c->ssl_ = std::move(ssl);
  return c;
}

// The SSL goes before its descriptor. A shared datagram socket is left open because its owner
// closes it.
RawClient::~RawClient() {
  ssl_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (udp_ >= 0 && !shared_) ::close(udp_);
}

// Both alternatives are strings, so in_place_index picks success (0) or error (1).
std::variant<std::string, std::string> RawClient::request(link::RelayRequestKind kind, std::string_view field,
                                                          std::string_view version, std::uint64_t rules) {
  using Result = std::variant<std::string, std::string>;
  const std::string line = link::request_line(kind, field, version, rules);
  // The game writes the line and its LF apart, except for LIST.
  const bool ok = kind == link::RelayRequestKind::List ? write_all(ssl_.get(), line + "\n")
                                                       : write_all(ssl_.get(), line) && write_all(ssl_.get(), "\n");
  if (!ok) return Result(std::in_place_index<1>, "write failed: " + tls_error_text());
  char buffer[4096];
  // Whatever follows the reply line already belongs to the stream frames, so it moves into
  // received_, where read_stream parses it.
  while (true) {
    link::ControlLine l = link::take_control_line(reply_rest_);
    if (l.status == link::ControlLineStatus::Line) {
      received_.append(reply_rest_);
      reply_rest_.clear();
      return Result(std::in_place_index<0>, std::move(l.line));
    }
    // Any status other than a line or NeedMore ends the exchange.
    if (l.status != link::ControlLineStatus::NeedMore) return Result(std::in_place_index<1>, "bad reply line");
    const TlsIo io = tls_read(ssl_.get(), buffer, sizeof buffer);
    // A closed connection, a failure or a time-out all give "no reply".
    if (io.status != IoStatus::Done) return Result(std::in_place_index<1>, "no reply");
    reply_rest_.append(buffer, io.bytes);
  }
}

// The keys are exported from this TLS session, so they change with every new connection. The
// sockets become non-blocking only here, after request's blocking exchange.
bool RawClient::start(const link::RoomReply& room, bool datagrams, SharedDatagrams* shared) {
  auto keys = link::export_datagram_keys(ssl_.get());
  if (!std::holds_alternative<link::DatagramKeys>(keys)) return false;
  room_ = room;
  secure_.emplace(std::get<link::DatagramKeys>(keys), false);
  set_non_blocking(fd_);
  // A shared socket is adopted only when the client has none of its own yet; udp_ is then set, so
  // the next line opens no socket.
  if (datagrams && shared && udp_ < 0) {
    shared_ = shared;
    udp_ = shared->socket;
  }
  if (datagrams && udp_ < 0 && !new_datagram_socket()) return false;
  started_ = Clock::now();
  // Setting both times a second back makes the first pump send both keep-alives at once, since one
  // second meets the stream interval and exceeds the datagram one.
  last_stream_keep_alive_ = last_datagram_keep_alive_ = started_ - std::chrono::seconds(1);
  return true;
}

// Ids start at 1. The fragments go out now, while the Data frame waits in sending_ until the next
// flush; pending_ keeps the text until an Ack.
void RawClient::send(std::string message) {
  const std::uint64_t id = ++last_id_;
  if (udp_ >= 0) {
    link::send_fragments(*secure_, room_.session, id, message,
                         [&](std::string_view sealed) { datagrams_out_.emplace_back(sealed); });
    send_datagrams();
  }
  send_frame(link::StreamFrameKind::Data, id, message);
  pending_.emplace(id, std::move(message));
}

void RawClient::send_frame(link::StreamFrameKind kind, std::uint64_t value, std::string_view payload) {
  // A true result from queue_stream_frame means the frame was not queued.
  if (link::queue_stream_frame(sending_, kind, value, payload)) fail("send queue full");
}

// Raw bytes skip the framing, so malformed streams can be sent on purpose.
void RawClient::send_stream_bytes(std::string_view bytes) { sending_.bytes.append(bytes); }

void RawClient::send_datagram_bytes(std::string_view bytes) {
  if (udp_ >= 0) (void)::send(udp_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// An empty string comes back when sealing fails.
std::string RawClient::sealed_datagram(link::DatagramKind kind, std::uint64_t value) {
  return secure_->seal(room_.session, link::build_fragment(room_.session, kind, value, 0, 0)).value_or("");
}

// Refused for a shared socket, which belongs to its owner. The old socket is closed before the new
// one opens, so datagrams then leave from a new port. Connecting the UDP socket fixes the server
// as its only peer for send and recv.
bool RawClient::new_datagram_socket() {
  if (shared_) return false;
  if (udp_ >= 0) ::close(udp_);
  udp_ = ::socket(server_.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return udp_ >= 0 && ::connect(udp_, reinterpret_cast<const sockaddr*>(&server_.address), server_.length) == 0;
}

void RawClient::fail(std::string why) {
  // Only the first reason is kept.
  if (failure.empty()) failure = std::move(why);
  closed = true;
}

// A ready of -1 reads both sockets. Keep-alives are queued first so they leave in this call's
// flush; messages pop only once the reassembler has them in order.
bool RawClient::pump(int ready) {
  if (closed) return false;
  keep_alive(Clock::now());
  if (ready < 0 || ready == udp_) read_datagrams();
  if (ready < 0 || ready == fd_) read_stream();
  acknowledge_late(Clock::now());
  while (auto m = reassembler_.pop_ready()) messages.push_back(std::move(*m));
  send_datagrams();
  flush();
  return !closed;
}

void RawClient::queue_datagram(std::string_view plaintext) {
  if (auto sealed = secure_->seal(room_.session, plaintext)) datagrams_out_.push_back(std::move(*sealed));
}

void RawClient::send_datagrams() {
  // For a shared socket, the datagrams are moved to the outbox, and the owner sends them with
  // SharedDatagrams::send.
  if (shared_) {
    for (auto& d : datagrams_out_) shared_->outbox.push_back(std::move(d));
    datagrams_out_.clear();
    return;
  }
  if (udp_ >= 0) send_batch(udp_, datagrams_out_);
  datagrams_out_.clear();
}

void SharedDatagrams::send() {
  if (socket >= 0) send_batch(socket, outbox);
  outbox.clear();
}

void RawClient::keep_alive(Clock::time_point now) {
  // The keep-alive carries the milliseconds since start.
  const auto elapsed = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count());
  if (now - last_stream_keep_alive_ >= STREAM_KEEP_ALIVE) {
    last_stream_keep_alive_ = now;
    send_frame(link::StreamFrameKind::KeepAlive, elapsed);
  }
  if (udp_ >= 0 && now - last_datagram_keep_alive_ >= DATAGRAM_KEEP_ALIVE) {
    last_datagram_keep_alive_ = now;
    queue_datagram(link::build_fragment(room_.session, link::DatagramKind::KeepAlive, elapsed, 0, 0));
  }
}

void RawClient::read_stream() {
  char buffer[16384];
  // At most 64 reads per call, so one busy connection cannot hold the loop. Would-block returns
  // quietly; a close or failure marks the client closed but leaves failure empty.
  for (int i = 0; i < 64 && !closed; ++i) {
    const TlsIo io = tls_read(ssl_.get(), buffer, sizeof buffer);
    if (io.status == IoStatus::WantRead || io.status == IoStatus::WantWrite) return;
    if (io.status != IoStatus::Done) {
      closed = true;
      return;
    }
    received_.append(std::string_view(buffer, io.bytes));
    // Checked right after the read: if TLS holds no more decrypted bytes, the loop ends, and the
    // socket's readiness tells the next pump whether more has come.
    const bool more = tls_buffered(ssl_.get());
    while (!closed) {
      auto f = link::read_stream_frame(received_);
      // monostate means the frame is not complete yet, and its bytes stay in received_.
      if (std::holds_alternative<std::monostate>(f)) break;
      if (std::holds_alternative<link::StreamFrameError>(f)) {
        fail("a frame of impossible length");
        return;
      }
      auto& frame = std::get<link::StreamFrame>(f);
      switch (static_cast<link::StreamFrameKind>(frame.kind)) {
        case link::StreamFrameKind::Data:
          // A true result from push_message means the id is out of sequence. Data from the stream
          // is acknowledged on the stream.
          if (reassembler_.push_message(frame.value, frame.payload)) {
            fail("message out of sequence");
            return;
          }
          ++data_by_stream;
          acknowledge(frame.value, false);
          break;
        case link::StreamFrameKind::Ack: pending_.erase(frame.value); break;
        // Unknown kinds land in control too; the three flags just mark that such a frame was seen.
        default:
          if (frame.kind == static_cast<std::uint8_t>(link::StreamFrameKind::PeerJoined)) peer_joined = true;
          if (frame.kind == static_cast<std::uint8_t>(link::StreamFrameKind::DatagramsReady)) datagrams_ready = true;
          if (frame.kind == static_cast<std::uint8_t>(link::StreamFrameKind::Bye)) bye = true;
          control.push_back(std::move(frame));
      }
    }
    if (!more) return;
  }
}

void RawClient::read_datagrams() {
  // The owner of a shared socket reads it.
  if (udp_ < 0 || shared_) return;
  constexpr std::size_t BATCH = 16;
  constexpr std::size_t SLOT = 1536;
  // Each slot holds one datagram of up to 1536 bytes. The buffers are reused on each call on the
  // same thread, and at most four rounds take 64 datagrams per call.
  static thread_local std::vector<char> buffers(BATCH * SLOT);
  std::array<mmsghdr, BATCH> headers{};
  std::array<iovec, BATCH> vectors{};
  for (int round = 0; round < 4; ++round) {
    for (std::size_t i = 0; i < BATCH; ++i) {
      vectors[i] = {buffers.data() + i * SLOT, SLOT};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(udp_, headers.data(), BATCH, MSG_DONTWAIT, nullptr);
    if (n <= 0) return;
    for (int i = 0; i < n && !closed; ++i) on_datagram(std::string_view(buffers.data() + i * SLOT, headers[i].msg_len));
    // A short batch means the socket is empty.
    if (static_cast<std::size_t>(n) < BATCH) return;
  }
}

void RawClient::on_datagram(std::string_view bytes) {
  auto plain = secure_->open(room_.session, bytes);
  // Datagrams that do not open, or that carry another session's id, are ignored without failing
  // the client.
  if (!plain) return;
  auto f = link::parse_fragment(*plain);
  if (!f || f->session != room_.session) return;
  switch (f->kind) {
    case link::DatagramKind::Data: {
      // Counts only Data datagrams that opened and parsed; with 3, the 3rd, 6th and 9th are
      // dropped.
      if (drop_data_datagrams_every && ++data_datagrams_seen_ % drop_data_datagrams_every == 0) return;
      auto answer = reassembler_.push_fragment(f->message_id, f->index, f->count, f->payload);
      if (std::holds_alternative<std::string>(answer)) {
        fail("fragment out of sequence");
        return;
      }
      ++data_by_datagram;
      // Only an Acknowledge answer sends an Ack; any other answer is waiting for more.
      if (std::get<link::Reassembler::Answer>(answer) != link::Reassembler::Answer::Acknowledge) return;
      acknowledge(f->message_id, true);
      return;
    }
    case link::DatagramKind::Ack: pending_.erase(f->message_id); return;
    default: return;
  }
}

void RawClient::acknowledge(std::uint64_t id, bool by_datagram) {
  // A delay takes priority over holding: with acknowledge_after set, every Ack goes late and on
  // the stream even while acknowledges is false. Without a delay, an Ack goes back the way its
  // message came.
  if (acknowledge_after > std::chrono::milliseconds::zero()) {
    late_.emplace_back(Clock::now(), id);
  } else if (!acknowledges) {
    unacknowledged_.push_back(id);
  } else if (by_datagram) {
    queue_datagram(link::build_fragment(room_.session, link::DatagramKind::Ack, id, 0, 0));
  } else {
    send_frame(link::StreamFrameKind::Ack, id);
  }
}

void RawClient::acknowledge_late(Clock::time_point now) {
  if (!acknowledges) return;
  // late_ is in arrival order, so the first Ack that is not due yet stops the loop. Example: with
  // 200 ms, a message that came at t=0 is acknowledged on the first pump at or after t=200 ms.
  while (!late_.empty() && now - late_.front().first >= acknowledge_after) {
    send_frame(link::StreamFrameKind::Ack, late_.front().second);
    late_.pop_front();
  }
}

void RawClient::acknowledge_held() {
  // Held Acks always go on the stream, however their messages came.
  for (std::uint64_t id : unacknowledged_) send_frame(link::StreamFrameKind::Ack, id);
  unacknowledged_.clear();
}

void RawClient::flush() {
  if (closed || sending_.empty()) return;
  // The TlsStream wraps the SSL for this flush only; a true result from flush_stream_queue closes
  // the client.
  TlsStream stream(ssl_.get());
  if (link::flush_stream_queue(sending_, stream)) closed = true;
}

void RawClient::drop() {
  // The socket is shut down in both directions and closed with no TLS close, as in a lost
  // connection. fd_ becomes -1 so the destructor and later calls skip it; the datagram socket
  // stays open.
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ssl_.reset();
    ::close(fd_);
    fd_ = -1;
  }
  closed = true;
}

void RawClient::close_with_reset() {
  // Flushes first so that a queued Bye still goes out before the reset.
  flush();
  if (fd_ >= 0) {
    // A zero linger: the close resets the connection, whatever was read.
    linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ssl_.reset();
    ::close(fd_);
    fd_ = -1;
  }
  closed = true;
}

// The new connection is opened before the old one is dropped, so a failure leaves the client as it
// was. Buffered bytes belong to the old stream and are cleared.
std::variant<std::string, std::string> RawClient::resume(ssl_ctx_st* tls, const Endpoint& server) {
  using Result = std::variant<std::string, std::string>;
  auto opened = open_connection(tls, server, from_);
  if (auto* e = std::get_if<std::string>(&opened)) return Result(std::in_place_index<1>, *e);
  drop();
  auto& [fd, ssl] = std::get<0>(opened);
  fd_ = fd;
  ssl_ = std::move(ssl);
  received_.clear();
  sending_.clear();
  reply_rest_.clear();
  auto reply = request(link::RelayRequestKind::Resume, room_.token);
  // A reply for a different session or token comes back as the success line itself, for the caller
  // to read.
  if (reply.index() != 0) return reply;
  auto room = link::interpret_room_reply(std::get<0>(reply));
  if (!std::holds_alternative<link::RoomReply>(room) || std::get<link::RoomReply>(room).session != room_.session ||
      std::get<link::RoomReply>(room).token != room_.token)
    return reply;
  // A copy, since start assigns room_ from its argument. start exports new keys from the new
  // session and keeps the existing datagram socket, but it also resets started_, so keep-alive
  // times count from the resume.
  const link::RoomReply same = room_;
  if (!start(same, udp_ >= 0, shared_)) return Result(std::in_place_index<1>, "no keys");
  closed = false;
  datagrams_ready = false;
  // Resent in id order from the map, after the RESUME line; datagrams_ready was cleared above so
  // that the server's next signal can be seen.
  for (const auto& [id, m] : pending_) send_frame(link::StreamFrameKind::Data, id, m);
  return reply;
}

}  // namespace pel::relay
