#pragma once
// Skinned figures: the SKN1 blob that stores a skinned mesh with its skeleton
// and clips, the model read from it, sampling a clip into a pose, the pose
// as global matrices and the joint palette the skinned pipeline uploads.
//
// SKN1, little-endian, no padding: "SKN1", vertex count V, index count I,
// bone count B, clip count K (u32 each); V vertices of 76 bytes (SkinVertex,
// as in memory and in the vertex buffer); I u32 indices; B bones (parent
// i32, -1 for a root, else an earlier bone; the inverse bind matrix, 16 f32
// column-major; a u16-counted UTF-8 name); K clips (a u16-counted name,
// frame count F u32, duration f32 seconds, looping u32, then F x B keys of
// translation f32 x 3, rotation x, y, z, w f32 x 4, scale f32 x 3, all bones
// of frame 0 first).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/mesh.hpp"

namespace pel::render {

using data::Mat4;

struct SkinVertex {
  std::array<float, 3> pos{};  // bind pose, model units
  std::array<float, 3> normal{};
  std::array<float, 2> uv{};
  // RGB tint; alpha is the layer: 0 plain, 1 shirt (tinted by the figure's
  // shirt colour), 2 and 3 layers switched per figure, 4 and above wettable by ink.
  std::array<float, 4> color{1, 1, 1, 0};
  float rough = 0.6f;
  std::array<std::uint16_t, 4> joints{};
  std::array<float, 4> weights{1, 0, 0, 0};  // summing to 1
  bool operator==(const SkinVertex&) const = default;
};
static_assert(sizeof(SkinVertex) == 76, "the vertex is stored and uploaded as it lies in memory");

// A bone's local transform at one moment: rotation (unit quaternion),
// translation and scale.
using BoneKey = data::TrackKey;
// One key per bone, in bone order.
using Pose = std::vector<BoneKey>;

struct Bone {
  std::optional<std::uint32_t> parent;  // always an earlier bone
  std::string name;
  Mat4 inverse_bind = data::IDENTITY;
  bool operator==(const Bone&) const = default;
};

// A clip's keys by channel: a bone's rotation, translation or scale that
// holds still through the clip is stored once (most bones keep their
// translation, every bone its scale), about half the memory of whole keys.
struct PackedKeys {
  // Where a bone's channel starts in its pool, and its step per frame (0: the
  // one value serves every frame).
  struct Channel {
    std::uint32_t at = 0;
    std::uint32_t step = 0;
    bool operator==(const Channel&) const = default;
  };
  std::vector<Channel> rotation, translation, scale;  // one per bone
  std::vector<data::Quat> rotations;
  std::vector<data::Vec3f> translations, scales;

  bool operator==(const PackedKeys&) const = default;
};

struct SkinClip {
  std::string name;
  std::uint32_t frames = 1;
  float duration = 0;  // seconds
  bool looping = false;
  std::vector<BoneKey> keys;  // frames x bones, frame-major; empty once packed
  bool operator==(const SkinClip&) const = default;
};

// The built-in figures and their atlases (made by tools/figuregen).
inline constexpr const char* CHILD_SKIN_ASSET = "figures/child.skn";
inline constexpr const char* CHILD_ATLAS_ASSET = "figures/child_atlas.png";
inline constexpr const char* CAT_SKIN_ASSET = "figures/cat.skn";
inline constexpr const char* CAT_ATLAS_ASSET = "figures/cat_atlas.png";
// The same atlases as SrgbaBc3 chain files ready to upload (what the game
// reads): a quarter of the device memory of RGBA8, nothing decoded at start.
inline constexpr const char* CHILD_ATLAS_BLOCKS_ASSET = "figures/child_atlas.bc3";
inline constexpr const char* CAT_ATLAS_BLOCKS_ASSET = "figures/cat_atlas.bc3";
inline constexpr const char* CAT_GAIT_ASSET = "figures/cat_gait.json";

// The most bones a model may have: the figure's uniforms (176 bytes) and its
// palette rows (48 bytes a bone) fit the 16 KiB uniform block every GL 3.3
// device offers.
inline constexpr std::uint32_t SKIN_BONE_CAPACITY = (16384 - 176) / 48;
inline constexpr std::size_t SKIN_VERTEX_BYTES = sizeof(SkinVertex);

struct SkinModel {
  std::vector<SkinVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<Bone> bones;
  std::vector<SkinClip> clips;  // at least one
  // The clips' keys by channel, one per clip, once pack_clips has run.
  std::vector<PackedKeys> packed;
  // Derived when read: the bones twist_upper_body turns.
  std::vector<std::uint32_t> upper_body;

  // The first clip named exactly `name`, or null.
  const SkinClip* find_clip(std::string_view name) const;
  // The first bone named exactly `name`.
  std::optional<std::uint32_t> bone_index(std::string_view name) const;
  // `root` and every bone below it, in bone order; with `also_prefix`, also
  // every bone whose name starts with it. Empty when there is no `root`.
  std::vector<std::uint32_t> branch(std::string_view root, std::string_view also_prefix = {}) const;

  // The pose of clip `name` at t seconds (the first clip when none has that
  // name): looping clips wrap, others hold their ends; keys between two
  // frames are blended.
  void sample(std::string_view name, float t, Pose& out) const;
  // Moves every clip's keys into its packed channels: the same poses to the
  // bit (the blend still reads two keys, equal ones where a channel holds
  // still), in less memory. The file writer needs the keys: pack only a
  // model that is played, never one that is written.
  void pack_clips();
  // Global matrices (parent x local, parents first) and the palette
  // (global x inverse bind), one per bone; both lists are refilled. The pose
  // must hold a key per bone.
  void palette(const Pose& pose, std::vector<Mat4>& globals, std::vector<Mat4>& out) const;
  // Turns the upper body (spine05, what hangs below it, and the held toys,
  // bones named "toy.") by `angle` about the vertical through spine05.
  void twist_upper_body(std::vector<Mat4>& globals, std::vector<Mat4>& out, float angle) const;

  bool operator==(const SkinModel&) const = default;
};

// Replaces the globals and palette of `bones` by M x global: a turn of a
// whole branch after the palette is built.
void turn_bones(const SkinModel& model, std::span<const std::uint32_t> bones, const Mat4& m,
                std::vector<Mat4>& globals, std::vector<Mat4>& out);

// Eases `pose` in from `from`: weight w (0 all `from`, 1 all `pose`) is
// smoothed as w^2 (3 - 2w); rotations are slerped and normalised,
// translation and scale blended linearly. Nothing happens at w >= 1.
void cross_fade(const Pose& from, Pose& pose, float w);

// The outcome of reading a blob: a model, or the one error message.
struct SkinRead {
  std::optional<SkinModel> model;
  std::string error;
  explicit operator bool() const { return model.has_value(); }
};

// Every count is checked against the bytes left before anything is
// allocated; trailing bytes, bones whose parent is not an earlier bone,
// clips without frames or with a negative or non-finite duration, indices
// beyond the vertices, joints beyond the bones, weights whose sum is 0.001 or
// more away from 1 and more bones than SKIN_BONE_CAPACITY are refused.
SkinRead read_skin_model(std::span<const std::uint8_t> bytes);
// A built-in blob: one that does not read stops the program.
SkinModel load_skin_model(std::span<const std::uint8_t> bytes, std::string_view what);
// The blob of a model (names longer than 65535 bytes are refused).
std::vector<std::uint8_t> write_skin_model(const SkinModel& model);

}  // namespace pel::render
