// A follower fed a hostile authority's frames: batches of frames whose
// ticks skip, repeat and go back, with too many orders, foreign sides,
// orders out of bounds and made-up digests. The follower must stop at the
// first bad frame with a text, never crash, and never step a tick that no
// frame gave it.
//
// Input, read front to back (a missing byte reads as 0, which is the
// plainest choice everywhere):
//   flags (bit 0 online, bit 1 the computer plays side 1, bit 2 no
//   countdown, bits 3-5 report queue room - 1), match seed;
//   then batches: size - 1 (mod 32), then each frame: tick choice, order
//   count choice, the orders (side choice, variant, payload), digest choice;
//   after each batch, bit 0 of one byte drains the report queue.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "fuzz_input.hpp"
#include "link/sim_thread.hpp"
#include "sim/sim.hpp"

namespace {

using pel::link::FrameBatch;
using pel::link::TickFrame;
using pel::sim::Order;

// Enough ticks for units to meet, few enough that one input stays fast.
constexpr std::size_t MAX_FRAMES = 400;

class Bytes : public pel::fuzz::Bytes {
 public:
  using pel::fuzz::Bytes::Bytes;
  double coordinate() {
    static const double EDGES[] = {
        0.0,   1.5,    -3.25, 7.3,  -7.3, std::nextafter(7.3, 8.0), 19.0, -19.0, 19.01,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e300, -0.0, 5e-324};
    std::uint8_t b = u8() % 16;
    if (b < std::size(EDGES)) return EDGES[b];
    double v = 0;
    std::uint64_t bits = u64();
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

};

// Every kind can come, the last one included.
template <class E>
E any_of_enum(Bytes& in) {
  return static_cast<E>(in.u8() % pel::data::enum_count<E>());
}

// Each order's payload; an order without one here does not compile.
Order::Send payload(Order::Send, Bytes& in) { return {any_of_enum<pel::data::UnitKind>(in)}; }
Order::Plan payload(Order::Plan, Bytes& in) {
  Order::Plan plan;
  for (int n = in.u8() % 5; n > 0; --n) plan.orders.push_back({any_of_enum<pel::data::UnitKind>(in), in.u8()});
  for (int n = in.u8() % 5; n > 0; --n) plan.cancel.push_back(in.u8());
  return plan;
}
Order::Build payload(Order::Build, Bytes& in) {
  std::uint8_t slot = in.u8();
  return {slot, any_of_enum<pel::data::TowerKind>(in)};
}
Order::Upgrade payload(Order::Upgrade, Bytes& in) { return {in.u8()}; }
Order::Specialize payload(Order::Specialize, Bytes& in) {
  std::uint8_t slot = in.u8();
  return {slot, static_cast<std::uint8_t>(in.u8() % 5)};
}
Order::Sell payload(Order::Sell, Bytes& in) { return {in.u8()}; }
Order::Rally payload(Order::Rally, Bytes& in) {
  std::uint8_t slot = in.u8();
  double x = in.coordinate();
  return {slot, {x, in.coordinate()}};
}
Order::Sling payload(Order::Sling, Bytes& in) {
  double x = in.coordinate();
  return {{x, in.coordinate()}};
}
Order::Assault payload(Order::Assault, Bytes&) { return {}; }

// Any order the link carries, chosen by its variant index.
template <std::size_t I = 0>
Order order_at(std::size_t index, Bytes& in) {
  using Alternative = std::variant_alternative_t<I, Order::Body>;
  if constexpr (I + 1 < std::variant_size_v<Order::Body>) {
    if (index != I) return order_at<I + 1>(index, in);
  }
  return Order{payload(Alternative{}, in)};
}

Order read_order(Bytes& in) { return order_at(in.u8() % std::variant_size_v<Order::Body>, in); }

std::uint64_t read_tick(Bytes& in, std::uint64_t last) {
  std::uint8_t b = in.u8();
  if (b < 240) return last + 1;
  switch (b) {
    case 240: return last;
    case 241: return last - 1;
    case 242: return last + 2;
    case 243: return 0;
    case 244: return std::numeric_limits<std::uint64_t>::max();
    default: return in.u64();
  }
}

TickFrame read_frame(Bytes& in, std::uint64_t last) {
  TickFrame f;
  f.tick = read_tick(in, last);
  std::uint8_t b = in.u8();
  std::size_t count = b < 224 ? b % 4 : b - 224 + 4;  // up to 35
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t s = in.u8();
    std::uint8_t side = s < 128 ? 0 : s < 252 ? 1 : static_cast<std::uint8_t>(s - 250);
    f.orders.emplace_back(side, read_order(in));
  }
  if (in.u8() >= 248) f.digest = in.u64();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pel::fuzz::require;
  Bytes in(data, size);
  std::uint8_t flags = in.u8();
  bool online = flags & 1;
  pel::sim::Sim sim = pel::sim::Sim::create(in.u8());
  sim.ai_enabled = flags & 2;
  if (flags & 4) sim.countdown = 0;

  auto [reports_tx, reports_rx] = pel::base::bounded_channel<pel::link::Packet>(1 + ((flags >> 3) & 7));
  std::optional<pel::link::OnlineReport> report;
  if (online) report = pel::link::OnlineReport{reports_tx, 7};
  reports_tx.reset();
  pel::link::FrameReplay replay(std::move(report));

  std::size_t frames = 0;
  while (!in.empty() && frames < MAX_FRAMES) {
    FrameBatch batch;
    std::size_t n = 1 + in.u8() % pel::link::MAX_FRAMES_PER_BATCH;
    std::uint64_t last = sim.tick;
    for (std::size_t i = 0; i < n; ++i) {
      batch.push_back(read_frame(in, last));
      last = batch.back().tick;
    }
    frames += n;

    std::uint64_t before = sim.tick;
    std::optional<std::string> failure = replay.replay(sim, batch);
    require(sim.tick >= before && sim.tick - before <= batch.size(), "a follower steps one tick a frame");
    if (failure) {
      require(!failure->empty(), "a failure has a text");
      break;  // the thread stops here
    }
    if (!online || !sim.result) require(sim.tick == batch.back().tick, "an accepted batch ends at its last tick");
    if (in.u8() & 1)
      while (reports_rx.try_recv().status == pel::base::RecvStatus::Ok) {
      }
  }
  return 0;
}
