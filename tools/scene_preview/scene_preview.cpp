// The room screen (far-view room, field, clock, pads, gates, toys and the
// three toy soldiers) drawn through the scene's own composition: an uploader
// keeps CPU copies of the meshes and a sink rasterises every draw. Material
// codes get flat stand-in colours; the cut-away furniture is dropped where it
// would hide the table, as the mesh shader does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "base/fatal.hpp"
#include "data/room_layout.hpp"
#include "scene/scene.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace {

using pel::data::Mat4;
using pel::data::MeshVertex;
using V3 = std::array<float, 3>;

V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
// A zero-length vector comes back unchanged rather than being divided by zero.
V3 norm(V3 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0 ? V3{a[0] / l, a[1] / l, a[2] / l} : a;
}

struct CpuMesh final : pel::scene::MeshBuffers {
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
};

class CpuUploader final : public pel::scene::MeshUploader {
 public:
  // The spans are copied into the mesh's own vectors, so the draws later read from these copies.
  std::unique_ptr<pel::scene::MeshBuffers> upload(std::span<const MeshVertex> v, std::span<const std::uint32_t> i) override {
    auto m = std::make_unique<CpuMesh>();
    m->vertices.assign(v.begin(), v.end());
    m->indices.assign(i.begin(), i.end());
    return m;
  }
};

// The stand-in colour of a material code.
V3 material(const MeshVertex& v, V3 world) {
  // Roughness selects the colour; the 2.7–2.9 band is tested first, so it wins over the wider
  // (1.5, 3] band below.
  float r = v.roughness;
  if (r > 2.7f && r < 2.9f) return {0.85f, 0.93f, 1.0f};
  if (r > 3.0f) {
    // A woven carpet: soft stripes.
    float s = 0.5f + 0.5f * std::sin(world[0] * 0.9f) * std::sin(world[1] * 0.6f);
    return {0.62f + 0.12f * s, 0.36f + 0.08f * s, 0.32f + 0.05f * s};
  }
  if (r > 1.5f && r <= 3.0f) {
    // One shade per whole unit of world x, between 0.94 and 1.14, since the fmod term lies in [0,
    // 1).
    float col = std::floor(world[0]);
    float shade = 0.94f + 0.2f * std::fmod(std::abs(std::sin(17.71f * col) * 43758.5453f), 1.0f);
    return {0.47f * shade, 0.29f * shade, 0.16f * shade};
  }
  return v.color;
}

class Raster final : public pel::scene::MeshSink {
 public:
  Raster(int w, int h, V3 eye, V3 target) : w_(w), h_(h), eye_(eye) {
    rgb_.assign(static_cast<std::size_t>(w * h) * 3, 0);
    depth_.assign(static_cast<std::size_t>(w * h), std::numeric_limits<float>::infinity());
    // Camera basis: forward toward the target, right as forward × world z-up, and up as right ×
    // forward, so up is perpendicular to both.
    fwd_ = norm(sub(target, eye));
    right_ = norm(cross(fwd_, {0, 0, 1}));
    up_ = cross(right_, fwd_);
    // The focal length in pixels gives a vertical field of view of 0.75 radians: half the height
    // over tan(0.375).
    focal_ = static_cast<float>(h) / 2 / std::tan(0.5f * 0.75f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) put(x, y, {0.16f, 0.17f, 0.2f});
  }

  void draw_mesh(const pel::scene::MeshRef& mesh, std::span<const pel::render::MeshInstance> instances,
                 std::uint64_t) override {
    // The buffers are taken to be CpuUploader's meshes; a mesh without buffers is skipped.
    const auto* cpu = static_cast<const CpuMesh*>(mesh.buffers);
    if (cpu == nullptr) return;
    for (const auto& inst : instances) {
      Mat4 m = pel::scene::instance_model(inst);
      // A negative tint alpha marks furniture, whose pixels go through the cut-away test.
      bool furniture = inst.tint[3] < 0;
      // Indices are read in triples; one or two trailing indices draw nothing.
      for (std::size_t i = 0; i + 2 < cpu->indices.size(); i += 3) {
        V3 p[3];
        V3 c{0, 0, 0};
        for (int k = 0; k < 3; ++k) {
          const auto& v = cpu->vertices[cpu->indices[i + k]];
          p[k] = pel::data::transform_point(m, v.pos);
          V3 mc = material(v, p[k]);
          // The face gets one flat colour: the mean of its three vertices' material colours, each
          // scaled by the instance tint.
          for (int j = 0; j < 3; ++j) c[j] += mc[j] * inst.tint[j] / 3;
        }
        triangle(p, c, furniture);
      }
    }
  }

  bool write(const std::string& path) const { return stbi_write_png(path.c_str(), w_, h_, 3, rgb_.data(), w_ * 3) != 0; }

 private:
  void put(int x, int y, V3 c) {
    auto i = static_cast<std::size_t>(y * w_ + x) * 3;
    // Each channel is clamped to [0, 1] and rounded to the nearest byte.
    for (int k = 0; k < 3; ++k) rgb_[i + k] = static_cast<unsigned char>(std::clamp(c[k], 0.0f, 1.0f) * 255 + 0.5f);
  }

  // Whether the cut-away furniture at world point p hides the table.
  bool cut_away(V3 p) const {
    // Only points above height 4 and outside the band |x| ≤ 7.6, |y| ≤ 15 can be cut away.
    if (!(p[2] > 4.0f && (std::abs(p[1]) > 15.0f || std::abs(p[0]) > 7.6f))) return false;
    V3 d = norm(sub(eye_, p));
    // The line from the eye through p is continued to the floor z=0; d[2] is held at 0.04 or more
    // so a near-horizontal view gives a bounded k.
    float k = p[2] / std::max(d[2], 0.04f);
    float fx = p[0] - d[0] * k, fy = p[1] - d[1] * k;
    // The point is cut when that floor point lies within the table rectangle of half-extents 8.9
    // by 28, plus 0.025; for example, a floor point at (5, 10) is inside.
    return std::max(std::abs(fx) - 8.9f, std::abs(fy) - 28.0f) < 0.025f;
  }

  void triangle(const V3 (&p)[3], V3 colour, bool furniture) {
    V3 n = norm(cross(sub(p[1], p[0]), sub(p[2], p[0])));
    V3 to_eye = norm(sub(eye_, p[0]));
    // The normal is turned toward the eye so both windings are lit alike; the shade then runs from
    // 0.42 (facing away from the light) to 1.0.
    if (dot(n, to_eye) < 0) n = {-n[0], -n[1], -n[2]};
    V3 light = norm({0.35f, -0.45f, 0.82f});
    float shade = 0.42f + 0.58f * std::max(0.0f, dot(n, light));
    V3 c{colour[0] * shade, colour[1] * shade, colour[2] * shade};
    float sx[3], sy[3], sz[3];
    for (int k = 0; k < 3; ++k) {
      V3 r = sub(p[k], eye_);
      float z = dot(r, fwd_);
      // One vertex too close or behind drops the whole triangle; nothing is clipped.
      if (z < 0.5f) return;  // behind or at the eye
      sx[k] = static_cast<float>(w_) / 2 + focal_ * dot(r, right_) / z;
      sy[k] = static_cast<float>(h_) / 2 - focal_ * dot(r, up_) / z;
      sz[k] = z;
    }
    // The screen bounding box is clamped to the image, so off-screen parts cost no pixel tests.
    int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
    int x1 = std::min(w_ - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
    int y1 = std::min(h_ - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
    float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    // Twice the signed screen area; a degenerate triangle is skipped before it is used as a
    // divisor.
    if (std::abs(area) < 1e-9f) return;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // Barycentric weights at the pixel centre; dividing by the signed area makes them positive
        // inside for either winding.
        float w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
        float w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        // Perspective-correct depth and world point.
        float iz = w0 / sz[0] + w1 / sz[1] + w2 / sz[2];
        float z = 1 / iz;
        auto i = static_cast<std::size_t>(y * w_ + x);
        // A strict depth test: at equal depth, the first drawn pixel stays.
        if (z >= depth_[i]) continue;
        if (furniture) {
          V3 wp;
          // The world point is rebuilt only for furniture, with the same perspective-correct
          // weights.
          for (int k = 0; k < 3; ++k) wp[k] = z * (w0 * p[0][k] / sz[0] + w1 * p[1][k] / sz[1] + w2 * p[2][k] / sz[2]);
          if (cut_away(wp)) continue;
        }
        depth_[i] = z;
        put(x, y, c);
      }
  }

  int w_, h_;
  V3 eye_, fwd_{}, right_{}, up_{};
  float focal_ = 1;
  std::vector<unsigned char> rgb_;
  std::vector<float> depth_;
};

int run(int argc, char** argv) {
  std::string out;
  int level = 0, width = 540, height = 960;
  float battle = 0;
  float distance = 62, yaw = 0;
  // Any argument that is not a known option becomes the output path, so the last one given wins.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--level" && i + 1 < argc) level = std::stoi(argv[++i]);
    else if (a == "--width" && i + 1 < argc) width = std::stoi(argv[++i]);
    else if (a == "--height" && i + 1 < argc) height = std::stoi(argv[++i]);
    else if (a == "--distance" && i + 1 < argc) distance = std::stof(argv[++i]);
    else if (a == "--yaw" && i + 1 < argc) yaw = std::stof(argv[++i]);
    else if (a == "--battle" && i + 1 < argc) battle = std::stof(argv[++i]);
    else out = a;
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: scene_preview <out.png> [--level N] [--battle SECONDS] [--width W] [--height H] [--distance D] [--yaw A]\n");
    return 2;
  }
  CpuUploader gpu;
  pel::scene::Scene scene = pel::scene::build_scene(gpu);
  pel::scene::load_room_meshes(scene, gpu, static_cast<std::uint8_t>(level));
  // The argument is 36510, built as 10 h 8 min 30 s.
  scene.clock_angles = pel::scene::clock_angles_at(10 * 3600 + 8 * 60 + 30);
  // Seen from behind side 0's child at the camera's pitch.
  float pitch = pel::data::room_layout().pitch_degrees * 3.14159265f / 180;
  // The eye lies on a sphere of radius distance around the origin; with yaw 0 it sits at negative
  // y, raised by the pitch.
  V3 eye{distance * std::cos(pitch) * std::sin(yaw), -distance * std::cos(pitch) * std::cos(yaw), distance * std::sin(pitch)};
  Raster raster(width, height, eye, {0, 0, 0});
  if (battle > 0) {
    // A skirmish against the computer, side 0 sending and building on a
    // fixed script, composed as the battle pass after `battle` seconds.
    auto match = pel::sim::Sim::create(3);
    using pel::sim::SimCommand;
    const pel::data::UnitKind sends[] = {pel::data::UnitKind::Car, pel::data::UnitKind::Squad, pel::data::UnitKind::Tank,
                                         pel::data::UnitKind::Plane, pel::data::UnitKind::Helicopter};
    pel::sim::SimView view;
    // 30 ticks per simulated second, truncated: --battle 2.5 gives 75 ticks.
    auto ticks = static_cast<int>(battle * 30);
    for (int tick = 0; tick < ticks; ++tick) {
      std::vector<SimCommand> orders;
      // A send every 45 ticks, cycling the five kinds: Car at tick 0, Squad at 45, and Car again
      // at 225.
      if (tick % 45 == 0) orders.push_back(SimCommand{SimCommand::Send{0, sends[(tick / 45) % 5]}});
      // Builds at ticks 5, 155, 305 and so on; the slot cycles through 16 values and the tower
      // kind through 6.
      if (tick % 150 == 5)
        orders.push_back(SimCommand{SimCommand::Build{0, static_cast<std::uint8_t>((tick / 150) % 16),
                                                      static_cast<pel::data::TowerKind>((tick / 150) % 6)}});
      if (!orders.empty()) match.apply_commands(orders);
      match.step();
      // The scene takes every second tick and advances 1/15 s each time, which keeps it in step
      // with 30 ticks per second.
      if (tick % 2 == 1) {
        view = match.view();
        pel::scene::apply_sim_events(scene, view);
        pel::scene::advance_scene(scene, 1.0f / 15);
      }
    }
    // If fewer than two ticks ran, view is still default-constructed when it is composed.
    pel::scene::WholeView all(3.0f);
    pel::scene::compose_battle(scene, raster, all, view);
    std::printf("units %zu towers %zu projectiles %zu pieces %zu effects %zu\n", view.units.size(), view.towers.size(),
                view.projectiles.size(), scene.projectile_visuals.size(), scene.effects.size());
  } else {
    pel::scene::compose_room(scene, raster);
  }
  // Exit codes: 2 for usage, 1 for a failed write or a FatalError, and 0 otherwise.
  if (!raster.write(out)) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const pel::base::FatalError& e) {
    std::fprintf(stderr, "scene_preview: %s\n", e.message().c_str());
    return 1;
  }
}
