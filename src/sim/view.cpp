// Building the render view and blending two of them.
#include "sim/view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "sim/geometry/angles.hpp"
#include "sim/match/balance.hpp"
#include "sim/tick/construction.hpp"
#include "sim/tick/income.hpp"
#include "sim/tick/wave_queue.hpp"

namespace pel::sim {

namespace spec = data::specialization;

namespace {

// Seconds a slingshot cast takes from order to landing, for its progress.
constexpr double SLING_CAST_SECONDS = 5.4;

// unit_by_id for the many look-ups of one view: a table by id over the span
// of the ids on the field, each entry the first unit with that id. Spans far
// wider than the field fall back to the scan.
class UnitFinder {
 public:
  explicit UnitFinder(const std::vector<Unit>& units) : units_(units) {
    if (units.empty()) return;
    auto [lo, hi] = std::minmax_element(units.begin(), units.end(),
                                        [](const Unit& a, const Unit& b) { return a.id < b.id; });
    std::uint64_t span = std::uint64_t{hi->id} - lo->id + 1;
    if (span > 64 * units.size() + 1024) return;
    low_ = lo->id;
    first_.assign(span, NONE);
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::uint32_t& at = first_[units[i].id - low_];
      if (at == NONE) at = static_cast<std::uint32_t>(i);
    }
  }

  const Unit* operator()(std::uint32_t id) const {
    if (first_.empty()) return unit_by_id(units_, id);
    if (id < low_ || id - low_ >= first_.size()) return nullptr;
    std::uint32_t i = first_[id - low_];
    return i == NONE ? nullptr : &units_[i];
  }

 private:
  static constexpr std::uint32_t NONE = UINT32_MAX;
  const std::vector<Unit>& units_;
  std::uint32_t low_ = 0;
  std::vector<std::uint32_t> first_;
};

// The field as a single pose reads it: targets by scan, positions and road
// samples taken when asked.
struct ScannedField {
  const Sim& sim;

  const Unit* find(std::uint32_t id) const { return unit_by_id(sim.units, id); }
  Vec2 position(const Unit& u) const { return u.position(sim.path); }
  std::pair<Vec2, Vec2> sample(const Unit& u) const { return sim.path.sample(u.s); }
};

// The field as a whole view reads it: targets through the table, and each
// unit's road sample and position taken once for its own pose and for every
// pose and tower aiming at it. Only for the match's own units.
class ViewedField {
 public:
  explicit ViewedField(const Sim& sim) : units_(sim.units), find_(sim.units) {
    samples_.resize(units_.size());
    positions_.resize(units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) {
      const Unit& u = units_[i];
      if (u.guard) {
        positions_[i] = u.position(sim.path);
      } else {
        samples_[i] = sim.path.sample(u.s);
        positions_[i] = u.position_on_road(samples_[i]);
      }
    }
  }

  const Unit* find(std::uint32_t id) const { return find_(id); }
  Vec2 position(const Unit& u) const { return positions_[index(u)]; }
  std::pair<Vec2, Vec2> sample(const Unit& u) const { return samples_[index(u)]; }

 private:
  std::size_t index(const Unit& u) const { return static_cast<std::size_t>(&u - units_.data()); }

  const std::vector<Unit>& units_;
  UnitFinder find_;
  std::vector<std::pair<Vec2, Vec2>> samples_;
  std::vector<Vec2> positions_;
};

// The sector under a table point, by the road distance of its nearest road
// point.
std::size_t sector_under(const Sim& sim, double s) {
  double f = std::floor(s / sim.path.total * static_cast<double>(SECTOR_COUNT));
  // NaN and negative distances fall to the first sector.
  if (!(f > 0)) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(std::fmin(f, 39.0)), SECTOR_COUNT - 1);
}

// The sector under each tower slot, found once per view.
using SlotSectors = std::array<std::array<std::size_t, SLOTS_PER_SIDE>, 2>;

SlotSectors slot_sectors(Sim& sim) {
  SlotSectors out{};
  const SlotDistances::Rows& along = sim.slot_distances.of(sim.path, sim.slots);
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t i = 0; i < SLOTS_PER_SIDE && i < sim.slots[row].size(); ++i)
      out[row][i] = sector_under(sim, along[row][i]);
  return out;
}

std::uint8_t sector_owner(const Sim& sim, std::size_t k) {
  return k < sim.territory.sectors.size() ? sim.territory.sectors[k].owner : std::uint8_t{2};
}

// Whether the tower stands on connected ground of its side; k is the sector
// under it.
bool supplied(const Sim& sim, const Tower& tower, std::size_t k) {
  if (tower.side > 1 || k >= sim.territory.sectors.size()) return false;
  const Sector& sector = sim.territory.sectors[k];
  return sector.owner == tower.side && sector.connected;
}

double bank_bonus(const Sim& sim, std::uint8_t side) {
  const spec::Catalog& catalog = spec::branch_catalog();
  double sum = -0.0;
  for (const auto& row : sim.towers)
    for (const auto& slot : row) {
      if (!working_bank(slot, side)) continue;
      double part = bank_level_bonus(*slot);
      if (slot->branch.rank > 0) part += spec::at_rank(catalog.bank_bonus, slot->branch.rank);
      sum += part;
    }
  // fmin also turns a NaN sum into the cap.
  return std::fmin(sum, BANK_BONUS_CAP);
}

TowerView tower_view(const Sim& sim, const Tower& tower, const SlotSectors& sectors, const ViewedField& field) {
  TowerView v;
  v.pos = slot_position(sim, tower.slot);
  std::size_t sector = sectors[tower.slot / SLOTS_PER_SIDE][tower.slot % SLOTS_PER_SIDE];
  if (tower.target)
    if (const Unit* u = field.find(*tower.target)) {
      Vec2 p = field.position(*u);
      v.aimed = 1;
      v.aim = static_cast<float>(base::exact::atan2(p[1] - v.pos[1], p[0] - v.pos[0]));
    }
  v.branch = tower.branch;
  v.range = tower.range();
  v.rally = tower.rally;
  v.build = static_cast<float>(1.0 - tower.build_left / std::max(tower.build_total, 0.001));
  v.power = static_cast<float>(tower.power / TOWER_POWER_SECONDS);
  for (std::size_t i = 0; i < 3; ++i) v.guard_respawn[i] = static_cast<float>(tower.guard_respawn[i]);
  v.flash = tower.flash;
  v.supplied = supplied(sim, tower, sector) ? 1 : 0;
  v.kind = tower.kind;
  v.slot = tower.slot;
  v.side = tower.side;
  v.level = tower.level;
  v.sling_hits = tower.sling_hits;
  return v;
}

ProjectileView projectile_view(const Projectile& p) {
  auto [pos, dir] = p.position_at();
  ProjectileView v;
  v.id = p.id;
  v.pos = {static_cast<float>(pos[0]), static_cast<float>(pos[1]), static_cast<float>(pos[2])};
  v.dir = {static_cast<float>(dir[0]), static_cast<float>(dir[1]), static_cast<float>(dir[2])};
  v.age = static_cast<float>(p.age);
  v.side = p.side;
  v.kind = p.kind;
  return v;
}

// Headings turn the short way round, in single precision.
float blend_angle(float cur, float prev, float u) {
  return wrap_angle(cur - prev) * u + prev;
}

float blend(float cur, float prev, float u) { return (cur - prev) * u + prev; }

// The partner of a record in the previous view, found through the index and
// checked against the view itself.
template <class Record, class Key, class KeyOf>
const Record* partner(const std::vector<Record>& prev, const std::unordered_map<Key, std::size_t>& index,
                      Key key, KeyOf key_of) {
  auto it = index.find(key);
  if (it == index.end() || it->second >= prev.size()) return nullptr;
  const Record& r = prev[it->second];
  return key_of(r) == key ? &r : nullptr;
}

// Unit::pose as the field reads, written into a fresh record where it is
// kept.
template <class Field>
void pose_into(UnitView& v, const Unit& unit, const Sim& sim, const Field& field) {
  v.id = unit.id;
  v.kind = unit.kind;
  v.side = unit.side;
  // One road sample serves the position and the heading.
  std::pair<Vec2, Vec2> on_road{};
  if (!unit.guard) on_road = field.sample(unit);
  v.pos = unit.guard ? unit.position(sim.path) : unit.position_on_road(on_road);
  const Unit* target = unit.attack_target ? field.find(*unit.attack_target) : nullptr;

  double heading = 0;
  if (unit.guard) {
    heading = unit.guard->facing;
  } else {
    Vec2 t = on_road.second;
    heading = base::exact::atan2(t[1], t[0]);
    if (unit.side == 1) heading += PI;
  }
  // Soldiers on the road turn to face whom they fight.
  if (target && data::on_foot(unit.kind) && unit.kind != UnitKind::Guard) {
    Vec2 p = field.position(*target);
    heading = base::exact::atan2(p[1] - v.pos[1], p[0] - v.pos[0]);
  }
  v.heading = static_cast<float>(heading);
  // A NaN cooldown counts as reloading.
  v.aim = !(unit.rocket_cd <= 0) ? unit.rocket_aim : v.heading;
  v.progress = static_cast<float>(std::fmin(std::fmax(unit.s / sim.path.total, 0.0), 1.0));
  // No health to speak of without a maximum.
  v.health = unit.max_hp > 0 ? static_cast<float>(std::fmax(unit.hp / unit.max_hp, 0.0)) : 0.0f;
  v.slow = unit.slow_t > 0 ? static_cast<float>(unit.slow_amt) : 0.0f;
  v.ink = unit.ink;
  v.anim = unit.anim;
  v.walk_blend = unit.walk_blend;
  v.melee_phase = unit.melee_phase;
  v.recoil = unit.recoil;
  v.moving = unit.moving;
  v.attacking = unit.attacking;
  v.melee = unit.melee;
  v.attack_target = unit.attack_target;
  v.effects = unit.effects;
  if (unit.guard) {
    v.guard_branch = unit.guard->branch;
    v.guard_slot = unit.guard->slot;
    v.guard_member = unit.guard->member;
    v.guard_level = unit.guard->level;
    if (unit.guard->branch.path == 2 && target) {
      Vec2 p = field.position(*target);
      double d = distance(p, v.pos);
      // The bow sits 0.6 above the table.
      double h = aim_height(target->kind) - 0.6;
      v.guard_pitch = base::exact::atan2(static_cast<float>(h), static_cast<float>(d));
    }
  }
}

}  // namespace

UnitView Unit::pose(const Sim& sim) const {
  UnitView v;
  pose_into(v, *this, sim, ScannedField{sim});
  return v;
}

data::ShooterPose shooter_pose(const UnitView& unit) {
  data::ShooterPose p;
  p.kind = unit.kind;
  p.side = unit.side;
  p.pos = unit.pos;
  p.heading = unit.heading;
  p.anim = unit.anim;
  p.walk_blend = unit.walk_blend;
  p.recoil = unit.recoil;
  p.attacking = unit.attacking;
  p.guard_pitch = unit.guard_pitch;
  p.guard_path = unit.guard_branch.path;
  return p;
}

SimView Sim::view() {
  SimView v;
  const SlotSectors sectors = slot_sectors(*this);
  v.cat = cat.pose(units, path);
  v.fields = fields;
  v.sectors = territory.sectors;
  const ViewedField field(*this);
  v.units.reserve(units.size());
  for (const Unit& u : units) pose_into(v.units.emplace_back(), u, *this, field);
  v.wave_queues = wave_queues;
  for (const auto& row : towers)
    for (const auto& slot : row)
      if (slot) v.towers.push_back(tower_view(*this, *slot, sectors, field));
  v.projectiles.reserve(projectiles.size());
  for (const Projectile& p : projectiles) v.projectiles.push_back(projectile_view(p));
  for (const SlingCast& c : sling_casts)
    v.casts.push_back({{c.target[0], c.target[1]}, static_cast<float>(c.age / SLING_CAST_SECONDS), c.side});
  v.events = std::exchange(events, {});
  v.campaign = campaign;
  v.command_receipts = std::make_shared<const std::vector<OrderLogEntry>>(order_book.command_receipts.begin(),
                                                                         order_book.command_receipts.end());
  v.commands_applied = order_book.commands_applied;
  for (std::uint8_t side = 0; side < 2; ++side) {
    double market = 0;
    for (const auto& row : towers)
      for (const auto& slot : row) market = bank_branch_power(side, 2, market, slot);
    v.unit_discounts[side] = market;
    for (std::size_t i = 0; i < SLOTS_PER_SIDE; ++i)
      v.slot_owners[side][i] = i < slots[side].size() ? sector_owner(*this, sectors[side][i]) : std::uint8_t{2};
    v.bank_bonus[side] = bank_bonus(*this, side);
    v.income[side] = income(side);
    v.deploying[side] = static_cast<std::uint64_t>(
        std::count_if(deployments.begin(), deployments.end(), [&](const Unit& u) { return u.side == side; }));
    v.deployment_space[2 * side] = waiting_room(*this, side, false);
    v.deployment_space[2 * side + 1] = waiting_room(*this, side, true);
  }
  v.tick = tick;
  v.t = t;
  v.countdown = static_cast<float>(std::fmax(countdown, 0.0));
  v.coins = coins;
  v.army_income = army_income;
  v.sling_cd = sling_cd;
  v.shots_fired = shots_fired;
  v.shots_hit = shots_hit;
  v.slings_used = slings_used;
  v.gate_hits = gate_hits;
  v.assaults = assaults;
  v.leaked = leaked;
  v.result = result;
  v.lives = lives;
  v.arena = arena;
  return v;
}

ViewIndex ViewIndex::of(const SimView& view) {
  ViewIndex index;
  for (std::size_t i = 0; i < view.units.size(); ++i) index.units.emplace(view.units[i].id, i);
  for (std::size_t i = 0; i < view.projectiles.size(); ++i) index.projectiles.emplace(view.projectiles[i].id, i);
  for (std::size_t i = 0; i < view.towers.size(); ++i) index.towers.emplace(view.towers[i].slot, i);
  return index;
}

SimView SimView::clone(const SimView& prev, const SimView& cur, float u, const ViewIndex& index) {
  SimView out = cur;
  double ud = static_cast<double>(u);

  for (UnitView& a : out.units) {
    const UnitView* b = partner(prev.units, index.units, a.id, [](const UnitView& r) { return r.id; });
    if (!b) continue;
    a.pos = {(a.pos[0] - b->pos[0]) * ud + b->pos[0], (a.pos[1] - b->pos[1]) * ud + b->pos[1]};
    a.heading = blend_angle(a.heading, b->heading, u);
    a.anim = blend(a.anim, b->anim, u);
    a.walk_blend = blend(a.walk_blend, b->walk_blend, u);
    a.health = blend(a.health, b->health, u);
    // A fresh recoil kick shows at once; only its decay is smoothed.
    if (!(a.recoil > b->recoil)) a.recoil = blend(a.recoil, b->recoil, u);
    if (a.melee && b->melee) {
      float w = std::fmod(a.melee_phase - b->melee_phase, 1.0f);
      if (w < 0) w += 1.0f;
      float m = std::fmod(w * u + b->melee_phase, 1.0f);
      if (m < 0) m += 1.0f;
      a.melee_phase = m;
    }
  }

  for (TowerView& a : out.towers) {
    const TowerView* b = partner(prev.towers, index.towers, a.slot, [](const TowerView& r) { return r.slot; });
    if (!b || b->side != a.side) continue;
    if (a.aimed != 0 && b->aimed != 0) a.aim = blend_angle(a.aim, b->aim, u);
    a.flash = std::fmax(a.flash, b->flash * (1.0f - u));
  }

  for (ProjectileView& a : out.projectiles) {
    const ProjectileView* b =
        partner(prev.projectiles, index.projectiles, a.id, [](const ProjectileView& r) { return r.id; });
    if (!b) continue;
    for (std::size_t k = 0; k < 3; ++k) a.pos[k] = a.pos[k] * u + b->pos[k] * (1.0f - u);
    a.age = blend(a.age, b->age, u);
  }

  for (CastView& a : out.casts) {
    auto b = std::find_if(prev.casts.begin(), prev.casts.end(), [&](const CastView& r) { return r.side == a.side; });
    if (b != prev.casts.end() && !(a.progress < b->progress)) a.progress = blend(a.progress, b->progress, u);
  }

  out.cat.blend(prev.cat, u);
  return out;
}

}  // namespace pel::sim
