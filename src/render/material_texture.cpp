#include "render/material_texture.hpp"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>

#include <algorithm>
#include <cmath>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/little_endian.hpp"
#include "base/log.hpp"
#include "base/saturating.hpp"
#include "base/start_heap.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "render/camera.hpp"
#include "render/gl_device.hpp"
#include "render/gpu_context.hpp"

namespace pel::render {
namespace {

constexpr double PI = data::PI_F64;

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Texels of a picture without owning them: a Picture's or the decoder's,
// RGBA or RGB (`channels`; RGB reads as opaque).
struct PixelView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* rgba = nullptr;
  std::uint32_t channels = 4;
};

PixelView view_of(const Picture& p) { return {p.width, p.height, p.rgba.data(), 4}; }

struct Tap {
  std::uint32_t index;
  float weight;
};

// The source taps of each destination pixel along one axis: `kernel` with
// `support` source pixels at scale 1, widened when shrinking, normalised.
template <class Kernel>
std::vector<std::vector<Tap>> axis_taps(std::uint32_t src_len, std::uint32_t dst_len, Kernel kernel, double support) {
  std::vector<std::vector<Tap>> all(dst_len);
  double scale = static_cast<double>(src_len) / dst_len;
  double widen = std::max(scale, 1.0);
  double radius = support * widen;
  std::vector<double> w;
  std::vector<std::uint32_t> idx;
  for (std::uint32_t d = 0; d < dst_len; ++d) {
    double centre = (d + 0.5) * scale;
    long lo = static_cast<long>(std::floor(centre - radius));
    long hi = static_cast<long>(std::ceil(centre + radius));
    w.clear();
    idx.clear();
    double sum = 0;
    for (long s = lo; s <= hi; ++s) {
      double k = kernel((static_cast<double>(s) + 0.5 - centre) / widen);
      if (k == 0) continue;
      idx.push_back(static_cast<std::uint32_t>(std::clamp<long>(s, 0, static_cast<long>(src_len) - 1)));
      w.push_back(k);
      sum += k;
    }
    if (sum == 0) sum = 1;
    for (std::size_t i = 0; i < w.size(); ++i) all[d].push_back({idx[i], static_cast<float>(w[i] / sum)});
  }
  return all;
}

// Separable resample, one destination row at a time: the weighted source rows
// are summed into one row of floats, which is then filtered along x.
template <class Kernel>
Picture resample(PixelView p, std::uint32_t w, std::uint32_t h, Kernel kernel, double support) {
  auto tx = axis_taps(p.width, w, kernel, support);
  auto ty = axis_taps(p.height, h, kernel, support);
  Picture out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::vector<float> row(std::size_t{p.width} * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (const Tap& t : ty[y]) {
      const std::uint8_t* src = p.rgba + std::size_t{t.index} * p.width * p.channels;
      if (p.channels == 4) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] += t.weight * static_cast<float>(src[i]);
        continue;
      }
      for (std::size_t x = 0; x < p.width; ++x) {
        for (std::size_t ch = 0; ch < 3; ++ch) row[x * 4 + ch] += t.weight * static_cast<float>(src[x * 3 + ch]);
        row[x * 4 + 3] += t.weight * 255.0f;
      }
    }
    std::uint8_t* dst = out.rgba.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& t : tx[x]) {
        const float* s = row.data() + std::size_t{t.index} * 4;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += t.weight * s[ch];
      }
      for (int ch = 0; ch < 4; ++ch)
        dst[x * 4 + ch] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[ch]), 0L, 255L));
    }
  }
  return out;
}

Picture halve_view(PixelView p) {
  std::uint32_t w = std::max(p.width / 2, 1u), h = std::max(p.height / 2, 1u);
  return resample(p, w, h, [](double x) { return std::max(0.0, 1.0 - std::fabs(x)); }, 1.0);
}

// --- Blocks -----------------------------------------------------------------------

int expand5(int v) { return (v << 3) | (v >> 2); }
int expand6(int v) { return (v << 2) | (v >> 4); }

std::uint16_t pack565(int r, int g, int b) {
  auto q = [](int v, int top) { return std::clamp((v * top + 127) / 255, 0, top); };
  return static_cast<std::uint16_t>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

std::array<int, 3> unpack565(std::uint16_t c) {
  return {expand5(c >> 11), expand6((c >> 5) & 63), expand5(c & 31)};
}

// The four colours of a block whose first end is the greater: the ends and
// the two thirds between them, truncated as the decoders do.
void palette_of(std::uint16_t c0, std::uint16_t c1, int pal[4][3]) {
  auto a = unpack565(c0), b = unpack565(c1);
  for (int ch = 0; ch < 3; ++ch) {
    pal[0][ch] = a[ch];
    pal[1][ch] = b[ch];
    pal[2][ch] = (2 * a[ch] + b[ch]) / 3;
    pal[3][ch] = (a[ch] + 2 * b[ch]) / 3;
  }
}

struct BlockCode {
  std::uint16_t c0 = 0, c1 = 0;
  std::uint32_t picks = 0;
  int error = 0;
};

// The nearest palette colour for each texel, with the summed squared error;
// ends in the wrong order are swapped (picks remapped). Equal ends give four
// equal colours and ties keep the lower pick, so such a block uses pick 0
// only and never reads as the three-colour kind.
// The texels of one block by channel, so the distance loops vectorise.
struct BlockTexels {
  float c[3][16];
};

BlockCode pick(const BlockTexels& px, std::uint16_t c0, std::uint16_t c1) {
  if (c0 < c1) std::swap(c0, c1);
  int pal[4][3];
  palette_of(c0, c1, pal);
  float p[3][4];
  for (int k = 0; k < 4; ++k)
    for (int ch = 0; ch < 3; ++ch) p[ch][k] = static_cast<float>(pal[k][ch]);
  // Whole numbers below 2^24 throughout: exact in floats. One palette
  // colour at a time over the sixteen texels, and the minimum as selects,
  // so each loop runs on vectors.
  float e[4][16];
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 16; ++i) {
      float dr = px.c[0][i] - p[0][k], dg = px.c[1][i] - p[1][k], db = px.c[2][i] - p[2][k];
      e[k][i] = dr * dr + dg * dg + db * db;
    }
  }
  float err[16], pickf[16];
  for (int i = 0; i < 16; ++i) {
    // The lower pick on a tie.
    float low01 = e[1][i] < e[0][i] ? 1.0f : 0.0f, low23 = e[3][i] < e[2][i] ? 3.0f : 2.0f;
    float m01 = e[1][i] < e[0][i] ? e[1][i] : e[0][i], m23 = e[3][i] < e[2][i] ? e[3][i] : e[2][i];
    pickf[i] = m23 < m01 ? low23 : low01;
    err[i] = m23 < m01 ? m23 : m01;
  }
  int best[16];
  for (int i = 0; i < 16; ++i) best[i] = static_cast<int>(pickf[i]);
  BlockCode code{c0, c1, 0, 0};
  float total = 0;
  for (int i = 0; i < 16; ++i) {
    code.picks |= static_cast<std::uint32_t>(best[i]) << (2 * i);
    total += err[i];
  }
  code.error = static_cast<int>(total);
  return code;
}

// For one channel value: the two quantised ends whose two-thirds point comes
// nearest it (a flat block's best code, which its own 5:6:5 value often is not).
struct EndPair {
  std::uint8_t a = 0, b = 0;
};

std::array<EndPair, 256> one_colour_table(int bits) {
  std::array<EndPair, 256> table{};
  int top = (1 << bits) - 1;
  for (int v = 0; v < 256; ++v) {
    int best = 1 << 30;
    for (int a = 0; a <= top; ++a) {
      for (int b = 0; b <= top; ++b) {
        int ea = bits == 5 ? expand5(a) : expand6(a), eb = bits == 5 ? expand5(b) : expand6(b);
        int e = std::abs((2 * ea + eb) / 3 - v) * 4 + std::abs(a - b);  // closest, then the tighter pair
        if (e < best) {
          best = e;
          table[static_cast<std::size_t>(v)] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
        }
      }
    }
  }
  return table;
}

int round_byte(float v) { return static_cast<int>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

BlockCode encode_block(const BlockTexels& px) {
  static const std::array<EndPair, 256> MATCH5 = one_colour_table(5);
  static const std::array<EndPair, 256> MATCH6 = one_colour_table(6);
  int sum[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i)
    for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<int>(px.c[ch][i]);
  float mean[3];
  for (int ch = 0; ch < 3; ++ch) mean[ch] = static_cast<float>(sum[ch]) / 16.0f;

  // The block's mean colour from the one-colour tables.
  const EndPair& r = MATCH5[static_cast<std::size_t>((sum[0] + 8) / 16)];
  const EndPair& g = MATCH6[static_cast<std::size_t>((sum[1] + 8) / 16)];
  const EndPair& b = MATCH5[static_cast<std::size_t>((sum[2] + 8) / 16)];
  BlockCode best = pick(px, static_cast<std::uint16_t>(r.a << 11 | g.a << 5 | b.a),
                        static_cast<std::uint16_t>(r.b << 11 | g.b << 5 | b.b));
  if (best.error == 0) return best;

  // The ends along the colours' main axis (power iteration on the covariance).
  float cov[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    float d[3] = {px.c[0][i] - mean[0], px.c[1][i] - mean[1], px.c[2][i] - mean[2]};
    cov[0] += d[0] * d[0];
    cov[1] += d[0] * d[1];
    cov[2] += d[0] * d[2];
    cov[3] += d[1] * d[1];
    cov[4] += d[1] * d[2];
    cov[5] += d[2] * d[2];
  }
  float axis[3] = {1, 1, 1};
  for (int it = 0; it < 6; ++it) {
    float n[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                  cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                  cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
    float len = std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
    if (len < 1e-6f) break;
    for (int ch = 0; ch < 3; ++ch) axis[ch] = n[ch] / len;
  }
  float norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (float& a : axis) a /= norm;
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 16; ++i) {
    float t = (px.c[0][i] - mean[0]) * axis[0] + (px.c[1][i] - mean[1]) * axis[1] + (px.c[2][i] - mean[2]) * axis[2];
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  auto end_at = [&](float t) {
    return pack565(round_byte(mean[0] + axis[0] * t), round_byte(mean[1] + axis[1] * t),
                   round_byte(mean[2] + axis[2] * t));
  };
  BlockCode code = pick(px, end_at(hi), end_at(lo));
  if (code.error < best.error) best = code;

  // Least squares ends for the picks made, again while that helps.
  for (int round = 0; round < 2; ++round) {
    static constexpr float WEIGHT[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    float aa = 0, ab = 0, bb = 0, ax[3] = {0, 0, 0}, bx[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
      float wa = WEIGHT[(code.picks >> (2 * i)) & 3u], wb = 1.0f - wa;
      aa += wa * wa;
      ab += wa * wb;
      bb += wb * wb;
      for (int ch = 0; ch < 3; ++ch) {
        ax[ch] += wa * px.c[ch][i];
        bx[ch] += wb * px.c[ch][i];
      }
    }
    float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-4f) break;
    int e0[3], e1[3];
    for (int ch = 0; ch < 3; ++ch) {
      e0[ch] = round_byte((ax[ch] * bb - bx[ch] * ab) / det);
      e1[ch] = round_byte((bx[ch] * aa - ax[ch] * ab) / det);
    }
    code = pick(px, pack565(e0[0], e0[1], e0[2]), pack565(e1[0], e1[1], e1[2]));
    if (code.error >= best.error) break;
    best = code;
  }
  return best;
}

// The eight alpha values of a BC3 block's ends, as the decoders make them:
// eight steps when the first end is the greater, else six between them and
// then 0 and 255.
void alpha_palette(int a0, int a1, int pal[8]) {
  pal[0] = a0;
  pal[1] = a1;
  if (a0 > a1) {
    for (int k = 1; k < 7; ++k) pal[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  } else {
    for (int k = 1; k < 5; ++k) pal[k + 1] = ((5 - k) * a0 + k * a1) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
}

struct AlphaCode {
  int a0 = 0, a1 = 0;
  std::uint64_t picks = 0;
  int error = 0;
};

AlphaCode pick_alpha(const int alpha[16], int a0, int a1) {
  int pal[8];
  alpha_palette(a0, a1, pal);
  AlphaCode code{a0, a1, 0, 0};
  for (int i = 0; i < 16; ++i) {
    int best = 0, best_error = 1 << 30;
    for (int k = 0; k < 8; ++k) {
      int e = (alpha[i] - pal[k]) * (alpha[i] - pal[k]);
      if (e < best_error) {
        best_error = e;
        best = k;
      }
    }
    code.picks |= static_cast<std::uint64_t>(best) << (3 * i);
    code.error += best_error;
  }
  return code;
}

// The better of the two kinds: eight steps over the whole range, or six
// over the values between 0 and 255 with those two exact (an edge that
// fades out over a flat inside).
AlphaCode encode_alpha(const int alpha[16]) {
  int lo = 255, hi = 0, inner_lo = 255, inner_hi = 0;
  for (int i = 0; i < 16; ++i) {
    lo = std::min(lo, alpha[i]);
    hi = std::max(hi, alpha[i]);
    if (alpha[i] > 0 && alpha[i] < 255) {
      inner_lo = std::min(inner_lo, alpha[i]);
      inner_hi = std::max(inner_hi, alpha[i]);
    }
  }
  if (lo == hi) return {lo, hi, 0, 0};
  AlphaCode best = pick_alpha(alpha, hi, lo);
  if (best.error == 0) return best;
  AlphaCode inner = inner_lo <= inner_hi ? pick_alpha(alpha, inner_lo, inner_hi) : pick_alpha(alpha, 0, 0);
  return inner.error < best.error ? inner : best;
}

// One 8-byte alpha block (BC3's first half, all of BC4): the two ends, then
// sixteen 3-bit picks.
void write_alpha_block(const int alpha[16], std::uint8_t* o) {
  AlphaCode code = encode_alpha(alpha);
  o[0] = static_cast<std::uint8_t>(code.a0);
  o[1] = static_cast<std::uint8_t>(code.a1);
  for (int k = 0; k < 6; ++k) o[2 + k] = static_cast<std::uint8_t>(code.picks >> (8 * k));
}

// Texel (x % 4, y % 4) of the alpha block at `b`.
std::uint8_t alpha_texel(const std::uint8_t* b, std::uint32_t x, std::uint32_t y) {
  std::uint64_t picks = 0;
  for (int k = 0; k < 6; ++k) picks |= static_cast<std::uint64_t>(b[2 + k]) << (8 * k);
  int pal[8];
  alpha_palette(b[0], b[1], pal);
  return static_cast<std::uint8_t>(pal[(picks >> (3 * ((y % 4) * 4 + x % 4))) & 7u]);
}

// Block rows [first, end) of a picture into `out` (its whole block array):
// SrgbBc1 blocks, or with `alpha` SrgbaBc3 ones.
void encode_block_rows(PixelView p, std::uint32_t first, std::uint32_t end, std::uint8_t* out, bool alpha) {
  std::uint32_t bw = (p.width + 3) / 4;
  const std::size_t block_bytes = alpha ? 16 : 8;
  std::uint8_t* o = out + std::size_t{first} * bw * block_bytes;
  BlockTexels px;
  int a[16];
  for (std::uint32_t by = first; by < end; ++by) {
    for (std::uint32_t bx = 0; bx < bw; ++bx) {
      for (std::uint32_t j = 0; j < 4; ++j) {
        std::uint32_t y = std::min(by * 4 + j, p.height - 1);
        for (std::uint32_t i = 0; i < 4; ++i) {
          std::uint32_t x = std::min(bx * 4 + i, p.width - 1);
          const std::uint8_t* t = p.rgba + (std::size_t{y} * p.width + x) * p.channels;
          for (int ch = 0; ch < 3; ++ch) px.c[ch][j * 4 + i] = t[ch];
          a[j * 4 + i] = p.channels == 4 ? t[3] : 255;
        }
      }
      if (alpha) {
        write_alpha_block(a, o);
        o += 8;
      }
      BlockCode c = encode_block(px);
      base::store_le(o, c.c0);
      base::store_le(o + 2, c.c1);
      base::store_le(o + 4, c.picks);
      o += 8;
    }
  }
}

std::vector<std::uint8_t> encode_blocks_view(PixelView p, TextureFormat format) {
  const bool alpha = format == TextureFormat::SrgbaBc3;
  std::uint32_t bh = (p.height + 3) / 4;
  std::vector<std::uint8_t> out(texture_level_bytes(format, p.width, p.height));
  // A large level is split with one more thread: the blocks are independent.
  constexpr std::uint64_t SPLIT_TEXELS = 1u << 20;
  if (std::uint64_t{p.width} * p.height < SPLIT_TEXELS) {
    encode_block_rows(p, 0, bh, out.data(), alpha);
    return out;
  }
  std::uint32_t half = bh / 2;
  auto lower = std::async(std::launch::async, [&] { encode_block_rows(p, half, bh, out.data(), alpha); });
  encode_block_rows(p, 0, half, out.data(), alpha);
  lower.get();
  return out;
}

// A level's bytes in `format`.
std::vector<std::uint8_t> level_bytes(PixelView p, TextureFormat format) {
  if (format == TextureFormat::RedBc4) base::fatal("уровни в одном канале не делаются из картинки");
  if (block_format(format)) return encode_blocks_view(p, format);
  if (p.channels == 4) return {p.rgba, p.rgba + std::size_t{p.width} * p.height * 4};
  std::vector<std::uint8_t> out(std::size_t{p.width} * p.height * 4, 255);
  for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i)
    for (std::size_t ch = 0; ch < 3; ++ch) out[i * 4 + ch] = p.rgba[i * 3 + ch];
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_bc1(const Picture& p) { return encode_blocks_view(view_of(p), TextureFormat::SrgbBc1); }

std::vector<std::uint8_t> encode_bc3(const Picture& p) { return encode_blocks_view(view_of(p), TextureFormat::SrgbaBc3); }

Picture decode_bc1(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height) {
  if (blocks.size() != texture_level_bytes(TextureFormat::SrgbBc1, width, height))
    base::fatal("размер уровня текстуры не совпадает");
  Picture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint32_t bw = (width + 3) / 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* b = blocks.data() + (std::size_t{y / 4} * bw + x / 4) * 8;
      const auto c0 = base::load_le<std::uint16_t>(b), c1 = base::load_le<std::uint16_t>(b + 2);
      const auto picks = base::load_le<std::uint32_t>(b + 4);
      std::uint32_t k = (picks >> (2 * ((y % 4) * 4 + x % 4))) & 3u;
      auto a = unpack565(c0), e = unpack565(c1);
      int rgb[3];
      for (int ch = 0; ch < 3; ++ch) {
        int v[4] = {a[ch], e[ch], 0, 0};
        if (c0 > c1) {
          v[2] = (2 * a[ch] + e[ch]) / 3;
          v[3] = (a[ch] + 2 * e[ch]) / 3;
        } else {
          v[2] = (a[ch] + e[ch]) / 2;
        }
        rgb[ch] = v[k];
      }
      std::uint8_t* t = out.rgba.data() + (std::size_t{y} * width + x) * 4;
      bool black = c0 <= c1 && k == 3;
      for (int ch = 0; ch < 3; ++ch) t[ch] = static_cast<std::uint8_t>(rgb[ch]);
      t[3] = black ? 0 : 255;
    }
  }
  return out;
}

Picture decode_bc3(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height) {
  if (blocks.size() != texture_level_bytes(TextureFormat::SrgbaBc3, width, height))
    base::fatal("размер уровня текстуры не совпадает");
  // The colour halves alone are BC1 blocks, whose ends are always in the
  // four-colour order here; the alpha halves come after.
  const std::size_t count = blocks.size() / 16;
  std::vector<std::uint8_t> colour(count * 8);
  for (std::size_t b = 0; b < count; ++b)
    std::copy_n(blocks.data() + b * 16 + 8, 8, colour.data() + b * 8);
  Picture out = decode_bc1(colour, width, height);
  std::uint32_t bw = (width + 3) / 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out.rgba[(std::size_t{y} * width + x) * 4 + 3] =
          alpha_texel(blocks.data() + (std::size_t{y / 4} * bw + x / 4) * 16, x, y);
    }
  }
  return out;
}

std::vector<std::uint8_t> encode_bc4(std::span<const std::uint8_t> values, std::uint32_t width, std::uint32_t height) {
  if (values.size() != std::size_t{width} * height) base::fatal("размер уровня текстуры не совпадает");
  std::vector<std::uint8_t> out(texture_level_bytes(TextureFormat::RedBc4, width, height));
  std::uint8_t* o = out.data();
  int a[16];
  for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
      for (std::uint32_t j = 0; j < 4; ++j)
        for (std::uint32_t i = 0; i < 4; ++i)
          a[j * 4 + i] = values[std::size_t{std::min(by * 4 + j, height - 1)} * width + std::min(bx * 4 + i, width - 1)];
      write_alpha_block(a, o);
      o += 8;
    }
  }
  return out;
}

std::vector<std::uint8_t> decode_bc4(std::span<const std::uint8_t> blocks, std::uint32_t width, std::uint32_t height) {
  if (blocks.size() != texture_level_bytes(TextureFormat::RedBc4, width, height))
    base::fatal("размер уровня текстуры не совпадает");
  std::vector<std::uint8_t> out(std::size_t{width} * height);
  const std::uint32_t bw = (width + 3) / 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out[std::size_t{y} * width + x] = alpha_texel(blocks.data() + (std::size_t{y / 4} * bw + x / 4) * 8, x, y);
    }
  }
  return out;
}

Picture decode_picture(std::span<const unsigned char> bytes) {
  int w = 0, h = 0, n = 0;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!data) base::fatal(std::string("изображение материала: ") + stbi_failure_reason());
  if (w <= 0 || h <= 0) {
    stbi_image_free(data);
    base::fatal("изображение материала: пустая картинка");
  }
  Picture p{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  p.rgba.assign(data, data + std::size_t{p.width} * p.height * 4);
  stbi_image_free(data);
  return p;
}

Picture resize_lanczos3(const Picture& p, std::uint32_t width, std::uint32_t height) {
  return resample(view_of(p), width, height, lanczos3, 3.0);
}

Picture halve(const Picture& p) { return halve_view(view_of(p)); }

std::uint32_t material_size_cap(GpuContext& gpu) {
  if (gpu.weak_gpu) return WEAK_GPU_SIZE_CAP;
  return std::min<std::uint32_t>(gpu.device().limits().max_texture_2d, MATERIAL_SIZE_CAP);
}

std::span<const std::uint8_t> carpet_chain(std::uint32_t size_cap) {
  const CarpetChain* chosen = &CARPET_CHAINS.back();
  for (const CarpetChain& c : CARPET_CHAINS) {
    if (c.size_cap <= size_cap) {
      chosen = &c;
      break;
    }
  }
  return base::asset_bytes(chosen->asset);
}

std::array<std::uint32_t, 2> capped_size(std::uint32_t width, std::uint32_t height, std::uint32_t cap) {
  std::uint32_t longer = std::max(width, height);
  if (longer <= cap) return {width, height};
  auto side = [&](std::uint32_t s) {
    double v = std::round(static_cast<double>(s) * cap / longer);
    return std::max(base::saturating_cast<std::uint32_t>(v), 1u);
  };
  return {side(width), side(height)};
}

std::uint32_t mip_count(std::uint32_t width, std::uint32_t height) {
  std::uint32_t longer = std::max({width, height, 1u});
  std::uint32_t n = 0;
  while (longer) {
    ++n;
    longer >>= 1;
  }
  return n;
}

namespace {

// Each level of the picture in `bytes`, largest first, in `format`, handed
// to `take` with the level count; a level's bytes live only for the call,
// so whoever uploads as it goes holds one level beside the decoded picture.
using TakeLevel = std::function<void(std::uint32_t count, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> bytes)>;
// Every level from the top picture `top` down; `drop_top` frees its texels
// once they are no longer read.
void each_level_from(PixelView top, std::uint32_t size_cap, TextureFormat format, const TakeLevel& take,
                     const std::function<void()>& drop_top) {
  Picture level;
  auto [w, h] = capped_size(top.width, top.height, size_cap);
  if (w != top.width || h != top.height) {
    level = resample(top, w, h, lanczos3, 3.0);
    drop_top();
    top = view_of(level);
  }
  const std::uint32_t count = mip_count(top.width, top.height);
  auto hand = [&](PixelView v) {
    if (!block_format(format) && v.channels == 4) {
      take(count, v.width, v.height, {v.rgba, std::size_t{v.width} * v.height * 4});
      return;
    }
    std::vector<std::uint8_t> converted = level_bytes(v, format);
    take(count, v.width, v.height, converted);
  };
  hand(top);
  for (std::uint32_t i = 1; i < count; ++i) {
    Picture next = halve_view(top);
    drop_top();
    level = std::move(next);
    top = view_of(level);
    hand(top);
  }
}

void each_mip_level(std::span<const unsigned char> bytes, std::uint32_t size_cap, TextureFormat format,
                    const TakeLevel& take) {
  // The decoder's own buffer is read in place: a copy of the largest level
  // would double the peak. Blocks hold no alpha, so their picture is
  // decoded as RGB, a quarter smaller.
  int dw = 0, dh = 0, n = 0;
  int channels = format == TextureFormat::SrgbBc1 ? 3 : 4;
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &dw, &dh, &n, channels), stbi_image_free);
  if (!decoded) base::fatal(std::string("изображение материала: ") + stbi_failure_reason());
  if (dw <= 0 || dh <= 0) base::fatal("изображение материала: пустая картинка");
  // Read once: its pages of the executable go back.
  base::release_asset_pages(bytes);
  PixelView top{static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh), decoded.get(),
                static_cast<std::uint32_t>(channels)};
  each_level_from(top, size_cap, format, take, [&] { decoded.reset(); });
}

std::vector<TextureLevel> collect_levels(const std::function<void(const TakeLevel&)>& make) {
  std::vector<TextureLevel> chain;
  make([&](std::uint32_t count, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> level) {
    if (chain.empty()) chain.reserve(count);
    chain.push_back({w, h, {level.begin(), level.end()}});
  });
  return chain;
}

}  // namespace

std::vector<TextureLevel> prepare_mip_chain(std::span<const unsigned char> bytes, std::uint32_t size_cap,
                                            TextureFormat format) {
  return collect_levels([&](const TakeLevel& take) { each_mip_level(bytes, size_cap, format, take); });
}

std::vector<TextureLevel> mip_chain_of(const Picture& top, std::uint32_t size_cap, TextureFormat format) {
  return collect_levels([&](const TakeLevel& take) { each_level_from(view_of(top), size_cap, format, take, [] {}); });
}

Handle upload_mip_chain(GpuContext& gpu, std::vector<TextureLevel> levels, const std::string& label,
                        TextureFormat format) {
  GpuDevice& d = gpu.device();
  const TextureLevel& top = levels.front();
  Handle t = d.create_texture({label, top.width, top.height, static_cast<std::uint32_t>(levels.size()), format});
  for (std::uint32_t level = 0; level < levels.size(); ++level) {
    d.write_texture(t, level, levels[level].width, levels[level].height, levels[level].bytes);
    std::vector<std::uint8_t>().swap(levels[level].bytes);
  }
  return t;
}

bool PreparedChain::fits(std::uint32_t cap) const {
  if (levels.empty()) return false;
  if (cap == size_cap) return true;
  return std::max(levels.front().width, levels.front().height) < std::min(cap, size_cap);
}

PreparedChain prepare_chain(std::span<const unsigned char> bytes, std::uint32_t size_cap, TextureFormat format) {
  return PreparedChain{prepare_mip_chain(bytes, size_cap, format), size_cap};
}

Handle load_embedded_texture(GpuContext& gpu, std::span<const unsigned char> bytes, const std::string& label,
                             TextureFormat format) {
  // Each level goes to the device as it is made: the campaign house's
  // picture is some 25 MB decoded and 33 MB with its levels, and a chain
  // made whole first would hold both and the device's copy at once.
  GpuDevice& d = gpu.device();
  std::optional<Handle> texture;
  std::uint32_t at = 0;
  each_mip_level(bytes, material_size_cap(gpu), format,
                 [&](std::uint32_t count, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> level) {
                   if (!texture) texture = d.create_texture({label, w, h, count, format});
                   d.write_texture(*texture, at++, w, h, level);
                 });
  return *texture;
}

namespace {

constexpr const char* FIBRE_LABEL = "нити-тканевой-дорожки";
constexpr const char* CARPET_LABEL = "ковёр-под-столом";
constexpr std::size_t BLOCK_CHAIN_HEAD = 16;
// The formats a chain file holds, by the tag it starts with.
constexpr struct {
  char tag[5];
  TextureFormat format;
} BLOCK_CHAIN_TAGS[] = {{"PBC1", TextureFormat::SrgbBc1}, {"PBC3", TextureFormat::SrgbaBc3}, {"PRGA", TextureFormat::Srgba8}};
// A band of a large level: small beside the level, large enough that its
// few writes cost nothing.
constexpr std::size_t UPLOAD_BAND_BYTES = std::size_t{1} << 20;


}  // namespace

std::vector<std::uint8_t> write_block_chain(const std::vector<TextureLevel>& levels, TextureFormat format) {
  const auto* kind = std::ranges::find_if(BLOCK_CHAIN_TAGS, [&](const auto& k) { return k.format == format; });
  if (kind == std::end(BLOCK_CHAIN_TAGS)) base::fatal("формат не для файла блоков");
  std::vector<std::uint8_t> out(kind->tag, kind->tag + 4);
  base::append_le<std::uint32_t>(out, levels.empty() ? 0 : levels.front().width);
  base::append_le<std::uint32_t>(out, levels.empty() ? 0 : levels.front().height);
  base::append_le<std::uint32_t>(out, static_cast<std::uint32_t>(levels.size()));
  for (const TextureLevel& l : levels) out.insert(out.end(), l.bytes.begin(), l.bytes.end());
  return out;
}

BlockChainRead read_block_chain(std::span<const std::uint8_t> bytes) {
  BlockChainRead r;
  const auto* kind = std::ranges::find_if(BLOCK_CHAIN_TAGS, [&](const auto& k) {
    return bytes.size() >= BLOCK_CHAIN_HEAD && std::equal(k.tag, k.tag + 4, bytes.begin());
  });
  if (kind == std::end(BLOCK_CHAIN_TAGS)) {
    r.error = "не файл блоков";
    return r;
  }
  r.format = kind->format;
  auto w = base::load_le<std::uint32_t>(bytes.data() + 4);
  auto h = base::load_le<std::uint32_t>(bytes.data() + 8);
  const auto count = base::load_le<std::uint32_t>(bytes.data() + 12);
  // Past 16384 texels a side no device takes it; the check also keeps the
  // sizes below far from overflowing.
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || count != mip_count(w, h)) {
    r.error = "размеры или число уровней неверны";
    return r;
  }
  std::size_t at = BLOCK_CHAIN_HEAD;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t n = texture_level_bytes(r.format, w, h);
    if (bytes.size() - at < n) {
      r.error = "файл короче своих уровней";
      r.levels.clear();
      return r;
    }
    r.levels.push_back({w, h, bytes.subspan(at, n)});
    at += n;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  if (at != bytes.size()) {
    r.error = "лишние байты после уровней";
    r.levels.clear();
  }
  return r;
}

namespace {

// The level a texture of `chain` from `first_level` starts from: that one,
// or the first below it within the cap.
std::size_t first_level_within(const BlockChainRead& chain, std::uint32_t size_cap, std::uint32_t first_level) {
  std::size_t first = std::min<std::size_t>(first_level, chain.levels.size() - 1);
  while (first + 1 < chain.levels.size() && std::max(chain.levels[first].width, chain.levels[first].height) > size_cap)
    ++first;
  return first;
}

}  // namespace

ChainFill begin_block_chain(GpuContext& gpu, std::span<const std::uint8_t> bytes, std::uint32_t size_cap,
                            const std::string& label, std::uint32_t first_level) {
  BlockChainRead chain = read_block_chain(bytes);
  if (chain.levels.empty()) base::fatal("текстура из блоков " + label + ": " + chain.error);
  const std::size_t first = first_level_within(chain, size_cap, first_level);
  const BlockLevel& top = chain.levels[first];
  auto count = static_cast<std::uint32_t>(chain.levels.size() - first);
  ChainFill fill;
  fill.texture = gpu.device().create_texture({label, top.width, top.height, count, chain.format});
  fill.first = static_cast<std::uint32_t>(first);
  return fill;
}

bool fill_block_chain(GpuContext& gpu, std::span<const std::uint8_t> bytes, ChainFill& fill, std::size_t budget) {
  // Read again each call: the file is the asset's, in place, and its head a few words.
  BlockChainRead chain = read_block_chain(bytes);
  const TextureDesc* desc = gpu.device().texture_desc(fill.texture);
  if (chain.levels.empty() || !desc || fill.first + desc->mip_levels != chain.levels.size())
    base::fatal("текстура из блоков: заполнение не по своему файлу");
  GpuDevice& d = gpu.device();
  // A row of blocks is four rows of texels.
  const std::uint32_t step = block_format(chain.format) ? 4 : 1;
  const std::size_t band_bytes = std::clamp<std::size_t>(budget, 1, UPLOAD_BAND_BYTES);
  std::size_t written = 0;
  for (; fill.level < desc->mip_levels; ++fill.level, fill.row = 0) {
    const BlockLevel& l = chain.levels[fill.first + fill.level];
    const std::size_t row_bytes = texture_level_bytes(chain.format, l.width, step);
    const std::uint32_t band = std::max<std::uint32_t>(static_cast<std::uint32_t>(band_bytes / row_bytes), 1) * step;
    for (; fill.row < l.height; fill.row += std::min(band, l.height - fill.row)) {
      const std::uint32_t rows = std::min(band, l.height - fill.row);
      std::span<const std::uint8_t> part =
          l.bytes.subspan(fill.row / step * row_bytes, texture_level_bytes(chain.format, l.width, rows));
      if (written > 0 && written + part.size() > budget) return false;
      d.write_texture_rows(fill.texture, fill.level, fill.row, l.width, rows, part);
      written += part.size();
      // On the device now: this band's pages of the executable go back, so
      // a large chain never has more than a band of them in at once.
      base::release_asset_pages(part);
    }
  }
  base::release_asset_pages(bytes);
  return true;
}

Handle upload_block_chain(GpuContext& gpu, std::span<const std::uint8_t> bytes, std::uint32_t size_cap,
                          const std::string& label, std::uint32_t first_level) {
  ChainFill fill = begin_block_chain(gpu, bytes, size_cap, label, first_level);
  fill_block_chain(gpu, bytes, fill, SIZE_MAX);
  return fill.texture;
}

// The carpet's chain waiting for the first frame to be out.
struct PendingCarpet {
  std::span<const std::uint8_t> chain;
  std::uint32_t size_cap = 0;
};

namespace {

// The carpet's mean colour (sRGB bytes, averaged in linear light), what a far look at it gives.
constexpr std::array<std::uint8_t, 4> CARPET_MEAN{164, 110, 85, 255};

// Frames a view must read none of the carpet's finest level before it goes.
constexpr std::uint64_t CARPET_DROP_FRAMES = 300;

// Beyond the levels' own bytes, what the pages touched ahead for a carpet
// hold: the driver's alignment of its levels and the small pieces taken
// on the way to its storage.
constexpr std::size_t CARPET_PAGES_MARGIN = std::size_t{64} << 10;

// The bytes of a texture of the chain from `level` (as begin_block_chain takes it).
std::size_t carpet_bytes(std::span<const std::uint8_t> bytes, std::uint32_t size_cap, std::uint32_t level) {
  BlockChainRead chain = read_block_chain(bytes);
  if (chain.levels.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t l = first_level_within(chain, size_cap, level); l < chain.levels.size(); ++l)
    n += chain.levels[l].bytes.size();
  return n;
}

// A texture that lay in the heap leaves its pages there: given back at once,
// before the heap's next small pieces are cut from its room. The driver lets
// its storage go here, as no draw of a frame before this one is still running
// (the present waited for them).
void destroy_carpet_texture(GpuContext& gpu, Handle texture, base::HeapPiece heap) {
  if (!texture) return;
  gpu.device().destroy_texture(texture);
  if (heap.at && !base::give_back(heap))
    base::logger("pelmark::gpu")->debug("Страницы ковра в куче не отданы: его место занято");
}

// Pages touched for a carpet that is not to be made (they go back with them).
void drop_carpet_pages(GpuContext& gpu) { gpu.material.carpet_pages.reset(); }

// A filled carpet in place of the one there.
void swap_carpet(GpuContext& gpu, ChainFill& fill) {
  RoadMaterial& m = gpu.material;
  destroy_carpet_texture(gpu, m.carpet, m.carpet_heap);
  m.carpet = fill.texture;
  m.carpet_level = fill.first;
  m.carpet_heap = fill.heap;
  fill = {};
}

void drop_carpet_fill(GpuContext& gpu) {
  ChainFill& next = gpu.material.carpet_next;
  destroy_carpet_texture(gpu, next.texture, next.heap);
  next = {};
  gpu.material.carpet_to_make.reset();
  drop_carpet_pages(gpu);
}

// A finer carpet from `level`, to be filled: made on the pages touched
// ahead for it where there are (whole or not: the rest fault in here).
ChainFill make_carpet(GpuContext& gpu, std::span<const std::uint8_t> chain, std::uint32_t size_cap,
                      std::uint32_t level) {
  RoadMaterial& m = gpu.material;
  if (m.carpet_pages_level != level) drop_carpet_pages(gpu);
  std::shared_ptr<base::HeapAhead> pages = std::move(m.carpet_pages);
  ChainFill fill;
  if (pages) {
    if (pages->hand_over([&] { fill = begin_block_chain(gpu, chain, size_cap, CARPET_LABEL, level); }))
      fill.heap = {pages->piece().at, carpet_bytes(chain, size_cap, level)};
  } else {
    fill = begin_block_chain(gpu, chain, size_cap, CARPET_LABEL, level);
  }
  return fill;
}

// The carpet from the level the view asks for (or the cap's), replacing the one there, at once.
void put_carpet(GpuContext& gpu, std::span<const std::uint8_t> chain, std::uint32_t size_cap) {
  drop_carpet_fill(gpu);
  ChainFill fill = begin_block_chain(gpu, chain, size_cap, CARPET_LABEL, gpu.material.carpet_wanted);
  fill_block_chain(gpu, chain, fill, SIZE_MAX);
  swap_carpet(gpu, fill);
}

// The fibre from `level` of its chain down (the chain made here when the one
// given is not for this device), replacing the one there.
void put_fibre(GpuContext& gpu, std::uint32_t level, PreparedChain fibre = {}) {
  RoadMaterial& m = gpu.material;
  if (!fibre.fits(material_size_cap(gpu)))
    fibre = prepare_chain(base::asset_bytes(ROAD_FIBRE_ASSET), material_size_cap(gpu), FIBRE_FORMAT);
  std::size_t drop = std::min<std::size_t>(level, fibre.levels.size() - 1);
  fibre.levels.erase(fibre.levels.begin(), fibre.levels.begin() + static_cast<std::ptrdiff_t>(drop));
  if (m.fibre) gpu.device().destroy_texture(m.fibre);
  m.fibre = upload_mip_chain(gpu, std::move(fibre.levels), FIBRE_LABEL, FIBRE_FORMAT);
  m.fibre_level = static_cast<std::uint32_t>(drop);
}

void make_fibre_and_sampler(GpuContext& gpu, PreparedChain fibre = {}) {
  // The finest level the closest view of a whole window reads.
  Camera closest(static_cast<float>(gpu.surface_width()), static_cast<float>(gpu.surface_height()));
  closest.zoom = Camera::MAX_ZOOM;
  closest.refit();
  if (!fibre.fits(material_size_cap(gpu)))
    fibre = prepare_chain(base::asset_bytes(ROAD_FIBRE_ASSET), material_size_cap(gpu), FIBRE_FORMAT);
  std::uint32_t top = std::max(fibre.levels.front().width, fibre.levels.front().height);
  put_fibre(gpu, fibre_finest_level(closest.view_proj, gpu.surface_width(), gpu.surface_height(), 1.0f, top),
            std::move(fibre));
  gpu.material.sampler = gpu.device().create_sampler({Wrap::Repeat, true, true});
}

}  // namespace

void ensure_road_material(GpuContext& gpu) {
  if (gpu.material.ready) {
    finish_road_material(gpu, true);
    return;
  }
  make_fibre_and_sampler(gpu);
  put_carpet(gpu, carpet_chain(material_size_cap(gpu)), material_size_cap(gpu));
  gpu.material.ready = true;
}

void begin_road_material(GpuContext& gpu, PreparedChain fibre) {
  if (gpu.material.ready) return;
  make_fibre_and_sampler(gpu, std::move(fibre));
  gpu.material.carpet = gpu.device().create_texture({CARPET_LABEL, 1, 1, 1, TextureFormat::Srgba8});
  gpu.device().write_texture(gpu.material.carpet, 0, 1, 1, CARPET_MEAN);
  gpu.material.pending =
      std::make_shared<PendingCarpet>(PendingCarpet{carpet_chain(material_size_cap(gpu)), material_size_cap(gpu)});
  gpu.material.ready = true;
}

bool finish_road_material(GpuContext& gpu, bool wait) {
  std::shared_ptr<PendingCarpet> pending = gpu.material.pending;
  if (!pending) return true;
  if (!wait && gpu.frames_presented == 0) return false;
  gpu.material.pending.reset();
  put_carpet(gpu, pending->chain, pending->size_cap);
  return true;
}

namespace {

// How much closer than the zoom the camera is heading for the finer carpet
// is made ready for: a seventh of a level.
constexpr float CARPET_LEAD = 1.1f;
// A camera nearer its target zoom than this stands.
constexpr float CARPET_STANDING = 1.001f;

// `view_proj` seen k times closer: the same view with x and y scaled.
std::array<float, 16> closer_view(std::array<float, 16> m, float k) {
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 2; ++row) m[col * 4 + row] *= k;
  return m;
}

// The finest level the sampler reads of a texture mapped onto the flat floor
// at `su` and `sv` texels of its top level per world unit along x and y,
// drawn with the orthographic `view_proj` onto width x height pixels: it
// takes the level from at least the largest of the four texel steps per
// pixel step (the length of a step's vector at most); a hundredth of a level
// spares its rounding. 0 for any other projection.
std::uint32_t floor_finest_level(const std::array<float, 16>& m, std::uint32_t width, std::uint32_t height, double su,
                                 double sv) {
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return 0;
  // Pixels per world unit on the floor, and its inverse.
  double a = m[0] * (width / 2.0), b = m[4] * (width / 2.0);
  double c = m[1] * (height / 2.0), d = m[5] * (height / 2.0);
  double det = a * d - b * c;
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-12)) return 0;
  double rho = std::max({std::fabs(su * d / det), std::fabs(su * b / det), std::fabs(sv * c / det),
                         std::fabs(sv * a / det)});
  double level = std::floor(std::log2(rho) - 0.01);
  if (!std::isfinite(level) || level < 1) return 0;
  return static_cast<std::uint32_t>(std::min(level, 31.0));
}

// Whether the table top covers the whole of the orthographic `view_proj`'s
// screen, so that none of the rug on the floor below shows; false for any
// other projection. The top's edge is taken a hair in, for its rim.
bool table_covers_view(const std::array<float, 16>& m) {
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return false;
  const auto [hx, hy] = data::room_layout().table_half_extents();
  const double x = 0.98 * hx, y = 0.98 * hy;
  std::array<std::array<double, 2>, 4> top;
  const double corners[4][2] = {{-x, -y}, {x, -y}, {x, y}, {-x, y}};
  for (int i = 0; i < 4; ++i)
    top[i] = {m[0] * corners[i][0] + m[4] * corners[i][1] + m[12], m[1] * corners[i][0] + m[5] * corners[i][1] + m[13]};
  // Each screen corner on the same side of every edge of the projected top.
  for (double sx : {-1.0, 1.0})
    for (double sy : {-1.0, 1.0}) {
      int sign = 0;
      for (int i = 0; i < 4; ++i) {
        const auto& a = top[i];
        const auto& b = top[(i + 1) % 4];
        double cross = (b[0] - a[0]) * (sy - a[1]) - (b[1] - a[1]) * (sx - a[0]);
        if (!std::isfinite(cross) || cross == 0) return false;
        int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
      }
    }
  return true;
}

}  // namespace

std::uint32_t carpet_finest_level(const std::array<float, 16>& view_proj, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t top_width, std::uint32_t top_height) {
  const data::Layout& l = data::room_layout();
  // The rug mapping of the mesh shader.
  double su = static_cast<double>(l.metres_per_unit) / l.rug_size_metres[0] * l.rug_crop[1] * top_width;
  double sv = static_cast<double>(l.metres_per_unit) / l.rug_size_metres[1] * l.rug_crop[3] * top_height;
  return floor_finest_level(view_proj, width, height, su, sv);
}

std::uint32_t fibre_finest_level(const std::array<float, 16>& view_proj, std::uint32_t width, std::uint32_t height,
                                 float zoom_headroom, std::uint32_t top_size) {
  float k = std::isfinite(zoom_headroom) ? std::max(zoom_headroom, 1.0f) : 1.0f;
  std::array<float, 16> closest = closer_view(view_proj, k);
  double texels = static_cast<double>(FIBRE_FINEST_REPEAT) * top_size;
  return floor_finest_level(closest, width, height, texels, texels);
}

void make_finer_carpet(GpuContext& gpu) {
  RoadMaterial& m = gpu.material;
  if (!m.carpet_to_make || m.carpet_next.texture || m.pending) return;
  const std::uint32_t level = *m.carpet_to_make;
  const std::uint32_t cap = material_size_cap(gpu);
  const std::span<const std::uint8_t> chain = carpet_chain(cap);
  if (gpu.heap_textures) {
    // A software driver zeroes the texture's megabytes as it makes it, each
    // page a fault on this thread: its pages are touched ahead by a thread
    // of their own while the camera moves on, and the texture made on them
    // in a later frame.
    if (!m.carpet_pages || m.carpet_pages_level != level) {
      drop_carpet_pages(gpu);
      m.carpet_pages = base::HeapAhead::begin(carpet_bytes(chain, cap, level) + CARPET_PAGES_MARGIN);
      m.carpet_pages_level = level;
      if (m.carpet_pages) return;
    } else if (!m.carpet_pages->ready()) {
      return;
    }
  }
  m.carpet_to_make.reset();
  // Queued behind the world's draws, flushed first, the driver zeroes the
  // new pages while its rasteriser threads draw the world, instead of
  // before they start.
  if (GlDevice* gl = gpu.gl()) gl->flush();
  m.carpet_next = make_carpet(gpu, chain, cap, level);
}

void fit_road_detail(GpuContext& gpu, const std::array<float, 16>& view_proj, std::uint32_t width,
                     std::uint32_t height, float zoom_headroom, float zoom_coming) {
  RoadMaterial& m = gpu.material;
  if (!m.ready) return;
  if (const TextureDesc* fibre = gpu.device().texture_desc(m.fibre)) {
    std::uint32_t top = std::max(fibre->width, fibre->height) << m.fibre_level;
    std::uint32_t need = fibre_finest_level(view_proj, width, height, zoom_headroom, top);
    if (need < m.fibre_level) put_fibre(gpu, need);
  }
  std::span<const std::uint8_t> chain =
      m.pending ? m.pending->chain : carpet_chain(material_size_cap(gpu));
  if (chain.size() < BLOCK_CHAIN_HEAD) return;
  const auto top_width = base::load_le<std::uint32_t>(chain.data() + 4);
  const auto top_height = base::load_le<std::uint32_t>(chain.data() + 8);
  m.carpet_wanted = carpet_finest_level(view_proj, width, height, top_width, top_height);
  if (m.pending) return;
  // A view the table top covers shows none of the rug: it asks for no finer
  // level and keeps those there; a zoom in on the middle of the table, heading
  // for such a view, makes none.
  const bool covered = table_covers_view(view_proj);
  if (covered) m.carpet_wanted = std::max(m.carpet_wanted, m.carpet_level);
  // The level the view reads where the camera is heading, a little closer
  // (a standing view, such as the opening's, just its own, so that nothing
  // it does not read is held); never finer than this device takes.
  const float coming = std::isfinite(zoom_coming) ? std::max(zoom_coming, 1.0f) : 1.0f;
  const bool moving = coming > CARPET_STANDING;
  const float lead = moving ? coming * CARPET_LEAD : 1.0f;
  // A camera on its way to a view the table top covers needs nothing finer:
  // the still room, which reads the carpet, is drawn again only
  // once the camera settles.
  const std::array<float, 16> heading = closer_view(view_proj, lead);
  std::uint32_t ahead = table_covers_view(heading)
                            ? (moving ? std::max(m.carpet_wanted, m.carpet_level) : m.carpet_wanted)
                            : std::min(m.carpet_wanted, carpet_finest_level(heading, width, height, top_width, top_height));
  const std::uint32_t cap = material_size_cap(gpu);
  while (ahead < 31 && (std::max(top_width, top_height) >> ahead) > cap) ++ahead;
  if (ahead < m.carpet_level) {
    ChainFill& next = m.carpet_next;
    // One begun for a coarser view than the one now ahead starts again.
    if (next.texture && next.first > ahead) drop_carpet_fill(gpu);
    // The camera still on its way draws the coarser carpet a few frames
    // more; a standing view that reads the finer levels has them now, or,
    // where the driver keeps its textures in the heap, as soon as their
    // pages are touched (a pan, a zoom out, a larger target: a frame or two).
    const bool needed = m.carpet_wanted < m.carpet_level && !moving;
    // Making the texture is the dearer part (a software driver takes and
    // zeroes all its pages at once): while the camera moves it is made after
    // the frame's world is drawn (make_finer_carpet), and filled from the
    // next frame on.
    const bool fresh = !next.texture;
    if (fresh && (!needed || gpu.heap_textures)) {
      m.carpet_to_make = ahead;
    } else {
      if (fresh) next = make_carpet(gpu, chain, cap, ahead);
      m.carpet_to_make.reset();
      if (fill_block_chain(gpu, chain, next, needed ? SIZE_MAX : CARPET_FRAME_BYTES)) swap_carpet(gpu, next);
    }
    m.carpet_coarse_since = gpu.frames_presented;
    return;
  }
  // The view turned back before the finer carpet was whole.
  drop_carpet_fill(gpu);
  // Coarser once the view (and where the camera is heading) has read none
  // of the finest level for a while, so that zooming in and out again does
  // not make the device's megabytes anew each time.
  bool coarser = ahead > m.carpet_level;
  if (!coarser) m.carpet_coarse_since = gpu.frames_presented;
  if (coarser && gpu.frames_presented - m.carpet_coarse_since >= CARPET_DROP_FRAMES)
    put_carpet(gpu, chain, cap);
}

}  // namespace pel::render
