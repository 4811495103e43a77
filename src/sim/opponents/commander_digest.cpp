// The commander's digest form.
#include <vector>

#include "sim/opponents/commander.hpp"
#include "sim/order.hpp"
#include "sim/state_digest.hpp"

namespace pel::sim {
namespace {

// The failure message digest_pending returns when any queued command has no Order form.
inline constexpr const char* NOT_AN_ORDER = "ИИ содержит неигровую команду";

// The next queued command as the order it stands for; the side drops out.
std::optional<Order> pending_to_order(const SimCommand& command) {
  // from_command yields a pair. Only its second part, the Order, is kept.
  auto converted = Order::from_command(command);
  if (!converted) return std::nullopt;
  return std::move(converted->second);
}

// The list header carries values.size(), so every such list in the digest has length 32, followed
// by each value written as f64 in array order.
void f64_list(const std::array<double, 32>& values, StateHasher& h) {
  h.begin_list(values.size());
  for (double v : values) h.write_f64(v);
  h.end_list();
}

}  // namespace

// All pending commands are converted before anything is written. If one fails, the failure returns
// with neither the "pending" field nor any of its items hashed. Otherwise the orders are hashed in
// queue order.
DigestResult AiCommander::digest_pending(StateHasher& h) const {
  std::vector<Order> orders;
  orders.reserve(pending.size());
  for (const SimCommand& command : pending) {
    std::optional<Order> order = pending_to_order(command);
    if (!order) return DigestResult::failure(NOT_AN_ORDER);
    orders.push_back(std::move(*order));
  }
  h.field<"pending">();
  h.begin_list(orders.size());
  for (const Order& order : orders) digest(order, h);
  h.end_list();
  return DigestResult::success();
}

// Each entry goes in as one u8, in container order, after a length header.
void AiCommander::digest_known_levels(StateHasher& h) const {
  h.field<"known_levels">();
  h.begin_list(known_levels.size());
  for (std::uint8_t level : known_levels) h.write_u8(level);
  h.end_list();
}

// The 15 in begin_record matches the fields written below. Adding, removing or reordering a field
// changes every digest and needs this count kept in step.
DigestResult AiCommander::write_digest(StateHasher& h) const {
  h.begin_record<"AiCommander">(15);
  h.field<"rng">();
  digest(rng, h);
  h.field<"decide_t">();
  h.write_f32(decide_t);
  h.field<"attack_t">();
  h.write_f32(attack_t);
  h.field<"waves">();
  h.write_u32(waves);
  // A failure returns here at once, and no later field is written.
  if (DigestResult r = digest_pending(h); !r.ok()) return r;
  h.field<"next_action">();
  h.write_f64(next_action);
  h.field<"observe_t">();
  h.write_f32(observe_t);
  digest_known_levels(h);
  h.field<"slot_ready">();
  f64_list(slot_ready, h);
  h.field<"upgrade_ready">();
  f64_list(upgrade_ready, h);
  h.field<"reserve">();
  h.write_f64(reserve);
  h.field<"last_coins">();
  h.write_f64(last_coins);
  h.field<"saving">();
  h.write_bool(saving);
  h.field<"next_saving">();
  h.write_f64(next_saving);
  h.field<"development_reserve">();
  h.write_f64(development_reserve);
  h.end_record();
  return DigestResult::success();
}

}  // namespace pel::sim
