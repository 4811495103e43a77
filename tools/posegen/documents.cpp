/*
 * Bakes the clips into compact JSON by appending to one string. contact_poses_text keys each
 * contact clip by name and, for every frame 0 to frames - 1, poses the clip at frame_time(k), runs
 * forward kinematics and writes the spine05 position and both ends of every capsule.
 * chair_track_text writes a pair of time and chair offset for frames 0 to 162. Every number goes
 * through put_number, so it is rounded to single precision first.
 */
#include "documents.hpp"

#include <cmath>

#include "base/number_text.hpp"
#include "clips.hpp"

namespace posegen {

namespace {

void put_number(std::string& out, double v) {
  // Adding 0 turns -0 into 0.
  out += pel::base::format_f32(static_cast<float>(v) + 0.0f);
}

void put_point(std::string& out, Vec3 p) {
  out += '[';
  put_number(out, p.x);
  out += ',';
  put_number(out, p.y);
  out += ',';
  put_number(out, p.z);
  out += ']';
}

void put_frame(std::string& out, const Clip& clip, int k) {
  const double t = frame_time(k);
  const Globals g = forward_kinematics(pose_at(clip, t));
  out += "{\"pivot\":";
  put_point(out, g.pos[SPINE05]);
  out += ",\"capsules\":[";
  for (int i = 0; i < CAPSULE_COUNT; ++i) {
    const CapsuleDef& c = CAPSULES[i];
    if (i) out += ',';
    out += "{\"a\":";
    put_point(out, g.place(c.bone_a, c.a));
    out += ",\"b\":";
    put_point(out, g.place(c.bone_b, c.b));
    out += ",\"radius\":";
    out += pel::base::format_f32(c.radius);
    out += c.upper ? ",\"upper\":true}" : ",\"upper\":false}";
  }
  out += "],\"time\":";
  put_number(out, t);
  out += '}';
}

double smoothstep(double x) {
  const double c = std::fmin(std::fmax(x, 0.0), 1.0);
  return c * c * (3 - 2 * c);
}

// The chair slides back while the child stands up (frames 11 to 34) and in
// again while it sits down (frames 132 to 159).
constexpr double CHAIR_BACK = 0.15;

// Ramps from 0 up to CHAIR_BACK over frames 11 to 34 and back down over 132 to 159, and the clamp
// in smoothstep holds 0.15 in between: k = 22 gives 0.15 * smoothstep(0.478) ≈ 0.070, and k = 80
// gives 0.15.
double chair_value(int k) {
  if (k <= 34) return CHAIR_BACK * smoothstep((k - 11) / 23.0);
  return CHAIR_BACK * (1 - smoothstep((k - 132) / 27.0));
}

}  // namespace

std::string contact_poses_text() {
  std::string out = "{";
  bool first = true;
  for (const Clip& clip : contact_clips()) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += clip.name;
    out += "\":[";
    for (int k = 0; k < clip.frames; ++k) {
      if (k) out += ',';
      put_frame(out, clip, k);
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::string chair_track_text() {
  std::string out = "[";
  for (int k = 0; k <= 162; ++k) {
    if (k) out += ',';
    out += '[';
    put_number(out, frame_time(k));
    out += ',';
    put_number(out, chair_value(k));
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace posegen
