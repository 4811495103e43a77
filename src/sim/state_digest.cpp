// The digest form of every record of the match state. Field names and
// counts are part of the format: a peer on an older build hashes the same
// words only if these stay as they are.
#include "sim/state_digest.hpp"

#include <variant>

#include "base/fatal.hpp"
#include "base/overloaded.hpp"
#include "sim/order.hpp"
#include "sim/sim.hpp"

namespace pel::sim {
namespace {

// A position is hashed as a vector of two f64 values, tagged with its type name.
void vec2(const Vec2& v, StateHasher& h) {
  h.begin_vector<"DVec2">(2);
  h.write_f64(v[0]);
  h.write_f64(v[1]);
  h.end_vector();
}

void vec3(const Vec3& v, StateHasher& h) {
  h.begin_vector<"DVec3">(3);
  h.write_f64(v[0]);
  h.write_f64(v[1]);
  h.write_f64(v[2]);
  h.end_vector();
}

// Per-side pairs, fixed arrays and the order targets: plain groups.
template <class T, std::size_t N, class F>
void group(const std::array<T, N>& a, StateHasher& h, F&& element) {
  // The count written is the array size N, not a stored length, so per-side pairs and fixed arrays
  // hash as fixed-size groups.
  h.begin_group(N);
  for (const T& e : a) element(e, h);
  h.end_group();
}

template <class T, class F>
void list(const std::vector<T>& v, StateHasher& h, F&& element) {
  // Writes the current length first, then each element; an empty vector writes only the length and
  // the end mark.
  h.begin_list(v.size());
  for (const T& e : v) element(e, h);
  h.end_list();
}

template <class T, class F>
void optional(const std::optional<T>& v, StateHasher& h, F&& element) {
  // An empty optional writes only a none tag. A present one writes a some tag and then the value,
  // so an absent value and a present default value hash differently.
  if (!v) {
    h.write_none();
    return;
  }
  h.write_some();
  element(*v, h);
}

// These writers fix the width each element is hashed at; passing a u8 array with U16 would give
// another digest.
constexpr auto U8 = [](std::uint8_t v, StateHasher& h) { h.write_u8(v); };
constexpr auto U16 = [](std::uint16_t v, StateHasher& h) { h.write_u16(v); };
constexpr auto U32 = [](std::uint32_t v, StateHasher& h) { h.write_u32(v); };
constexpr auto F64 = [](double v, StateHasher& h) { h.write_f64(v); };
constexpr auto VEC2 = [](const Vec2& v, StateHasher& h) { vec2(v, h); };
// Forwards to the digest overload for the element's type, which is how nested records such as
// Sector, Unit or Tower are reached.
constexpr auto RECORD = [](const auto& v, StateHasher& h) { digest(v, h); };

}  // namespace

void digest(const Stats& v, StateHasher& h) {
  // The field count is part of the hashed form and must equal the number of field calls that
  // follow, ten here.
  h.begin_record<"Stats">(10);
  h.field<"orders">();
  group(v.orders, h, U16);
  h.field<"built">();
  group(v.built, h, U16);
  h.field<"upgrades">();
  h.write_u16(v.upgrades);
  h.field<"kills">();
  h.write_u16(v.kills);
  h.field<"rallied">();
  h.write_u16(v.rallied);
  h.field<"planned">();
  h.write_u16(v.planned);
  h.field<"branched">();
  h.write_u16(v.branched);
  h.field<"ai_next">();
  h.write_f64(v.ai_next);
  h.field<"ai_wave">();
  h.write_u16(v.ai_wave);
  h.field<"attack">();
  // The attack plan enters as an optional record, written by the AttackPlan overload below.
  optional(v.attack, h, RECORD);
  h.end_record();
}

void digest(const AttackPlan& v, StateHasher& h) {
  h.begin_record<"AttackPlan">(2);
  h.field<"kind">();
  digest(v.kind, h);
  h.field<"not_before">();
  h.write_f64(v.not_before);
  h.end_record();
}

void digest(const PaintField& v, StateHasher& h) {
  // Eight fields. The effect values are all f64, while side and source are single bytes.
  h.begin_record<"PaintField">(8);
  h.field<"side">();
  h.write_u8(v.side);
  h.field<"source">();
  h.write_u8(v.source);
  h.field<"pos">();
  vec2(v.pos, h);
  h.field<"radius">();
  h.write_f64(v.radius);
  h.field<"slow">();
  h.write_f64(v.slow);
  h.field<"damage">();
  h.write_f64(v.damage);
  h.field<"left">();
  h.write_f64(v.left);
  h.field<"total">();
  h.write_f64(v.total);
  h.end_record();
}

void digest(const Territory& v, StateHasher& h) {
  h.begin_record<"Territory">(1);
  h.field<"sectors">();
  // The sector list writes its length, so the number of sectors is part of the digest, as well as
  // each sector's five fields.
  list(v.sectors, h, RECORD);
  h.end_record();
}

void digest(const Sector& v, StateHasher& h) {
  h.begin_record<"Sector">(5);
  h.field<"owner">();
  h.write_u8(v.owner);
  h.field<"claimant">();
  h.write_u8(v.claimant);
  h.field<"progress">();
  h.write_f64(v.progress);
  h.field<"contested">();
  h.write_bool(v.contested);
  h.field<"connected">();
  h.write_bool(v.connected);
  h.end_record();
}

void digest(const Cat& v, StateHasher& h) {
  // Thirty-three fields in the order of the calls below; adding, renaming or reordering any of
  // them changes every digest.
  h.begin_record<"Cat">(33);
  h.field<"ink_ticks">();
  h.write_u32(v.ink_ticks);
  h.field<"ink_hits">();
  h.write_u32(v.ink_hits);
  h.field<"phase">();
  digest(v.phase, h);
  h.field<"age">();
  h.write_u32(v.age);
  h.field<"position">();
  vec2(v.position, h);
  h.field<"angle">();
  h.write_f64(v.angle);
  h.field<"victim_side">();
  h.write_u8(v.victim_side);
  h.field<"target">();
  optional(v.target, h, U32);
  h.field<"cycles">();
  h.write_u32(v.cycles);
  h.field<"swats">();
  h.write_u8(v.swats);
  h.field<"scattered">();
  // scattered is a fixed array, hashed as a group of u32 with no length of its own.
  group(v.scattered, h, U32);
  h.field<"sleep_ticks">();
  h.write_u32(v.sleep_ticks);
  h.field<"rng">();
  digest(v.rng, h);
  h.field<"awake">();
  h.write_u32(v.awake);
  h.field<"victims">();
  h.write_u8(v.victims);
  h.field<"speed">();
  h.write_f64(v.speed);
  h.field<"turn_rate">();
  h.write_f64(v.turn_rate);
  h.field<"travel">();
  h.write_f64(v.travel);
  h.field<"turn_travel">();
  h.write_f64(v.turn_travel);
  h.field<"detour">();
  optional(v.detour, h, VEC2);
  h.field<"detour_age">();
  h.write_u32(v.detour_age);
  h.field<"escape">();
  h.write_u32(v.escape);
  h.field<"blocked">();
  h.write_u32(v.blocked);
  h.field<"killed">();
  list(v.killed, h, U32);
  h.field<"obstacles">();
  // Each obstacle is a group of two: its point as a DVec2, then its double.
  list(v.obstacles, h, [](const std::pair<Vec2, double>& o, StateHasher& hh) {
    hh.begin_group(2);
    vec2(o.first, hh);
    hh.write_f64(o.second);
    hh.end_group();
  });
  h.field<"bed">();
  vec2(v.bed, h);
  h.field<"bed_angle">();
  h.write_f64(v.bed_angle);
  h.field<"jump">();
  // A running jump enters through the Jump overload below; no jump writes only the none tag.
  optional(v.jump, h, RECORD);
  h.field<"jumps">();
  h.write_u32(v.jumps);
  h.field<"return_elapsed">();
  h.write_u32(v.return_elapsed);
  h.field<"return_best">();
  h.write_f64(v.return_best);
  h.field<"stalled">();
  h.write_u32(v.stalled);
  h.field<"stalk_best">();
  h.write_f64(v.stalk_best);
  h.end_record();
}

void digest(const Jump& v, StateHasher& h) {
  h.begin_record<"Jump">(5);
  h.field<"from">();
  vec2(v.from, h);
  h.field<"to">();
  vec2(v.to, h);
  h.field<"from_angle">();
  h.write_f64(v.from_angle);
  h.field<"to_angle">();
  h.write_f64(v.to_angle);
  h.field<"ticks">();
  h.write_u32(v.ticks);
  h.end_record();
}

// Enums enter as unit variants carrying their underlying u8 value, so renumbering an enumerator
// changes every digest that holds it.
void digest(data::Phase v, StateHasher& h) { h.unit_variant<"Phase">(static_cast<std::uint8_t>(v)); }

void digest(const Rng& v, StateHasher& h) {
  // The generator is hashed as a newtype record around its single state word, so two streams at
  // the same point give equal bytes.
  h.newtype_record<"Rng">();
  h.write_u64(v.x);
}

void digest(const Path& v, StateHasher& h) {
  h.begin_record<"Path">(3);
  h.field<"pts">();
  // Both the points and their running sums in cum are hashed, so stored sums that differ in a
  // single bit already change the digest.
  list(v.pts, h, VEC2);
  h.field<"cum">();
  list(v.cum, h, F64);
  h.field<"total">();
  h.write_f64(v.total);
  h.end_record();
}

void digest(const Unit& v, StateHasher& h) {
  // Twenty-seven fields. ink, rocket_aim, anim, walk_blend, melee_phase and recoil are hashed as
  // f32, the other numbers as f64.
  h.begin_record<"Unit">(27);
  h.field<"effects">();
  digest(v.effects, h);
  h.field<"paid_value">();
  h.write_f64(v.paid_value);
  h.field<"avoid">();
  vec2(v.avoid, h);
  h.field<"ink">();
  h.write_f32(v.ink);
  h.field<"rocket_cd">();
  h.write_f64(v.rocket_cd);
  h.field<"rocket_left">();
  h.write_bool(v.rocket_left);
  h.field<"rocket_aim">();
  h.write_f32(v.rocket_aim);
  h.field<"guard">();
  optional(v.guard, h, RECORD);
  h.field<"id">();
  h.write_u32(v.id);
  h.field<"side">();
  h.write_u8(v.side);
  h.field<"kind">();
  digest(v.kind, h);
  h.field<"s">();
  h.write_f64(v.s);
  h.field<"lateral">();
  h.write_f64(v.lateral);
  h.field<"hp">();
  h.write_f64(v.hp);
  h.field<"max_hp">();
  h.write_f64(v.max_hp);
  h.field<"slow_t">();
  h.write_f64(v.slow_t);
  h.field<"slow_amt">();
  h.write_f64(v.slow_amt);
  h.field<"anim">();
  h.write_f32(v.anim);
  h.field<"moving">();
  h.write_bool(v.moving);
  h.field<"walk_blend">();
  h.write_f32(v.walk_blend);
  h.field<"attacking">();
  h.write_bool(v.attacking);
  h.field<"attack_target">();
  optional(v.attack_target, h, U32);
  h.field<"melee">();
  h.write_bool(v.melee);
  h.field<"melee_phase">();
  h.write_f32(v.melee_phase);
  h.field<"recoil">();
  h.write_f32(v.recoil);
  h.field<"attack_cd">();
  h.write_f64(v.attack_cd);
  h.field<"hit_impulse">();
  vec2(v.hit_impulse, h);
  h.end_record();
}

void digest(const UnitEffects& v, StateHasher& h) {
  // Twelve f64 fields, all written directly in the order below.
  h.begin_record<"UnitEffects">(12);
  h.field<"shield">();
  h.write_f64(v.shield);
  h.field<"shield_time">();
  h.write_f64(v.shield_time);
  h.field<"shield_lock">();
  h.write_f64(v.shield_lock);
  h.field<"guard_shield">();
  h.write_f64(v.guard_shield);
  h.field<"frozen">();
  h.write_f64(v.frozen);
  h.field<"freeze_immune">();
  h.write_f64(v.freeze_immune);
  h.field<"mark">();
  h.write_f64(v.mark);
  h.field<"mark_time">();
  h.write_f64(v.mark_time);
  h.field<"dot">();
  h.write_f64(v.dot);
  h.field<"dot_time">();
  h.write_f64(v.dot_time);
  h.field<"heal_lock">();
  h.write_f64(v.heal_lock);
  h.field<"hit_age">();
  h.write_f64(v.hit_age);
  h.end_record();
}

void digest(const GuardDuty& v, StateHasher& h) {
  h.begin_record<"GuardDuty">(6);
  h.field<"branch">();
  // The guard's branch state is written first, through the BranchState record.
  digest(v.branch, h);
  h.field<"slot">();
  h.write_u8(v.slot);
  h.field<"member">();
  h.write_u8(v.member);
  h.field<"level">();
  h.write_u8(v.level);
  h.field<"pos">();
  vec2(v.pos, h);
  h.field<"facing">();
  h.write_f64(v.facing);
  h.end_record();
}

void digest(const BranchState& v, StateHasher& h) {
  h.begin_record<"BranchState">(4);
  h.field<"path">();
  h.write_u8(v.path);
  h.field<"rank">();
  h.write_u8(v.rank);
  h.field<"cooldown">();
  h.write_f64(v.cooldown);
  h.field<"burst">();
  h.write_u8(v.burst);
  h.end_record();
}

void digest(const Tower& v, StateHasher& h) {
  // Fifteen fields. cd, lock_t and flash are hashed as f32; the target is an optional unit id.
  h.begin_record<"Tower">(15);
  h.field<"branch">();
  digest(v.branch, h);
  h.field<"build_left">();
  h.write_f64(v.build_left);
  h.field<"build_total">();
  h.write_f64(v.build_total);
  h.field<"power">();
  h.write_f64(v.power);
  h.field<"rally">();
  vec2(v.rally, h);
  h.field<"guard_respawn">();
  // guard_respawn is a fixed array, hashed as a group of doubles.
  group(v.guard_respawn, h, F64);
  h.field<"slot">();
  h.write_u8(v.slot);
  h.field<"side">();
  h.write_u8(v.side);
  h.field<"kind">();
  digest(v.kind, h);
  h.field<"level">();
  h.write_u8(v.level);
  h.field<"sling_hits">();
  h.write_u8(v.sling_hits);
  h.field<"cd">();
  h.write_f32(v.cd);
  h.field<"target">();
  optional(v.target, h, U32);
  h.field<"lock_t">();
  h.write_f32(v.lock_t);
  h.field<"flash">();
  h.write_f32(v.flash);
  h.end_record();
}

void digest(const QueuedWave& v, StateHasher& h) {
  h.begin_record<"QueuedWave">(4);
  h.field<"id">();
  h.write_u32(v.id);
  h.field<"kind">();
  digest(v.kind, h);
  h.field<"wait_ticks">();
  // wait_ticks is hashed as u32 and paid as f64, after the id and the kind.
  h.write_u32(v.wait_ticks);
  h.field<"paid">();
  h.write_f64(v.paid);
  h.end_record();
}

void digest(const Projectile& v, StateHasher& h) {
  // Thirteen fields. from, to and pos each enter as a DVec3, and the target is an optional id.
  h.begin_record<"Projectile">(13);
  h.field<"branch">();
  digest(v.branch, h);
  h.field<"id">();
  h.write_u32(v.id);
  h.field<"side">();
  h.write_u8(v.side);
  h.field<"kind">();
  digest(v.kind, h);
  h.field<"from">();
  vec3(v.from, h);
  h.field<"to">();
  vec3(v.to, h);
  h.field<"pos">();
  vec3(v.pos, h);
  h.field<"age">();
  h.write_f64(v.age);
  h.field<"duration">();
  h.write_f64(v.duration);
  h.field<"arc">();
  h.write_f64(v.arc);
  h.field<"target">();
  optional(v.target, h, U32);
  h.field<"damage">();
  h.write_f64(v.damage);
  h.field<"radius">();
  h.write_f64(v.radius);
  h.end_record();
}

void digest(const BranchShot& v, StateHasher& h) {
  h.begin_record<"BranchShot">(5);
  h.field<"effect">();
  h.write_u8(v.effect);
  h.field<"rank">();
  h.write_u8(v.rank);
  h.field<"source">();
  h.write_u8(v.source);
  h.field<"remaining">();
  h.write_u8(v.remaining);
  h.field<"visited">();
  // visited is a fixed array hashed as a group of u32, so unused entries are hashed too.
  group(v.visited, h, U32);
  h.end_record();
}

void digest(ProjectileKind v, StateHasher& h) {
  h.unit_variant<"ProjectileKind">(static_cast<std::uint8_t>(v));
}

void digest(const SlingCast& v, StateHasher& h) {
  // Five fields; the target carries its height as a DVec3.
  h.begin_record<"SlingCast">(5);
  h.field<"side">();
  h.write_u8(v.side);
  h.field<"target">();
  vec3(v.target, h);
  h.field<"age">();
  h.write_f64(v.age);
  h.field<"released">();
  h.write_bool(v.released);
  h.field<"gate">();
  h.write_bool(v.gate);
  h.end_record();
}

void digest(const Assault& v, StateHasher& h) {
  h.begin_record<"Assault">(3);
  h.field<"remaining">();
  h.write_f64(v.remaining);
  h.field<"cooldown">();
  h.write_f64(v.cooldown);
  h.field<"used">();
  h.write_u32(v.used);
  h.end_record();
}

void digest(Difficulty v, StateHasher& h) { h.unit_variant<"Difficulty">(static_cast<std::uint8_t>(v)); }

void digest(data::UnitKind v, StateHasher& h) { h.unit_variant<"UnitKind">(static_cast<std::uint8_t>(v)); }

void digest(data::TowerKind v, StateHasher& h) { h.unit_variant<"TowerKind">(static_cast<std::uint8_t>(v)); }

void digest(const data::WaveOrder& v, StateHasher& h) {
  h.begin_record<"WaveOrder">(2);
  h.field<"kind">();
  digest(v.kind, h);
  h.field<"delay_seconds">();
  // The delay is hashed as a single byte.
  h.write_u8(v.delay_seconds);
  h.end_record();
}

void digest(const Order& v, StateHasher& h) {
  // The variant index is the tag written for every order, so reordering the alternatives of
  // Order::body changes each order's digest. Send, Upgrade, Sell and Sling are newtype variants
  // with one unnamed payload. Plan, Build, Specialize and Rally carry named fields, and Assault
  // carries no data.
  const std::uint64_t index = v.body.index();
  std::visit(
      base::Overloaded{
          [&](const Order::Send& o) {
            h.newtype_variant<"Order">(index);
            digest(o.kind, h);
          },
          [&](const Order::Plan& o) {
            h.begin_fields_variant<"Order">(index, 2);
            h.field<"orders">();
            list(o.orders, h, RECORD);
            h.field<"cancel">();
            list(o.cancel, h, U32);
            h.end_fields_variant();
          },
          [&](const Order::Build& o) {
            h.begin_fields_variant<"Order">(index, 2);
            h.field<"slot">();
            h.write_u8(o.slot);
            h.field<"kind">();
            digest(o.kind, h);
            h.end_fields_variant();
          },
          [&](const Order::Upgrade& o) {
            h.newtype_variant<"Order">(index);
            h.write_u8(o.slot);
          },
          [&](const Order::Specialize& o) {
            h.begin_fields_variant<"Order">(index, 2);
            h.field<"slot">();
            h.write_u8(o.slot);
            h.field<"path">();
            h.write_u8(o.path);
            h.end_fields_variant();
          },
          [&](const Order::Sell& o) {
            h.newtype_variant<"Order">(index);
            h.write_u8(o.slot);
          },
          [&](const Order::Rally& o) {
            h.begin_fields_variant<"Order">(index, 2);
            h.field<"slot">();
            h.write_u8(o.slot);
            h.field<"target">();
            // The rally target is hashed as a group of f64, with no vector tag, unlike positions
            // in records.
            group(o.target, h, F64);
            h.end_fields_variant();
          },
          [&](const Order::Sling& o) {
            h.newtype_variant<"Order">(index);
            group(o.target, h, F64);
          },
          [&](const Order::Assault&) { h.unit_variant<"Order">(index); },
      },
      v.body);
}

DigestResult Sim::digest(StateHasher& h) const {
  using sim::digest;
  // Thirty-five fields, in the struct's declaration order from arena to leaked. events,
  // order_book, unit_shot_queue and slot_distances are left out.
  h.begin_record<"Sim">(35);
  h.field<"arena">();
  h.write_u8(arena);
  h.field<"campaign">();
  digest(campaign, h);
  h.field<"fields">();
  list(fields, h, RECORD);
  h.field<"territory">();
  digest(territory, h);
  h.field<"cat">();
  digest(cat, h);
  h.field<"tick">();
  h.write_u64(tick);
  h.field<"rng">();
  digest(rng, h);
  h.field<"sling_rng">();
  digest(sling_rng, h);
  h.field<"path">();
  digest(path, h);
  h.field<"slots">();
  // Each side's slot positions form a list, so the length of each side's layout is part of the
  // digest.
  group(slots, h, [](const std::vector<Vec2>& side, StateHasher& hh) { list(side, hh, VEC2); });
  h.field<"coins">();
  group(coins, h, F64);
  h.field<"lives">();
  group(lives, h, U8);
  h.field<"army_income">();
  group(army_income, h, F64);
  h.field<"t">();
  h.write_f64(t);
  h.field<"countdown">();
  h.write_f64(countdown);
  h.field<"units">();
  list(units, h, RECORD);
  h.field<"deployments">();
  list(deployments, h, RECORD);
  h.field<"wave_queues">();
  group(wave_queues, h, [](const std::vector<QueuedWave>& side, StateHasher& hh) { list(side, hh, RECORD); });
  h.field<"next_wave_id">();
  h.write_u32(next_wave_id);
  h.field<"towers">();
  // Each side writes a list of all its slots, with an empty slot as a none tag, so a tower's slot
  // index is fixed by its place in the list.
  group(towers, h, [](const auto& side, StateHasher& hh) {
    hh.begin_list(side.size());
    for (const std::optional<Tower>& slot : side) optional(slot, hh, RECORD);
    hh.end_list();
  });
  h.field<"projectiles">();
  list(projectiles, h, RECORD);
  h.field<"sling_casts">();
  list(sling_casts, h, RECORD);
  h.field<"sling_cd">();
  group(sling_cd, h, F64);
  h.field<"shots_fired">();
  h.write_u64(shots_fired);
  h.field<"shots_hit">();
  h.write_u64(shots_hit);
  h.field<"slings_used">();
  group(slings_used, h, U32);
  h.field<"gate_hits">();
  group(gate_hits, h, U32);
  h.field<"assaults">();
  group(assaults, h, RECORD);
  h.field<"next_projectile">();
  h.write_u32(next_projectile);
  h.field<"next_id">();
  h.write_u32(next_id);
  h.field<"ai">();
  // The commander writes its own part and may fail. The failure is returned at once, the Sim
  // record is left unfinished, and no later field is written.
  if (DigestResult r = ai.write_digest(h); !r.ok()) return r;
  h.field<"difficulty">();
  digest(difficulty, h);
  h.field<"ai_enabled">();
  h.write_bool(ai_enabled);
  h.field<"result">();
  // The result is hashed as a group of two: the winner code as u8 and the result text.
  optional(result, h, [](const MatchResult& r, StateHasher& hh) {
    hh.begin_group(2);
    hh.write_u8(r.first);
    hh.write_text(r.second);
    hh.end_group();
  });
  h.field<"leaked">();
  group(leaked, h, U32);
  h.end_record();
  // Reached only when every field, the commander's included, has been written.
  return DigestResult::success();
}

std::uint64_t checked_digest(const Sim& sim) {
  // Uses a fresh hasher on each call. A failed digest stops the program through base::fatal, with
  // the reported error text appended.
  StateHasher h;
  if (DigestResult r = sim.digest(h); !r.ok())
    base::fatal("Игровое состояние должно иметь канонический порядок: " + *r.error);
  // h.state is read only after Sim::digest has finished the whole record.
  return h.state;
}

}  // namespace pel::sim
