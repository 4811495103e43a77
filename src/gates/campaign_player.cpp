// The campaign gate's battle player: a fixed list of rules that plays the
// player's side of a campaign battle from the match view alone. Towers go
// on the free slot nearest the line y = -8, the front the campaign
// opponents attack along; the rest of the money goes into squads.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "data/branch_catalog.hpp"
#include "data/room_layout.hpp"
#include "gates/campaign_gate.hpp"
#include "sim/arena.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/match/balance.hpp"
#include "sim/view.hpp"
#include "ui/command_bar.hpp"

namespace pel::gates {

namespace {

using data::TowerKind;
using data::UnitKind;
using Order = std::optional<sim::SimCommand::Body>;

constexpr std::uint8_t PLAYER = 0;
constexpr double FRONT_Y = -8.0;
constexpr double PLAN_COINS = 120.0;
constexpr std::uint8_t ESCORT_DELAY = 5;
constexpr std::array<UnitKind, 6> ROTATION{UnitKind::Tank,  UnitKind::Squad,   UnitKind::Sniper,
                                           UnitKind::Plane, UnitKind::AntiAir, UnitKind::Helicopter};

// What a rule decided: an order, the call's end without one, or the next rule.
struct Outcome {
  enum Kind : std::uint8_t { Next, Stop, Give } kind = Next;
  Order order;
};
Outcome next() { return {}; }
Outcome stop() { return {Outcome::Stop, std::nullopt}; }
Outcome give(sim::SimCommand::Body order) { return {Outcome::Give, std::move(order)}; }

bool finished(const sim::TowerView& t) { return t.build >= 1.0F; }

std::uint16_t built(const sim::SimView& v, TowerKind kind) { return v.campaign.built[static_cast<std::size_t>(kind)]; }

TowerKind build_kind(const sim::SimView& v, std::uint8_t level) {
  if (level == 3 && built(v, TowerKind::Glue) == 0) return TowerKind::Glue;
  if (level == 5 && built(v, TowerKind::Barracks) == 0) return TowerKind::Barracks;
  if (level >= 6 && built(v, TowerKind::Bank) == 0) return TowerKind::Bank;
  return TowerKind::Cannon;
}

std::size_t tower_cap(std::uint8_t level) {
  if (level == 1) return 1;
  // Level 9's long battle against every kind is lost with four towers.
  if (level == 9) return 8;
  if (level >= 5) return 4;
  return 2;
}

// The free slot of side 0 nearest the front line; the lower id on a tie.
std::optional<std::uint8_t> free_slot(const sim::SimView& v, const sim::Field& field) {
  std::optional<std::uint8_t> best;
  double best_d = 0;
  for (std::size_t row = 0; row < 2; ++row) {
    for (std::size_t i = 0; i < field.slots[row].size() && i < sim::SLOTS_PER_SIDE; ++i) {
      const auto id = static_cast<std::uint8_t>(row * sim::SLOTS_PER_SIDE + i);
      if (v.slot_owners[row][i] != PLAYER) continue;
      if (std::any_of(v.towers.begin(), v.towers.end(), [&](const sim::TowerView& t) { return t.slot == id; })) continue;
      const double d = std::fabs(field.slots[row][i][1] - FRONT_Y);
      if (!best || d < best_d) {
        best = id;
        best_d = d;
      }
    }
  }
  return best;
}

Outcome build_rule(const sim::SimView& v, std::uint8_t level, std::span<const sim::TowerView* const> own) {
  const TowerKind kind = build_kind(v, level);
  const sim::Field& field = sim::field_of_level(level);
  if (own.size() >= tower_cap(level) || v.coins[PLAYER] < sim::tower_spec(kind).price[0]) return next();
  if (std::optional<std::uint8_t> slot = free_slot(v, field)) return give(sim::SimCommand::Build{PLAYER, *slot, kind});
  return next();
}

Outcome rally_rule(const sim::SimView& v, std::uint8_t level, std::span<const sim::TowerView* const> own) {
  if (own.empty() || v.campaign.rallied != 0) return next();
  for (const sim::TowerView* t : own) {
    if (t->kind != TowerKind::Barracks || !finished(*t)) continue;
    const sim::Path road = sim::Path::create(sim::field_of_level(level).road);
    const sim::Vec2 point = road.sample(road.project(t->pos[0], t->pos[1]).first).first;
    return give(sim::SimCommand::Rally{PLAYER, t->slot, point});
  }
  return next();
}

// Level 8 on: one cannon raised to the top and branched. Returns Next to go
// on with the upgrade rule, or Stop (with a Give) as the rule decides;
// `skip_upgrade` is set when the player has no tower at all.
Outcome branch_rule(const sim::SimView& v, std::uint8_t level, std::span<const sim::TowerView* const> own,
                    bool& skip_upgrade) {
  if (level < 8 || v.campaign.branched != 0) return next();
  if (own.empty()) {
    skip_upgrade = true;
    return next();
  }
  auto cannon = std::find_if(own.begin(), own.end(),
                             [](const sim::TowerView* t) { return t->kind == TowerKind::Cannon && finished(*t); });
  if (cannon == own.end()) return next();
  const sim::TowerView& t = **cannon;
  const double coins = v.coins[PLAYER];
  if (t.level >= 3) {
    const auto* branch = data::specialization::branch_by_kind_path(TowerKind::Cannon, 1);
    if (branch && coins >= branch->cost[0]) return give(sim::SimCommand::Specialize{PLAYER, t.slot, 1});
    return stop();
  }
  if (coins >= sim::tower_spec(TowerKind::Cannon).price[std::max<std::uint8_t>(t.level, 1)]) {
    return give(sim::SimCommand::Upgrade{PLAYER, t.slot});
  }
  return stop();
}

Outcome upgrade_rule(const sim::SimView& v, std::span<const sim::TowerView* const> own) {
  auto low = std::find_if(own.begin(), own.end(),
                          [](const sim::TowerView* t) { return finished(*t) && t->level <= 1; });
  if (low == own.end()) return next();
  if (v.coins[PLAYER] >= sim::tower_spec((*low)->kind).price[1]) return give(sim::SimCommand::Upgrade{PLAYER, (*low)->slot});
  return next();
}

Outcome sling_rule(const sim::SimView& v, std::uint8_t level) {
  if (level < 7 || v.slings_used[PLAYER] != 0) return next();
  if (v.coins[PLAYER] < sim::SLING_PRICE) return stop();
  for (const sim::TowerView& t : v.towers) {
    if (t.side == 1) return give(sim::SimCommand::Sling{PLAYER, t.pos});
  }
  // No enemy tower: at the other child, across the table.
  const data::Layout& room = data::room_layout();
  return give(sim::SimCommand::Sling{
      PLAYER, {0.0, static_cast<double>(room.child_y_metres) / static_cast<double>(room.metres_per_unit)}});
}

Outcome plan_rule(const sim::SimView& v, std::uint8_t level) {
  if (level < 6 || v.campaign.planned != 0 || v.coins[PLAYER] < PLAN_COINS) return next();
  return give(sim::SimCommand::Plan{PLAYER, {{UnitKind::Squad, 0}, {UnitKind::Sniper, ESCORT_DELAY}}, {}});
}

// A squad of `kind` when the coins and the waiting places allow it.
Outcome send(const sim::SimView& v, UnitKind kind) {
  const double price = sim::discounted_price(kind, v.unit_discounts[PLAYER]);
  const bool air = data::flies(kind);
  const std::uint64_t space = v.deployment_space[air ? 1 : 0];
  if (v.coins[PLAYER] >= price && space >= sim::unit_spec(kind).squad) return give(sim::SimCommand::Send{PLAYER, kind});
  return stop();
}

// Each level's own kinds first, each until it was sent once.
std::span<const UnitKind> first_choices(std::uint8_t level) {
  static constexpr std::array<UnitKind, 2> LEVEL_2{UnitKind::Tank, UnitKind::Sniper};
  static constexpr std::array<UnitKind, 1> LEVEL_3{UnitKind::Car};
  static constexpr std::array<UnitKind, 2> LEVEL_4{UnitKind::Plane, UnitKind::AntiAir};
  static constexpr std::array<UnitKind, 2> LEVEL_9{UnitKind::AntiAir, UnitKind::Helicopter};
  switch (level) {
    case 2: return LEVEL_2;
    case 3: return LEVEL_3;
    case 4: return LEVEL_4;
    case 9: return LEVEL_9;
    default: return {};
  }
}

Outcome send_rule(const sim::SimView& v, std::uint8_t level, std::uint64_t n) {
  for (UnitKind kind : first_choices(level)) {
    if (v.campaign.sends(kind) == 0) return send(v, kind);
  }
  const std::vector<UnitKind> offered = ui::available_unit_kinds(true, level);
  std::vector<UnitKind> rotation;
  for (UnitKind kind : ROTATION) {
    if (std::find(offered.begin(), offered.end(), kind) != offered.end()) rotation.push_back(kind);
  }
  if (rotation.empty()) return stop();
  return send(v, rotation[n % rotation.size()]);
}

}  // namespace

std::optional<sim::SimCommand::Body> CampaignGate::advance(std::uint64_t& counter, const sim::SimView& view) {
  if (view.countdown > 0 || view.result) return std::nullopt;
  counter += 1;
  const std::uint64_t n = counter;
  const std::uint8_t level = view.arena;

  std::vector<const sim::TowerView*> own;
  for (const sim::TowerView& t : view.towers) {
    if (t.side == PLAYER) own.push_back(&t);
  }

  auto decided = [](const Outcome& o) { return o.kind != Outcome::Next; };
  auto result = [](Outcome o) -> Order {
    return std::move(o.order);
  };

  if (Outcome o = build_rule(view, level, own); decided(o)) return result(std::move(o));
  if (Outcome o = rally_rule(view, level, own); decided(o)) return result(std::move(o));
  bool skip_upgrade = false;
  if (Outcome o = branch_rule(view, level, own, skip_upgrade); decided(o)) return result(std::move(o));
  if (!skip_upgrade) {
    if (Outcome o = upgrade_rule(view, own); decided(o)) return result(std::move(o));
  }
  if (Outcome o = sling_rule(view, level); decided(o)) return result(std::move(o));
  if (Outcome o = plan_rule(view, level); decided(o)) return result(std::move(o));
  if (level == 1) {
    if (view.campaign.sends(UnitKind::Squad) < 2) return result(send(view, UnitKind::Squad));
    return std::nullopt;
  }
  return result(send_rule(view, level, n));
}

}  // namespace pel::gates
