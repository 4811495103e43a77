/*
 * Drives two seated children and a showcase child from the match view. For each side, update_one
 * turns changes in lives, assaults, gate hits and threat between views into pending reactions. It
 * then picks a clip by a fixed priority, samples and cross-fades it, eases a head and eye look
 * towards a target and blends the chair track. Character holds what the last view showed, and a
 * tick lower than the last seen resets the figure to idle. prepare_skinned_actors then culls each
 * figure, builds its palette with the torso twist and submits it, while the showcase cycles a clip
 * on its own clock.
 */
#include "scene/child_figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <nlohmann/json.hpp>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/child_poses.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "scene/view_volume.hpp"
#include "sim/view.hpp"

namespace pel::scene {

namespace {

using data::PI;
using data::smoothstep;
using data::wrap_angle;

// The clip named `name`; the built-in model has every clip the rules name.
const render::SkinClip& clip_of(const render::SkinModel& model, std::string_view name) {
  const render::SkinClip* c = model.find_clip(name);
  // A missing clip stops the program.
  if (!c) base::fatal("нет клипа фигуры " + std::string(name));
  return *c;
}

// Starts the clip at time 0 with a fresh fade from the current pose and chair value.
void change_clip(Character& c, std::string_view name) {
  c.from_pose = c.pose;
  c.chair_from = c.chair;
  c.clip = name;
  c.time = 0;
  c.blend = 0;
}

// Leaves a running clip of the same name alone, so the sling is not restarted on every frame of
// one cast.
void change_clip_unless(Character& c, std::string_view name) {
  if (c.clip != name) change_clip(c, name);
}

// What a figure of `side` sees of the match this frame.
struct Reading {
  int threat = 0;  // enemy units in the last 16% of the road before its gate
  int busy = 0;    // own units attacking
  const sim::CastView* cast = nullptr;
};

Reading read_view(const sim::SimView& view, int side) {
  Reading r;
  for (const sim::UnitView& u : view.units) {
    if (u.side == side) {
      if (u.attacking) ++r.busy;
    } else if (sim::near_gate(static_cast<std::uint8_t>(side), u.progress)) {
      ++r.threat;
    }
  }
  for (const sim::CastView& c : view.casts) {
    if (c.side == side) {
      // Only the side's first cast is used.
      r.cast = &c;
      break;
    }
  }
  return r;
}

// Where the figure looks on the table: the cast's aim, the nearest fight,
// the enemy unit furthest along towards it, or the table's centre.
std::array<double, 2> look_target(const sim::SimView* view, const Reading& r, int side, double home_y) {
  if (r.cast) return {r.cast->target[0], r.cast->target[1]};
  if (!view) return {0, 0};
  const sim::UnitView* best = nullptr;
  double best_d = 0;
  // First choice is the attacking unit of either side nearest the home point (0, home_y).
  for (const sim::UnitView& u : view->units) {
    if (!u.attacking) continue;
    double d = std::hypot(u.pos[0], u.pos[1] - home_y);
    if (!best || d < best_d) {
      best = &u;
      best_d = d;
    }
  }
  if (!best) {
    for (const sim::UnitView& u : view->units) {
      if (u.side == side) continue;
      // Without a fight, side 0 takes the enemy with the lowest progress and side 1 the highest.
      // The first enemy seen starts the search.
      bool nearer = side == 0 ? u.progress < (best ? best->progress : 0) : u.progress > (best ? best->progress : 0);
      if (!best || nearer) best = &u;
    }
  }
  // With no units at all, the figure looks at the table centre.
  if (!best) return {0, 0};
  return {best->pos[0], best->pos[1]};
}

// Builds a quaternion for a turn about axis 0, 1 or 2, with w last: the half-angle sine goes on
// that axis and the cosine in w.
data::Quat about(int axis, float angle) {
  data::Quat q{0, 0, 0, std::cos(angle / 2)};
  q[static_cast<std::size_t>(axis)] = std::sin(angle / 2);
  return q;
}

// The look turns the head and eyes in their own frames, except in the clips
// whose own head motion matters (scratching, anger, the sling, tears).
void apply_look(const ChildFigures& f, Character& c) {
  for (const char* own : {"scratch", "angry", "sling", "cry"})
    if (c.clip == own) return;
  const float yaw = c.look[0], pitch = c.look[1];
  // These bound checks skip a head stored as SIZE_MAX and any eye index outside the pose.
  if (f.head < c.pose.size())
    c.pose[f.head].rotation =
        data::quat_mul(data::quat_mul(c.pose[f.head].rotation, about(1, 0.65f * yaw)), about(0, 0.65f * pitch));
  for (std::size_t eye : f.eyes) {
    if (eye < c.pose.size())
      c.pose[eye].rotation =
          data::quat_mul(data::quat_mul(c.pose[eye].rotation, about(2, -0.32f * yaw)), about(0, 0.3f * pitch));
  }
}

void update_one(const ChildFigures& f, Character& c, int side, const sim::SimView* view, float dt) {
  const render::SkinModel& model = f.model;
  // A view from before the last one seen: a new match.
  if (view && view->tick < c.view_tick) c = idle_actor(model, side);
  c.time += dt;
  c.idle_timer -= dt;
  // A fade lasts a quarter second: blend gains 4 dt, capped at 1.
  c.blend = std::min(c.blend + 4 * dt, 1.0f);
  // hold counts down to 0; until then idle does not switch straight to worry or watch.
  c.hold = std::max(c.hold - dt, 0.0f);

  Reading r;
  bool slinging = false;
  if (view) {
    r = read_view(*view, side);
    const std::uint8_t lives = view->lives[side];
    const int other = 1 - side;
    // Relief becomes due when last view's threat has gone and this side lost no life meanwhile.
    if (r.threat == 0 && c.threat_seen && lives == c.lives_seen[side]) c.relief_pending = true;
    c.threat_seen = r.threat > 0;
    const auto assaults = static_cast<std::int32_t>(view->assaults[side].used);
    // A rise in used assaults queues a rally. The count is stored on every view, so one use queues
    // it once.
    if (assaults > c.assaults_seen) c.rally_pending = true;
    c.assaults_seen = assaults;
    c.view_tick = view->tick;
    const auto gate_hits = static_cast<std::int32_t>(view->gate_hits[side]);
    if (gate_hits > c.gate_hits_seen) c.angry_pending = true;
    c.gate_hits_seen = gate_hits;

    // A cast overrides every reaction and holds the pending ones. The sling's time follows
    // progress across 5.4 s.
    if (r.cast) {
      change_clip_unless(c, "sling");
      c.time = r.cast->progress * 5.4f;
      // Lives are stored during a cast too, so losses within it never trigger sad or cheer later.
      c.lives_seen = view->lives;
      slinging = true;
    } else {
      const bool result = view->result.has_value();
      // Runs in priority order: anger at a gate hit, then rally, then relief, then an own life
      // lost (angry with 8 or more left, sad below), then an enemy life lost (cheer). While a
      // result is shown, rally and relief stay pending.
      if (c.angry_pending) {
        change_clip(c, "angry");
        c.angry_pending = false;
      } else if (c.rally_pending && !result) {
        change_clip(c, "rally");
        c.rally_pending = false;
        c.hold = 4;
      } else if (c.relief_pending && !result) {
        change_clip(c, "relief");
        c.relief_pending = false;
        c.hold = 6;
      } else if (lives < c.lives_seen[side]) {
        change_clip(c, lives >= 8 ? "angry" : "sad");
      } else if (view->lives[other] < c.lives_seen[other]) {
        change_clip(c, "cheer");
      }
      if (result) {
        const std::uint8_t winner = view->result->first;
        // Winner 2 brings relief unless the figure is already angry or relieved. Otherwise the
        // winner cheers and the loser cries, unless already in cry, cheer or angry.
        if (winner == 2) {
          if (c.clip != "angry" && c.clip != "relief") change_clip(c, "relief");
        } else if (c.clip != "cry" && c.clip != "cheer" && c.clip != "angry") {
          change_clip(c, winner == side ? "cheer" : "cry");
        }
      }
      c.lives_seen = view->lives;
    }
  }

  if (!slinging) {
    // A clip that has ended gives way to idle.
    if (c.clip != "idle" && c.time >= clip_of(model, c.clip).duration) change_clip(c, "idle");
    if (c.clip == "idle" && c.idle_timer <= 0) {
      // Steps a 64-bit linear congruential seed each time the idle timer runs out. Bits from 32 up
      // pick the fidget, and bits from 16 up set the next wait.
      c.seed = c.seed * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
      static constexpr const char* FIDGETS[] = {"scratch", "tap", "shift"};
      if (view && r.threat > 0) {
        change_clip(c, "worry");
      } else if (view && r.busy > 0) {
        change_clip(c, "watch");
      } else {
        change_clip(c, FIDGETS[(c.seed >> 32) % 3]);
      }
      // The next wait is 3.4 s plus 0 to 3.49 s in 0.01 steps; for example a remainder of 120
      // gives 4.6 s.
      c.idle_timer = 3.4f + 0.01f * static_cast<float>((c.seed >> 16) % 350);
    } else if (c.clip == "idle" && c.hold <= 0 && view) {
      if (r.threat > 0) {
        change_clip(c, "worry");
        c.hold = 6;
      } else if (r.busy > 1) {
        change_clip(c, "watch");
        c.hold = 5.5f;
      }
    }
  }

  model.sample(c.clip, c.time, c.pose);
  render::cross_fade(c.from_pose, c.pose, c.blend);

  const data::Layout& l = data::room_layout();
  const double home_y = l.child_position(side)[1];
  std::array<double, 2> target = look_target(view, r, side, home_y);
  // Gives the bearing from the figure's home to the target, plus pi/2 and minus its facing.
  const auto a = static_cast<float>(std::atan2(target[1] - home_y, target[0])) + PI / 2 - c.facing;
  c.torso_yaw = 0;
  if (slinging) {
    // During the sling the torso carries the aim, fading in 1.1 to 2.0 s and out 3.7 to 4.8 s as
    // the contact capsules do; the head turns only by the remainder.
    float w1 = smoothstep((c.time - 1.1f) / 0.9f), w2 = smoothstep((c.time - 3.7f) / 1.1f);
    c.torso_yaw = (1 - w2) * w1 * wrap_angle(a);
  }
  const float yaw_target = std::clamp(wrap_angle(a - c.torso_yaw), -0.42f, 0.42f);
  const auto d = static_cast<float>(std::hypot(target[0], target[1] - home_y));
  // Pitch comes from a fixed height of 3.2. A target 8 units away gives atan(0.4) ≈ 0.38, clamped
  // to 0.3, and distances under 1 count as 1.
  const float pitch_target = std::clamp(std::atan(3.2f / std::max(d, 1.0f)), 0.0f, 0.3f);
  // Both angles close about 9.5% of the gap per frame at 60 frames a second.
  const float k = 1 - std::exp(-6 * dt);
  c.look[0] += (yaw_target - c.look[0]) * k;
  c.look[1] += (pitch_target - c.look[1]) * k;
  apply_look(f, c);
  // The chair blends from its value at the clip change to the new clip's track, with the same
  // weight as the pose.
  c.chair = c.chair_from + (data::chair_track_value(c.clip, c.time) - c.chair_from) * c.blend;
}

}  // namespace

// Staggers the figures: side 1 starts 2.17 s into idle, waits 1.3 s longer for its first fidget
// and has its own seed. update_one also calls this to reset a figure for a new match.
Character idle_actor(const render::SkinModel& model, int index) {
  Character c;
  c.time = 2.17f * static_cast<float>(index);
  model.sample("idle", c.time, c.pose);
  c.from_pose = c.pose;
  c.clip = "idle";
  c.blend = 1;
  c.idle_timer = 1.3f * static_cast<float>(index) + 2.6f;
  c.seed = 163 * static_cast<std::uint64_t>(index) + 17;
  c.lives_seen = {30, 30};
  c.facing = index == 0 ? PI : 0.0f;
  model.palette(c.pose, c.globals, c.palette);
  return c;
}

ChildFigures load_child_figures() {
  ChildFigures f;
  f.model = render::load_skin_model(base::asset_bytes(render::CHILD_SKIN_ASSET), "ребёнка");
  f.model.pack_clips();
  // With no head bone the index is stored as SIZE_MAX, and absent eyes are left out.
  f.head = f.model.bone_index("head").value_or(SIZE_MAX);
  for (const char* eye : {"eye.L", "eye.R"})
    if (auto i = f.model.bone_index(eye)) f.eyes.push_back(*i);
  for (int i = 0; i < 2; ++i) f.figures[i] = idle_actor(f.model, i);
  f.showcase = idle_actor(f.model, 0);
  return f;
}

render::Mat4 figure_matrix(int index, float facing) {
  const data::Layout& l = data::room_layout();
  std::array<float, 3> p = l.child_position(index);
  float k = l.child_scale_units();
  return data::mat4_mul(data::mat4_translation(p[0], p[1], p[2]),
                        data::mat4_mul(data::mat4_rotation_z(facing), data::mat4_scale(k, k, k)));
}

void update_actor_poses(ChildFigures& figures, const sim::SimView* view, float dt) {
  for (int i = 0; i < 2; ++i) update_one(figures, figures.figures[i], i, view, dt);
}

std::uint32_t prepare_skinned_actors(ChildFigures& figures, const ViewVolume& camera,
                                     const std::array<float, 16>& vp, const std::array<float, 3>& eye_direction) {
  if (!figures.renderer) return 0;
  const data::Layout& l = data::room_layout();
  // Culls with a sphere of 0.85 of the child scale, centred 0.55 model units up.
  const float radius = 0.85f * l.child_scale_units();
  std::uint32_t drawn = 0;
  for (std::uint32_t i = 0; i < 2; ++i) {
    Character& c = figures.figures[i];
    render::Mat4 m = figure_matrix(static_cast<int>(i), c.facing);
    if (!camera.sphere_visible(data::transform_point(m, {0, 0, 0.55f}), radius)) continue;
    // Palettes are built only for visible figures, with the torso yaw twist applied on top.
    figures.model.palette(c.pose, c.globals, c.palette);
    figures.model.twist_upper_body(c.globals, c.palette, c.torso_yaw);
    render::FigureLook look;
    look.shirt = i == 0 ? SHIRT_SIDE_0 : SHIRT_SIDE_1;
    // layer2 shows while crying, and layer3 during the sling from 0.45 s to 3.2 s.
    look.layer2 = c.clip == "cry";
    look.layer3 = c.clip == "sling" && c.time >= 0.45f && c.time < 3.2f;
    if (figures.renderer->prepare(i, vp, eye_direction, m, c.palette, look)) ++drawn;
  }
  return drawn;
}

bool prepare_showcase_child(ChildFigures& figures, const std::array<float, 16>& vp,
                            const std::array<float, 3>& eye_direction, float t, bool slinging) {
  if (!figures.renderer) return false;
  // The showcase loops its action clip, then 1.4 s of idle. With the sling the cycle is 6.8 s: t =
  // 7.5 gives 0.7 s into the sling, and t = 6.0 gives 0.6 s into idle.
  const float act = slinging ? 5.4f : clip_of(figures.model, "angry").duration;
  float c = std::fmod(t, act + 1.4f);
  if (c < 0) c += act + 1.4f;
  Character& ch = figures.showcase;
  if (c < act) {
    // The showcase sets its clip directly, with no cross-fade.
    ch.clip = slinging ? "sling" : "angry";
    ch.time = c;
  } else {
    ch.clip = "idle";
    ch.time = c - act;
  }
  figures.model.sample(ch.clip, ch.time, ch.pose);
  figures.model.palette(ch.pose, ch.globals, ch.palette);
  render::FigureLook look;
  look.shirt = SHIRT_SIDE_0;
  look.layer3 = slinging && c >= 0.45f && c < 3.2f;
  // Uses slot 2 with the identity matrix, so the showcase draws in model space.
  return figures.renderer->prepare(2, vp, eye_direction, data::IDENTITY, ch.palette, look);
}

std::string skin_render_report_json(const ChildFigures& figures) {
  nlohmann::ordered_json j;
  j["bones"] = figures.model.bones.size();
  j["triangles_per_child"] = figures.model.indices.size() / 3;
  nlohmann::ordered_json actors = nlohmann::ordered_json::array();
  for (int i = 0; i < 2; ++i) {
    const Character& c = figures.figures[i];
    nlohmann::ordered_json a;
    a["side"] = i;
    a["clip"] = c.clip;
    a["time"] = c.time;
    a["look"] = {c.look[0], c.look[1]};
    a["yaw"] = c.facing;
    a["torso_yaw"] = c.torso_yaw;
    actors.push_back(std::move(a));
  }
  j["actors"] = std::move(actors);
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pel::scene
