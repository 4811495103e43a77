#pragma once
// What every event loop of the relay shares: the room codes and resume
// tokens with the loop that owns each room, the connections and rooms per
// address and the failed JOIN and RESUME tries per address. One lock; taken only when a
// connection opens or closes and for requests, never per message.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "refusals.hpp"
#include "relay_config.hpp"

namespace pel::relay {

struct RoomRef {
  std::uint32_t worker = 0;
  std::uint64_t room = 0;
};

struct SeatRef {
  std::uint32_t worker = 0;
  std::uint64_t room = 0;
  std::uint8_t side = 0;
};

class Directory {
 public:
  explicit Directory(const RelayConfig& config) : config_(config) {}

  // Counts a new connection; the refusal when its address or the server is
  // at its limit.
  std::optional<Refusal> admit_connection(const std::string& address);
  void release_connection(const std::string& address);

  // Whether the address may try a JOIN or RESUME now; a failed try uses up
  // one of its tries.
  bool may_try(const std::string& address, Clock::time_point now);
  void failed_try(const std::string& address, Clock::time_point now);

  // A new room's code, counted against the host's address until the room
  // is removed; the refusal when the address or the server holds its most
  // rooms.
  std::variant<std::string, Refusal> add_room(RoomRef ref, const std::string& address, bool listed,
                                              const std::string& version, std::uint64_t rules);
  enum class JoinResult : std::uint8_t { Taken, NotFound, VersionMismatch };
  // Takes a waiting room for a joiner: it is no longer listed or joinable.
  JoinResult take_room(const std::string& code, const std::string& version, std::uint64_t rules, RoomRef& ref);
  // Listed rooms that wait for a player of this version and rules, oldest first.
  std::vector<std::string> listed_rooms(const std::string& version, std::uint64_t rules, std::size_t most);
  void remove_room(const std::string& code);
  std::size_t room_count();

  void add_token(const std::string& token, SeatRef seat);
  std::optional<SeatRef> find_token(const std::string& token);
  void remove_token(const std::string& token);

  // Forgets addresses with no connection and no room whose tries are whole
  // again.
  void sweep(Clock::time_point now);

 private:
  struct Address {
    std::size_t connections = 0;
    std::size_t rooms = 0;
    double tries = JOIN_FAILURE_BURST;
    Clock::time_point refilled{};
  };
  struct RoomEntry {
    RoomRef ref;
    std::string address;  // the host's
    bool listed = false;
    bool joinable = true;
    std::string version;
    std::uint64_t rules = 0;
    std::uint64_t order = 0;  // creation order, for the list
  };
  void refill(Address& a, Clock::time_point now);

  const RelayConfig& config_;
  std::mutex mutex_;
  std::unordered_map<std::string, Address> addresses_;
  std::size_t connections_ = 0;
  std::map<std::string, RoomEntry> rooms_;
  std::uint64_t rooms_made_ = 0;
  std::unordered_map<std::string, SeatRef> tokens_;
};

// Uniform random bytes from the system's generator.
void random_bytes(void* out, std::size_t n);

}  // namespace pel::relay
