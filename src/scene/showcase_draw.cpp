/*
 * Draws one encyclopedia showcase subject with the battlefield's own models and part rules, and
 * computes the box the showcase camera frames. showcase_bounds picks a box for each subject
 * variant. render_showcase frames that box and lets the showcase prepare its target. It then
 * records the subject through draw_showcase_subject, writes the instances, prepares the skinned
 * child for the child subject, runs the pass and sums the counters into a ShowcaseReport. Each
 * part becomes one instance in its own slot, numbered from 0 by a Stand. A lookup that misses a
 * model or table entry stops the program through base::fatal.
 */
#include "scene/showcase_draw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/number_text.hpp"
#include "base/overloaded.hpp"
#include "data/branch_catalog.hpp"
#include "data/child_poses.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "scene/child_figures.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene/part_rules.hpp"

namespace pel::scene {
namespace {

using data::mat4_mul;
using render::ShowcaseBox;
namespace show = render::showcase;

// A tower at level 3 is 1.1 squared times its level-1 size: the box of
// every tower subject takes that size.
constexpr float LEVEL3_SCALE = 1.21f;
// Each level above 1 multiplies the drawn tower by this factor, so level 1 draws at 1.0, level 2
// at 1.1 and level 3 at 1.21, which is LEVEL3_SCALE.
constexpr float LEVEL_GROWTH = 1.1f;
// The times a branch's moving parts are boxed at.
constexpr std::array<float, 4> BOX_TIMES{0.0f, 1.0f, 2.3f, 4.7f};
// The chair track of the slinging child repeats with the clip.
constexpr double SLING_CLIP_SECONDS = 6.8;
// Default tint for parts that take no lamp colour.
constexpr std::array<float, 4> WHITE{1, 1, 1, 1};

// An axis-aligned box as min and max, merged part by part.
struct Extent {
  // Min starts at +inf and max at -inf, so the first corner added sets both. An Extent that is
  // never added to keeps these values and yields no finite box.
  static constexpr float INF = std::numeric_limits<float>::infinity();
  Vec3f min{INF, INF, INF}, max{-INF, -INF, -INF};

  // All 8 corners of the part's local box go through the matrix, because after a rotation the
  // extremes can lie at any corner. Bits 0, 1 and 2 of corner choose max or min on x, y and z:
  // corner 5 (binary 101) is (max x, min y, max z).
  void add(const PartBounds& b, const Mat4& m) {
    for (int corner = 0; corner < 8; ++corner) {
      Vec3f p{(corner & 1) ? b.max[0] : b.min[0], (corner & 2) ? b.max[1] : b.min[1],
              (corner & 4) ? b.max[2] : b.min[2]};
      Vec3f q = data::transform_point(m, p);
      for (int k = 0; k < 3; ++k) {
        min[k] = std::min(min[k], q[k]);
        max[k] = std::max(max[k], q[k]);
      }
    }
  }
  // Scale multiplies both centre and half size, which scales the box about the origin just as a
  // uniform scale matrix would. For example, min 1 and max 3 with scale 1.21 give centre 2.42 and
  // half 1.21.
  ShowcaseBox box(float scale = 1.0f) const {
    ShowcaseBox out;
    for (int k = 0; k < 3; ++k) {
      out.centre[k] = (min[k] + max[k]) / 2 * scale;
      out.half[k] = (max[k] - min[k]) / 2 * scale;
    }
    return out;
  }
};

// Only kinds whose raw value is at most 5 are looked up. Any other kind, or a path with no branch,
// stops the program instead of returning a dangling reference.
const data::specialization::BranchSpec& branch_of(data::TowerKind kind, std::uint8_t path) {
  const auto* b =
      static_cast<std::uint8_t>(kind) <= 5 ? data::specialization::branch_by_kind_path(kind, path) : nullptr;
  if (b == nullptr) base::fatal(fmt::format("витрина: нет ветки {} пути {}", data::enum_name(kind), path));
  return *b;
}

// Tower models are indexed by the kind's numeric value.
const SceneModel& tower_model(const Scene& s, data::TowerKind kind) {
  auto k = static_cast<std::size_t>(kind);
  if (k >= s.tower_models.size()) base::fatal(fmt::format("витрина: башни {} нет среди моделей", k));
  return s.tower_models[k];
}

const SceneModel& branch_model(const Scene& s, const data::specialization::BranchSpec& b) {
  // Branch ids count from 1, so id 1 reads branch_models[0]. Id 0, or an id past the end, is
  // fatal.
  if (b.id < 1 || b.id > s.branch_models.size()) base::fatal("витрина: модели ветки нет");
  return s.branch_models[b.id - 1];
}

const SceneModel& guard_model(const Scene& s, std::uint8_t path) {
  // Guard models are numbered by path from 1 in the same way.
  if (path < 1 || path > s.guard_models.size()) base::fatal(fmt::format("витрина: защитника пути {} нет", path));
  return s.guard_models[path - 1];
}

const SceneModel& unit_model(const Scene& s, data::UnitKind kind) {
  if (s.unit_sets.empty()) base::fatal("витрина: нет моделей отрядов");
  // unit_list_position stops the program at a kind it does not list.
  return s.unit_sets[0].at(unit_list_position(data::enum_id(kind)));
}

const SceneModel& gate_model(const Scene& s) {
  if (s.gate_models.empty()) base::fatal("витрина: нет модели ворот");
  return s.gate_models[0];
}

// Branch paths are 1..3. Path 0 means the plain tower in draw_tower, so only branch and guard
// subjects are checked here.
void check_path(std::uint8_t path) {
  if (path < 1 || path > 3) base::fatal(fmt::format("витрина: путь ветки {} вне 1..3", path));
}

// A powered pose with path, rank and kind set, so the part rules animate the model as a working
// tower of that branch and rank.
TowerPartPose stand_pose(data::TowerKind kind, std::uint8_t path, std::uint8_t rank) {
  TowerPartPose p;
  p.path = path;
  p.rank = rank;
  p.powered = 1;
  p.kind = static_cast<std::uint8_t>(kind);
  return p;
}

// Both the bounds and the draw call this, so the framed box matches the parts actually shown for
// the cannon's path 2.
bool cannon_without_barrel(data::TowerKind kind, std::uint8_t path, std::string_view name) {
  return kind == data::TowerKind::Cannon && path == 2 && name == "barrel";
}

// Gives each part to the sink as a single instance and numbers the slots 0, 1, 2 and so on in draw
// order. used() is therefore the number of parts drawn.
class Stand {
 public:
  explicit Stand(MeshSink& sink) : sink_(sink) {}
  void one(const GpuPart& part, const Mat4& m, std::array<float, 4> tint = WHITE) {
    MeshInstance i = make_instance(m, tint);
    sink_.draw_mesh(part.ref(), std::span<const MeshInstance>(&i, 1), next_++);
  }
  std::uint64_t used() const { return next_; }

 private:
  MeshSink& sink_;
  std::uint64_t next_ = 0;
};

void draw_tower(Stand& stand, const Scene& s, data::TowerKind kind, std::uint8_t path, std::uint8_t level, float t) {
  // The plain tower (path 0) shows its own level. A branch always shows its body at level 3, and
  // level then serves only as the add-on's rank. For example, path 2 at level 1 gives body parts
  // as at level 3 and add-on parts as at rank 1.
  const std::uint8_t shown = path == 0 ? level : 3;
  // The level is clamped to 1..3 before growth, so level 0 draws at 1.0 and level 5 at 1.21.
  const float g = std::pow(LEVEL_GROWTH, static_cast<float>(std::clamp<int>(shown, 1, 3) - 1));
  const Mat4 scale = data::mat4_scale(g, g, g);
  const TowerPartPose pose = stand_pose(kind, path, level);
  const SceneModel& tower = tower_model(s, kind);
  for (std::size_t i = 0; i < tower.size(); ++i) {
    const std::string& name = tower.parts[i].name;
    if (hidden_by_level(name, shown) || cannon_without_barrel(kind, path, name)) continue;
    stand.one(tower.parts[i],
              mat4_mul(scale, turret_part_transform(pose, name, tower.tracks[i], tower.parts[i].matrix, t)));
  }
  // The plain tower has no add-on model.
  if (path == 0) return;
  const SceneModel& addon = branch_model(s, branch_of(kind, path));
  for (std::size_t i = 0; i < addon.size(); ++i) {
    const std::string& name = addon.parts[i].name;
    if (hidden_by_rank(name, level)) continue;
    // Add-on parts pose through tower_part_transform, while body parts use turret_part_transform,
    // and add-on parts take a lamp tint from the pose and time.
    stand.one(addon.parts[i],
              mat4_mul(scale, tower_part_transform(pose, name, addon.tracks[i], addon.parts[i].matrix, t)),
              charge_lamp_colour(pose, name, t));
  }
}

// Units, guards and the gate: their own tracks, wheels, propeller and coins.
void draw_model(Stand& stand, const SceneModel& model, std::uint8_t shown_level, std::uint8_t rank, float t) {
  for (std::size_t i = 0; i < model.size(); ++i) {
    const std::string& name = model.parts[i].name;
    if (hidden_by_level(name, shown_level) || hidden_by_rank(name, rank)) continue;
    // A part with no track value at t keeps its rest matrix.
    Mat4 pose = model.tracks[i].track_matrix(t).value_or(model.parts[i].matrix);
    // The propeller turns about its own shaft, as in the battle.
    if (name == "prop") pose = mat4_mul(pose, data::mat4_rotation_y(28 * t));
    // Right-multiplying turns each wheel about its own x axis at 2 rad/s.
    if (name.starts_with("wheel_")) pose = mat4_mul(pose, data::mat4_rotation_x(2 * t));
    // The translation is applied on the left, so the coin bobs 0.07 units along the parent z. The
    // rotation is applied on the right, so it spins about its own z at 1.35 rad/s.
    if (name.starts_with("coin_"))
      pose = mat4_mul(mat4_mul(data::mat4_translation(0, 0, 0.07f * std::sin(2.3f * t)), pose),
                      data::mat4_rotation_z(1.35f * t));
    stand.one(model.parts[i], pose);
  }
}

// The table end and the chair; the skinned child at the table draws through
// the figure pipeline (render_showcase).
void draw_child(Stand& stand, const Scene& s, bool slinging, float t) {
  // fmod keeps the sign of a negative t, so the period is added back. For example, t = -1 becomes
  // 5.8 s into the clip.
  double clip_t = std::fmod(static_cast<double>(t), SLING_CLIP_SECONDS);
  if (clip_t < 0) clip_t += SLING_CLIP_SECONDS;
  const float chair = slinging ? data::chair_track_value("sling", clip_t) : 0.0f;
  for (std::size_t i = 0; i < s.child_table.size(); ++i) {
    const GpuPart& part = s.child_table.parts[i];
    Mat4 m = part.matrix;
    // The chair is lifted along the parent y by the track value, which is 0 unless the child is
    // slinging.
    if (part.name == "decor_chair") m = mat4_mul(data::mat4_translation(0, chair, 0), m);
    stand.one(part, m);
  }
}

}  // namespace

// Uses each part's rest matrix, so animation does not enter this box.
render::ShowcaseBox model_bounds(const SceneModel& model) {
  Extent e;
  for (std::size_t i = 0; i < model.size(); ++i) e.add(model.bounds[i], model.parts[i].matrix);
  return e.box();
}

// The level argument is unused, so the framed box does not change while the level does.
render::ShowcaseBox showcase_bounds(const Scene& s, const render::ShowcaseSubject& subject, std::uint8_t) {
  return std::visit(
      base::Overloaded{
          [&](const show::Tower& t) {
            // The centre is scaled as well as the half size, because scaling about the origin also
            // moves the centre.
            ShowcaseBox b = model_bounds(tower_model(s, t.kind));
            for (int k = 0; k < 3; ++k) {
              b.centre[k] *= LEVEL3_SCALE;
              b.half[k] *= LEVEL3_SCALE;
            }
            return b;
          },
          [&](const show::Branch& br) {
            check_path(br.path);
            const SceneModel& tower = tower_model(s, br.kind);
            const SceneModel& addon = branch_model(s, branch_of(br.kind, br.path));
            const TowerPartPose pose = stand_pose(br.kind, br.path, 3);
            Extent e;
            // The box is sampled at four times so that the swing of moving parts is covered. Poses
            // between the samples are not checked.
            for (float t : BOX_TIMES) {
              for (std::size_t i = 0; i < tower.size(); ++i) {
                const std::string& name = tower.parts[i].name;
                // No level or rank filter applies here, so the box holds every body and add-on
                // part that can appear.
                if (cannon_without_barrel(br.kind, br.path, name)) continue;
                e.add(tower.bounds[i], turret_part_transform(pose, name, tower.tracks[i], tower.parts[i].matrix, t));
              }
              for (std::size_t i = 0; i < addon.size(); ++i)
                e.add(addon.bounds[i],
                      tower_part_transform(pose, addon.parts[i].name, addon.tracks[i], addon.parts[i].matrix, t));
            }
            // Scales the merged box to the level-3 size, as for plain towers.
            return e.box(LEVEL3_SCALE);
          },
          [&](const show::GuardBranch& g) {
            check_path(g.path);
            return model_bounds(guard_model(s, g.path));
          },
          [&](const show::Unit& u) { return model_bounds(unit_model(s, u.kind)); },
          [&](const show::Child&) {
            const data::Layout& l = data::room_layout();
            // A fixed box in child units. Its half width is half the table's width converted from
            // metres, plus 0.02.
            return ShowcaseBox{{0.0f, -0.13f, 0.52f},
                               {l.table_size_metres[0] / 2 / l.child_scale_metres + 0.02f, 0.37f, 0.59f}};
          },
          [&](const show::Gate&) { return model_bounds(gate_model(s)); },
      },
      subject);
}

std::uint64_t draw_showcase_subject(Scene& s, MeshSink& sink, const render::ShowcaseSubject& subject,
                                    std::uint8_t level, float t) {
  Stand stand(sink);
  std::visit(base::Overloaded{
                 [&](const show::Tower& tw) { draw_tower(stand, s, tw.kind, 0, level, t); },
                 [&](const show::Branch& br) {
                   check_path(br.path);
                   draw_tower(stand, s, br.kind, br.path, level, t);
                 },
                 [&](const show::GuardBranch& g) {
                   check_path(g.path);
                   // Guards always show level-3 parts; level acts only as the rank.
                   draw_model(stand, guard_model(s, g.path), 3, level, t);
                 },
                 [&](const show::Unit& u) { draw_model(stand, unit_model(s, u.kind), level, level, t); },
                 [&](const show::Child& c) { draw_child(stand, s, c.slinging, t); },
                 [&](const show::Gate&) { draw_model(stand, gate_model(s), level, level, t); },
             },
             subject);
  // The count of parts recorded, which equals the number of slots used.
  return stand.used();
}

std::string ShowcaseReport::json() const {
  // JSON has no infinity or NaN, so those values are written as null.
  auto f = [](float v) { return std::isfinite(v) ? base::format_f32(v) : std::string("null"); };
  return fmt::format(
      R"({{"model":"{}","draw_calls":{},"triangles":{},"view_half_height":{},"viewport":[{},{},{},{}],"time":{}}})",
      model, draw_calls, triangles, f(view_half_height), f(viewport[0]), f(viewport[1]), f(viewport[2]), f(viewport[3]),
      f(time));
}

std::optional<ShowcaseReport> render_showcase(render::Showcase& showcase, render::GpuContext& gpu, Scene& scene,
                                              const render::ShowcaseSubject& subject, const render::ShowcaseView& view,
                                              const render::PlayRect& play) {
  // The framing comes from the subject's bounds alone.
  render::ShowcaseFrame frame = render::frame_showcase(showcase_bounds(scene, subject, view.level), view, play);
  // If the showcase cannot prepare its target, nothing is drawn and no report is produced.
  if (!showcase.prepare(gpu, frame)) return std::nullopt;
  RendererSink sink(showcase.meshes());
  draw_showcase_subject(scene, sink, subject, view.level, view.sample_time);
  // Instances are written before the pass starts, as the child's buffers are below.
  showcase.meshes().write_instances();
  // The skinned child takes slot 2 of the children's renderer, seen through
  // the showcase's camera; like the instances, its buffers are written
  // before the pass.
  const auto* child = std::get_if<show::Child>(&subject);
  // The child is lit and seen along the unit vector from the target to the eye. A failed
  // preparation simply leaves the child out of the draws and the counts.
  const bool child_ready =
      child != nullptr && prepare_showcase_child(scene.children, frame.view_proj,
                                                 data::normalize(data::sub(frame.eye, frame.target)),
                                                 view.sample_time, child->slinging);
  // The pass begins only after every buffer for it has been written.
  showcase.begin_pass(gpu, frame);
  std::uint64_t child_draws = child_ready ? scene.children.renderer->draw_prepared() : 0;
  // The showcase meshes are submitted after the child within the same pass.
  showcase.meshes().upload_instances();
  gpu.device().end_pass();
  const render::RenderCounters& c = showcase.meshes().counters();
  const std::uint64_t child_triangles = child_ready ? scene.children.renderer->triangles() : 0;
  // Draw calls and triangles add the child's own counts to the mesh renderer's counts.
  return ShowcaseReport{render::to_string(subject),
                        c.draw_calls + child_draws,
                        c.triangles + child_triangles,
                        frame.half_height,
                        {frame.x, frame.y, frame.w, frame.h},
                        view.sample_time};
}

}  // namespace pel::scene
