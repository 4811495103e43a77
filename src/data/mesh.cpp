/*
 * Reads and writes the little-endian .pmsh blob and samples its keyframe tracks into part
 * matrices. read_pmsh wraps a Cursor that throws Truncated on any short read. read_model checks
 * the magic and version 1 to 4, then reads each part's name, matrix, colour, vertices, indices and
 * as many tracks as the version holds. read_pmsh turns either kind of exception into the error
 * string. write_pmsh emits the same layout and drops the fields the chosen version lacks.
 * sample_track interpolates between evenly spaced keys, and key_matrix turns a key into T*R*S.
 */
#include "data/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/exact_math.hpp"
#include "base/little_endian.hpp"
#include "base/saturating.hpp"

namespace pel::data {
namespace {

// Decodes UTF-8, replacing every maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> s) {
  // The three UTF-8 bytes of U+FFFD.
  static constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0, C1 and F5 to FF never start a sequence, so each of them yields one replacement and
    // advances one byte.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // Narrowed second-byte ranges reject overlong forms (E0, F0), surrogates (ED) and code
      // points above U+10FFFF (F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= s.size() || s[j] < lo || s[j] > hi) {
        ok = false;
        break;
      }
      // Only the first continuation byte has a narrowed range; the rest take 80 to BF.
      lo = 0x80;
      hi = 0xBF;
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(s.data() + i), j - i);
    } else {
      // j stops at the first bad byte, so that byte is decoded again. For example, E2 82 41 gives
      // one U+FFFD and then 'A'.
      out += REPLACEMENT;
    }
    i = j;
  }
  return out;
}

struct Truncated {
  std::size_t offset;
};

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : bytes_(b) {}

  std::size_t left() const { return bytes_.size() - pos_; }

  std::span<const std::uint8_t> take(std::size_t n) {
    // The check is written as a subtraction so that pos_ + n cannot overflow.
    if (n > bytes_.size() - pos_) throw Truncated{pos_};
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::uint8_t u8() { return take(1)[0]; }
  std::uint32_t u32() { return base::load_le<std::uint32_t>(take(4).data()); }
  float f32() { return std::bit_cast<float>(u32()); }
  template <std::size_t N>
  std::array<float, N> f32s() {
    std::array<float, N> a{};
    for (auto& x : a) x = f32();
    return a;
  }
  // A declared count of `count` records of `size` bytes each, all made of
  // 4-byte scalars. A count the remaining bytes cannot hold fails here, at the
  // first scalar that would not fit, before anything is reserved.
  void need(std::uint64_t count, std::uint64_t size) {
    std::uint64_t left = bytes_.size() - pos_;
    // Both factors come from u32 values, so the 64-bit product cannot overflow. The reported
    // offset is rounded down to a 4-byte step. For example, pos 100 with 10 bytes left reports
    // offset 108.
    if (count * size > left) throw Truncated{pos_ + static_cast<std::size_t>(left / 4 * 4)};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

Track read_track(Cursor& c) {
  Track t;
  std::uint32_t count = c.u32();
  t.length = c.f32();
  // Each key is 10 floats, or 40 bytes: translation 3, rotation 4, scale 3.
  c.need(count, 40);
  t.keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    TrackKey k;
    k.translation = c.f32s<3>();
    // Every loaded rotation is unit length; a zero or non-finite one becomes the identity.
    k.rotation = quat_normalize(c.f32s<4>());
    k.scale = c.f32s<3>();
    t.keys.push_back(k);
  }
  return t;
}

Model read_model(Cursor& c) {
  std::uint32_t magic = c.u32();
  if (magic != PMSH_MAGIC) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", magic);
    throw std::runtime_error(std::string("не .pmsh: magic ") + hex);
  }
  std::uint32_t version = c.u32();
  if (version < 1 || version > 4) throw std::runtime_error("неизвестная версия .pmsh: " + std::to_string(version));
  std::uint32_t part_count = c.u32();
  Model model;
  // Each part takes at least 1 + 64 + 16 + 4 + 4 bytes, which bounds what a
  // corrupt count may reserve.
  model.parts.reserve(std::min<std::uint64_t>(part_count, c.left() / 89));
  for (std::uint32_t p = 0; p < part_count; ++p) {
    MeshPart part;
    std::uint8_t n = c.u8();
    part.name = utf8_lossy(c.take(n));
    part.matrix = c.f32s<16>();
    part.color = c.f32s<4>();
    std::uint32_t vcount = c.u32();
    // Version 1 vertices carry 9 floats and no roughness, so they are read with DEFAULT_ROUGHNESS.
    std::uint32_t stride = version == 1 ? 36 : 40;
    c.need(vcount, stride);
    part.vertices.reserve(vcount);
    for (std::uint32_t i = 0; i < vcount; ++i) {
      MeshVertex v;
      v.pos = c.f32s<3>();
      v.normal = c.f32s<3>();
      v.color = c.f32s<3>();
      v.roughness = version == 1 ? DEFAULT_ROUGHNESS : c.f32();
      part.vertices.push_back(v);
    }
    std::uint32_t icount = c.u32();
    c.need(icount, 4);
    part.indices.reserve(icount);
    for (std::uint32_t i = 0; i < icount; ++i) part.indices.push_back(c.u32());
    // Version 2 adds the primary track, version 3 the secondary and version 4 the alternate.
    // Tracks that are not read stay empty.
    if (version >= 2) part.primary = read_track(c);
    if (version >= 3) part.secondary = read_track(c);
    if (version >= 4) part.alternate = read_track(c);
    model.parts.push_back(std::move(part));
  }
  return model;
}

using Writer = base::ByteWriter;

void write_track(Writer& w, const Track& t) {
  w.u32(static_cast<std::uint32_t>(t.keys.size()));
  w.f32(t.length);
  for (const auto& k : t.keys) {
    w.f32s(k.translation);
    w.f32s(k.rotation);
    w.f32s(k.scale);
  }
}

}  // namespace

PmshRead read_pmsh(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  try {
    return {read_model(c), {}};
  } catch (const Truncated& t) {
    // The message gives the failing offset over the blob size.
    return {std::nullopt, "обрыв .pmsh на " + std::to_string(t.offset) + "/" + std::to_string(bytes.size())};
  } catch (const std::runtime_error& e) {
    return {std::nullopt, e.what()};
  }
}

std::vector<std::uint8_t> write_pmsh(const Model& model, std::uint32_t version) {
  if (version < 1 || version > 4) throw std::invalid_argument("unknown .pmsh version " + std::to_string(version));
  Writer w;
  w.u32(PMSH_MAGIC);
  w.u32(version);
  w.u32(static_cast<std::uint32_t>(model.parts.size()));
  for (const auto& p : model.parts) {
    // The name length is stored in one byte, so a longer name is refused.
    if (p.name.size() > 255) throw std::invalid_argument("part name longer than 255 bytes: " + p.name);
    w.u8(static_cast<std::uint8_t>(p.name.size()));
    w.out.insert(w.out.end(), p.name.begin(), p.name.end());
    w.f32s(p.matrix);
    w.f32s(p.color);
    w.u32(static_cast<std::uint32_t>(p.vertices.size()));
    for (const auto& v : p.vertices) {
      w.f32s(v.pos);
      w.f32s(v.normal);
      w.f32s(v.color);
      // This mirrors the reader: version 1 omits roughness, so a round trip through version 1
      // resets it to DEFAULT_ROUGHNESS.
      if (version >= 2) w.f32(v.roughness);
    }
    w.u32(static_cast<std::uint32_t>(p.indices.size()));
    for (auto i : p.indices) w.u32(i);
    if (version >= 2) write_track(w, p.primary);
    if (version >= 3) write_track(w, p.secondary);
    if (version >= 4) write_track(w, p.alternate);
  }
  return std::move(w.out);
}

const MeshPart* Model::find(std::string_view name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::optional<Mat4> track_matrix(const Track& track, float t) {
  auto key = sample_track(track.keys, track.length, t);
  if (!key) return std::nullopt;
  return key_matrix(*key);
}

std::optional<Mat4> MeshPart::track_matrix(float t) const { return data::track_matrix(primary, t); }

std::optional<Mat4> MeshPart::alt_track_matrix(float t) const { return data::track_matrix(alternate, t); }

std::optional<Mat4> MeshPart::blend_matrix(float time_a, float time_b, float weight) const {
  return blend_track_matrix(primary, secondary, time_a, time_b, weight);
}

std::optional<Mat4> blend_track_matrix(const Track& primary, const Track& secondary, float time_a, float time_b,
                                       float weight) {
  auto a = sample_track(primary.keys, primary.length, time_a);
  if (!a) return std::nullopt;
  auto b = sample_track(secondary.keys, secondary.length, time_b);
  // With no usable secondary, the primary pose is used alone.
  if (!b) return key_matrix(*a);
  float w = std::fmin(std::fmax(weight, 0.0f), 1.0f);
  TrackKey k;
  // Slerp runs from b to a, so a weight of 1 gives the primary and a weight of 0 gives the
  // secondary.
  k.rotation = quat_slerp(b->rotation, a->rotation, w);
  for (std::size_t i = 0; i < 3; ++i) {
    k.translation[i] = b->translation[i] * (1.0f - w) + a->translation[i] * w;
    k.scale[i] = b->scale[i] * (1.0f - w) + a->scale[i] * w;
  }
  return key_matrix(k);
}

std::optional<TrackKey> sample_track(std::span<const TrackKey> keys, float length, float t) {
  // The negated test also rejects a NaN length.
  if (keys.empty() || !(length > 0.0f)) return std::nullopt;
  float r = std::fmod(t, length);
  // fmod keeps the sign of t. For example, t = -1 with length 4 gives -1, shifted to 3.
  if (r < 0.0f) r += std::fabs(length);
  std::size_t count = keys.size();
  // With 4 keys and a 2 s length, t = 1.25 gives u = 2.5, so keys 2 and 3 at f = 0.5. t = 1.9
  // gives u = 3.8, so key 3 blends towards key 0.
  float u = static_cast<float>(count) * (r / length);
  // The min guards the case where r / length rounds up to 1 and floor(u) reaches count.
  std::size_t i = std::min(base::saturating_cast<std::size_t>(std::floor(u)), count - 1);
  std::size_t j = i + 1 == count ? 0 : i + 1;
  float f = u - std::trunc(u);
  const TrackKey& a = keys[i];
  const TrackKey& b = keys[j];
  TrackKey k;
  k.rotation = quat_slerp(a.rotation, b.rotation, f);
  for (std::size_t c = 0; c < 3; ++c) {
    k.translation[c] = a.translation[c] * (1.0f - f) + b.translation[c] * f;
    k.scale[c] = a.scale[c] * (1.0f - f) + b.scale[c] * f;
  }
  return k;
}

Mat4 key_matrix(const TrackKey& key) {
  auto [x, y, z, w] = key.rotation;
  float x2 = x + x, y2 = y + y, z2 = z + z;
  float xx = x * x2, xy = x * y2, xz = x * z2;
  float yy = y * y2, yz = y * z2, zz = z * z2;
  float wx = w * x2, wy = w * y2, wz = w * z2;
  const auto& s = key.scale;
  const auto& t = key.translation;
  // The columns are the rotation's columns, each scaled by its axis's scale, with the translation
  // last, which gives T * R * S.
  return {(1.0f - (yy + zz)) * s[0], (xy + wz) * s[0], (xz - wy) * s[0], 0.0f,
          (xy - wz) * s[1], (1.0f - (xx + zz)) * s[1], (yz + wx) * s[1], 0.0f,
          (xz + wy) * s[2], (yz - wx) * s[2], (1.0f - (xx + yy)) * s[2], 0.0f,
          t[0], t[1], t[2], 1.0f};
}

// Channels are not clamped; 255 maps to 1.0.
Vec3f rgb(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f};
}

}  // namespace pel::data
