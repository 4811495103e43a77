#pragma once
// The child's contact capsules, baked frame by frame for its clips, and the
// chair track of the sling clip. Both are built-in tables loaded on first use.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pel::data {

// Kept apart from the cat outline's flat capsule of the same name.
namespace contact {

// Figure units (the child's scale length), origin on the floor where the child
// stands, z up.
struct Capsule {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  double radius = 0;
  bool upper = false;  // upper body: turns with the torso while aiming
};

struct Frame {
  double time = 0;  // seconds from the clip's start
  std::array<double, 3> pivot{};
  std::vector<Capsule> capsules;
};

using Clip = std::vector<Frame>;
using Clips = std::map<std::string, Clip, std::less<>>;

// A moment of a clip: a blend of two neighbouring frames of the table, read
// in place.
struct Sample {
  const Frame* from = nullptr;
  const Frame* to = nullptr;
  double fraction = 0;  // 0 is `from`, 1 is `to`

  std::array<double, 3> pivot() const;
  // The blend covers the capsules both frames have.
  std::size_t capsule_count() const;
  // Ends and radius blended; `upper` as in `from`.
  Capsule capsule(std::size_t i) const;
};

// Frames sorted by time; a clip without frames is a broken invariant.
Sample sample(std::span<const Frame> frames, double t);

Capsule read_capsule(const nlohmann::json& v);
Frame read_frame(const nlohmann::json& v);

}  // namespace contact

struct ChairKey {
  float time = 0;
  float value = 0;
};

using ChairTrack = std::vector<ChairKey>;

// Throw FatalError with the table's failure text and the reader's error.
contact::Clips parse_child_contact_poses(std::string_view text);
ChairTrack parse_chair_track(std::string_view text);

const contact::Clips& child_contact_poses();
const ChairTrack& chair_track();

// A clip of the built-in poses; a missing one stops the program.
const contact::Clip& child_clip(std::string_view name);

// The track at time t, held at its first and last values beyond its ends;
// 0 for an empty track.
float chair_value(std::span<const ChairKey> track, double t);
// The chair moves only in the sling clip: 0 for any other.
float chair_track_value(std::string_view clip, double t);

}  // namespace pel::data
