// The slot pad, the gates, room toys, the child's chair and table end, and
// the five projectiles (which fly along their +x axis).
#include <cmath>

#include "data/models.hpp"
#include "data/room_layout.hpp"
#include "shapes.hpp"

namespace modelgen {
namespace {
using pel::data::IDENTITY;

const Vec3f DARK = rgb(40, 42, 50);
const Vec3f WOOD = rgb(196, 148, 92);
const Vec3f DARKER_WOOD = rgb(150, 106, 62);
const Vec3f WHITE = rgb(244, 244, 240);
const Vec3f RED = rgb(220, 56, 48);
const Vec3f YELLOW = rgb(250, 204, 50);
const Vec3f BLUE = rgb(60, 130, 230);
const Vec3f GREEN = rgb(70, 180, 90);

Model single(MeshBuilder m, Mat4 rest = IDENTITY) {
  std::vector<PartDef> parts;
  parts.push_back({"body", std::move(m), rest});
  return assemble(std::move(parts));
}

Model slot() {
  // Light so that the scene's warm wash shows through.
  MeshBuilder m;
  cyl(m, {0, 0, 0}, 0.62f, 0.025f, 24, rgb(250, 246, 236));
  ring(m, {0, 0, 0.027f}, 0.46f, 0.52f, 24, rgb(214, 206, 190));
  for (int i = 0; i < 4; ++i) {
    float a = static_cast<float>(i) * PI / 2 + PI / 4;
    box(m, {0.36f * std::cos(a), 0.36f * std::sin(a), 0.03f}, {0.06f, 0.06f, 0.01f}, rgb(214, 206, 190), Rz(0));
  }
  return single(std::move(m));
}

Model play_ball() {
  MeshBuilder m;
  m.add_sphere({0, 0, 0}, 0.5f, 12, 16, WHITE);
  const Vec3f bands[4] = {RED, YELLOW, BLUE, GREEN};
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    // Each of 16 segment columns belongs to one of four coloured gores.
    std::size_t k = i % 17;
    if (k == 16) k = 0;
    m.vertices[i].color = bands[(k / 4) % 4];
    float z = m.vertices[i].pos[2];
    if (std::fabs(z) > 0.46f) m.vertices[i].color = WHITE;
  }
  return single(std::move(m));
}

Model play_block() {
  MeshBuilder m;
  box(m, {0, 0, 0}, {0.6f, 0.6f, 0.6f}, rgb(236, 196, 130));
  // A raised letter on every side, in a different colour each.
  const Vec3f colours[4] = {RED, BLUE, GREEN, YELLOW};
  for (int i = 0; i < 4; ++i) {
    Mat4 side = Rz(static_cast<float>(i) * PI / 2) * T(0, 0.3f, 0);
    Vec3f c = colours[i];
    box(m, {-0.1f, 0.01f, 0}, {0.05f, 0.02f, 0.36f}, c, side * Ry(0.28f));
    box(m, {0.1f, 0.01f, 0}, {0.05f, 0.02f, 0.36f}, c, side * Ry(-0.28f));
    box(m, {0, 0.01f, -0.05f}, {0.16f, 0.02f, 0.05f}, c, side);
  }
  box(m, {0, 0, 0.301f}, {0.5f, 0.5f, 0.004f}, rgb(250, 220, 160));
  return single(std::move(m));
}

Model play_ribbon() {
  MeshBuilder m;
  tube(m, {-0.5f, 0, 0.02f}, {-0.1f, 0, 0.02f}, 0.02f, 8, DARKER_WOOD);
  std::vector<std::array<double, 2>> pts;
  for (int i = 0; i <= 40; ++i) {
    double t = static_cast<double>(i) / 40.0;
    pts.push_back({-0.1 + 1.1 * t, 0.25 * std::sin(t * 9.0) * t});
  }
  m.add_ribbon(pts, 0.06, 0.01f, rgb(240, 70, 150));
  // The underside of the same strip, facing down.
  std::size_t top = m.vertices.size(), second = m.indices.size();
  m.add_ribbon(pts, 0.06, 0.01f, rgb(240, 70, 150));
  for (std::size_t i = top; i < m.vertices.size(); ++i) m.vertices[i].normal = {0, 0, -1};
  for (std::size_t i = second; i + 2 < m.indices.size(); i += 3) std::swap(m.indices[i + 1], m.indices[i + 2]);
  return single(std::move(m));
}

void chair(MeshBuilder& m, Vec3f at, Vec3f colour) {
  box(m, {at[0], at[1], at[2] + 0.3f}, {0.32f, 0.3f, 0.04f}, colour);
  for (float x : {0.13f, -0.13f})
    for (float y : {0.12f, -0.12f}) box(m, {at[0] + x, at[1] + y, at[2] + 0.14f}, {0.035f, 0.035f, 0.28f}, DARKER_WOOD);
  box(m, {at[0], at[1] - 0.135f, at[2] + 0.52f}, {0.32f, 0.03f, 0.2f}, colour);
  for (float x : {0.13f, -0.13f}) box(m, {at[0] + x, at[1] - 0.135f, at[2] + 0.4f}, {0.035f, 0.03f, 0.22f}, DARKER_WOOD);
}

Model child_chair() {
  MeshBuilder m;
  chair(m, {0, 0, 0}, rgb(110, 190, 230));
  return single(std::move(m));
}

// The encyclopedia's table end, in the skinned child's own units and frame:
// the child sits at the origin facing -y, so the table end lies before it,
// as far off and as high as the room's table is from a child, and the chair
// stands behind it with its back to +y, where the slingshot pushes it.
Model child_table() {
  const pel::data::Layout& layout = pel::data::room_layout();
  const float k = 1.0f / layout.child_scale_metres;
  const float w = layout.table_size_metres[0] * k;
  const float top = layout.surface_in_metres * k;
  const float edge = -(layout.child_y_metres - layout.table_size_metres[1] / 2) * k;
  const float far = -0.5f;  // where the piece of the table shown ends
  PartDef body{"body", {}, IDENTITY};
  box(body.mesh, {0, (edge + far) / 2, top - 0.02f}, {w, edge - far, 0.04f}, WOOD);
  const float leg = 0.055f, h = top - 0.04f;
  for (float sx : {-1.0f, 1.0f}) box(body.mesh, {sx * (w / 2 - 0.045f), edge - 0.045f, h / 2}, {leg, leg, h}, DARKER_WOOD);
  box(body.mesh, {0, edge - 0.04f, top - 0.075f}, {w - 0.08f, 0.02f, 0.07f}, DARKER_WOOD);
  PartDef seat{"decor_chair", {}, T(0, 0.1f, 0) * Rz(PI)};
  chair(seat.mesh, {0, 0, 0}, rgb(240, 120, 90));
  std::vector<PartDef> parts;
  parts.push_back(std::move(body));
  parts.push_back(std::move(seat));
  Mat4 rest = parts[1].rest;
  Tracks t;
  t.primary = [rest](float u) {
    return std::vector<Mat4>{IDENTITY, rest * T(0, 0.02f * std::sin(2 * PI * u), 0) * Rx(0.03f * std::sin(2 * PI * u))};
  };
  t.untracked = {"body"};
  return assemble(std::move(parts), t);
}

Model play_car() {
  std::vector<PartDef> parts;
  const std::pair<const char*, Vec3f> wheels[] = {{"wheel_-0.44_-0", {-0.44f, -0.36f, 0.19f}},
                                                 {"wheel_-0.44_0", {-0.44f, 0.36f, 0.19f}},
                                                 {"wheel_0.44_-0", {0.44f, -0.36f, 0.19f}},
                                                 {"wheel_0.44_0", {0.44f, 0.36f, 0.19f}}};
  for (const auto& [name, at] : wheels) {
    PartDef w{name, {}, T(at)};
    cyl(w.mesh, {0, 0, -0.06f}, 0.19f, 0.12f, 14, DARK, Ry(PI / 2));
    cyl(w.mesh, {0, 0, -0.065f}, 0.09f, 0.13f, 10, YELLOW, Ry(PI / 2));
    parts.push_back(std::move(w));
  }
  PartDef body{"body", {}, IDENTITY};
  box(body.mesh, {0, 0, 0.34f}, {0.76f, 1.2f, 0.26f}, RED);
  box(body.mesh, {0, -0.1f, 0.57f}, {0.66f, 0.6f, 0.22f}, rgb(250, 120, 110));
  box(body.mesh, {0, 0.201f, 0.57f}, {0.56f, 0.01f, 0.16f}, rgb(150, 210, 250));
  for (float x : {0.331f, -0.331f}) box(body.mesh, {x, -0.1f, 0.57f}, {0.01f, 0.48f, 0.16f}, rgb(150, 210, 250));
  for (float x : {0.22f, -0.22f}) ball(body.mesh, {x, 0.6f, 0.36f}, 0.06f, 5, 8, YELLOW);
  parts.push_back(std::move(body));
  return assemble(std::move(parts));
}

Model projectile(const std::string& kind) {
  MeshBuilder m;
  Mat4 along_x = Ry(PI / 2);  // +z of the shapes onto +x
  if (kind == "pellet") {
    // A few pixels across even zoomed in; ink drops are drawn with it too.
    ball(m, {0, 0, 0}, 0.09f, 4, 6, rgb(90, 96, 110));
  } else if (kind == "pencil") {
    std::vector<std::array<float, 2>> hex;
    for (int i = 0; i < 6; ++i) hex.push_back({0.035f * std::cos(static_cast<float>(i) * PI / 3), 0.035f * std::sin(static_cast<float>(i) * PI / 3)});
    prism(m, hex, -0.3f, 0.22f, YELLOW, along_x);
    cone(m, {0, 0, 0.22f}, 0.035f, 0.01f, 0.1f, 8, rgb(236, 200, 150), along_x);
    cone(m, {0, 0, 0.32f}, 0.01f, 0.0f, 0.03f, 6, DARK, along_x);
    cyl(m, {0, 0, -0.36f}, 0.034f, 0.06f, 8, rgb(250, 140, 160), along_x);
  } else if (kind == "rocket") {
    tube(m, {-0.22f, 0, 0}, {0.14f, 0, 0}, 0.04f, 10, WHITE);
    cone(m, {0, 0, 0.14f}, 0.04f, 0.0f, 0.1f, 10, RED, along_x);
    for (int i = 0; i < 4; ++i) {
      Mat4 fin = Rx(static_cast<float>(i) * PI / 2);
      prism(m, {{-0.22f, 0.03f}, {-0.12f, 0.03f}, {-0.22f, 0.1f}}, -0.005f, 0.005f, RED, fin);
    }
    cone(m, {0, 0, -0.25f}, 0.025f, 0.035f, 0.03f, 8, DARK, along_x);
  } else if (kind == "brick") {
    box(m, {0, 0, 0}, {0.24f, 0.12f, 0.09f}, RED);
    for (float x : {-0.06f, 0.06f}) cyl(m, {x, 0, 0.045f}, 0.028f, 0.02f, 10, RED);
  } else {  // ink
    blob(m, {0, 0, 0}, {0.08f, 0.08f, 0.08f}, 7, 10, rgb(40, 50, 150));
    cone(m, {0, 0, 0}, 0.079f, 0.0f, 0.2f, 10, rgb(40, 50, 150), T(-0.01f, 0, 0) * Ry(-PI / 2));
  }
  return single(std::move(m));
}

}  // namespace

std::vector<Blob> prop_blobs() {
  std::vector<Blob> out;
  out.push_back({"slot", slot()});
  out.push_back({"gate_0", pel::data::procedural_gate()});
  out.push_back({"gate_1", pel::data::procedural_gate()});
  out.push_back({"play_ball", play_ball()});
  out.push_back({"play_block", play_block()});
  out.push_back({"play_ribbon", play_ribbon()});
  out.push_back({"play_car", play_car()});
  out.push_back({"child_chair", child_chair()});
  out.push_back({"child_table", child_table()});
  for (const char* k : {"ink", "brick", "pellet", "pencil", "rocket"}) out.push_back({std::string("projectile_") + k, projectile(k)});
  // Two or three pixels across in the zoomed-out battle, where the pellets
  // and the ink drops are many: a double pyramid of six sides.
  MeshBuilder pellet;
  ball(pellet, {0, 0, 0}, 0.09f, 2, 6, rgb(90, 96, 110));
  out.push_back({"projectile_pellet_lod", single(std::move(pellet))});
  return out;
}

}  // namespace modelgen
