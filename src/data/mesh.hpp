#pragma once
// Rigid models: named parts with their own matrix, vertices, triangles and up
// to three looping keyframe tracks; the .pmsh blob format that stores them;
// the pose helpers (the maths itself is data/maths.hpp).
//
// Model space: +Z up, +Y forward. Matrices are column-major 4 x 4 floats
// (elements 12, 13, 14 hold the translation).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/maths.hpp"

namespace pel::data {

constexpr float DEFAULT_ROUGHNESS = 0.55f;

struct MeshVertex {
  Vec3f pos{};
  Vec3f normal{};
  Vec3f color{};
  float roughness = DEFAULT_ROUGHNESS;
  bool operator==(const MeshVertex&) const = default;
};

// A complete local transform of a part; a sampled track replaces the part's
// rest matrix rather than adding to it.
struct TrackKey {
  Quat rotation{0, 0, 0, 1};
  Vec3f translation{};
  Vec3f scale{1, 1, 1};
  bool operator==(const TrackKey&) const = default;
};

// Keys evenly spaced over `length` seconds; the clip loops back to key 0.
struct Track {
  std::vector<TrackKey> keys;
  float length = 0;
  bool present() const { return !keys.empty(); }
  bool operator==(const Track&) const = default;
};

struct MeshPart {
  std::string name;
  Mat4 matrix = IDENTITY;
  std::array<float, 4> color{1, 1, 1, 1};
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  Track primary;    // walk cycle, turret sway, rotor spin
  Track secondary;  // blended against the primary (aiming and firing)
  Track alternate;  // replaces the pose in a special state (hand to hand)

  // The primary track at time t; absent means "use the rest matrix".
  std::optional<Mat4> track_matrix(float t) const;
  // The primary at time_a blended with the secondary at time_b; weight is
  // the primary's share.
  std::optional<Mat4> blend_matrix(float time_a, float time_b, float weight) const;
  std::optional<Mat4> alt_track_matrix(float t) const;

  bool operator==(const MeshPart&) const = default;
};

struct Model {
  std::vector<MeshPart> parts;
  // The first part with exactly this name, or null.
  const MeshPart* find(std::string_view name) const;
  bool operator==(const Model&) const = default;
};

// The outcome of reading a blob: a model, or the one error message.
struct PmshRead {
  std::optional<Model> model;
  std::string error;
  explicit operator bool() const { return model.has_value(); }
};

constexpr std::uint32_t PMSH_MAGIC = 0x504D5348;  // the bytes "HSMP": 'PMSH' as a little-endian u32
constexpr std::uint32_t PMSH_VERSION = 4;

PmshRead read_pmsh(std::span<const std::uint8_t> bytes);
// Writes a blob of `version` 1 to 4 (tracks an older version cannot hold
// are left out). Names longer than 255 bytes are refused.
std::vector<std::uint8_t> write_pmsh(const Model& model, std::uint32_t version = PMSH_VERSION);

// The same samplings for tracks held apart from their part.
std::optional<Mat4> track_matrix(const Track& track, float t);
std::optional<Mat4> blend_track_matrix(const Track& primary, const Track& secondary, float time_a, float time_b,
                                       float weight);

std::optional<TrackKey> sample_track(std::span<const TrackKey> keys, float length, float t);
// The scale-rotation-translation matrix T * R * S of a key.
Mat4 key_matrix(const TrackKey& key);
// A colour from channels 0..255.
Vec3f rgb(int r, int g, int b);

}  // namespace pel::data
