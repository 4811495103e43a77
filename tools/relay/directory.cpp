/*
 * Keeps the registry that the relay's event loops share, and every method holds the one mutex for
 * its whole body. A per-address record is created by the first lookup of that address and is
 * deleted only by sweep. Its tries work as a bucket that refills with time: may_try reads it and
 * failed_try spends one try. Rooms are kept by six-digit code in an ordered map, along with the
 * host address they are counted against. Resume tokens map to seats. admit_connection and
 * release_connection must come in pairs to keep the counts right.
 */
#include "directory.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "base/fatal.hpp"

namespace pel::relay {

void random_bytes(void* out, std::size_t n) {
  // RAND_bytes takes an int count. On failure the process ends, so a caller never goes on with
  // unfilled bytes.
  if (RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(n)) != 1)
    base::fatal("the system's random generator failed");
}

std::optional<Refusal> Directory::admit_connection(const std::string& address) {
  std::lock_guard lock(mutex_);
  // The server-wide limit is checked first, so Connections is reported even when the address is
  // full as well. A refusal changes no count.
  if (connections_ >= config_.connection_limit()) return Refusal::Connections;
  Address& a = addresses_[address];
  if (a.connections >= config_.per_address) return Refusal::AddressConnections;
  ++a.connections;
  ++connections_;
  return std::nullopt;
}

void Directory::release_connection(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = addresses_.find(address);
  // Releasing an unknown address, or one whose count is already zero, changes nothing.
  if (it == addresses_.end() || it->second.connections == 0) return;
  --it->second.connections;
  --connections_;
}

void Directory::refill(Address& a, Clock::time_point now) {
  // A fresh record starts its clock now, so it gains nothing from time before it existed.
  if (a.refilled == Clock::time_point{}) a.refilled = now;
  // One try comes back for each JOIN_REFILL that has passed. With 0 tries and half a period gone,
  // tries reach 0.5, still below the 1 that may_try needs.
  const double gained = std::chrono::duration<double>(now - a.refilled) / std::chrono::duration<double>(JOIN_REFILL);
  a.tries = std::min(JOIN_FAILURE_BURST, a.tries + gained);
  a.refilled = now;
}

bool Directory::may_try(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Address& a = addresses_[address];
  refill(a, now);
  // This only checks. A try is spent by failed_try alone, so successful tries cost nothing.
  return a.tries >= 1.0;
}

void Directory::failed_try(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Address& a = addresses_[address];
  refill(a, now);
  a.tries = std::max(0.0, a.tries - 1.0);
}

std::variant<std::string, Refusal> Directory::add_room(RoomRef ref, const std::string& address, bool listed,
                                                       const std::string& version, std::uint64_t rules) {
  std::lock_guard lock(mutex_);
  // The address's own bound first: one address cannot fill the server.
  Address& a = addresses_[address];
  // The address's room count goes up before a code is drawn and goes down only in remove_room.
  if (a.rooms >= config_.room_limit_per_address()) return Refusal::TooManyRooms;
  if (rooms_.size() >= config_.max_rooms) return Refusal::Full;
  ++a.rooms;
  while (true) {
    // Rejection sampling keeps the six digits uniform.
    std::uint32_t r = 0;
    do random_bytes(&r, sizeof r);
    while (r >= 4'294'000'000u);
    std::string code = fmt::format("{:06}", r % 1'000'000u);
    // On a clash with a code already in use, a new value is drawn.
    if (rooms_.contains(code)) continue;
    // ++rooms_made_ gives each room a unique creation number, which listed_rooms sorts by.
    rooms_.emplace(code, RoomEntry{ref, address, listed, true, version, rules, ++rooms_made_});
    return code;
  }
}

Directory::JoinResult Directory::take_room(const std::string& code, const std::string& version, std::uint64_t rules,
                                           RoomRef& ref) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(code);
  // A room that was already taken counts as not found. It stays in the map and on its host's count
  // until remove_room.
  if (it == rooms_.end() || !it->second.joinable) return JoinResult::NotFound;
  // ref is written only on Taken.
  if (it->second.version != version || it->second.rules != rules) return JoinResult::VersionMismatch;
  it->second.joinable = false;
  ref = it->second.ref;
  return JoinResult::Taken;
}

std::vector<std::string> Directory::listed_rooms(const std::string& version, std::uint64_t rules, std::size_t most) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::uint64_t, std::string>> found;
  for (const auto& [code, r] : rooms_)
    if (r.listed && r.joinable && r.version == version && r.rules == rules) found.emplace_back(r.order, code);
  // Orders are unique, so sorting the pairs orders by creation alone, and `most` = 0 yields an
  // empty list.
  std::sort(found.begin(), found.end());
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < found.size() && i < most; ++i) codes.push_back(std::move(found[i].second));
  return codes;
}

void Directory::remove_room(const std::string& code) {
  std::lock_guard lock(mutex_);
  auto it = rooms_.find(code);
  if (it == rooms_.end()) return;
  if (auto a = addresses_.find(it->second.address); a != addresses_.end() && a->second.rooms > 0) --a->second.rooms;
  rooms_.erase(it);
}

std::size_t Directory::room_count() {
  std::lock_guard lock(mutex_);
  return rooms_.size();
}

void Directory::add_token(const std::string& token, SeatRef seat) {
  std::lock_guard lock(mutex_);
  // A token that is already present gets its seat replaced.
  tokens_[token] = seat;
}

std::optional<SeatRef> Directory::find_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

void Directory::remove_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.erase(token);
}

void Directory::sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    // The record is refilled first, so an address whose tries have fully grown back since its last
    // use can be dropped. A later lookup makes a new record with full tries, which behaves the
    // same.
    refill(it->second, now);
    if (it->second.connections == 0 && it->second.rooms == 0 && it->second.tries >= JOIN_FAILURE_BURST)
      it = addresses_.erase(it);
    else
      ++it;
  }
}

}  // namespace pel::relay
