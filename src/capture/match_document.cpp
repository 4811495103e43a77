/*
 * Writes the state of a running match as one compact JSON object through a Writer, plus helpers
 * for projectile names, body radii and gate threat counts. match_state_json goes through the
 * sim::SimView and calls the per-part writers for assaults, paint fields, projectiles, towers and
 * units, then adds figures from the ui and data layers such as battle advice and campaign stars.
 * Keys are written in hand-kept byte order at every level, including the unit kinds, whose order
 * is computed. A new key has to be placed where it sorts. The array writers output only the
 * elements, and the caller opens and closes the brackets.
 */
#include "capture/match_document.hpp"

#include <algorithm>
#include <numeric>

#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"
#include "capture/frame_capture.hpp"
#include "data/campaign_levels.hpp"
#include "data/enum_table.hpp"
#include "data/models.hpp"
#include "sim/digest/match_json.hpp"
#include "sim/unit.hpp"
#include "sim/view.hpp"
#include "ui/battle_advice.hpp"
#include "ui/campaign_levels.hpp"

namespace pel::capture {

namespace {

// The documents' own names, by projectile kind.
constexpr auto PROJECTILE_NAMES =
    data::per_value<sim::ProjectileKind, std::string_view>({"pellet", "pencil", "rocket", "brick", "ink"});

// Turns a kind into its underlying value as a byte, which is used as an index into the name
// tables.
template <class T>
std::uint8_t id_of(T kind) {
  return static_cast<std::uint8_t>(kind);
}

std::string_view tower_kind_name(data::TowerKind kind) {
  std::uint8_t id = id_of(kind);
  // Any id past the end of the table is written as "unknown" instead of reading outside it.
  return id < data::TOWER_KIND_LOWER.size() ? data::TOWER_KIND_LOWER[id] : std::string_view("unknown");
}

void point(Writer& w, const sim::Vec2& p) { w.numbers(p); }

void write_result(Writer& w, const sim::SimView& v) {
  // While the match has no result the value is null. Otherwise it is a two-element array holding
  // an integer and a string.
  if (!v.result) {
    w.null();
    return;
  }
  w.begin_array().integer(v.result->first).string(v.result->second).end_array();
}

void write_campaign_attack(Writer& w, const sim::SimView& v) {
  std::optional<ui::NextSquadStatus> status = ui::next_squad_status(v);
  // Null when ui::next_squad_status has nothing to report. "seconds" may itself be null inside the
  // object.
  if (!status) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("kind").word(data::enum_name(status->kind));
  w.key("phase").word(ui::to_json(status->phase));
  w.key("seconds").optional_integer(status->seconds);
  w.end_object();
}

void write_territory(Writer& w, const std::vector<sim::Sector>& sectors) {
  // The sectors are wrapped in an object under "sectors", not written as a bare array.
  w.begin_object().key("sectors").begin_array();
  for (const sim::Sector& s : sectors) w.value(sim::to_json(s));
  w.end_array().end_object();
}

}  // namespace

std::string_view projectile_kind_name(std::uint8_t kind_id) {
  return kind_id < PROJECTILE_NAMES.size() ? PROJECTILE_NAMES[kind_id] : std::string_view("unknown");
}

double unit_body_radius(data::UnitKind kind) { return sim::unit_half_width(kind); }

std::array<std::uint64_t, 2> gate_threat(const sim::SimView& view) {
  std::array<std::uint64_t, 2> out{};
  for (const sim::UnitView& u : view.units) {
    // out[g] counts units not of side g that sim::near_gate places near gate g. A unit whose side
    // is neither 0 nor 1 passes both side tests, so it can count toward both gates.
    if (u.side != 0 && sim::near_gate(0, u.progress)) ++out[0];
    if (u.side != 1 && sim::near_gate(1, u.progress)) ++out[1];
  }
  return out;
}

void unit_state_json(Writer& w, const sim::UnitView& u) {
  const sim::UnitEffects& e = u.effects;
  // The keys below, including those of the nested "effects" object, follow byte order. This is why
  // guard_branch and guard_rank are split around the other guard keys.
  w.begin_object();
  w.key("attacking").boolean(u.attacking);
  w.key("body_radius").number(unit_body_radius(u.kind));
  w.key("effects").begin_object();
  w.key("dot").number(e.dot);
  w.key("dot_time").number(e.dot_time);
  w.key("freeze_immune").number(e.freeze_immune);
  w.key("frozen").number(e.frozen);
  w.key("guard_shield").number(e.guard_shield);
  w.key("heal_lock").number(e.heal_lock);
  w.key("mark").number(e.mark);
  w.key("mark_time").number(e.mark_time);
  w.key("shield").number(e.shield);
  w.key("shield_lock").number(e.shield_lock);
  w.key("shield_time").number(e.shield_time);
  w.end_object();
  // Anyone but a barracks guard reads path 0, rank 0, level 1.
  w.key("guard_branch").integer(u.guard_branch.path);
  w.key("guard_level").integer(u.guard_level);
  w.key("guard_member").optional_integer(u.guard_member);
  w.key("guard_rank").integer(u.guard_branch.rank);
  w.key("guard_slot").optional_integer(u.guard_slot);
  w.key("hp").number(u.health);
  w.key("id").integer(u.id);
  w.key("ink").number(u.ink);
  w.key("kind").word(unit_kind_name(id_of(u.kind)));
  w.key("moving").boolean(u.moving);
  w.key("pos");
  point(w, u.pos);
  w.key("rocket_aim").number(u.aim);
  w.key("side").integer(u.side);
  w.key("target").optional_integer(u.attack_target);
  w.key("walk_blend").number(u.walk_blend);
  w.end_object();
}

void tower_state_json(Writer& w, std::span<const sim::TowerView> towers) {
  // Only element objects are written here; match_state_json opens and closes the "towers" array
  // around this call.
  for (const sim::TowerView& t : towers) {
    w.begin_object();
    w.key("branch").integer(t.branch.path);
    w.key("branch_cooldown").number(t.branch.cooldown);
    w.key("build_progress").number(t.build);
    w.key("guard_respawn").numbers(t.guard_respawn);
    w.key("kind").word(tower_kind_name(t.kind));
    w.key("level").integer(t.level);
    w.key("pos");
    point(w, t.pos);
    w.key("power").number(t.power);
    w.key("rally");
    point(w, t.rally);
    w.key("range").number(t.range);
    w.key("rank").integer(t.branch.rank);
    w.key("side").integer(t.side);
    w.key("sling_hits").integer(t.sling_hits);
    // The count is clamped at zero. For level 3 with 1 hit it gives 2, and with 4 hits it gives 0
    // instead of a negative or wrapped value.
    w.key("sling_hits_left").integer(t.sling_hits < t.level ? t.level - t.sling_hits : 0);
    w.key("slot").integer(t.slot);
    // The stored field is numeric, and any nonzero value becomes true.
    w.key("supplied").boolean(t.supplied != 0);
    w.end_object();
  }
}

void projectile_state_json(Writer& w, std::span<const sim::ProjectileView> projectiles) {
  for (const sim::ProjectileView& p : projectiles) {
    w.begin_object();
    w.key("id").integer(p.id);
    w.key("kind").word(projectile_kind_name(id_of(p.kind)));
    w.key("pos").numbers(p.pos);
    w.key("side").integer(p.side);
    w.end_object();
  }
}

void assault_state_json(Writer& w, std::span<const sim::Assault> assaults) {
  for (const sim::Assault& a : assaults) {
    w.begin_object();
    w.key("cooldown").number(a.cooldown);
    w.key("remaining").number(a.remaining);
    w.key("used").integer(a.used);
    w.end_object();
  }
}

void effect_state_json(Writer& w, std::span<const sim::PaintField> fields) {
  for (const sim::PaintField& f : fields) {
    w.begin_object();
    w.key("damage").number(f.damage);
    w.key("left").number(f.left);
    w.key("pos");
    point(w, f.pos);
    w.key("radius").number(f.radius);
    w.key("side").integer(f.side);
    w.key("slow").number(f.slow);
    w.key("source").integer(f.source);
    w.key("total").number(f.total);
    w.end_object();
  }
}

void match_state_json(Writer& w, const sim::SimView& v, std::uint8_t local_side, bool save_failed,
                      const TowerFireTally* tower_fire, const UnitsEntered* units_entered) {
  w.begin_object();
  w.key("arena").integer(v.arena);
  w.key("army_income").numbers(v.army_income);
  w.key("assaults").begin_array();
  assault_state_json(w, v.assaults);
  w.end_array();
  w.key("bank_bonus").numbers(v.bank_bonus);
  w.key("battle").begin_object();
  w.key("gate_threat").integers(gate_threat(v));
  w.key("message").string(ui::battle_advice(v, local_side).text);
  w.end_object();
  w.key("campaign").value(sim::to_json_value(v.campaign));
  w.key("campaign_attack");
  write_campaign_attack(w, v);
  w.key("campaign_goal").boolean(ui::extra_goal_met(v));
  // The level's starting lives, which the stars' share of lives kept is
  // taken of; null outside the campaign.
  w.key("campaign_lives");
  // data::campaign_level returns null for an arena outside the campaign, and the key is then
  // written as null.
  if (const data::CampaignLevel* row = data::campaign_level(v.arena)) {
    w.integers(row->lives);
  } else {
    w.null();
  }
  w.key("campaign_stars").integer(ui::campaign_stars(v));
  w.key("cat").value(sim::to_json(v.cat));
  w.key("coins").numbers(v.coins);
  w.key("command_receipts").begin_array();
  // An absent receipt list still produces an empty array, so the key is always there.
  if (v.command_receipts) {
    for (const sim::OrderLogEntry& e : *v.command_receipts) w.value(sim::to_json_value(e));
  }
  w.end_array();
  w.key("commands_applied").integer(v.commands_applied);
  w.key("deploying").integers(v.deploying);
  const auto& space = v.deployment_space;
  w.key("deployment_space").begin_array();
  // The four values are written as two pairs: [[space0, space1], [space2, space3]].
  w.begin_array().integer(space[0]).integer(space[1]).end_array();
  w.begin_array().integer(space[2]).integer(space[3]).end_array();
  w.end_array();
  w.key("fields").begin_array();
  effect_state_json(w, v.fields);
  w.end_array();
  w.key("gate_hits").integers(v.gate_hits);
  w.key("income").numbers(v.income);
  w.key("lives").integers(v.lives);
  std::uint64_t melee = 0;
  // Counts the units whose melee flag is set; the individual unit objects do not include it.
  for (const sim::UnitView& u : v.units) melee += u.melee ? 1 : 0;
  w.key("melee").integer(melee);
  w.key("projectiles").begin_array();
  projectile_state_json(w, v.projectiles);
  w.end_array();
  w.key("result");
  write_result(w, v);
  w.key("save_failed").boolean(save_failed);
  w.key("shots_fired").integer(v.shots_fired);
  w.key("shots_hit").integer(v.shots_hit);
  w.key("sling_cd").numbers(v.sling_cd);
  w.key("slings_used").integers(v.slings_used);
  w.key("slot_owners").begin_array();
  for (const auto& row : v.slot_owners) {
    // Every row is flattened into one array, in row order.
    for (std::uint8_t owner : row) w.integer(owner);
  }
  w.end_array();
  w.key("t").number(v.t);
  w.key("territory");
  write_territory(w, v.sectors);
  w.key("tick").integer(v.tick);
  // The tally is copied so that the writer calls below need no null check.
  const TowerFireTally fire = tower_fire != nullptr ? *tower_fire : TowerFireTally{};
  w.key("tower_fire").begin_object().key("burn_ticks").integers(fire.burn_ticks);
  w.key("glue_pulses").integers(fire.glue_pulses).key("hurt").numbers(fire.hurt).key("shots").integers(fire.shots);
  w.end_object();
  w.key("towers").begin_array();
  tower_state_json(w, v.towers);
  w.end_array();
  w.key("unit_discounts").numbers(v.unit_discounts);
  w.key("units").begin_array();
  for (const sim::UnitView& u : v.units) unit_state_json(w, u);
  w.end_array();
  // Per side, the units its gate let onto the road so far, by kind.
  const UnitsEntered entered = units_entered != nullptr ? *units_entered : UnitsEntered{};
  // The kinds in the byte order of their names, as every key of the document.
  std::array<std::size_t, data::UNIT_KIND_LOWER.size()> by_name{};
  // Starts with the indices 0 to n-1 and sorts them by name. For a table {"tank", "car"} the order
  // becomes [1, 0], so "car" is written first.
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::sort(by_name.begin(), by_name.end(),
            [](std::size_t a, std::size_t b) { return data::UNIT_KIND_LOWER[a] < data::UNIT_KIND_LOWER[b]; });
  w.key("units_entered").begin_array();
  for (const auto& side : entered.count) {
    w.begin_object();
    // Each side's counts are indexed by kind id, and the keys are written in name order.
    for (std::size_t k : by_name) w.key(data::UNIT_KIND_LOWER[k]).integer(side[k]);
    w.end_object();
  }
  w.end_array();
  w.key("waves").begin_array();
  // Each side's queue becomes its own nested array of waves.
  for (const auto& queue : v.wave_queues) {
    w.begin_array();
    for (const sim::QueuedWave& q : queue) w.value(sim::to_json_value(q));
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

}  // namespace pel::capture
