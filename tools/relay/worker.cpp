#include "worker.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "relay_server.hpp"

namespace pel::relay {
namespace {

// epoll tags below the first connection id.
constexpr std::uint64_t TAG_LISTEN = 1;
constexpr std::uint64_t TAG_DATAGRAMS = 2;
constexpr std::uint64_t TAG_WAKE = 3;

constexpr std::size_t ACCEPTS_PER_EVENT = 64;
// TLS reads per connection and turn; what is left waits for the next turn,
// so one busy connection cannot hold the loop.
constexpr int READS_PER_TURN = 16;
constexpr std::size_t READ_CHUNK = 16384;
constexpr std::size_t DATAGRAM_BATCH = 64;


void epoll_add(int epoll_fd, int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0)
    base::fatal("epoll_ctl: " + os_error_text(errno));
}

}  // namespace

Connection::~Connection() {
  ssl.reset();
  if (fd >= 0) ::close(fd);
}

std::size_t SessionHash::operator()(const link::SessionId& s) const noexcept {
  // The bytes after the first are random.
  std::uint64_t a = 0;
  std::memcpy(&a, s.data() + 1, sizeof a);
  return static_cast<std::size_t>(a);
}

Worker::Worker(RelayServer& server, std::uint32_t index, int listen_fd, int datagram_fd)
    : server_(server),
      directory_(server.directory()),
      config_(server.config()),
      index_(index),
      listen_fd_(listen_fd),
      datagram_fd_(datagram_fd) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd_ < 0 || wake_fd_ < 0) base::fatal("epoll: " + os_error_text(errno));
  epoll_add(epoll_fd_, listen_fd_, EPOLLIN, TAG_LISTEN);
  epoll_add(epoll_fd_, datagram_fd_, EPOLLIN, TAG_DATAGRAMS);
  epoll_add(epoll_fd_, wake_fd_, EPOLLIN, TAG_WAKE);
}

Worker::~Worker() {
  for (auto& [id, c] : connections_) directory_.release_connection(c->address);
  connections_.clear();
  {
    std::lock_guard lock(mailbox_mutex_);
    for (auto& h : mailbox_) {
      if (auto* j = std::get_if<Handoff::Join>(&h.body)) directory_.release_connection(j->connection->address);
      if (auto* r = std::get_if<Handoff::Resume>(&h.body)) directory_.release_connection(r->connection->address);
    }
    mailbox_.clear();
  }
  ::close(epoll_fd_);
  ::close(wake_fd_);
}

void Worker::stop() {
  {
    std::lock_guard lock(mailbox_mutex_);
    stopping_ = true;
  }
  std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

void Worker::post(Handoff handoff) {
  {
    std::lock_guard lock(mailbox_mutex_);
    mailbox_.push_back(std::move(handoff));
  }
  std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

void Worker::run() {
  std::array<epoll_event, EVENTS_PER_WAIT> events;
  next_sweep_ = Clock::now() + SWEEP_PERIOD;
  bool busy = false;
  Clock::time_point turn_start = Clock::now();
  while (true) {
    {
      std::lock_guard lock(mailbox_mutex_);
      if (stopping_) break;
    }
    // Wait until the next tick or sweep; not at all while reads are left over.
    Clock::time_point wake = next_sweep_;
    if (!ticks_.empty()) wake = std::min(wake, ticks_.top().due);
    if (!backups_.empty()) wake = std::min(wake, backups_.front().due);
    if (!lazy_flushes_.empty()) wake = std::min(wake, lazy_flushes_.front().due);
    int timeout = 0;
    if (to_read_.empty()) {
      // A loop that had work starts its next turn no sooner than LOOP_NAP
      // after this one began: what arrives meanwhile is taken in one wake
      // rather than one wake a datagram. An idle loop waits for the first.
      if (busy) {
        const Clock::time_point nap = std::min(wake, turn_start + LOOP_NAP);
        if (nap > Clock::now()) std::this_thread::sleep_until(nap);
      } else {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
      }
    }
    int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
    turn_start = Clock::now();
    busy = n > 0;
    if (n < 0 && errno != EINTR) base::fatal("epoll_wait: " + os_error_text(errno));
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == TAG_LISTEN) {
        accept_connections();
      } else if (tag == TAG_DATAGRAMS) {
        receive_datagrams();
      } else if (tag == TAG_WAKE) {
        std::uint64_t count;
        (void)::read(wake_fd_, &count, sizeof count);
        take_mailbox();
      } else {
        on_connection(tag, events[i].events);
      }
    }
    // Connections that still had bytes when their turn ended.
    std::vector<std::uint64_t> again;
    again.swap(to_read_);
    for (std::uint64_t id : again)
      if (Connection* c = connection(id)) {
        c->more_to_read = false;
        read_connection(*c);
      }

    const Clock::time_point now = Clock::now();
    run_due_ticks(now);
    run_stream_backups(now);
    if (now >= next_sweep_) {
      if (index_ == 0) server_.refusals().summarize(now);
      sweep(now);
      next_sweep_ = now + SWEEP_PERIOD;
    }
    // Everything queued this turn goes out in one write a connection.
    std::vector<std::uint64_t> flushing;
    flushing.swap(to_flush_);
    for (std::uint64_t id : flushing)
      if (Connection* c = connection(id)) {
        c->queued_flush = false;
        flush(*c);
      }
    send_datagrams();
    closed_.clear();
    ended_rooms_.clear();
  }
}

Connection* Worker::connection(std::uint64_t id) {
  auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- connections

void Worker::accept_connections() {
  for (std::size_t i = 0; i < ACCEPTS_PER_EVENT; ++i) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: stop listening until the next sweep rather
        // than wake for the same waiting connection again and again.
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
        listening_ = false;
      }
      return;
    }
    Endpoint peer = endpoint_of(reinterpret_cast<sockaddr*>(&from), len);
    std::string address = address_key(peer);
    if (auto refused = directory_.admit_connection(address)) {
      server_.refusals().note(*refused, address);
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->id = server_.next_connection_id();
    c->fd = fd;
    c->peer = peer;
    c->address = std::move(address);
    c->opened = c->last_received = Clock::now();
    c->ssl.reset(SSL_new(server_.tls()));
    if (!c->ssl) {
      directory_.release_connection(c->address);
      continue;
    }
    SSL_set_fd(c->ssl.get(), fd);
    SSL_set_accept_state(c->ssl.get());
    adopt(std::move(c));
  }
}

void Worker::listen_again() {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = TAG_LISTEN;
  listening_ = ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) == 0;
}

void Worker::adopt(std::unique_ptr<Connection> c) {
  // Marks from the loop it came from mean nothing here.
  c->wants_out = false;
  c->more_to_read = false;
  c->queued_flush = false;
  c->lazy_due = Clock::time_point::max();
  epoll_add(epoll_fd_, c->fd, EPOLLIN | EPOLLRDHUP, c->id);
  connections_.emplace(c->id, std::move(c));
}

std::unique_ptr<Connection> Worker::release(Connection& c) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  auto it = connections_.find(c.id);
  std::unique_ptr<Connection> owned = std::move(it->second);
  connections_.erase(it);
  return owned;
}

void Worker::close_connection(Connection& c) {
  if (connections_.find(c.id) == connections_.end()) return;
  Seat* seat = c.seat;
  c.seat = nullptr;
  c.phase = Connection::Phase::Closing;
  directory_.release_connection(c.address);
  closed_.push_back(release(c));
  if (seat && seat->connection == &c) {
    seat->connection = nullptr;
    connection_lost(*seat);
  }
}

void Worker::end_connection(Connection& c) {
  // What the player wrote before the end is still buffered: a client that
  // says goodbye and closes with the server's frames unread resets the
  // connection, and its Bye must count as a leave, not a drop; bytes no
  // client sends ahead of a reset send the player away. The reset may be
  // met first by a write, in the turn it arrived.
  const std::uint64_t id = c.id;
  if (c.phase == Connection::Phase::Running) read_connection(c);
  // Reads left for the next turn keep it open until they are done.
  Connection* left = connection(id);
  if (left && !left->more_to_read) close_connection(*left);
}

void Worker::close_gracefully(Connection& c) {
  if (Seat* seat = c.seat) {
    seat->connection = nullptr;
    c.seat = nullptr;
  }
  c.phase = Connection::Phase::Closing;
  c.closing_at = Clock::now();
  queue_flush(c);
}

void Worker::reply_and_close(Connection& c, std::string line) {
  c.sending.bytes.append(line);
  close_gracefully(c);
}

void Worker::refuse(Connection& c, Refusal why) {
  server_.refusals().note(why, c.address);
  reply_and_close(c, link::error_reply_line(refusal_word(why)));
}

void Worker::on_connection(std::uint64_t id, std::uint32_t events) {
  Connection* c = connection(id);
  if (!c) return;
  if (events & (EPOLLERR | EPOLLHUP)) {
    end_connection(*c);
    return;
  }
  if (events & EPOLLOUT) {
    if (c->phase == Connection::Phase::Handshake)
      read_connection(*c);
    else
      flush(*c);
    if (!(c = connection(id))) return;
  }
  if (events & (EPOLLIN | EPOLLRDHUP)) read_connection(*c);
}

void Worker::read_connection(Connection& c) {
  switch (c.phase) {
    case Connection::Phase::Handshake: {
      const IoStatus s = tls_handshake(c.ssl.get());
      if (s == IoStatus::Done) {
        c.phase = Connection::Phase::Request;
        read_request(c);
      } else if (s == IoStatus::WantRead || s == IoStatus::WantWrite) {
        c.wants_out = s == IoStatus::WantWrite;
        update_interest(c);
      } else {
        close_connection(c);
      }
      return;
    }
    case Connection::Phase::Request: read_request(c); return;
    case Connection::Phase::Running: read_stream(c); return;
    case Connection::Phase::Closing: {
      // Whatever arrives after a refusal is read and dropped.
      char buffer[4096];
      for (int i = 0; i < READS_PER_TURN; ++i) {
        const TlsIo io = tls_read(c.ssl.get(), buffer, sizeof buffer);
        if (io.status == IoStatus::Done) continue;
        if (io.status != IoStatus::WantRead && io.status != IoStatus::WantWrite) close_connection(c);
        return;
      }
      return;
    }
  }
}

void Worker::read_request(Connection& c) {
  char buffer[512];
  for (int i = 0; i < READS_PER_TURN; ++i) {
    const TlsIo io = tls_read(c.ssl.get(), buffer, sizeof buffer);
    if (io.status == IoStatus::WantRead || io.status == IoStatus::WantWrite) return;
    if (io.status != IoStatus::Done) {
      close_connection(c);
      return;
    }
    c.request_bytes.append(buffer, io.bytes);
    c.last_received = Clock::now();
    link::ControlLine line = link::take_control_line(c.request_bytes);
    if (line.status == link::ControlLineStatus::NeedMore) continue;
    if (line.status != link::ControlLineStatus::Line) {
      refuse(c, Refusal::BadRequest);
      return;
    }
    auto request = link::parse_request_line(line.line);
    if (!request) {
      refuse(c, Refusal::BadRequest);
      return;
    }
    c.request = std::move(*request);
    handle_request(c);
    return;
  }
  // The line limit ends a slow trickle long before this matters.
  if (!c.more_to_read) {
    c.more_to_read = true;
    to_read_.push_back(c.id);
  }
}

void Worker::read_stream(Connection& c) {
  char buffer[READ_CHUNK];
  const std::uint64_t id = c.id;
  for (int i = 0; i < READS_PER_TURN; ++i) {
    const TlsIo io = tls_read(c.ssl.get(), buffer, sizeof buffer);
    if (io.status == IoStatus::WantRead) return;
    if (io.status == IoStatus::WantWrite) {
      c.wants_out = true;
      update_interest(c);
      return;
    }
    if (io.status != IoStatus::Done) {
      close_connection(c);
      return;
    }
    c.received.append(std::string_view(buffer, io.bytes));
    c.last_received = c.last_read = Clock::now();
    take_frames(c);
    if (!connection(id) || c.phase != Connection::Phase::Running) return;
    // Drained: epoll says when more comes, without a read that would block.
    if (!tls_buffered(c.ssl.get())) return;
  }
  if (!c.more_to_read) {
    c.more_to_read = true;
    to_read_.push_back(c.id);
  }
}

// Frames are taken as they come, so the buffer holds at most one partial
// frame beyond what was just read.
void Worker::take_frames(Connection& c) {
  const std::uint64_t id = c.id;
  while (true) {
    auto f = link::read_stream_frame(c.received);
    if (std::holds_alternative<std::monostate>(f)) return;
    Seat* seat = c.seat;
    if (!seat) return;
    if (std::holds_alternative<link::StreamFrameError>(f)) {
      violation(*seat, "a frame of impossible length");
      return;
    }
    on_frame(*seat, std::move(std::get<link::StreamFrame>(f)));
    // The frame may have ended the seat or closed this connection.
    if (!connection(id) || c.seat != seat || c.phase != Connection::Phase::Running) return;
  }
}

void Worker::queue_flush(Connection& c) {
  if (c.queued_flush) return;
  c.queued_flush = true;
  to_flush_.push_back(c.id);
}

void Worker::flush(Connection& c) {
  if (c.phase == Connection::Phase::Handshake) return;
  // Lazy frames ride along with whatever goes out now.
  c.lazy_due = Clock::time_point::max();
  TlsStream stream(c.ssl.get());
  if (link::flush_stream_queue(c.sending, stream)) {
    end_connection(c);
    return;
  }
  if (c.phase == Connection::Phase::Closing && c.sending.empty() && !c.shut_down) {
    // The peer reads everything before it sees the end; the descriptor
    // closes once the peer closes too, so no reset can overtake the reply.
    c.shut_down = true;
    ERR_clear_error();
    SSL_shutdown(c.ssl.get());
    ::shutdown(c.fd, SHUT_WR);
  }
  const bool wants_out = !c.sending.empty() && stream.wants_write();
  if (wants_out != c.wants_out) {
    c.wants_out = wants_out;
    update_interest(c);
  }
}

void Worker::set_lazy_read(Connection& c, bool lazy) {
  c.lazy_read = lazy;
  const int low_water = lazy ? STREAM_READ_LOW_WATER : 1;
  ::setsockopt(c.fd, SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water);
  // What waits below the mark is read now.
  if (!lazy && !c.more_to_read) {
    c.more_to_read = true;
    to_read_.push_back(c.id);
  }
}

void Worker::update_interest(Connection& c) {
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | (c.wants_out ? EPOLLOUT : 0u);
  ev.data.u64 = c.id;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
}

// ---------------------------------------------------------------- requests

void Worker::handle_request(Connection& c) {
  using link::RelayRequestKind;
  const Clock::time_point now = Clock::now();
  switch (c.request.kind) {
    case RelayRequestKind::List: {
      auto codes = directory_.listed_rooms(c.request.version, c.request.rules, link::ROOMS_PER_LINE);
      reply_and_close(c, link::rooms_reply_line(codes));
      return;
    }
    case RelayRequestKind::Host:
    case RelayRequestKind::Open: host_room(c, c.request.kind == RelayRequestKind::Open); return;
    case RelayRequestKind::Join: {
      // A guess is refused before the code is looked at once the address
      // has used up its tries.
      if (!directory_.may_try(c.address, now)) {
        refuse(c, Refusal::TooManyTries);
        return;
      }
      RoomRef ref;
      const auto result = directory_.take_room(c.request.field, c.request.version, c.request.rules, ref);
      if (result != Directory::JoinResult::Taken) {
        // A version refusal tells that the code exists: it costs a try too.
        directory_.failed_try(c.address, now);
        refuse(c, result == Directory::JoinResult::VersionMismatch ? Refusal::Version : Refusal::RoomNotFound);
        return;
      }
      if (ref.worker == index_)
        join_room(release(c), ref.room);
      else
        server_.worker(ref.worker).post({Handoff::Join{release(c), ref.room}});
      return;
    }
    case RelayRequestKind::Resume: {
      if (!directory_.may_try(c.address, now)) {
        refuse(c, Refusal::TooManyTries);
        return;
      }
      auto seat = directory_.find_token(c.request.field);
      if (!seat) {
        directory_.failed_try(c.address, now);
        refuse(c, Refusal::Resume);
        return;
      }
      if (seat->worker == index_)
        resume_seat(release(c), *seat);
      else
        server_.worker(seat->worker).post({Handoff::Resume{release(c), *seat}});
      return;
    }
  }
}

void Worker::take_mailbox() {
  std::vector<Handoff> items;
  {
    std::lock_guard lock(mailbox_mutex_);
    items.swap(mailbox_);
  }
  for (auto& h : items) {
    if (auto* j = std::get_if<Handoff::Join>(&h.body))
      join_room(std::move(j->connection), j->room);
    else if (auto* r = std::get_if<Handoff::Resume>(&h.body))
      resume_seat(std::move(r->connection), r->seat);
    else if (auto* d = std::get_if<Handoff::Datagram>(&h.body))
      on_datagram(d->bytes, d->from, true);
  }
}

// ---------------------------------------------------------------- datagrams

void Worker::receive_datagrams() {
  constexpr std::size_t SLOT = 1536;
  static thread_local std::vector<char> buffers(DATAGRAM_BATCH * SLOT);
  std::array<mmsghdr, DATAGRAM_BATCH> headers{};
  std::array<iovec, DATAGRAM_BATCH> vectors{};
  std::array<sockaddr_storage, DATAGRAM_BATCH> sources{};
  // A few batches a turn; a flood waits for the next turn.
  for (int round = 0; round < 4; ++round) {
    for (std::size_t i = 0; i < DATAGRAM_BATCH; ++i) {
      vectors[i] = {buffers.data() + i * SLOT, SLOT};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &sources[i];
      headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    int n = ::recvmmsg(datagram_fd_, headers.data(), DATAGRAM_BATCH, MSG_DONTWAIT, nullptr);
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
      if (headers[i].msg_hdr.msg_flags & MSG_TRUNC) continue;
      on_datagram(std::string_view(buffers.data() + i * SLOT, headers[i].msg_len),
                  endpoint_of(reinterpret_cast<sockaddr*>(&sources[i]), headers[i].msg_hdr.msg_namelen), false);
    }
    if (static_cast<std::size_t>(n) < DATAGRAM_BATCH) return;
  }
}

void Worker::on_datagram(std::string_view bytes, const Endpoint& from, bool forwarded) {
  if (bytes.size() < link::MIN_SEALED_LEN || bytes.size() > link::MAX_SEALED_LEN ||
      bytes.substr(0, 4) != link::SEALED_MAGIC)
    return;
  link::SessionId session;
  std::memcpy(session.data(), bytes.data() + 4, session.size());
  auto it = seats_.find(session);
  if (it == seats_.end()) {
    // Without the kernel's steering a datagram may reach another loop
    // than the seat's; it is handed on once.
    const std::uint32_t owner = session[0];
    if (!forwarded && !server_.datagrams_steered() && owner != index_ && owner < server_.worker_count())
      server_.worker(owner).post({Handoff::Datagram{std::string(bytes), from}});
    return;
  }
  Seat& seat = *it->second;
  if (!seat.secure || seat.state != Seat::State::Connected) return;
  if (!seat.secure->open_into(session, bytes, plain_)) return;
  auto fragment = link::parse_fragment(plain_);
  if (!fragment || fragment->session != session) return;

  const Clock::time_point now = Clock::now();
  follow_path(seat, from, *fragment);
  seat.last_datagram = now;
  if (seat.connection) seat.connection->last_received = now;
  if (!seat.datagrams_ready) {
    seat.datagrams_ready = true;
    send_frame(seat, link::StreamFrameKind::DatagramsReady, 0);
  }
  if (seat.connection && !seat.connection->lazy_read) set_lazy_read(*seat.connection, true);
  switch (fragment->kind) {
    case link::DatagramKind::Data: {
      auto answer = seat.reassembler.push_fragment(fragment->message_id, fragment->index, fragment->count,
                                                   fragment->payload);
      if (std::holds_alternative<std::string>(answer)) {
        violation(seat, "a datagram fragment out of sequence");
        return;
      }
      if (std::get<link::Reassembler::Answer>(answer) == link::Reassembler::Answer::Acknowledge)
        send_datagram(seat, link::DatagramKind::Ack, fragment->message_id);
      deliver(seat);
      return;
    }
    case link::DatagramKind::Ack:
      seat.last_datagram_ack = now;
      acknowledged(seat, fragment->message_id);
      return;
    case link::DatagramKind::KeepAlive:
      send_datagram(seat, link::DatagramKind::Echo, fragment->message_id);
      return;
    case link::DatagramKind::Echo: return;
  }
}

void Worker::follow_path(Seat& seat, const Endpoint& from, const link::Fragment& fragment) {
  if (!seat.datagram_peer || from == *seat.datagram_peer) {
    seat.datagram_peer = from;
    return;
  }
  const Clock::time_point now = Clock::now();
  if (seat.probed_peer && from == *seat.probed_peer) {
    if (fragment.kind == link::DatagramKind::Ack && fragment.message_id == seat.probe_id) {
      seat.datagram_peer = from;
      seat.probed_peer.reset();
      return;
    }
    // The answer may be on its way behind this datagram.
    if (now - seat.probed_at < PROBE_AGAIN) return;
  }
  // The probe: a fragment of a message the player has acknowledged, which
  // the player acknowledges again from wherever it is. Before any message
  // was acknowledged there is nothing to probe with, and the path stays.
  const std::uint64_t unacknowledged = seat.pending.empty() ? seat.last_id + 1 : seat.pending.begin()->first;
  if (unacknowledged <= 1) return;
  std::uint64_t pick = 0;
  random_bytes(&pick, sizeof pick);
  seat.probed_peer = from;
  seat.probed_at = now;
  seat.probe_id = 1 + pick % (unacknowledged - 1);
  // One byte of payload, as a fragment must have; the player's copy of the
  // message stays what it was.
  link::write_fragment(fragment_, seat.session, link::DatagramKind::Data, seat.probe_id, 0, 1, std::string_view("\0", 1));
  OutgoingDatagram& d = next_outgoing(from);
  if (!seat.secure->seal_into(seat.session, fragment_, d.bytes)) --outgoing_count_;
}

Worker::OutgoingDatagram& Worker::next_outgoing(const Endpoint& to) {
  if (outgoing_count_ == DATAGRAM_BATCH) send_datagrams();
  if (outgoing_count_ == outgoing_.size()) outgoing_.emplace_back();
  OutgoingDatagram& d = outgoing_[outgoing_count_++];
  d.to = to;
  return d;
}

void Worker::queue_datagram(std::string_view sealed, const Endpoint& to) { next_outgoing(to).bytes.assign(sealed); }

// Every datagram of a turn goes out in as few calls as the batch allows.
void Worker::send_datagrams() {
  std::array<mmsghdr, DATAGRAM_BATCH> headers{};
  std::array<iovec, DATAGRAM_BATCH> vectors{};
  std::size_t at = 0;
  while (at < outgoing_count_) {
    const std::size_t n = std::min(outgoing_count_ - at, DATAGRAM_BATCH);
    for (std::size_t i = 0; i < n; ++i) {
      auto& d = outgoing_[at + i];
      vectors[i] = {d.bytes.data(), d.bytes.size()};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      headers[i].msg_hdr.msg_name = &d.to.address;
      headers[i].msg_hdr.msg_namelen = d.to.length;
    }
    const int sent = ::sendmmsg(datagram_fd_, headers.data(), static_cast<unsigned>(n), MSG_DONTWAIT);
    // A datagram the kernel will not take now is lost, as datagrams may be:
    // the stream carries every message too.
    at += sent > 0 ? static_cast<std::size_t>(sent) : 1;
  }
  outgoing_count_ = 0;
}

void Worker::send_datagram(Seat& seat, link::DatagramKind kind, std::uint64_t value) {
  if (!seat.secure || !seat.datagram_peer) return;
  link::write_fragment(fragment_, seat.session, kind, value, 0, 0);
  OutgoingDatagram& d = next_outgoing(*seat.datagram_peer);
  // A datagram the cipher refuses is not sent.
  if (!seat.secure->seal_into(seat.session, fragment_, d.bytes)) --outgoing_count_;
}

void Worker::send_fragments(Seat& seat, std::uint64_t id, std::string_view message) {
  if (!seat.secure || !seat.datagram_peer || !seat.datagrams_ready) return;
  const Endpoint& to = *seat.datagram_peer;
  link::send_fragments(*seat.secure, seat.session, id, message,
                       [&](std::string_view sealed) { queue_datagram(sealed, to); });
}

}  // namespace pel::relay
