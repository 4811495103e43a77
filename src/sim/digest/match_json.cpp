/*
 * Turns match records (attack plans, stats, territory sectors, the cat's view, order log entries
 * and queued waves) into base::json values. Single-precision fields widen to double through f32,
 * fixed-size arrays become JSON arrays of their integers, and optional fields are written as null
 * when empty. Cat phases become the text names held in PHASE_TEXTS.
 */
#include "sim/digest/match_json.hpp"

#include <array>
#include <string_view>

#include "base/json.hpp"
#include "sim/orders/receipts.hpp"
#include "sim/sim.hpp"

namespace pel::sim {
namespace json = base::json;
namespace {

// Read by position, so entry i names the phase whose numeric value is i.
constexpr std::array<std::string_view, 9> PHASE_TEXTS{"sleep",  "wake",   "watch", "stalk", "swat",
                                                      "return", "settle", "jump",  "wash"};

// Pushes each element unchanged, so T decides how the JSON value stores it. An array with N = 0
// gives an empty JSON array.
template <class T, std::size_t N>
json::Value integers(const std::array<T, N>& a) {
  json::Value out = json::Value::array();
  for (T v : a) out.push_back(v);
  return out;
}

// Single-precision values as the double they widen to.
json::Value f32(float v) { return json::number(static_cast<double>(v)); }

// A point becomes the two-element array [x, y].
json::Value point(const Vec2& p) { return json::Value::array({json::number(p[0]), json::number(p[1])}); }

}  // namespace

json::Value to_json_value(const AttackPlan& a) {
  return json::Value{{"kind", data::to_json_value(a.kind)}, {"not_before", json::number(a.not_before)}};
}

json::Value to_json_value(const Stats& s) {
  json::Value out = json::Value::object();
  out["orders"] = integers(s.orders);
  out["built"] = integers(s.built);
  out["upgrades"] = s.upgrades;
  out["kills"] = s.kills;
  out["rallied"] = s.rallied;
  out["planned"] = s.planned;
  out["branched"] = s.branched;
  out["ai_next"] = json::number(s.ai_next);
  out["ai_wave"] = s.ai_wave;
  // A missing attack plan is written as null rather than left out, so the "attack" key is present
  // in every stats object.
  out["attack"] = s.attack ? to_json_value(*s.attack) : json::Value(nullptr);
  return out;
}

json::Value to_json(const Sector& s) {
  json::Value out = json::Value::object();
  out["owner"] = s.owner;
  out["claimant"] = s.claimant;
  out["progress"] = json::number(s.progress);
  out["contested"] = s.contested;
  out["connected"] = s.connected;
  return out;
}

json::Value to_json(const Territory& t) {
  json::Value sectors = json::Value::array();
  // Sectors keep their order, so a sector's index in the JSON array matches its index in the
  // territory.
  for (const Sector& s : t.sectors) sectors.push_back(to_json(s));
  json::Value out = json::Value::object();
  out["sectors"] = std::move(sectors);
  return out;
}

json::Value to_json(data::Phase p) {
  auto i = static_cast<std::size_t>(p);
  // The phase value 2 gives "watch". A value of 9 or more gives "?" instead of reading past the
  // table.
  return json::Value(i < PHASE_TEXTS.size() ? PHASE_TEXTS[i] : std::string_view("?"));
}

json::Value to_json(const CatView& c) {
  json::Value out = json::Value::object();
  out["ink"] = f32(c.ink);
  out["ink_hits"] = c.ink_hits;
  out["wash_left"] = f32(c.wash_left);
  out["phase"] = to_json(c.phase);
  out["age"] = f32(c.age);
  out["position"] = point(c.position);
  out["angle"] = json::number(c.angle);
  // Both focus and target are null when absent. Target is stored as given, without any widening.
  out["focus"] = c.focus ? point(*c.focus) : json::Value(nullptr);
  out["victim_side"] = c.victim_side;
  out["target"] = c.target ? json::Value(*c.target) : json::Value(nullptr);
  out["cycles"] = c.cycles;
  out["swats"] = c.swats;
  // The scattered counts are written as an integer array, one entry per element.
  out["scattered"] = integers(c.scattered);
  out["until_wake"] = f32(c.until_wake);
  out["speed"] = f32(c.speed);
  out["turn_rate"] = f32(c.turn_rate);
  out["travel"] = json::number(c.travel);
  out["turn_travel"] = json::number(c.turn_travel);
  out["alert_time"] = f32(c.alert_time);
  out["height"] = f32(c.height);
  out["jump_progress"] = f32(c.jump_progress);
  out["jumps"] = c.jumps;
  out["bed"] = point(c.bed);
  return out;
}

// An order source is written by its enum name, not its number.
json::Value to_json_value(data::OrderSource s) { return json::Value(data::enum_name(s)); }

json::Value to_json_value(const OrderLogEntry& e) {
  json::Value out = json::Value::object();
  out["serial"] = e.serial;
  out["tick"] = e.tick;
  out["source"] = to_json_value(e.source);
  out["side"] = e.side;
  // The logged order builds its own JSON value.
  out["order"] = e.order.to_json_value();
  out["changed"] = e.changed;
  return out;
}

json::Value to_json_value(const QueuedWave& w) {
  json::Value out = json::Value::object();
  out["id"] = w.id;
  out["kind"] = data::to_json_value(w.kind);
  out["wait_ticks"] = w.wait_ticks;
  out["paid"] = json::number(w.paid);
  return out;
}

}  // namespace pel::sim
