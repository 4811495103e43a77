#pragma once
// Why the relay turns a client away, and the log of it: each refusal at
// debug with its address, and at info a count per reason at most once a
// summary period, so that a flood of refusals cannot fill the operator's
// disk while guessing and overload still show.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "relay_config.hpp"

namespace pel::relay {

enum class Refusal : std::uint8_t {
  // Request lines, answered with ERROR and the refusal's word.
  Full,          // the server holds its most rooms
  TooManyRooms,  // the host's address holds its most rooms
  RoomNotFound,
  Version,
  TooManyTries,  // the address used up its JOIN and RESUME tries
  Resume,
  BadRequest,
  // Connections, closed at once without a word.
  AddressConnections,  // the address holds its most connections
  Connections,         // the server holds its most connections
};
inline constexpr std::size_t REFUSAL_KINDS = 9;

// The word of the ERROR reply, and of the log.
std::string_view refusal_word(Refusal r);

class RefusalLog {
 public:
  RefusalLog(Clock::duration period, Clock::time_point start);

  // From any loop.
  void note(Refusal why, const std::string& address);
  // A line with the counts since the last one, once a period has passed
  // since it and anything was refused; from one loop only.
  void summarize(Clock::time_point now);
  // The counts not yet summarized, at once (when the server stops).
  void summarize_now(Clock::time_point now);

 private:
  void write_summary(Clock::time_point now);

  const std::shared_ptr<spdlog::logger> log_;
  const Clock::duration period_;
  Clock::time_point last_summary_;
  std::array<std::atomic<std::uint64_t>, REFUSAL_KINDS> counts_{};
};

}  // namespace pel::relay
