/*
 * Counts refusals by kind and writes one info line per period with the counts since the last
 * summary; each refusal is also logged on its own at debug level. The counters are atomic, so note
 * needs no lock, while summarize and summarize_now change last_summary_ without one.
 */
#include "refusals.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "link/relay_wire.hpp"
#include "net.hpp"

namespace pel::relay {

std::string_view refusal_word(Refusal r) {
  switch (r) {
    case Refusal::Full: return link::ERROR_FULL;
    case Refusal::TooManyRooms: return "TOO_MANY_ROOMS";
    case Refusal::RoomNotFound: return link::ERROR_ROOM_NOT_FOUND;
    case Refusal::Version: return link::ERROR_VERSION;
    case Refusal::TooManyTries: return "TOO_MANY_TRIES";
    case Refusal::Resume: return link::ERROR_RESUME;
    case Refusal::BadRequest: return "BAD_REQUEST";
    case Refusal::AddressConnections: return "CONNECTIONS_PER_ADDRESS";
    case Refusal::Connections: return "CONNECTIONS";
  }
  // Reached only for values outside the enum.
  return "?";
}

RefusalLog::RefusalLog(Clock::duration period, Clock::time_point start)
    : log_(base::logger("pelmark::relay")), period_(period), last_summary_(start) {}

void RefusalLog::note(Refusal why, const std::string& address) {
  // Relaxed order is enough, since the counts order nothing else.
  counts_[static_cast<std::size_t>(why)].fetch_add(1, std::memory_order_relaxed);
  // Checking the level first saves formatting the address when debug output is off.
  if (log_->should_log(spdlog::level::debug)) log_->debug("refused {} from {}", refusal_word(why), address_text(address));
}

void RefusalLog::summarize(Clock::time_point now) {
  if (now - last_summary_ >= period_) write_summary(now);
}

void RefusalLog::summarize_now(Clock::time_point now) { write_summary(now); }

void RefusalLog::write_summary(Clock::time_point now) {
  std::string counts;
  for (std::size_t i = 0; i < REFUSAL_KINDS; ++i) {
    // exchange reads and clears the count in one step, so a refusal noted during the summary
    // counts in the next one.
    const std::uint64_t n = counts_[i].exchange(0, std::memory_order_relaxed);
    if (n == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += fmt::format("{} {}", refusal_word(static_cast<Refusal>(i)), n);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - last_summary_).count();
  last_summary_ = now;
  // Nothing is logged when there were no refusals, yet the period still restarts; the seconds are
  // truncated.
  if (!counts.empty()) log_->info("refused in the last {} s: {}", seconds, counts);
}

}  // namespace pel::relay
