/*
 * Keeps the room cat's drawn state in step each frame. update_cat takes the match view's cat
 * record, or writes one from a fixed loop when there is none, and picks a clip from the record's
 * phase and motion. It cross-fades from the pose it left, eases the head towards the watched point
 * and builds the skinning palette. load_cat must run first, since it fills the model, the head
 * bones, the first record and the gait. The clip name stored in CatRender feeds the next clip
 * choice, which makes the walk and turn thresholds sticky.
 */
#include "scene/cat_render.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "data/enum_names.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "scene/view_volume.hpp"
#include "sim/arena.hpp"
#include "sim/unit.hpp"

namespace pel::scene {

namespace {

using data::PI;
using data::wrap_angle;
// Sets how long a clip change takes to blend in: blend rises by dt / 0.18 a frame, so at 60 frames
// a second it reaches 1 after about 11 frames.
constexpr float FADE_SECONDS = 0.18f;

using data::Phase;

// Returns the fractional part in [0, 1) for negative x too: fmod(-0.25, 1) is -0.25, which becomes
// 0.75.
float frac(double x) {
  double f = std::fmod(x, 1.0);
  if (f < 0) f += 1;
  return static_cast<float>(f);
}

// The loop without a match: phase and its start, in seconds of the loop.
struct LoopPhase {
  Phase phase;
  float start;
};
// Thresholds are tested in order. For example v = 40 is past 36.4 and below 44.4, giving Wash
// started at 36.4, so the phase is 3.6 s old. Everything from 44.4 to the loop's end is Settle.
LoopPhase loop_phase(float v) {
  if (v < 28.0f) return {Phase::Sleep, 0.0f};
  if (v < 30.4f) return {Phase::Wake, 28.0f};
  if (v < 36.4f) return {Phase::Watch, 30.4f};
  if (v < 44.4f) return {Phase::Wash, 36.4f};
  return {Phase::Settle, 44.4f};
}

// The clip for the pose record and its time in that clip.
std::pair<std::string_view, float> clip_for(const CatRender& cat) {
  const sim::CatView& p = cat.pose;
  switch (p.phase) {
    case Phase::Sleep: return {"sleep", p.age};
    case Phase::Wake: return {"wake", p.age};
    case Phase::Swat: return {"swat", p.age};
    case Phase::Settle: return {"settle", p.age};
    case Phase::Wash: return {"wash", p.age};
    // The jump clip runs on progress, not age: progress 0.5 plays it at 0.7 s.
    case Phase::Jump: return {"jump", p.jump_progress * 1.4f};
    default: break;
  }
  // Watching, stalking, returning: the motion decides, with a lower
  // threshold to keep a gait than to start it.
  const float k = data::room_layout().cat_scale_units();
  // Comparing with last frame's clip makes the thresholds sticky. A walking cat keeps walking down
  // to speed 0.065, while a still cat needs more than 0.13 to start, so a speed near one threshold
  // does not flicker between clips.
  const bool walking = cat.clip == "walk";
  if (std::fabs(p.speed) > (walking ? 0.065f : 0.13f)) {
    // Walk time is travel over the stride in world units, wrapped to [0, 1). With stride 0.5 and
    // scale 2, travel 2.5 gives 2.5 / 1 = 2.5, so the time is 0.5.
    return {"walk", frac(p.travel / (cat.gait.stride * static_cast<double>(k)))};
  }
  const bool turning = cat.clip == "turn_left" || cat.clip == "turn_right";
  if (std::fabs(p.turn_rate) > (turning ? 0.13f : 0.26f)) {
    // A positive turn rate picks turn_left; the time is the wrapped fraction of turn_travel over
    // turn_stride.
    return {p.turn_rate > 0 ? "turn_left" : "turn_right", frac(p.turn_travel / cat.gait.turn_stride)};
  }
  return {"watch", p.alert_time};
}

// Lower-cases the enum's name for the report; the unsigned char cast keeps tolower defined for
// bytes above 127.
std::string phase_name(Phase p) {
  std::string s(data::enum_name(p));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

CatGait parse_cat_gait(std::string_view text) {
  try {
    base::json::Value doc = base::json::parse(text);
    if (!doc.is_object()) base::json::fail("ожидался объект");
    CatGait g;
    // Each key name is paired with the field it fills, so a missing or non-numeric value fails
    // with that key's name.
    for (auto [name, out] : {std::pair{"stride", &g.stride}, std::pair{"turn_stride", &g.turn_stride}}) {
      auto it = doc.find(name);
      if (it == doc.end() || !it->is_number()) base::json::fail(std::string("нет числа ") + name);
      *out = it->get<double>();
    }
    return g;
  } catch (const base::json::Error& e) {
    // Any parse or shape error ends the program through base::fatal, with the error text appended.
    base::fatal(std::string("Геометрия шага Blender: ") + e.what());
  }
}

CatRender load_cat() {
  CatRender c;
  c.model = render::load_skin_model(base::asset_bytes(render::CAT_SKIN_ASSET), "кота");
  c.model.pack_clips();
  // update_cat takes the translation of this branch's first bone as the pivot of the head turn.
  c.head_bones = c.model.branch("Bone.002");
  // The first record is that of a new match's cat, asleep on its bed.
  c.pose = sim::Cat::create(0).pose({}, sim::Path::create(sim::builtin_road()));
  // current and from_pose start on the same sleep frame, so the first fade mixes a pose with
  // itself.
  c.model.sample("sleep", 0, c.current);
  c.from_pose = c.current;
  c.gait = parse_cat_gait(base::asset_text(render::CAT_GAIT_ASSET));
  const data::Layout& l = data::room_layout();
  // Gives the cushion height in world units. For example 0.6 m for the cat, a 0.4 m surface and
  // 0.05 m per unit give 4 units.
  c.base_height = (l.cat_position_metres[2] - l.surface_in_metres) / l.metres_per_unit;
  c.model.palette(c.current, c.globals, c.palette);
  return c;
}

void update_cat(CatRender& cat, const sim::CatView* pose, float dt) {
  const data::Layout& l = data::room_layout();
  // clock keeps running while a match supplies poses, so the loop later resumes wherever the clock
  // stands, not at its start.
  cat.clock += dt;
  if (pose) {
    cat.pose = *pose;
  } else {
    // The loop keeps the record's motion values (speed, turn, watch time,
    // jump) from the last match, or from the first record.
    float v = std::fmod(cat.clock, CAT_LOOP_SECONDS);
    // fmod keeps the sign of a negative clock, so this folds it into [0, loop).
    if (v < 0) v += CAT_LOOP_SECONDS;
    LoopPhase lp = loop_phase(v);
    sim::CatView& p = cat.pose;
    p.phase = lp.phase;
    // For example clock 80 gives v = 33.2, which is Watch from 30.4, aged 2.8 s.
    p.age = v - lp.start;
    p.position = {l.cat_position_metres[0] / l.metres_per_unit, l.cat_position_metres[1] / l.metres_per_unit};
    p.angle = l.cat_yaw_degrees * (PI / 180.0f);
    // With no focus both head targets are 0, so the head eases back to straight.
    p.focus.reset();
    p.ink = 0;
    p.ink_hits = 0;
    p.wash_left = 0;
  }

  auto [clip, clip_time] = clip_for(cat);
  // A new clip snapshots the current blended pose as the start of a fresh fade. A continuing clip
  // keeps its fade running.
  if (clip != cat.clip) {
    cat.from_pose = cat.current;
    cat.clip = clip;
    cat.blend = 0;
  }
  cat.blend = std::min(cat.blend + dt / FADE_SECONDS, 1.0f);
  cat.time = clip_time;
  cat.model.sample(cat.clip, cat.time, cat.current);
  render::cross_fade(cat.from_pose, cat.current, cat.blend);

  // The head follows the watched unit, within its reach; it rests straight
  // while the cat sleeps, settles or washes, and looks level then and waking.
  const sim::CatView& p = cat.pose;
  const Phase ph = p.phase;
  float yaw_target = 0, pitch_target = 0;
  if (p.focus) {
    const double dx = (*p.focus)[0] - p.position[0], dy = (*p.focus)[1] - p.position[1];
    if (ph != Phase::Sleep && ph != Phase::Settle && ph != Phase::Wash) {
      // Adding pi/2 and subtracting the body angle turns the atan2 bearing into a yaw relative to
      // the body. The result is wrapped and limited to 0.58 rad either way.
      yaw_target = std::clamp(
          wrap_angle(static_cast<float>(std::atan2(dy, dx)) + PI / 2 - static_cast<float>(p.angle)), -0.58f, 0.58f);
    }
    if (ph != Phase::Sleep && ph != Phase::Wake && ph != Phase::Settle && ph != Phase::Wash) {
      const float d = static_cast<float>(std::hypot(dx, dy));
      const float eye = l.cat_scale_units() * 0.24f - 0.4f;
      // Eye height is 0.24 of the cat scale less 0.4. With scale 10 that is 2, so a target 4 units
      // away gives atan(0.5) ≈ 0.46, clamped to 0.36. Distances under 0.5 count as 0.5, and a
      // negative eye height clamps to 0.
      pitch_target = std::clamp(std::atan(eye / std::max(d, 0.5f)), 0.0f, 0.36f);
    }
  }
  // This smoothing does not depend on frame rate. Each frame closes 1 - e^(-9 dt) of the gap,
  // about 14% at 60 frames a second; pitch uses rate 7, about 11%.
  cat.look += (yaw_target - cat.look) * (1 - std::exp(-9 * dt));
  cat.pitch += (pitch_target - cat.pitch) * (1 - std::exp(-7 * dt));

  // The palette is rebuilt before the head turn because the turn needs this frame's global matrix
  // of the head bone.
  cat.model.palette(cat.current, cat.globals, cat.palette);
  if (!cat.head_bones.empty()) {
    const render::Mat4& g = cat.globals[cat.head_bones.front()];
    // Turns about the head bone's position: it moves the bone to the origin, pitches about x, yaws
    // about z and moves it back. g[12..14] are the matrix's translation entries.
    render::Mat4 m = data::mat4_mul(
        data::mat4_translation(g[12], g[13], g[14]),
        data::mat4_mul(data::mat4_rotation_z(cat.look),
                       data::mat4_mul(data::mat4_rotation_x(cat.pitch), data::mat4_translation(-g[12], -g[13], -g[14]))));
    render::turn_bones(cat.model, cat.head_bones, m, cat.globals, cat.palette);
  }
}

render::Mat4 cat_matrix(const CatRender& cat) {
  float k = data::room_layout().cat_scale_units();
  auto x = static_cast<float>(cat.pose.position[0]);
  auto y = static_cast<float>(cat.pose.position[1]);
  return data::mat4_mul(
      data::mat4_translation(x, y, cat.base_height + cat.pose.height),
      data::mat4_mul(data::mat4_rotation_z(static_cast<float>(cat.pose.angle)), data::mat4_scale(k, k, k)));
}

std::uint32_t prepare_cat(CatRender& cat, const ViewVolume& camera, const std::array<float, 16>& vp,
                          const std::array<float, 3>& eye_direction) {
  // Headless runs have no renderer and report nothing drawn.
  if (!cat.renderer) return 0;
  render::Mat4 m = cat_matrix(cat);
  float k = data::room_layout().cat_scale_units();
  // Culls with a sphere of radius equal to the cat scale, centred 0.2 model units above the cat's
  // origin in world space.
  if (!camera.sphere_visible(data::transform_point(m, {0, 0, 0.2f}), k)) return 0;
  render::FigureLook look;
  look.ink = cat.pose.ink;
  return cat.renderer->prepare(0, vp, eye_direction, m, cat.palette, look) ? 1 : 0;
}

std::string cat_render_json(const CatRender& cat) {
  const sim::CatView& p = cat.pose;
  nlohmann::ordered_json j;
  j["clip"] = cat.clip;
  j["time"] = cat.time;
  // role, combat and draw_calls are fixed values in every report.
  j["role"] = "sofa_companion";
  j["combat"] = false;
  j["position"] = {p.position[0], p.position[1]};
  j["look"] = cat.look;
  j["pitch"] = cat.pitch;
  j["scale"] = data::room_layout().cat_scale_units();
  j["speed"] = p.speed;
  j["turn_rate"] = p.turn_rate;
  j["travel"] = p.travel;
  j["bones"] = cat.model.bones.size();
  j["triangles"] = cat.model.indices.size() / 3;
  j["draw_calls"] = 1;
  j["ink"] = p.ink;
  j["ink_hits"] = p.ink_hits;
  j["wash_left"] = p.wash_left;
  j["phase"] = phase_name(p.phase);
  j["transition"] = cat.blend;
  // Writes compact output, replacing invalid UTF-8 in strings instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pel::scene
