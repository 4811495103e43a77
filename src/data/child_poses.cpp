/*
 * Parses the child's contact-pose clips and the sling chair track from built-in JSON assets, keeps
 * each in a cell filled on first request, and samples both at a time by blending the two
 * neighbouring keys linearly. sample finds that pair by binary search and returns a Sample that
 * points into the cached table, so it is valid only while the table lives. Sample's accessors
 * blend pivot and capsules on demand, and chair_value repeats the same search and blend on the
 * chair keys. Parse errors and a missing clip end the program through base::fatal.
 */
#include "data/child_poses.hpp"

#include <algorithm>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {

namespace json = base::json;

namespace contact {

namespace {

std::array<double, 3> blend(const std::array<double, 3>& p, const std::array<double, 3>& q, double u) {
  // Written so that 0 and 1 give the frames' own values exactly.
  return {p[0] * (1 - u) + q[0] * u, p[1] * (1 - u) + q[1] * u, p[2] * (1 - u) + q[2] * u};
}

}  // namespace

std::array<double, 3> Sample::pivot() const { return blend(from->pivot, to->pivot, fraction); }

std::size_t Sample::capsule_count() const { return std::min(from->capsules.size(), to->capsules.size()); }

Capsule Sample::capsule(std::size_t i) const {
  // at() throws on an index past either frame's list, and capsule_count keeps callers below both
  // lengths.
  const Capsule& p = from->capsules.at(i);
  const Capsule& q = to->capsules.at(i);
  return {blend(p.a, q.a, fraction), blend(p.b, q.b, fraction), p.radius * (1 - fraction) + q.radius * fraction,
          p.upper};
}

Sample sample(std::span<const Frame> frames, double t) {
  if (frames.empty()) base::fatal("клип поз без кадров");
  // c = the number of frames before t; the pose lies between frames m - 1 and m.
  const auto first_not_before =
      std::partition_point(frames.begin(), frames.end(), [t](const Frame& f) { return f.time < t; });
  const std::size_t c = static_cast<std::size_t>(first_not_before - frames.begin());
  // For frames at times 0, 1, 2: t = 1.5 gives c = 2, m = 2, frames 1 and 2, fraction 0.5. t = 1
  // gives c = 1, frames 0 and 1, fraction 1, so frame 1 exactly. t = 5 gives c = 3, capped to m =
  // 2, fraction 1, so the last frame.
  const std::size_t m = std::min(c, frames.size() - 1);
  const Frame& f0 = frames[m > 0 ? m - 1 : 0];
  const Frame& f1 = frames[m];
  // A single frame, a t at or before the first frame (m = 0), or two frames whose times are equal
  // or not ordered all hold the earlier frame. This also keeps the division below away from a zero
  // span.
  if (&f0 == &f1 || !(f1.time > f0.time)) return {&f0, &f0, 0};
  return {&f0, &f1, std::clamp((t - f0.time) / (f1.time - f0.time), 0.0, 1.0)};
}

Capsule read_capsule(const nlohmann::json& v) {
  const json::Fields f(v, {"a", "b", "radius", "upper"}, "struct Capsule");
  return {json::read_f64s<3>(f[0]), json::read_f64s<3>(f[1]), json::read_f64(f[2]), json::read_bool(f[3])};
}

Frame read_frame(const nlohmann::json& v) {
  const json::Fields f(v, {"time", "pivot", "capsules"}, "struct Frame");
  return {json::read_f64(f[0]), json::read_f64s<3>(f[1]), json::read_list<Capsule>(f[2], read_capsule)};
}

}  // namespace contact

contact::Clips parse_child_contact_poses(std::string_view text) {
  try {
    const json::Value doc = json::parse(text);
    if (!doc.is_object()) json::fail("invalid type: " + json::describe(doc) + ", expected a map");
    contact::Clips clips;
    // Each key of the top-level object names a clip, and its value is that clip's list of frames.
    for (const auto& [name, frames] : doc.items())
      clips.emplace(name, json::read_list<contact::Frame>(frames, contact::read_frame));
    return clips;
  } catch (const json::Error& e) {
    base::fatal(std::string("Контактные позы Blender: ") + e.what());
  }
}

ChairTrack parse_chair_track(std::string_view text) {
  try {
    // The track is a list of [time, value] pairs, read as floats.
    return json::read_list<ChairKey>(json::parse(text), [](const json::Value& pair) {
      const auto p = json::read_fixed<float, 2>(pair, json::read_f32);
      return ChairKey{p[0], p[1]};
    });
  } catch (const json::Error& e) {
    base::fatal(std::string("дорожка стула Blender: ") + e.what());
  }
}

const contact::Clips& child_contact_poses() {
  static base::OnceCell<contact::Clips> cell;
  // The lambda runs only on the first call. Every later call returns a reference to the same
  // parsed table.
  return cell.get([] { return parse_child_contact_poses(base::asset_text("data/child_contact_poses.json")); });
}

const ChairTrack& chair_track() {
  static base::OnceCell<ChairTrack> cell;
  return cell.get([] { return parse_chair_track(base::asset_text("data/chair_track.json")); });
}

const contact::Clip& child_clip(std::string_view name) {
  const auto& clips = child_contact_poses();
  // The map's std::less<> comparator lets the string_view key be looked up without building a
  // std::string.
  const auto it = clips.find(name);
  if (it == clips.end()) base::fatal("нет клипа поз " + std::string(name));
  return it->second;
}

float chair_value(std::span<const ChairKey> track, double t) {
  if (track.empty()) return 0;
  const auto first_not_before = std::partition_point(
      track.begin(), track.end(), [t](const ChairKey& k) { return static_cast<double>(k.time) < t; });
  // This is the same bracketing as sample. Key times are widened to double to compare with t.
  const std::size_t k = std::min(static_cast<std::size_t>(first_not_before - track.begin()), track.size() - 1);
  const ChairKey& k0 = track[k > 0 ? k - 1 : 0];
  const ChairKey& k1 = track[k];
  const double t0 = k0.time, t1 = k1.time;
  if (&k0 == &k1 || !(t1 > t0)) return k0.value;
  const double u = std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
  // The blend runs in double and is narrowed to float. For keys (0, 0) and (2, 1) at t = 0.5: k =
  // 1, u = 0.25, value 0.25.
  return static_cast<float>(static_cast<double>(k0.value) * (1 - u) + static_cast<double>(k1.value) * u);
}

float chair_track_value(std::string_view clip, double t) {
  if (clip != "sling") return 0;
  return chair_value(chair_track(), t);
}

}  // namespace pel::data
