/*
 * Reads and writes the SKN1 skinned-model blob and poses the model it holds. read_model walks the
 * bytes with a Cursor, checking each count against the bytes left before sizing anything and
 * throwing Refused at the first fault. read_skin_model turns that into an error message, and
 * load_skin_model turns it into a fatal error. Clip keys are stored frame by frame, one per bone;
 * pack_clips can replace them with per-channel pools, which sample then reads instead. A frame is
 * built by sample, optionally cross_fade, then palette, whose matrices twist_upper_body and
 * turn_bones may turn further.
 */
#include "render/character.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/fatal.hpp"
#include "base/little_endian.hpp"
#include "base/saturating.hpp"
#include "data/maths.hpp"

namespace pel::render {

namespace {

// Bytes of the fixed part of each record, for checking a count against the
// bytes left before anything is allocated.
constexpr std::uint64_t BONE_MIN_BYTES = 4 + 64 + 2;
// Name length, frame count, duration and looping flag.
constexpr std::uint64_t CLIP_MIN_BYTES = 2 + 4 + 4 + 4;
// Ten floats per key: three for translation, four for rotation and three for scale.
constexpr std::uint64_t KEY_BYTES = 40;
// How far a vertex's weight sum may stray from 1.
constexpr float WEIGHT_TOLERANCE = 0.001f;

// Thrown inside the reader and caught only in read_skin_model.
struct Refused {
  std::string message;
};

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : bytes_(b) {}

  std::uint64_t left() const { return bytes_.size() - pos_; }
  std::size_t pos() const { return pos_; }

  // Refuses when fewer than n bytes remain and otherwise steps past them; the error names the
  // offset where the read began.
  std::span<const std::uint8_t> take(std::uint64_t n, std::string_view field) {
    if (n > left()) throw Refused{fmt::format("SKN1 обрывается на байте {}: {}", pos_, field)};
    auto s = bytes_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  std::uint16_t u16(std::string_view field) { return base::load_le<std::uint16_t>(take(2, field).data()); }
  std::uint32_t u32(std::string_view field) { return base::load_le<std::uint32_t>(take(4, field).data()); }
  // A float is read as its little-endian bit pattern.
  float f32(std::string_view field) { return std::bit_cast<float>(u32(field)); }
  template <std::size_t N>
  std::array<float, N> f32s(std::string_view field) {
    std::array<float, N> a{};
    for (float& x : a) x = f32(field);
    return a;
  }
  // `count` records of at least `size` bytes must fit in what is left: a
  // count from a corrupt blob is refused here, before it sizes anything.
  void need(std::uint64_t count, std::uint64_t size, std::string_view field) {
    // Dividing left by size, rather than multiplying count, cannot overflow: 100 bytes left with
    // 40-byte records refuses a count of 3, since 100 / 40 = 2.
    if (size != 0 && count > left() / size) {
      throw Refused{fmt::format("SKN1 обрывается на байте {}: {} ({} шт.)", pos_ + left(), field, count)};
    }
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Accepts sequences of two to four bytes whose continuation bytes start with binary 10. Example:
// C0 80 decodes to 0, below 0x80, and is refused as overlong.
bool valid_utf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte, at i + n, must lie inside the span.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point.
    static constexpr std::uint32_t LOWEST[] = {0, 0x80, 0x800, 0x10000};
    if (cp < LOWEST[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n + 1;
  }
  return true;
}

std::string read_u16_string(Cursor& c, std::string_view field) {
  // A name is at most 65535 bytes, preceded by its length.
  std::uint16_t n = c.u16(field);
  auto bytes = c.take(n, field);
  if (!valid_utf8(bytes)) throw Refused{fmt::format("SKN1: {} не в UTF-8", field)};
  return {bytes.begin(), bytes.end()};
}

SkinModel read_model(Cursor& c) {
  auto magic = c.take(4, "сигнатура");
  // A SKN signature with another fourth byte gets its own message naming that version.
  if (std::memcmp(magic.data(), "SKN", 3) == 0 && magic[3] != '1') {
    throw Refused{fmt::format("неизвестная версия скина: SKN{}", static_cast<char>(magic[3]))};
  }
  if (std::memcmp(magic.data(), "SKN1", 4) != 0) {
    throw Refused{fmt::format("не SKN1: сигнатура {:02x}{:02x}{:02x}{:02x}", magic[0], magic[1], magic[2], magic[3])};
  }
  std::uint32_t vertex_count = c.u32("число вершин");
  std::uint32_t index_count = c.u32("число индексов");
  std::uint32_t bone_count = c.u32("число костей");
  std::uint32_t clip_count = c.u32("число клипов");
  if (bone_count > SKIN_BONE_CAPACITY) {
    throw Refused{fmt::format("костей {}, а палитра вмещает {}", bone_count, SKIN_BONE_CAPACITY)};
  }

  SkinModel m;
  c.need(vertex_count, SKIN_VERTEX_BYTES, "вершины");
  // Vertices are copied byte for byte into SkinVertex, so its in-memory layout must match the
  // SKIN_VERTEX_BYTES record of the blob.
  auto raw = c.take(std::uint64_t{vertex_count} * SKIN_VERTEX_BYTES, "вершины");
  m.vertices.resize(vertex_count);
  if (!raw.empty()) std::memcpy(m.vertices.data(), raw.data(), raw.size());

  c.need(index_count, 4, "индексы");
  m.indices.reserve(index_count);
  for (std::uint32_t i = 0; i < index_count; ++i) {
    std::uint32_t v = c.u32("индексы");
    // Each index must name an existing vertex.
    if (v >= vertex_count) throw Refused{fmt::format("индекс {}: вершины {} нет", i, v)};
    m.indices.push_back(v);
  }

  c.need(bone_count, BONE_MIN_BYTES, "кости");
  m.bones.reserve(bone_count);
  for (std::uint32_t i = 0; i < bone_count; ++i) {
    Bone b;
    // Read as signed: a negative value, as written for a root, leaves parent empty.
    auto parent = static_cast<std::int32_t>(c.u32("родитель кости"));
    // A parent must come earlier, which lets branch and palette handle bones in one forward pass;
    // bone 0 can only be a root.
    if (parent >= static_cast<std::int64_t>(i)) {
      throw Refused{fmt::format("кость {}: родитель {} не раньше неё", i, parent)};
    }
    if (parent >= 0) b.parent = static_cast<std::uint32_t>(parent);
    b.inverse_bind = c.f32s<16>("обратная матрица кости");
    b.name = read_u16_string(c, "имя кости");
    m.bones.push_back(std::move(b));
  }

  // At least one clip is required, because sample falls back to the first.
  if (clip_count == 0) throw Refused{"в скине нет клипов"};
  c.need(clip_count, CLIP_MIN_BYTES, "клипы");
  m.clips.reserve(clip_count);
  for (std::uint32_t k = 0; k < clip_count; ++k) {
    SkinClip clip;
    clip.name = read_u16_string(c, "имя клипа");
    clip.frames = c.u32("число кадров");
    clip.duration = c.f32("длительность клипа");
    clip.looping = c.u32("повтор клипа") != 0;
    if (clip.frames == 0) throw Refused{fmt::format("клип {}: нет кадров", clip.name)};
    if (!std::isfinite(clip.duration) || clip.duration < 0) {
      throw Refused{fmt::format("клип {}: длительность {}", clip.name, clip.duration)};
    }
    // frames × bones keys, computed in 64 bits so the product cannot wrap before need checks it.
    std::uint64_t keys = std::uint64_t{clip.frames} * bone_count;
    c.need(keys, KEY_BYTES, "ключи клипа");
    clip.keys.reserve(static_cast<std::size_t>(keys));
    for (std::uint64_t i = 0; i < keys; ++i) {
      BoneKey key;
      key.translation = c.f32s<3>("ключ");
      // Rotations are normalised as they are read.
      key.rotation = data::quat_normalize(c.f32s<4>("ключ"));
      key.scale = c.f32s<3>("ключ");
      clip.keys.push_back(key);
    }
    m.clips.push_back(std::move(clip));
  }
  // Every byte must be consumed; trailing data is refused.
  if (c.left() != 0) throw Refused{fmt::format("после клипов лишние байты: {}", c.left())};

  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    const SkinVertex& v = m.vertices[i];
    float sum = v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3];
    // Written as !(… < tolerance) so that a NaN sum is refused too.
    if (!(std::fabs(sum - 1.0f) < WEIGHT_TOLERANCE)) {
      throw Refused{fmt::format("вершина {}: сумма весов {}", i, sum)};
    }
    for (std::uint16_t j : v.joints) {
      if (j >= bone_count) throw Refused{fmt::format("вершина {}: кости {} нет", i, j)};
    }
  }
  // Precomputes the bones that twist_upper_body turns.
  m.upper_body = m.branch("spine05", "toy.");
  return m;
}

// A name: its length in two bytes, then its bytes.
struct Writer : base::ByteWriter {
  void text(const std::string& s) {
    // A name over 65535 bytes is fatal, since its length must fit in two bytes.
    if (s.size() > 0xFFFF) base::fatal("имя в скине длиннее 65535 байт: " + s.substr(0, 32));
    u16(static_cast<std::uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
};

Mat4 translation(const std::array<float, 3>& p) { return data::mat4_translation(p[0], p[1], p[2]); }

}  // namespace

// Linear search; with duplicate names the first wins.
const SkinClip* SkinModel::find_clip(std::string_view name) const {
  for (const SkinClip& c : clips)
    if (c.name == name) return &c;
  return nullptr;
}

std::optional<std::uint32_t> SkinModel::bone_index(std::string_view name) const {
  for (std::size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

// Returns bone indices in ascending order: the root, its descendants, and any bone whose name
// starts with also_prefix. When the root is missing the result is empty, prefix matches included.
std::vector<std::uint32_t> SkinModel::branch(std::string_view root, std::string_view also_prefix) const {
  std::vector<std::uint32_t> out;
  std::optional<std::uint32_t> r = bone_index(root);
  if (!r) return out;
  // Parents come first, so one pass marks every bone below the root.
  std::vector<bool> under(bones.size(), false);
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const Bone& b = bones[i];
    under[i] = i == *r || (b.parent && under[*b.parent]);
    bool toy = !also_prefix.empty() && b.name.starts_with(also_prefix);
    if (under[i] || toy) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

void SkinModel::sample(std::string_view name, float t, Pose& out) const {
  const SkinClip* clip = find_clip(name);
  // An unknown clip name plays the first clip.
  if (!clip) clip = &clips.at(0);
  const std::size_t bone_count = bones.size();
  out.resize(bone_count);
  if (!std::isfinite(t)) t = 0;
  float d = clip->duration;
  float u = 0;
  // Maps t to u in [0, 1]: looping clips wrap, negative times included, while other clips clamp; a
  // zero duration holds frame 0.
  if (d > 0) {
    if (clip->looping) {
      float m = std::fmod(t, d);
      if (m < 0) m += std::fabs(d);
      u = m / d;
    } else {
      u = std::clamp(t, 0.0f, d) / d;
    }
  }
  const std::uint32_t last = clip->frames - 1;
  // Example: 5 frames and u = 0.6 give x = 2.4, frames 2 and 3, and f = 0.4; at the end a and b
  // are both the last frame.
  float x = u * static_cast<float>(last);
  std::uint32_t a = std::min(base::saturating_cast<std::uint32_t>(std::floor(x)), last);
  std::uint32_t b = std::min(a + 1, last);
  float f = x - std::trunc(x);
  auto blend = [f](BoneKey& k, const data::Quat& ra, const data::Quat& rb, const data::Vec3f& ta,
                   const data::Vec3f& tb, const data::Vec3f& sa, const data::Vec3f& sb) {
    k.rotation = data::quat_normalize(data::quat_slerp(ra, rb, f));
    for (int j = 0; j < 3; ++j) {
      k.translation[j] = ta[j] * (1 - f) + tb[j] * f;
      k.scale[j] = sa[j] * (1 - f) + sb[j] * f;
    }
  };
  const auto index = static_cast<std::size_t>(clip - clips.data());
  // Clips packed by pack_clips read their pools; a channel with step 0 returns the same value for
  // every frame.
  if (index < packed.size()) {
    const PackedKeys& p = packed[index];
    auto at = [](const PackedKeys::Channel& c, std::uint32_t frame) { return c.at + frame * c.step; };
    for (std::size_t i = 0; i < bone_count; ++i) {
      const PackedKeys::Channel &r = p.rotation[i], &tr = p.translation[i], &sc = p.scale[i];
      blend(out[i], p.rotations[at(r, a)], p.rotations[at(r, b)], p.translations[at(tr, a)],
            p.translations[at(tr, b)], p.scales[at(sc, a)], p.scales[at(sc, b)]);
    }
    return;
  }
  // Unpacked keys are laid out frame by frame, one per bone.
  const BoneKey* ka = clip->keys.data() + std::size_t{a} * bone_count;
  const BoneKey* kb = clip->keys.data() + std::size_t{b} * bone_count;
  for (std::size_t i = 0; i < bone_count; ++i)
    blend(out[i], ka[i].rotation, kb[i].rotation, ka[i].translation, kb[i].translation, ka[i].scale, kb[i].scale);
}

void SkinModel::pack_clips() {
  // Packs only once; the keys are dropped afterwards, so a second pass would have nothing to read.
  if (!packed.empty()) return;
  const std::size_t bone_count = bones.size();
  for (SkinClip& clip : clips) {
    PackedKeys p;
    auto pack = [&](auto member, auto& pool, std::vector<PackedKeys::Channel>& channels) {
      for (std::size_t i = 0; i < bone_count; ++i) {
        const auto& first = clip.keys[i].*member;
        // Bit for bit: -0 and +0 blend apart.
        bool still = true;
        // A channel is constant when every frame matches frame 0 bit for bit. It then stores one
        // value with step 0; otherwise it stores every frame with step 1.
        for (std::uint32_t f = 1; f < clip.frames && still; ++f)
          still = std::memcmp(&(clip.keys[std::size_t{f} * bone_count + i].*member), &first, sizeof first) == 0;
        channels.push_back({static_cast<std::uint32_t>(pool.size()), still ? 0u : 1u});
        for (std::uint32_t f = 0; f < (still ? 1u : clip.frames); ++f)
          pool.push_back(clip.keys[std::size_t{f} * bone_count + i].*member);
      }
    };
    pack(&BoneKey::rotation, p.rotations, p.rotation);
    pack(&BoneKey::translation, p.translations, p.translation);
    pack(&BoneKey::scale, p.scales, p.scale);
    p.rotations.shrink_to_fit();
    p.translations.shrink_to_fit();
    p.scales.shrink_to_fit();
    packed.push_back(std::move(p));
    // Frees the memory of the unpacked keys.
    std::vector<BoneKey>().swap(clip.keys);
  }
}

void SkinModel::palette(const Pose& pose, std::vector<Mat4>& globals, std::vector<Mat4>& out) const {
  // A pose shorter than the skeleton is fatal.
  if (pose.size() < bones.size()) base::fatal("поза короче скелета");
  globals.clear();
  out.clear();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const Bone& b = bones[i];
    Mat4 local = data::key_matrix(pose[i]);
    // Parents come before children, so each parent's global matrix is already computed.
    globals.push_back(b.parent ? data::mat4_mul(globals[*b.parent], local) : local);
    // The skinning matrix takes bind space to the bone's posed global space.
    out.push_back(data::mat4_mul(globals.back(), b.inverse_bind));
  }
}

void SkinModel::twist_upper_body(std::vector<Mat4>& globals, std::vector<Mat4>& out, float angle) const {
  std::optional<std::uint32_t> spine = bone_index("spine05");
  if (!spine || *spine >= globals.size()) return;
  const Mat4& g = globals[*spine];
  // Elements 12 to 14 hold the spine bone's global translation.
  std::array<float, 3> p{g[12], g[13], g[14]};
  // Turns about the vertical axis through that point: move it to the origin, rotate, move back.
  Mat4 m =
      data::mat4_mul(translation(p), data::mat4_mul(data::mat4_rotation_z(angle), translation({-p[0], -p[1], -p[2]})));
  turn_bones(*this, upper_body, m, globals, out);
}

void turn_bones(const SkinModel& model, std::span<const std::uint32_t> bones, const Mat4& m, std::vector<Mat4>& globals,
                std::vector<Mat4>& out) {
  // m is applied on the left of world-space globals, so each listed bone moves rigidly without
  // walking the hierarchy again; the branch already lists every descendant.
  for (std::uint32_t i : bones) {
    // Indices beyond the computed palette are skipped.
    if (i >= globals.size() || i >= out.size()) continue;
    globals[i] = data::mat4_mul(m, globals[i]);
    out[i] = data::mat4_mul(globals[i], model.bones[i].inverse_bind);
  }
}

void cross_fade(const Pose& from, Pose& pose, float w) {
  // A w of 1 or more, or NaN, leaves the pose unchanged.
  if (!(w < 1)) return;
  // With the eased weight, s = 0 keeps from and s = 1 keeps pose; only bones present in both are
  // blended.
  float s = data::smoothstep(w);
  std::size_t n = std::min(from.size(), pose.size());
  for (std::size_t i = 0; i < n; ++i) {
    BoneKey& k = pose[i];
    const BoneKey& a = from[i];
    k.rotation = data::quat_normalize(data::quat_slerp(a.rotation, k.rotation, s));
    for (int j = 0; j < 3; ++j) {
      k.translation[j] = a.translation[j] * (1 - s) + k.translation[j] * s;
      k.scale[j] = a.scale[j] * (1 - s) + k.scale[j] * s;
    }
  }
}

SkinRead read_skin_model(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  try {
    // Refused becomes an empty model carrying its message; other exceptions pass through.
    return {read_model(c), {}};
  } catch (const Refused& r) {
    return {std::nullopt, r.message};
  }
}

SkinModel load_skin_model(std::span<const std::uint8_t> bytes, std::string_view what) {
  SkinRead r = read_skin_model(bytes);
  // For a built-in skin a refusal is fatal, and the message names the skin.
  if (!r) base::fatal(fmt::format("встроенный скин {} повреждён: {}", what, r.error));
  return std::move(*r.model);
}

// Mirrors read_model field for field; a root's missing parent is written as 0xFFFFFFFF, which
// reads back as -1.
std::vector<std::uint8_t> write_skin_model(const SkinModel& m) {
  Writer w;
  w.out.insert(w.out.end(), {'S', 'K', 'N', '1'});
  w.u32(static_cast<std::uint32_t>(m.vertices.size()));
  w.u32(static_cast<std::uint32_t>(m.indices.size()));
  w.u32(static_cast<std::uint32_t>(m.bones.size()));
  w.u32(static_cast<std::uint32_t>(m.clips.size()));
  const auto* raw = reinterpret_cast<const std::uint8_t*>(m.vertices.data());
  // Vertices are written as their raw bytes.
  w.out.insert(w.out.end(), raw, raw + m.vertices.size() * SKIN_VERTEX_BYTES);
  for (std::uint32_t i : m.indices) w.u32(i);
  for (const Bone& b : m.bones) {
    w.u32(b.parent ? *b.parent : 0xFFFFFFFFu);
    w.f32s(b.inverse_bind);
    w.text(b.name);
  }
  for (const SkinClip& c : m.clips) {
    w.text(c.name);
    w.u32(c.frames);
    w.f32(c.duration);
    w.u32(c.looping ? 1 : 0);
    for (const BoneKey& k : c.keys) {
      w.f32s(k.translation);
      w.f32s(k.rotation);
      w.f32s(k.scale);
    }
  }
  return std::move(w.out);
}

}  // namespace pel::render
