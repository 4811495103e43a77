// The rooms of one loop: seats and their messages, the tick authority, the
// digest comparison, drops, resumes and goodbyes.
#include <openssl/ssl.h>

#include <algorithm>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "relay_server.hpp"
#include "worker.hpp"

namespace pel::relay {
namespace {

spdlog::logger& log() {
  static const auto l = base::logger("pelmark::relay");
  return *l;
}

// Ticks due within one TICK_BATCH go out together: one wake, and the
// datagrams of many rooms in one call, for a few milliseconds of jitter the
// players never see.
Clock::time_point batched(Clock::time_point due) {
  const auto since = due.time_since_epoch();
  const auto rounded = (since + TICK_BATCH - Clock::duration(1)) / TICK_BATCH * TICK_BATCH;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(rounded));
}

}  // namespace

Seat* Worker::opponent(Seat& seat) { return seat.room->seats[1 - seat.side].get(); }

// ---------------------------------------------------------------- arrivals

void Worker::host_room(Connection& c, bool listed) {
  const std::uint64_t id = next_room_++;
  auto added = directory_.add_room({index_, id}, c.address, listed, c.request.version, c.request.rules);
  if (const auto* refused = std::get_if<Refusal>(&added)) {
    refuse(c, *refused);
    return;
  }
  const std::string* code = std::get_if<std::string>(&added);
  auto room = std::make_unique<Room>();
  room->id = id;
  room->code = *code;
  room->listed = listed;
  room->version = c.request.version;
  room->rules = c.request.rules;
  room->created = Clock::now();
  Room& r = *room;
  rooms_.emplace(id, std::move(room));
  log().debug("room {} opened ({})", r.code, listed ? "listed" : "by code");
  add_seat(r, 0, c);
}

void Worker::join_room(std::unique_ptr<Connection> owned, std::uint64_t room_id) {
  Connection& c = *owned;
  adopt(std::move(owned));
  auto it = rooms_.find(room_id);
  Room* room = it == rooms_.end() ? nullptr : it->second.get();
  // The host may have gone while the joiner was on its way.
  if (!room || room->over || room->seats[1] || !room->seats[0] || room->seats[0]->state == Seat::State::Gone) {
    refuse(c, Refusal::RoomNotFound);
    return;
  }
  add_seat(*room, 1, c);
  Seat& host = *room->seats[0];
  if (host.state == Seat::State::Connected) send_frame(host, link::StreamFrameKind::PeerJoined, 0);
  log().debug("room {} joined", room->code);
}

void Worker::resume_seat(std::unique_ptr<Connection> owned, SeatRef ref) {
  Connection& c = *owned;
  adopt(std::move(owned));
  auto it = rooms_.find(ref.room);
  Seat* seat = it == rooms_.end() ? nullptr : it->second->seats[ref.side].get();
  // A room that is over takes back only a player it still owes a goodbye.
  if (!seat || seat->state == Seat::State::Gone || (seat->room->over && !seat->bye_owed) ||
      seat->token != c.request.field) {
    refuse(c, Refusal::Resume);
    return;
  }
  // The player may notice a dead connection before the server does.
  if (Connection* old = seat->connection) {
    old->seat = nullptr;
    seat->connection = nullptr;
    close_connection(*old);
  }
  attach(*seat, c);
  const Clock::time_point now = Clock::now();
  update_away(*seat, now);
  schedule_ticks(*seat->room);
  log().debug("room {} side {} resumed", seat->room->code, seat->side);
  // The opponent left meanwhile: what it sent before has just gone out
  // again, and the goodbye follows once that is acknowledged.
  if (seat->bye_owed && seat->state == Seat::State::Connected) {
    seat->bye_due = now + BYE_DRAIN_LIMIT;
    if (seat->pending.empty()) send_bye(*seat);
  }
}

Seat& Worker::add_seat(Room& room, std::uint8_t side, Connection& c) {
  auto seat = std::make_unique<Seat>();
  seat->room = &room;
  seat->side = side;
  // The first byte names this loop, for the datagrams' way here.
  seat->session[0] = static_cast<std::uint8_t>(index_);
  random_bytes(seat->session.data() + 1, seat->session.size() - 1);
  std::array<std::uint8_t, 32> token{};
  random_bytes(token.data(), token.size());
  seat->token = link::hex_text(token);
  Seat& s = *seat;
  room.seats[side] = std::move(seat);
  seats_.emplace(s.session, &s);
  directory_.add_token(s.token, {index_, room.id, side});
  attach(s, c);
  return s;
}

void Worker::attach(Seat& seat, Connection& c) {
  seat.connection = &c;
  seat.state = Seat::State::Connected;
  c.seat = &seat;
  c.phase = Connection::Phase::Running;
  c.last_received = Clock::now();
  seat.datagram_peer.reset();
  seat.probed_peer.reset();
  seat.datagrams_ready = false;
  auto keys = link::export_datagram_keys(c.ssl.get());
  if (!std::holds_alternative<link::DatagramKeys>(keys)) {
    close_connection(c);  // the seat waits for a resume
    return;
  }
  seat.secure.emplace(std::get<link::DatagramKeys>(keys), true);
  c.sending.bytes.append(link::room_reply_line({seat.room->code, seat.session, seat.side, seat.token}));
  // Bytes that came after the request line are the first stream bytes.
  c.received.append(c.request_bytes);
  c.request_bytes.clear();
  start_stream(seat);
  if (seat.connection != &c) return;
  take_frames(c);
  // What TLS read ahead of the request line (or on another loop) raises no
  // readiness of its own.
  if (seat.connection == &c && tls_buffered(c.ssl.get()) && !c.more_to_read) {
    c.more_to_read = true;
    to_read_.push_back(c.id);
  }
}

void Worker::start_stream(Seat& seat) {
  // What the player has not acknowledged goes out again, in id order,
  // before anything new.
  const Clock::time_point now = Clock::now();
  for (auto& [id, m] : seat.pending) {
    m.first_send = m.last_send = now;
    m.attempts = 0;
    write_on_stream(seat, id, m);
    if (!seat.connection) return;
  }
  Seat* other = opponent(seat);
  if (other && other->state != Seat::State::Gone) send_frame(seat, link::StreamFrameKind::PeerJoined, 0);
  if (other && other->away) send_frame(seat, link::StreamFrameKind::PeerReconnecting, 0, std::string(1, '\1'));
  if (seat.connection) queue_flush(*seat.connection);
}

// ---------------------------------------------------------------- messages

void Worker::send_frame(Seat& seat, link::StreamFrameKind kind, std::uint64_t value, std::string_view payload) {
  Connection* c = seat.connection;
  if (!c) return;
  if (link::queue_stream_frame(c->sending, kind, value, payload)) {
    // The player reads too slowly: drop the connection, the resume sends
    // what is pending again.
    close_connection(*c);
    return;
  }
  queue_flush(*c);
}

void Worker::send_lazy_frame(Seat& seat, link::StreamFrameKind kind, std::uint64_t value) {
  Connection* c = seat.connection;
  if (!c) return;
  const Clock::time_point now = Clock::now();
  if (!datagrams_alive(seat, now)) {
    send_frame(seat, kind, value);
    return;
  }
  if (link::queue_stream_frame(c->sending, kind, value)) {
    close_connection(*c);
    return;
  }
  if (c->queued_flush || c->lazy_due != Clock::time_point::max()) return;
  c->lazy_due = now + STREAM_ACK_DELAY;
  lazy_flushes_.push_back({c->lazy_due, c->id});
}

bool Worker::datagrams_alive(const Seat& seat, Clock::time_point now) const {
  return seat.secure && seat.datagram_peer && seat.datagrams_ready && now - seat.last_datagram <= DATAGRAM_ALIVE;
}

bool Worker::datagrams_arrive(const Seat& seat, Clock::time_point now) const {
  return datagrams_alive(seat, now) && now - seat.last_datagram_ack <= DATAGRAM_ALIVE;
}

void Worker::write_on_stream(Seat& seat, std::uint64_t id, PendingMessage& m) {
  m.on_stream = true;
  send_frame(seat, link::StreamFrameKind::Data, id, m.bytes);
}

void Worker::write_owed(Seat& seat) {
  for (auto& [id, m] : seat.pending) {
    if (m.on_stream) continue;
    write_on_stream(seat, id, m);
    if (!seat.connection) return;
  }
}

void Worker::send_message(Seat& seat, std::string message) {
  if (seat.state == Seat::State::Gone) return;
  const std::uint64_t id = ++seat.last_id;
  const Clock::time_point now = Clock::now();
  seat.pending_bytes += message.size();
  auto& m = seat.pending.emplace(id, PendingMessage{std::move(message), now, now, 0}).first->second;
  if (seat.pending.size() > PENDING_MESSAGES || seat.pending_bytes > PENDING_BYTES) {
    end_seat(seat, "too many messages unacknowledged");
    return;
  }
  send_fragments(seat, id, m.bytes);
  // While the player acknowledges datagrams the stream copy waits for the
  // datagram's acknowledgement; it goes out only when none came.
  if (datagrams_arrive(seat, now) && seat.pending.size() <= STREAM_BACKUP_OPEN) {
    backups_.push_back({now + STREAM_BACKUP_DELAY, seat.session, id});
    return;
  }
  write_on_stream(seat, id, m);
}

void Worker::run_stream_backups(Clock::time_point now) {
  while (!backups_.empty() && backups_.front().due <= now) {
    const StreamBackup b = backups_.front();
    backups_.pop_front();
    auto seat = seats_.find(b.session);
    if (seat == seats_.end()) continue;
    auto m = seat->second->pending.find(b.id);
    if (m == seat->second->pending.end() || m->second.on_stream) continue;
    write_on_stream(*seat->second, b.id, m->second);
  }
  while (!lazy_flushes_.empty() && lazy_flushes_.front().due <= now) {
    const LazyFlush due = lazy_flushes_.front();
    lazy_flushes_.pop_front();
    // A write since took the bytes along, and perhaps a later wait began.
    Connection* c = connection(due.connection);
    if (!c || c->lazy_due != due.due) continue;
    queue_flush(*c);
  }
}

void Worker::acknowledged(Seat& seat, std::uint64_t id) {
  auto it = seat.pending.find(id);
  if (it == seat.pending.end()) return;
  seat.pending_bytes -= it->second.bytes.size();
  seat.pending.erase(it);
  // Progress: the time the player held the room starts again from nothing.
  seat.held_before = {};
  if (seat.held_since) seat.held_since = Clock::now();
  if (seat.bye_owed && seat.pending.empty()) send_bye(seat);
}

void Worker::on_frame(Seat& seat, link::StreamFrame frame) {
  using link::StreamFrameKind;
  switch (static_cast<StreamFrameKind>(frame.kind)) {
    case StreamFrameKind::Data:
      if (seat.reassembler.push_message(frame.value, frame.payload)) {
        violation(seat, "a message out of sequence");
        return;
      }
      send_lazy_frame(seat, StreamFrameKind::Ack, frame.value);
      deliver(seat);
      return;
    case StreamFrameKind::Ack:
      if (!frame.payload.empty()) break;
      acknowledged(seat, frame.value);
      return;
    case StreamFrameKind::KeepAlive:
      if (!frame.payload.empty()) break;
      send_frame(seat, StreamFrameKind::Echo, frame.value);
      return;
    case StreamFrameKind::Bye:
      log().debug("room {} side {} left", seat.room->code, seat.side);
      end_seat(seat, "left");
      return;
    default: break;
  }
  violation(seat, "a frame no client sends");
}

void Worker::deliver(Seat& seat) {
  while (seat.state != Seat::State::Gone) {
    auto message = seat.reassembler.pop_ready();
    if (!message) return;
    on_message(seat, *message);
  }
}

void Worker::on_message(Seat& seat, std::string_view bytes) {
  const Clock::time_point now = Clock::now();
  if (now - seat.message_window >= 1s) {
    seat.message_window = now;
    seat.messages_in_window = 0;
  }
  if (++seat.messages_in_window > MESSAGES_PER_SECOND) {
    violation(seat, "a flood of messages");
    return;
  }
  auto message = link::decode_client_message(bytes);
  if (!message) {
    violation(seat, "a message no client sends");
    return;
  }
  Room& room = *seat.room;
  Seat* other = opponent(seat);
  // The opponent has gone: what the player still sends (again, after a
  // resume) goes nowhere and starts nothing.
  if (room.over && (!other || other->state == Seat::State::Gone)) return;
  std::visit(
      base::Overloaded{
          [&](link::ClientMessage::Relay& m) {
            if (other) send_message(*other, link::relay_packet_message(m.packet));
          },
          [&](link::ClientMessage::PlayerOrder& m) {
            if (!room.match.running) return;
            if (now - seat.order_window >= 1s) {
              seat.order_window = now;
              seat.orders_in_window = 0;
            }
            // Beyond a second's worth, or a full queue, orders are dropped.
            if (++seat.orders_in_window > ORDERS_PER_SECOND || seat.orders.size() >= ORDER_QUEUE) return;
            seat.orders.push_back(m.order.write_json());
          },
          [&](link::ClientMessage::Start& m) {
            if (seat.side != 0) {
              violation(seat, "a start from the joining player");
              return;
            }
            start_match(room, m.seed);
            if (other) send_message(*other, link::relay_packet_message(m.packet));
          },
          [&](link::ClientMessage::Pause& m) {
            seat.paused = m.paused;
            schedule_ticks(room);
          },
          [&](link::ClientMessage::Digest& m) {
            if (m.session != room.match.seed || room.match.diverged) return;
            on_digest(seat, m.tick, m.digest);
          },
          [&](link::ClientMessage::Finished& m) {
            if (m.session != room.match.seed || room.match.diverged) return;
            on_finished(seat);
          }},
      message->body);
}

// ---------------------------------------------------------------- the match

void Worker::start_match(Room& room, std::uint64_t seed) {
  Match& m = room.match;
  m.running = true;
  m.diverged = false;
  m.seed = seed;
  m.tick = 0;
  m.scheduled = false;
  ++m.schedule;
  for (auto& s : room.seats) {
    if (!s) continue;
    s->orders.clear();
    s->digests.clear();
    s->last_digest_tick = 0;
    s->finished = false;
    // Both players' pause marks start cleared with every match.
    s->paused = false;
  }
  log().debug("room {} match {} started", room.code, seed);
  schedule_ticks(room);
}

bool Worker::keeps_up(const Seat& seat, Clock::time_point now) const {
  const Connection* c = seat.connection;
  if (!c || now - std::max(c->last_received, seat.last_datagram) > TICK_SILENCE) return false;
  return seat.pending.empty() || now - seat.pending.begin()->second.first_send <= TICK_SILENCE;
}

void Worker::update_away(Seat& seat, Clock::time_point now) {
  // A player who holds the ticks of a running match is as good as
  // reconnecting to the one who waits: the battle waits for both.
  const bool away = seat.state == Seat::State::Reconnecting ||
                    (seat.state == Seat::State::Connected && seat.room->match.running && !keeps_up(seat, now));
  if (away == seat.away) return;
  seat.away = away;
  Seat* other = opponent(seat);
  if (other && other->state == Seat::State::Connected)
    send_frame(*other, link::StreamFrameKind::PeerReconnecting, 0, std::string(1, away ? '\1' : '\0'));
}

bool Worker::count_hold(Seat& seat, Clock::time_point now) {
  if (keeps_up(seat, now)) {
    stop_hold(seat, now);
    // Caught up with nothing left unacknowledged: nothing is held.
    if (seat.pending.empty()) seat.held_before = {};
    return true;
  }
  if (!seat.held_since) seat.held_since = now;
  const Clock::duration limit = std::max<Clock::duration>(config_.grace, HOLD_LIMIT_FLOOR);
  if (seat.held_before + (now - *seat.held_since) <= limit) return true;
  log().info("room {} side {} held the room for {} s without progress", seat.room->code, seat.side,
             std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  end_seat(seat, "held the room without progress");
  return false;
}

void Worker::stop_hold(Seat& seat, Clock::time_point now) {
  if (!seat.held_since) return;
  seat.held_before += now - *seat.held_since;
  seat.held_since.reset();
}

bool Worker::can_tick(const Room& room) const {
  if (!room.match.running) return false;
  const Clock::time_point now = Clock::now();
  for (const auto& s : room.seats)
    if (!s || s->state != Seat::State::Connected || s->paused || !keeps_up(*s, now)) return false;
  return !(room.seats[0]->finished && room.seats[1]->finished);
}

void Worker::schedule_ticks(Room& room) {
  Match& m = room.match;
  if (m.scheduled || !can_tick(room)) return;
  const Clock::time_point now = Clock::now();
  m.scheduled = true;
  m.base_time = now;
  m.base_tick = m.tick;
  ticks_.push({batched(now + TICK_PERIOD), room.id, ++m.schedule});
}

void Worker::run_due_ticks(Clock::time_point now) {
  while (!ticks_.empty() && ticks_.top().due <= now) {
    const DueTick due = ticks_.top();
    ticks_.pop();
    auto it = rooms_.find(due.room);
    if (it == rooms_.end()) continue;
    Room& room = *it->second;
    Match& m = room.match;
    if (due.schedule != m.schedule) continue;
    // A stop (a pause, a drop, a player behind) ends this schedule; the
    // next start begins a new one from its own moment.
    if (!can_tick(room)) {
      m.scheduled = false;
      continue;
    }
    tick(room);
    if (m.schedule != due.schedule || !m.scheduled) continue;
    Clock::time_point next = m.base_time + TICK_PERIOD * (m.tick - m.base_tick + 1);
    // Far behind (an overloaded machine): carry on from now instead of
    // sending a burst of ticks.
    if (next + 4 * TICK_PERIOD < now) {
      m.base_time = now;
      m.base_tick = m.tick;
      next = now + TICK_PERIOD;
    }
    ticks_.push({batched(next), room.id, m.schedule});
  }
}

void Worker::tick(Room& room) {
  Match& m = room.match;
  ++m.tick;
  link::TicksMessageBuilder frame(m.seed, m.tick);
  // The two players' orders take turns, so one cannot crowd out the other.
  bool full = false;
  while (!full) {
    bool took = false;
    for (auto& s : room.seats) {
      if (s->orders.empty()) continue;
      if (!frame.add(s->side, s->orders.front())) {
        full = true;
        break;
      }
      s->orders.pop_front();
      took = true;
    }
    if (!took) break;
  }
  const std::string message = std::move(frame).finish();
  Seat& host = *room.seats[0];
  Seat& guest = *room.seats[1];
  send_message(host, message);
  send_message(guest, message);
}

void Worker::on_digest(Seat& seat, std::uint64_t tick, std::uint64_t digest) {
  Room& room = *seat.room;
  if (tick == 0 || tick > room.match.tick) {
    violation(seat, "a digest for a tick never sent");
    return;
  }
  Seat* other = opponent(seat);
  if (seat.finished || !other) return;
  seat.last_digest_tick = std::max(seat.last_digest_tick, tick);
  // The other player's match ended before this tick: this one's did not.
  if (other->finished && tick > other->last_digest_tick) {
    diverged(room);
    return;
  }
  auto it = other->digests.find(tick);
  if (it == other->digests.end()) {
    seat.digests[tick] = digest;
    if (seat.digests.size() > DIGESTS_KEPT) seat.digests.erase(seat.digests.begin());
    return;
  }
  const bool same = it->second == digest;
  other->digests.erase(it);
  if (!same) {
    diverged(room);
    return;
  }
  const std::string checked = link::checked_message(tick);
  send_message(*room.seats[0], checked);
  send_message(*room.seats[1], checked);
}

void Worker::on_finished(Seat& seat) {
  Room& room = *seat.room;
  if (seat.finished) return;
  seat.finished = true;
  Seat* other = opponent(seat);
  if (!other) return;
  // The other player reported ticks this one's match never reached.
  for (const auto& [tick, digest] : other->digests)
    if (tick > seat.last_digest_tick) {
      diverged(room);
      return;
    }
  if (other->finished) {
    room.match.running = false;
    log().debug("room {} match {} finished at tick {}", room.code, room.match.seed, room.match.tick);
  }
}

void Worker::diverged(Room& room) {
  room.match.running = false;
  room.match.diverged = true;
  // The players end their sessions on this message: nobody resumes.
  room.over = true;
  log().info("room {} match {} diverged by tick {}", room.code, room.match.seed, room.match.tick);
  const std::string message = link::diverged_message();
  for (auto& s : room.seats)
    if (s) send_message(*s, message);
}

// ---------------------------------------------------------------- departures

void Worker::connection_lost(Seat& seat) {
  if (seat.state != Seat::State::Connected) return;
  if (seat.room->over && !seat.bye_owed) {
    end_seat(seat, "dropped after the end");
    return;
  }
  seat.state = Seat::State::Reconnecting;
  seat.dropped_at = Clock::now();
  // Dropped before the goodbye went out: it waits for a resume within the
  // grace, counted from the first such drop.
  if (seat.room->over && !seat.owed_until) seat.owed_until = seat.dropped_at + config_.grace;
  stop_hold(seat, seat.dropped_at);
  seat.secure.reset();
  seat.datagram_peer.reset();
  seat.probed_peer.reset();
  seat.datagrams_ready = false;
  update_away(seat, seat.dropped_at);
  log().debug("room {} side {} dropped", seat.room->code, seat.side);
}

void Worker::violation(Seat& seat, std::string_view what) {
  log().debug("room {} side {}: {}; the player is sent away", seat.room->code, seat.side, what);
  end_seat(seat, what);
}

void Worker::send_bye(Seat& seat) {
  seat.bye_owed = false;
  // What came before the goodbye reaches the player before it.
  write_owed(seat);
  send_frame(seat, link::StreamFrameKind::Bye, seat.last_id);
  end_seat(seat, "the opponent left", true);
}

void Worker::end_seat(Seat& seat, std::string_view why, bool gracefully) {
  if (seat.state == Seat::State::Gone) return;
  Room& room = *seat.room;
  seat.state = Seat::State::Gone;
  seats_.erase(seat.session);
  directory_.remove_token(seat.token);
  seat.pending.clear();
  seat.pending_bytes = 0;
  seat.secure.reset();
  if (Connection* c = seat.connection) {
    c->seat = nullptr;
    seat.connection = nullptr;
    if (gracefully)
      close_gracefully(*c);
    else
      close_connection(*c);
  }
  log().debug("room {} side {} ended: {}", room.code, seat.side, why);
  // Nobody can join or resume a room someone has left.
  room.over = true;
  room.match.running = false;
  Seat* other = opponent(seat);
  if (other && other->state == Seat::State::Reconnecting) {
    // The player away may still come back within its grace: nobody else
    // can join, but what the opponent sent and the goodbye wait for it.
    other->bye_owed = true;
    if (!other->owed_until) other->owed_until = other->dropped_at + config_.grace;
    log().debug("room {} side {} kept for its goodbye", room.code, other->side);
    return;
  }
  if (other && other->state == Seat::State::Connected) {
    if (!other->bye_owed) {
      other->bye_owed = true;
      other->bye_due = Clock::now() + BYE_DRAIN_LIMIT;
    }
    if (other->pending.empty()) send_bye(*other);
    return;
  }
  end_room(room);
}

void Worker::end_room(Room& room) {
  for (auto& s : room.seats)
    if (s && s->state != Seat::State::Gone) return;
  directory_.remove_room(room.code);
  auto it = rooms_.find(room.id);
  if (it == rooms_.end()) return;
  log().debug("room {} closed", room.code);
  ended_rooms_.push_back(std::move(it->second));
  rooms_.erase(it);
}

// ---------------------------------------------------------------- the sweep

void Worker::sweep(Clock::time_point now) {
  if (index_ == 0) directory_.sweep(now);
  if (!listening_) listen_again();

  std::vector<std::uint64_t> ids;
  ids.reserve(connections_.size());
  for (const auto& [id, c] : connections_) ids.push_back(id);
  for (std::uint64_t id : ids) {
    Connection* c = connection(id);
    if (!c) continue;
    switch (c->phase) {
      case Connection::Phase::Handshake:
      case Connection::Phase::Request:
        if (now - c->opened > OPENING_LIMIT) close_connection(*c);
        break;
      case Connection::Phase::Closing:
        if (now - c->closing_at > CLOSING_LINGER) close_connection(*c);
        break;
      case Connection::Phase::Running:
        if (now - c->last_received > SILENCE_LIMIT) {
          close_connection(*c);
          break;
        }
        if (!c->lazy_read) break;
        // The datagram path died: the stream is read as it comes again.
        if (!c->seat || !datagrams_alive(*c->seat, now))
          set_lazy_read(*c, false);
        else if (now - c->last_read >= STREAM_READ_PERIOD && !c->more_to_read) {
          c->last_read = now;
          read_connection(*c);
        }
        break;
    }
  }

  std::vector<std::uint64_t> room_ids;
  room_ids.reserve(rooms_.size());
  for (const auto& [id, r] : rooms_) room_ids.push_back(id);
  for (std::uint64_t id : room_ids) {
    // Ticks that stopped for a player who fell behind start again once the
    // player keeps up.
    if (auto it = rooms_.find(id); it != rooms_.end()) schedule_ticks(*it->second);
    for (std::uint8_t side = 0; side < 2; ++side) {
      auto it = rooms_.find(id);
      if (it == rooms_.end()) break;
      Room& room = *it->second;
      Seat* seat = room.seats[side].get();
      if (!seat || seat->state == Seat::State::Gone) continue;
      if (seat->state == Seat::State::Reconnecting) {
        if (now > seat->owed_until.value_or(seat->dropped_at + config_.grace)) end_seat(*seat, "did not come back");
        continue;
      }
      update_away(*seat, now);
      if (seat->state != Seat::State::Connected || !count_hold(*seat, now)) continue;
      if (seat->bye_owed && now >= seat->bye_due) {
        send_bye(*seat);
        continue;
      }
      if (!room.seats[1] && now - room.created > ROOM_WAIT_LIMIT) {
        write_owed(*seat);
        send_frame(*seat, link::StreamFrameKind::Bye, seat->last_id);
        end_seat(*seat, "waited too long for an opponent", true);
        continue;
      }
      if (seat->pending.empty()) continue;
      if (now - seat->pending.begin()->second.first_send > UNACKED_LIMIT) {
        if (seat->connection) close_connection(*seat->connection);
        continue;
      }
      // Resends go over a live datagram path only; the stream carries
      // every message anyway.
      if (!seat->datagrams_ready || now - seat->last_datagram > DATAGRAM_ALIVE) continue;
      for (auto& [mid, m] : seat->pending) {
        if (m.attempts >= RESEND_ATTEMPTS || now - m.last_send < RESEND_FIRST * (1u << m.attempts)) continue;
        m.last_send = now;
        ++m.attempts;
        send_fragments(*seat, mid, m.bytes);
      }
    }
  }
}

}  // namespace pel::relay
