// The online link's measurements: order confirmations with their
// percentiles, and the resend time-out the round trips give.
#include <algorithm>
#include <vector>

#include "link/online_link.hpp"

namespace pel::link {
namespace {

std::uint32_t reported_ms(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<std::uint32_t>(std::clamp<decltype(ms)>(ms, 0, MAX_REPORTED_MS));
}

}  // namespace

void OrderConfirmations::track(const sim::Order& order, Clock::time_point now) {
  if (tracked_.size() < TRACKED_ORDERS) tracked_.push_back({order, now});
}

void OrderConfirmations::settle(const Packet::Ticks& ticks, std::uint8_t own_side, Clock::time_point now,
                                Metrics& metrics) {
  for (const TickFrame& frame : ticks.frames) {
    for (const auto& [side, order] : frame.orders) {
      if (side != own_side) continue;
      // Equal orders come back in the order they went.
      // A structured binding is not captured by name (clang 14 refuses it).
      auto it = std::find_if(tracked_.begin(), tracked_.end(),
                             [&wanted = order](const InFlightOrder& t) { return t.order == wanted; });
      if (it == tracked_.end()) continue;
      const std::uint32_t confirm = reported_ms(now - it->sent);
      tracked_.erase(it);
      metrics.command_confirm_ms = confirm;
      ++metrics.confirmed_orders;
      samples_.push_back(confirm);
      if (samples_.size() > CONFIRM_SAMPLES) samples_.pop_front();
      std::vector<std::uint32_t> sorted(samples_.begin(), samples_.end());
      std::sort(sorted.begin(), sorted.end());
      metrics.command_p50_ms = sorted[median_index(sorted.size())];
      metrics.command_p95_ms = sorted[p95_index(sorted.size())];
    }
  }
}

std::chrono::milliseconds retransmit_timeout(std::uint32_t relay_rtt_ms, std::uint32_t peer_ack_ms,
                                             std::uint32_t attempts) {
  const std::uint64_t base = std::max(relay_rtt_ms, peer_ack_ms);
  const std::uint64_t t = std::clamp<std::uint64_t>(base + base / 2, 60, 1180);
  const std::uint64_t timeout = (t + 20) << std::min<std::uint32_t>(attempts, 3);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(timeout, 4000)));
}

}  // namespace pel::link
