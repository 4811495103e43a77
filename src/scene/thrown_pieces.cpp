/*
 * Turns groups of a felled tower's or dead unit's posed parts into flying pieces and reports them
 * as JSON. Each piece gets a box, a launch over the table edge, a spin and a lifetime.
 * spawn_projectile_visual recentres each group on its box centre and asks ballistic_launch for the
 * arc. step_thrown_toy then advances a piece each frame until it rests on the floor, and
 * instance_matrix gives its draw matrix. Gravity is 70 world units per second squared in both the
 * launch solve and the step, so the planned and the stepped arcs agree.
 */
#include "scene/thrown_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "base/json.hpp"
#include "data/kinds.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "scene/cosmetic_random.hpp"

namespace pel::scene {
namespace {

using V3 = std::array<float, 3>;

// A track key with only the rotation set turns the quaternion into a matrix.
Mat4 rotation_matrix(const std::array<float, 4>& q) {
  data::TrackKey k;
  k.rotation = q;
  return data::key_matrix(k);
}

float length(V3 v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

float floor_contact_height() {
  const auto& l = data::room_layout();
  // Converts a height given in metres relative to the surface into world units.
  return (0.012f - l.surface_in_metres) / l.metres_per_unit;
}

std::pair<V3, float> ballistic_launch(V3 p, V3 e, float scale, V3 dir) {
  const auto& l = data::room_layout();
  float m = l.metres_per_unit;
  // The piece's radius is the scaled length of its half-extent vector, which bounds the box in
  // every orientation.
  float r = scale * length(e);
  // A piece more than 2 units off centre flies toward the side it is on. Nearer the centre, the
  // sign of the direction's x decides.
  float s = std::abs(p[0]) > 2 ? (p[0] < 0 ? -1.0f : 1.0f) : (dir[0] < 0 ? -1.0f : 1.0f);
  // Landing y is kept one unit inside the table's half length, and a table shorter than two units
  // is fatal.
  float ymax = l.table_size_metres[1] / 2 / m - 1;
  if (ymax < 0) base::fatal("стол короче броска");
  float z_land = floor_contact_height() + r;
  float x_edge = l.table_size_metres[0] / 2 / m + r;
  // Lands 1.8 units plus |dir z| beyond the table edge.
  float x_land = s * (x_edge + 1.8f + std::abs(dir[2]));
  float y_land = std::clamp(p[1] + 1.5f * std::clamp(dir[1], -1.0f, 1.0f), -ymax, ymax);
  // The fraction of the horizontal run at which the piece crosses the edge, kept in 0.08..0.93.
  float f = std::clamp((s * x_edge - p[0]) / (x_land - p[0]), 0.08f, 0.93f);
  // How far the arc must rise above the straight chord at the edge for the piece to clear it by r
  // + 0.9.
  float h = (r + 0.9f) - (p[2] + f * (z_land - p[2]));
  // A parabola under gravity g rises g T^2 f(1-f)/2 above its chord at fraction f, so T = sqrt(2 h
  // / (f(1-f)) / g). The floor of 25.2875 gives a flight of at least sqrt(2·25.2875/70) = 0.85 s.
  float t = std::sqrt(2 * std::max(h / (f * (1 - f)), 25.2875f) / 70);
  // The vertical speed adds g T/2 = 35 T to cancel the drop that gravity adds over the flight.
  return {{(x_land - p[0]) / t, (y_land - p[1]) / t, (z_land - p[2]) / t + 35 * t}, t};
}

std::vector<ProjectileVisual> spawn_projectile_visual(std::uint16_t code, std::uint8_t side, std::uint32_t hash,
                                                      V3 start, std::array<float, 4> rotation, float scale,
                                                      std::span<const PieceGroup> groups,
                                                      std::span<const PartBounds> bounds, std::array<float, 2> knock) {
  std::vector<ProjectileVisual> out;
  Mat4 rot = rotation_matrix(rotation);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    V3 lo{INF, INF, INF}, hi{-INF, -INF, -INF};
    for (const auto& [index, m] : groups[i]) {
      // Every part index must lie inside the model's bounds list.
      if (index >= bounds.size()) base::fatal("часть брошенной детали вне модели");
      const PartBounds& b = bounds[index];
      for (int c = 0; c < 8; ++c) {
        V3 corner{c & 1 ? b.max[0] : b.min[0], c & 2 ? b.max[1] : b.min[1], c & 4 ? b.max[2] : b.min[2]};
        V3 w = data::transform_point(m, corner);
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], w[k]);
          hi[k] = std::max(hi[k], w[k]);
        }
      }
    }
    // The centre and half extents of the group's box, in model space.
    V3 c{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    V3 e{(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
    ProjectileVisual v;
    // Parts are stored relative to the box centre, so the piece spins about its own middle.
    Mat4 rebase = data::mat4_translation(-c[0], -c[1], -c[2]);
    for (const auto& [index, m] : groups[i]) v.parts.emplace_back(index, data::mat4_mul(rebase, m));
    // Random values are seeded from the hash and the group index, so the groups of one piece fly
    // differently and the same hash repeats the same throw.
    auto [a, b, g] = signed_triple((hash * 0x9E3779B9u) ^ (static_cast<std::uint32_t>(i) * 0x85EBCA6Bu));
    // The knock adds a push in the direction it gives, scaled by 0.13.
    V3 dir{0.13f * knock[0] + a, 0.13f * knock[1] + b, g};
    // The piece starts where its centre sits on the rotated, scaled model.
    V3 off = data::transform_point(rot, {scale * c[0], scale * c[1], scale * c[2]});
    v.position = {start[0] + off[0], start[1] + off[1], start[2] + off[2]};
    auto [vel, flight] = ballistic_launch(v.position, e, scale, dir);
    v.velocity = vel;
    v.flight = flight;
    v.spin = {5 * a + 2, 5 * b + 0.5f, 5 * g};
    v.life = std::abs(g) + 4.2f;
    v.rotation = rotation;
    v.scale = scale;
    v.half_extents = e;
    // The low byte of code is the piece kind and the high byte is the family.
    v.kind = static_cast<std::uint8_t>(code & 0xFF);
    v.family = static_cast<std::uint8_t>(code >> 8);
    v.side = side;
    out.push_back(std::move(v));
  }
  return out;
}

void step_thrown_toy(ProjectileVisual& p, float dt) {
  p.age += dt;
  // Velocity is updated before position, so this step's gravity already moves the piece.
  p.velocity[2] -= 70 * dt;
  p.position[0] += dt * p.velocity[0];
  p.position[1] += dt * p.velocity[1];
  p.position[2] += dt * p.velocity[2];
  // Spin is an angular velocity. Over dt it is a turn of angle a about w/a, with quaternion (w
  // sin(a/2)/a, cos(a/2)), left-multiplied so the axes are world axes.
  V3 w{p.spin[0] * dt, p.spin[1] * dt, p.spin[2] * dt};
  float a = length(w);
  // A zero spin is skipped to avoid dividing by zero.
  if (a != 0) {
    float s = std::sin(a / 2) / a;
    p.rotation = data::quat_normalize(data::quat_mul({w[0] * s, w[1] * s, w[2] * s, std::cos(a / 2)}, p.rotation));
  }
  Mat4 r = rotation_matrix(p.rotation);
  // Row 2 of the rotation: how much each box axis reaches up.
  float hz = p.scale * (std::abs(r[2]) * p.half_extents[0] + std::abs(r[6]) * p.half_extents[1] +
                        std::abs(r[10]) * p.half_extents[2]);
  // The height of the piece's centre when its rotated box touches the floor.
  float floor = floor_contact_height() + hz;
  // The floor only holds once the planned flight time has passed, and a bounce happens only when
  // the piece is moving down: horizontal speed keeps 18%, vertical reverses at 30%, and spin
  // halves.
  if (p.age >= p.flight && floor > p.position[2]) {
    p.position[2] = floor;
    if (p.velocity[2] < 0) {
      p.velocity[0] *= 0.18f;
      p.velocity[1] *= 0.18f;
      p.velocity[2] *= -0.3f;
      for (auto& s : p.spin) s *= 0.5f;
    }
  }
  // Within 0.02 of the floor the piece slides with friction exp(-3 dt), which halves its speed in
  // about 0.23 s.
  if (p.age >= p.flight && p.position[2] <= floor + 0.02f) {
    float k = std::exp(-3 * dt);
    p.velocity[0] *= k;
    p.velocity[1] *= k;
  }
}

Mat4 instance_matrix(const ProjectileVisual& p) {
  // The scale factor is 1 until 1.25 s remain, then falls linearly to 0.85 at the end of life. For
  // example, 0.625 s left gives 0.925.
  float k = (0.85f + 0.15f * std::clamp((p.life - p.age) / 1.25f, 0.0f, 1.0f)) * p.scale;
  data::TrackKey key;
  key.translation = p.position;
  key.rotation = p.rotation;
  key.scale = {k, k, k};
  return data::key_matrix(key);
}

nlohmann::json projectile_visual_json(const ProjectileVisual& p) {
  using base::json::Value;
  // Non-finite values become JSON null.
  auto num = [](float v) { return std::isfinite(v) ? Value(static_cast<double>(v)) : Value(); };
  std::string_view kind = "?";
  // Unit and tower pieces name their family. A branch piece names the tower kind equal to its
  // piece kind.
  if (p.kind == PIECE_UNIT && p.family < data::UNIT_KIND_LOWER.size()) kind = data::UNIT_KIND_LOWER[p.family];
  else if (p.kind == PIECE_TOWER && p.family < data::TOWER_KIND_LOWER.size()) kind = data::TOWER_KIND_LOWER[p.family];
  else if (p.kind == PIECE_GUARD) kind = "guard";
  else if (is_branch_piece(p.kind)) kind = data::TOWER_KIND_LOWER[p.kind];
  Value o = Value::object();
  o["kind"] = std::string(kind);
  o["family"] = (p.kind == PIECE_UNIT || p.kind == PIECE_GUARD) ? "unit" : "tower";
  o["side"] = p.side;
  o["pos"] = {num(p.position[0]), num(p.position[1]), num(p.position[2])};
  o["velocity"] = {num(p.velocity[0]), num(p.velocity[1]), num(p.velocity[2])};
  o["age"] = num(p.age);
  o["flight"] = num(p.flight);
  // The same radius that ballistic_launch used for landing.
  o["radius"] = num(p.scale * length(p.half_extents));
  o["life"] = num(p.life);
  o["ink"] = num(p.ink);
  Value parts = Value::array();
  // Only the part indices are listed, not the matrices.
  for (const auto& [index, m] : p.parts) parts.push_back(index);
  o["parts"] = std::move(parts);
  return o;
}

nlohmann::json projectiles_json(std::span<const ProjectileVisual> pieces) {
  base::json::Value out = base::json::Value::array();
  for (const auto& p : pieces) out.push_back(projectile_visual_json(p));
  return out;
}

}  // namespace pel::scene
