/*
 * Reads toy records from a JSON array, moves them each frame, and lets a screen tap find one and
 * push it. parse_room_toys turns each array element into a RoomToy through read_toy, and any
 * malformed field stops the program. step_room_toy moves the toy by its velocity, keeps it inside
 * its floor rectangle and out of a band around the road, turns its rotation according to its kind,
 * and then applies exponential friction. pick_room_toy turns a screen point into a world ray and
 * tests it against each toy's sphere. nudge_room_toy takes the id byte and point that picking
 * returns and adds a kick. Picking, nudging and the JSON output all match toys by the low byte of
 * their id.
 */
#include "scene/room_toys.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "data/maths.hpp"
#include "sim/rules_fingerprint.hpp"

namespace pel::scene {
namespace {

using P = std::array<float, 2>;
using Q = std::array<float, 4>;

using data::PI;

// Returns a quaternion (x, y, z, w) for a turn of `angle` radians about (x, y, z); it is a unit
// quaternion only if the axis is unit length. For example, axis (0,0,1) with angle PI gives about
// {0,0,1,0}.
Q axis_angle(float x, float y, float z, float angle) {
  float s = std::sin(angle / 2);
  return {x * s, y * s, z * s, std::cos(angle / 2)};
}

// Integers pass as well, because is_number accepts them. A missing or non-number field goes to
// base::json::fail, and parse_room_toys catches base::json::Error around each read_toy call.
float read_number(const base::json::Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) base::json::fail(fmt::format("нет числа «{}»", key));
  return static_cast<float>(it->get<double>());
}

// The rules are: id must be an unsigned integer, kind a string, and pos exactly three floats;
// radius and scale are required. A bad bounds entry goes straight to base::fatal instead of the
// json error path.
RoomToy read_toy(const base::json::Value& v) {
  if (!v.is_object()) base::json::fail("игрушка — не объект");
  RoomToy t;
  auto id = v.find("id");
  if (id == v.end() || !id->is_number_unsigned()) base::json::fail("нет «id»");
  t.id = id->get<std::uint64_t>();
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) base::json::fail("нет «kind»");
  t.kind = kind->get<std::string>();
  auto pos = v.find("pos");
  if (pos == v.end()) base::json::fail("нет «pos»");
  auto p = base::json::read_fixed<float, 3>(*pos, base::json::read_f32);
  t.position = p;
  t.radius = read_number(v, "radius");
  t.scale = read_number(v, "scale");
  // When floor_z is absent it defaults to 0, which still passes the `floor_z >= 0` test, so
  // step_room_toy keeps such a toy off the road.
  t.floor_z = v.contains("floor_z") ? read_number(v, "floor_z") : 0.0f;
  auto bounds = v.find("bounds");
  // The key lookup is re-checked on every pass, so a missing or short "bounds" fails at the first
  // index it lacks; elements after the fourth are ignored.
  for (std::size_t k = 0; k < 4; ++k) {
    if (bounds == v.end() || !bounds->is_array() || bounds->size() <= k || !(*bounds)[k].is_number())
      base::fatal("Пределы свободного участка пола");
    t.bounds[k] = static_cast<float>((*bounds)[k].get<double>());
  }
  return t;
}

}  // namespace

// step_room_toy uses these values as decay rates and scales speed by exp(-rate*h). After one
// second a ball keeps about exp(-1.55) ≈ 0.21 of its speed, and any kind not listed, block
// included, keeps about exp(-3.2) ≈ 0.04.
float toy_friction(std::string_view kind) {
  if (kind == "ball") return 1.55f;
  if (kind == "car") return 1.2f;
  return 3.2f;
}

// The speed added by one nudge, in velocity units.
float toy_push(std::string_view kind) { return kind == "block" ? 4.0f : 7.0f; }

// These indices match the order in which build_scene fills toy_models: play_ball, play_block,
// play_car.
std::size_t toy_model_index(std::string_view kind) {
  if (kind == "block") return 1;
  if (kind == "car") return 2;
  return 0;
}

// A parse error in the whole text, a top level that is not an array, and a bad toy all end in
// base::fatal. An empty array gives an empty vector.
std::vector<RoomToy> parse_room_toys(std::string_view text) {
  base::json::Value doc;
  try {
    doc = base::json::parse(text);
  } catch (const base::json::Error& e) {
    base::fatal(fmt::format("описание игрушек из Blender: {}", e.what()));
  }
  if (!doc.is_array()) base::fatal("описание игрушек из Blender: не массив");
  std::vector<RoomToy> toys;
  for (const auto& v : doc) {
    try {
      toys.push_back(read_toy(v));
    } catch (const base::json::Error& e) {
      base::fatal(fmt::format("описание игрушек из Blender: {}", e.what()));
    }
  }
  return toys;
}

std::vector<RoomToy> load_room_toys() { return parse_room_toys(base::asset_text("data/room_toys.json")); }

// For each consecutive pair of points, projects p onto the segment, clamps t to [0,1], and keeps
// the closest point found. A strictly smaller squared distance is needed to replace `best`, so
// ties keep the earlier candidate. With fewer than two points, `best` is returned unchanged.
// Example: segment (0,0)-(2,0) and p=(1,3) give t=0.5, c=(1,0) and d=9.
P nearest_on_polyline(std::span<const P> points, P best, P p) {
  auto d2 = [&](P q) { return (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]); };
  float best_d = d2(best);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    P a = points[i], b = points[i + 1];
    P ab{b[0] - a[0], b[1] - a[1]};
    // The denominator is floored at 1e-6. For a zero-length segment the numerator is also 0, so
    // t=0 and the candidate is point a.
    float t = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / std::max(ab[0] * ab[0] + ab[1] * ab[1], 1e-6f);
    t = std::clamp(t, 0.0f, 1.0f);
    P c{a[0] + ab[0] * t, a[1] + ab[1] * t};
    float d = d2(c);
    if (d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

// Seeds the search with the projection onto the first segment, then passes subspan(1) so that
// segment is not tested again. Fewer than two points stops the program.
P nearest_on_road(std::span<const P> road, P p) {
  if (road.size() < 2) base::fatal("дорога — минимум две точки");
  P a = road[0], b = road[1];
  P ab{b[0] - a[0], b[1] - a[1]};
  float t = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / std::max(ab[0] * ab[0] + ab[1] * ab[1], 1e-6f);
  t = std::clamp(t, 0.0f, 1.0f);
  return nearest_on_polyline(road.subspan(1), {a[0] + ab[0] * t, a[1] + ab[1] * t}, p);
}

// A toy at rest returns at once, so its rotation and position stay untouched.
void step_room_toy(RoomToy& toy, float dt) {
  if (toy.velocity[0] == 0.0f && toy.velocity[1] == 0.0f) return;
  // The step is capped at 0.05 s, so a long frame moves a toy at most 0.05 times its velocity.
  float h = std::min(dt, 0.05f);
  P d{h * toy.velocity[0], h * toy.velocity[1]};
  toy.position[0] += d[0];
  toy.position[1] += d[1];
  // s is the distance moved in this step. It is used for `travelled`, the ball's roll angle and
  // the block's spin.
  float s = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  toy.travelled += s;
  // Bounce off the patch's edges with 0.65 of the speed.
  for (int axis = 0; axis < 2; ++axis) {
    // bounds holds x min, x max, y min, y max, shrunk by the radius so the toy's rim stays inside.
    // Example: x bounds [-5,5] with radius 0.5 give [-4.5,4.5]; a toy at x=4.7 moving at vx=2 ends
    // at x=4.5 with vx=-1.3.
    float lo = toy.bounds[axis * 2] + toy.radius, hi = toy.bounds[axis * 2 + 1] - toy.radius;
    if (lo > hi) base::fatal("участок пола уже игрушки");
    float clamped = std::clamp(toy.position[axis], lo, hi);
    if (clamped != toy.position[axis]) {
      toy.position[axis] = clamped;
      toy.velocity[axis] = -0.65f * toy.velocity[axis];
    }
  }
  // A toy on the table top keeps off the road.
  if (toy.floor_z >= 0) {
    P xy{toy.position[0], toy.position[1]};
    P q = nearest_on_road(sim::road_points_f32(), xy);
    float wx = xy[0] - q[0], wy = xy[1] - q[1];
    float w = std::sqrt(wx * wx + wy * wy);
    float keep = 1.24f + toy.radius;
    if (w < keep) {
      P n = w == 0 ? P{1, 0} : P{wx / w, wy / w};
      toy.position[0] = q[0] + keep * n[0];
      toy.position[1] = q[1] + keep * n[1];
      float vn = toy.velocity[0] * n[0] + toy.velocity[1] * n[1];
      if (vn < 0) {
        toy.velocity[0] -= 1.65f * vn * n[0];
        toy.velocity[1] -= 1.65f * vn * n[1];
      }
    }
  }
  // Above a speed of 0.1 (v2 > 0.01), the car turns toward its direction of travel. The yaw is
  // atan2 minus PI/2, which turns the model's local +y onto the velocity. The slerp fraction is 9h
  // capped at 1, so a 0.05 s step goes 0.45 of the way.
  if (toy.kind == "car") {
    float v2 = toy.velocity[0] * toy.velocity[0] + toy.velocity[1] * toy.velocity[1];
    if (v2 > 0.01f) {
      Q target = axis_angle(0, 0, 1, std::atan2(toy.velocity[1], toy.velocity[0]) - PI / 2);
      toy.rotation = data::quat_slerp(toy.rotation, target, std::min(9 * h, 1.0f));
    }
  } else if (toy.kind == "ball") {
    // The ball rolls without slipping. The axis (-dy, dx)/s lies in the floor plane at right
    // angles to the motion, and the angle is s/radius, so moving 0.5 with radius 0.5 turns it 1
    // radian. The rotation is applied in world space and renormalised so repeated products do not
    // drift.
    if (s * s > 1e-6f) {
      Q q = axis_angle(-d[1] / s, d[0] / s, 0, s / toy.radius);
      toy.rotation = data::quat_normalize(data::quat_mul(q, toy.rotation));
    }
  } else if (toy.kind == "block") {
    // The block spins about z by 0.8 radians per unit travelled.
    toy.rotation = data::quat_mul(axis_angle(0, 0, 1, 0.8f * s), toy.rotation);
  }
  // Friction is applied after the move. A speed below 0.01 (squared below 1e-4) snaps to zero, so
  // the early return at the top takes over from the next step on.
  float f = std::exp(-toy_friction(toy.kind) * h);
  toy.velocity[0] *= f;
  toy.velocity[1] *= f;
  if (toy.velocity[0] * toy.velocity[0] + toy.velocity[1] * toy.velocity[1] < 1e-4f) toy.velocity = {0, 0};
}

// Unprojects the screen point at depths 0 and 1, with the divide by w, and takes the ray between
// the two points. `!(len > 0)` also rejects NaN, so a degenerate or non-finite matrix gives no
// hit.
std::optional<std::pair<std::uint8_t, P>> pick_room_toy(std::span<const RoomToy> toys, const data::Mat4& inv,
                                                       float ndc_x, float ndc_y) {
  auto unproject = [&](float z) {
    data::Vec4f r = data::clip_point(inv, {ndc_x, ndc_y, z});
    return std::array<float, 3>{r[0] / r[3], r[1] / r[3], r[2] / r[3]};
  };
  auto origin = unproject(0), far = unproject(1);
  std::array<float, 3> dir{far[0] - origin[0], far[1] - origin[1], far[2] - origin[2]};
  float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
  for (auto& c : dir) c /= len;
  return pick_room_toy_on_ray(toys, origin, dir);
}

// With a unit direction, t = -b - sqrt(b*b - c) is the nearer crossing of the toy's sphere. The xy
// returned is where the ray enters that sphere. Example: origin (0,0,5), direction (0,0,-1), toy
// at the origin with radius 1 give b=-5, c=24, disc=1, t=4, and a hit at xy (0,0).
std::optional<std::pair<std::uint8_t, P>> pick_room_toy_on_ray(std::span<const RoomToy> toys,
                                                              std::array<float, 3> origin, std::array<float, 3> dir) {
  std::optional<std::pair<std::uint8_t, P>> hit;
  float best = std::numeric_limits<float>::infinity();
  for (const auto& toy : toys) {
    std::array<float, 3> oc{origin[0] - toy.position[0], origin[1] - toy.position[1], origin[2] - toy.position[2]};
    float b = dir[0] * oc[0] + dir[1] * oc[1] + dir[2] * oc[2];
    float c = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2] - toy.radius * toy.radius;
    float disc = b * b - c;
    if (disc < 0) continue;
    float t = -b - std::sqrt(disc);
    // A negative t skips the toy, and this includes an origin inside the sphere. `!(t < best)`
    // also rejects NaN and keeps the earlier toy on equal distance.
    if (t < 0 || !(t < best)) continue;
    best = t;
    hit = {{static_cast<std::uint8_t>(toy.id & 0xFF), {origin[0] + t * dir[0], origin[1] + t * dir[1]}}};
  }
  return hit;
}

// The first toy whose low id byte matches is pushed away from the tapped point, provided the point
// is within radius+0.15 of its centre in xy. Speed is then capped at 10. Example: a ball at rest
// tapped on its -x side gets velocity (7,0); a second tap makes it 14, which is scaled back to 10.
// A tap exactly at the centre pushes along +x.
void nudge_room_toy(std::span<RoomToy> toys, std::uint8_t id, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  auto it = std::find_if(toys.begin(), toys.end(), [&](const RoomToy& t) { return (t.id & 0xFF) == id; });
  if (it == toys.end()) return;
  RoomToy& toy = *it;
  float dx = toy.position[0] - x, dy = toy.position[1] - y;
  float dist = std::sqrt(dx * dx + dy * dy);
  if (dist > toy.radius + 0.15f) return;
  P n = dist == 0 ? P{1, 0} : P{dx / dist, dy / dist};
  float push = toy_push(toy.kind);
  toy.velocity[0] += n[0] * push;
  toy.velocity[1] += n[1] * push;
  float v2 = toy.velocity[0] * toy.velocity[0] + toy.velocity[1] * toy.velocity[1];
  if (v2 > 100.0f) {
    float k = 10.0f / std::sqrt(v2);
    toy.velocity[0] *= k;
    toy.velocity[1] *= k;
  }
  toy.nudges += 1;
}

// Non-finite floats are written as JSON null. Rotation, travelled, radius and bounds are not
// written out.
nlohmann::json room_toys_json(std::span<const RoomToy> toys) {
  auto num = [](float v) { return std::isfinite(v) ? base::json::Value(static_cast<double>(v)) : base::json::Value(); };
  base::json::Value out = base::json::Value::array();
  for (const auto& t : toys) {
    base::json::Value o = base::json::Value::object();
    o["id"] = t.id & 0xFF;
    o["kind"] = t.kind;
    o["pos"] = {num(t.position[0]), num(t.position[1]), num(t.position[2])};
    o["velocity"] = {num(t.velocity[0]), num(t.velocity[1])};
    o["nudges"] = t.nudges;
    out.push_back(std::move(o));
  }
  return out;
}

// The scale is the same on all three axes.
data::Mat4 toy_matrix(const RoomToy& toy) {
  data::TrackKey k;
  k.translation = toy.position;
  k.rotation = toy.rotation;
  k.scale = {toy.scale, toy.scale, toy.scale};
  return data::key_matrix(k);
}

}  // namespace pel::scene
