// Applying commands: the receipt log and the orders Send, Plan, Build,
// Upgrade and Sell.
#include "sim/match/balance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/overloaded.hpp"
#include "sim/orders/order_checks.hpp"
#include "sim/orders/tactical_orders.hpp"
#include "sim/sim.hpp"
#include "sim/tick/construction.hpp"
#include "sim/tick/income.hpp"

namespace pel::sim {
using namespace order_checks;

namespace {

// Caps a side's queue after a plan is applied. For example, 2 queued waves plus 2 new minus 1
// cancelled gives 3 and passes, while a total of 4 is refused.
constexpr std::size_t MAX_QUEUED_WAVES = 3;
// The branch path passed to bank_branch_power when measuring market power.
constexpr std::uint8_t MARKET_PATH = 2;

bool on_connected_territory(const Sim& sim, std::uint8_t side, Vec2 point) {
  return sim.territory.owner_connected_at(side, sim.path, point[0], point[1]);
}

// Starts from 0.0 and passes the running best through bank_branch_power for every tower place of
// both rows. The result feeds discounted_price through unit_price.
double market_power(const Sim& sim, std::uint8_t side) {
  double best = 0.0;
  for (const auto& row : sim.towers)
    for (const auto& slot : row) best = bank_branch_power(side, MARKET_PATH, best, slot);
  return best;
}

// Stores the slot position as two f64 values at byte offsets 8 and 16. Callers add their own bytes
// at offsets 2 and 3.
SimEvent slot_event(EventKind kind, std::uint8_t side, Vec2 pos) {
  SimEvent e = SimEvent::make(kind, side);
  e.put_f64(8, pos[0]);
  e.put_f64(16, pos[1]);
  return e;
}

void refuse(Sim& sim, EventKind kind, std::uint8_t side) { sim.push_event(SimEvent::make(kind, side)); }

// Check order: arenas 1 to 5 drop every plan, and arenas 6 to 8 drop any plan holding a
// Helicopter. Then come side, end and countdown, the static plan rules, each cancel id being
// queued, and the queue cap. All of these return silently; only a coin shortfall raises an event.
void plan(Sim& sim, const SimCommand::Plan& c) {
  if (sim.arena >= 1 && sim.arena <= 5) return;
  if (sim.arena >= 6 && sim.arena <= 8 &&
      std::any_of(c.orders.begin(), c.orders.end(), [](const data::WaveOrder& o) { return o.kind == UnitKind::Helicopter; }))
    return;
  if (c.side > 1 || ended(sim) || counting_down(sim)) return;
  if (!validate_wave_plan(c.orders, c.cancel)) return;
  auto& queue = sim.wave_queues[c.side];
  auto cancelled = [&](std::uint32_t id) { return std::find(c.cancel.begin(), c.cancel.end(), id) != c.cancel.end(); };
  for (std::uint32_t id : c.cancel)
    if (std::none_of(queue.begin(), queue.end(), [&](const QueuedWave& w) { return w.id == id; })) return;
  // Every cancel id was just found in the queue, and the ids are distinct. So cancel.size() never
  // exceeds queue.size(), and the unsigned sum does not wrap.
  if (queue.size() + c.orders.size() - c.cancel.size() > MAX_QUEUED_WAVES) return;

  // Sums start from -0.0 so that an empty sum adds nothing, not even a sign.
  double refund = -0.0;
  // Cancelled waves return what was paid for them, and that refund may pay for the new orders in
  // the same plan.
  for (const QueuedWave& w : queue)
    if (cancelled(w.id)) refund += w.paid;
  // Prices are kept per order, so each new wave records what it was charged.
  std::vector<double> prices;
  double cost = -0.0;
  for (const auto& o : c.orders) {
    prices.push_back(sim.unit_price(c.side, o.kind));
    cost += prices.back();
  }
  // For example, with 10 coins, a refund of 30 and a cost of 35: 35 > 40 is false, so the plan
  // goes through and coins become 5.
  if (cost > sim.coins[c.side] + refund) return refuse(sim, EventKind::NotEnoughCoins, c.side);
  sim.coins[c.side] = sim.coins[c.side] + (refund - cost);
  // Counts plans that add orders; a plan that only cancels does not count.
  if (!c.orders.empty()) count_for_campaign(sim, c.side, sim.campaign.planned);

  // A cancelled wave's wait passes to the next wave that stays, so the ones
  // behind it leave no earlier than planned.
  std::vector<QueuedWave> kept;
  std::uint32_t carried = 0;
  // For example, waits of 30, 20 and 40 ticks with the first wave cancelled become 50 and 40. A
  // cancelled last wave's wait is simply dropped.
  for (const QueuedWave& w : queue) {
    if (cancelled(w.id)) {
      carried += w.wait_ticks;
      continue;
    }
    kept.push_back(w);
    kept.back().wait_ticks += carried;
    carried = 0;
  }
  for (std::size_t i = 0; i < c.orders.size(); ++i) {
    // New waves go after the kept ones. Each waits its delay in whole seconds times
    // TICKS_PER_SECOND and records its price.
    kept.push_back(QueuedWave{sim.next_wave_id, c.orders[i].kind,
                              static_cast<std::uint32_t>(c.orders[i].delay_seconds) * TICKS_PER_SECOND, prices[i]});
    // Wave ids wrap past the largest u32 to 1: 0 never names a wave.
    sim.next_wave_id = sim.next_wave_id == std::numeric_limits<std::uint32_t>::max() ? 1 : sim.next_wave_id + 1;
  }
  queue = std::move(kept);
}

// Returns silently for a bad side, a locked kind, an ended match, a slot with no position or an
// occupied slot. Only foreign territory and a coin shortfall raise refusal events.
void build(Sim& sim, const SimCommand::Build& c) {
  if (c.side > 1) return;
  // A campaign level offers the first `level` tower kinds.
  if (in_campaign(sim) && data::enum_id(c.kind) >= sim.arena) return;
  if (ended(sim)) return;
  auto pos = slot_point(sim, c.slot);
  if (!pos || slot_tower(sim, c.slot)) return;

  if (!on_connected_territory(sim, c.side, *pos)) return refuse(sim, EventKind::NotOwnTerritory, c.side);
  // Building pays the first price entry; upgrade indexes the same table by the tower's current
  // level.
  double price = tower_spec(c.kind).price[0];
  if (price > sim.coins[c.side]) return refuse(sim, EventKind::NotEnoughCoins, c.side);
  sim.coins[c.side] -= price;
  count_for_campaign(sim, c.side, sim.campaign.built[data::enum_id(c.kind)]);

  Tower t;
  t.build_left = TOWER_BUILD_SECONDS;
  t.build_total = TOWER_BUILD_SECONDS;
  t.power = TOWER_POWER_SECONDS;
  // The new tower's rally starts on the road: the slot is projected onto sim.path, and the road is
  // sampled at that projection.
  t.rally = sim.path.sample(sim.path.project((*pos)[0], (*pos)[1]).first).first;
  t.slot = c.slot;
  t.side = c.side;
  t.kind = c.kind;
  t.level = 1;
  slot_tower(sim, c.slot) = t;

  // TowerBuilt carries the slot position and, at byte 2, the tower kind id.
  SimEvent e = slot_event(EventKind::TowerBuilt, c.side, *pos);
  e.put_u8(2, data::enum_id(c.kind));
  sim.push_event(e);
}

void upgrade(Sim& sim, const SimCommand::Upgrade& c) {
  if (c.side > 1 || ended(sim)) return;
  auto pos = slot_point(sim, c.slot);
  if (!pos) return;
  // Territory comes first: a foreign slot is refused even without a tower.
  if (!on_connected_territory(sim, c.side, *pos)) return refuse(sim, EventKind::NotOwnTerritory, c.side);
  // Only the owner's finished, powered tower below level 3 upgrades. The price is price[level], so
  // level 1 to 2 pays price[1] and level 2 to 3 pays price[2].
  auto& t = slot_tower(sim, c.slot);
  if (!t || t->side != c.side || t->level >= 3 || !t->finished() || !t->powered()) return;
  double price = tower_spec(t->kind).price[t->level];
  if (price > sim.coins[c.side]) return refuse(sim, EventKind::NotEnoughCoins, c.side);
  sim.coins[c.side] -= price;
  t->level += 1;
  count_for_campaign(sim, c.side, sim.campaign.upgrades);

  SimEvent e = slot_event(EventKind::TowerUpgraded, c.side, *pos);
  e.put_u8(2, t->level);
  e.put_u8(3, data::enum_id(t->kind));
  sim.push_event(e);
}

void sell(Sim& sim, const SimCommand::Sell& c) {
  // The slot bound is checked here because slot_tower indexes without checking.
  if (c.side > 1 || ended(sim) || c.slot >= 2 * SLOTS_PER_SIDE) return;
  const auto& t = slot_tower(sim, c.slot);
  if (!t || t->side != c.side) return;
  sim.remove_tower(c.side, c.slot);
}

// What a command may change, noted before it is applied.
struct Counters {
  // Coins are kept as raw bits so the comparison is exact: -0.0 and 0.0 differ, and a NaN equals
  // itself.
  std::array<std::uint64_t, 2> coins_bits;
  std::uint32_t next_id;
  std::uint32_t next_wave_id;
  std::array<std::uint32_t, 2> assaults_used;
  std::array<std::uint32_t, 2> slings_used;
  // The rallied tower's rally point, noted only for a Rally command whose slot holds a tower.
  std::optional<Vec2> rally;

  friend bool operator==(const Counters&, const Counters&) = default;
};

Counters note(Sim& sim, const SimCommand& command) {
  Counters n{{std::bit_cast<std::uint64_t>(sim.coins[0]), std::bit_cast<std::uint64_t>(sim.coins[1])},
             sim.next_id,
             sim.next_wave_id,
             {sim.assaults[0].used, sim.assaults[1].used},
             sim.slings_used,
             std::nullopt};
  if (const auto* r = std::get_if<SimCommand::Rally>(&command.body); r && r->slot < 2 * SLOTS_PER_SIDE)
    if (const auto& t = slot_tower(sim, r->slot)) n.rally = t->rally;
  return n;
}

// Notes the counters again after the command ran and compares them with the earlier note. A rally
// point that vanished means its tower is gone, which counts as a change. A tower that appeared
// does not count.
bool changed_since(Sim& sim, const SimCommand& command, const Counters& before) {
  Counters after = note(sim, command);
  if (before.rally && !after.rally) return true;  // the rallied tower is gone
  if (!before.rally) after.rally.reset();         // a tower that appeared is no rally change
  return !(after == before);
}

}  // namespace

double discounted_price(UnitKind kind, double market_power) {
  // For example, market power 0.3 on a price of 50 gives ceil(0.7 × 50) = 35. Power 0.8 is capped
  // at 0.5, giving 25. Negative or NaN power clamps to 0, so there is no discount.
  return std::ceil((1.0 - std::min(0.5, std::max(0.0, market_power))) * unit_spec(kind).price);
}

// Returns silently for Guard, the first lesson's hold, a locked kind, a bad side, an ended match
// or a countdown. NoRoom and NotEnoughCoins are the only refusals.
void Sim::send_squad(std::uint8_t side, UnitKind kind) {
  if (kind == UnitKind::Guard) return;
  // The first lesson holds the player's squads back until an upgrade and a kill.
  if (arena == 1 && side == 0 && (campaign.upgrades < 1 || campaign.kills < 1)) return;
  if (in_campaign(*this) && !unlocked_in_campaign(arena, kind)) return;
  if (side > 1 || ended(*this) || counting_down(*this)) return;

  // Room is compared with the whole squad size, so a squad that does not fit entirely is refused.
  if (send_room(side, kind) < unit_spec(kind).squad) return refuse(*this, EventKind::NoRoom, side);
  double price = unit_price(side, kind);
  if (price > coins[side]) return refuse(*this, EventKind::NotEnoughCoins, side);
  coins[side] -= price;
  deploy_squad(side, kind, price);
}

double Sim::unit_price(std::uint8_t side, UnitKind kind) const {
  return discounted_price(kind, market_power(*this, side));
}

// Commands run in list order, so an earlier command's spending and towers affect later commands in
// the same batch.
void Sim::apply_commands(const std::vector<SimCommand>& commands) {
  for (const SimCommand& command : commands) {
    Counters before = note(*this, command);
    std::visit(base::Overloaded{
                   [&](const SimCommand::Send& c) { send_squad(c.side, c.kind); },
                   [&](const SimCommand::Plan& c) { plan(*this, c); },
                   [&](const SimCommand::Build& c) { build(*this, c); },
                   [&](const SimCommand::Upgrade& c) { upgrade(*this, c); },
                   [&](const SimCommand::Sell& c) { sell(*this, c); },
                   [&](const SimCommand::Specialize& c) { apply_specialize(*this, c); },
                   [&](const SimCommand::Rally& c) { apply_rally(*this, c); },
                   [&](const SimCommand::Sling& c) { apply_sling(*this, c); },
                   [&](const SimCommand::Assault& c) { apply_assault(*this, c); },
               },
               command.body);
    // Every command has already run above; only order commands get a receipt, since from_command
    // returns nothing for the rest.
    auto order = Order::from_command(command);
    if (!order) continue;
    bool changed = changed_since(*this, command, before);
    auto& book = order_book;
    // The serial is incremented before logging, so the first receipt has serial 1. Once 64
    // receipts are held, the oldest is dropped first.
    book.commands_applied += 1;
    if (book.command_receipts.size() >= ORDER_LOG_CAPACITY) book.command_receipts.pop_front();
    book.command_receipts.push_back(
        OrderLogEntry{book.commands_applied, tick, command.source, order->first, std::move(order->second), changed});
  }
}

}  // namespace pel::sim
