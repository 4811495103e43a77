/*
 * Paints a square RGBA texture atlas for figures and turns it into PNG bytes and block-compressed
 * mip data. Callers get normalized rectangles from `region`, which trims a gutter inside each
 * allocated block. `paint` fills a rectangle from a colour function of (u, v), supersampled and
 * extended by padding texels. `png` quantizes the texels to bytes and encodes them, and
 * `atlas_blocks` turns those PNG bytes into a BC3 sRGB mip chain. Colour helpers and seeded value
 * noise, with an optional x period for tiling, serve the colour functions.
 */
#include "atlas.hpp"
#include "figures.hpp"
#include "render/material_texture.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace figuregen {

// Maps 0..255 channels onto 0..1; alpha is passed through unchanged.
Rgba rgb(int r, int g, int b, double a) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

Rgba mix(const Rgba& x, const Rgba& y, double t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Scales only the colour channels, leaving alpha as it is.
Rgba shade(const Rgba& c, double k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

double smoothstep(double e0, double e1, double x) {
  // For example, x a quarter of the way from e0 to e1 gives 0.0625 × 2.5 = 0.15625.
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

namespace {

std::uint32_t hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                    seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// With a period, x wraps into 0..period−1 even when negative: −1 with period 4 gives ((−1 % 4) +
// 4) % 4 = 3. Only x wraps; y never does. The low 24 bits of the hash are scaled onto 0..1.
double cell(std::int64_t x, std::int64_t y, std::uint32_t seed, int period) {
  if (period > 0) x = ((x % period) + period) % period;
  return (hash(x, y, seed) & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}

}  // namespace

// Blends the four lattice values around (x, y) bilinearly, after easing each fraction with the
// smoothstep curve. The result stays within 0..1.
double noise(double x, double y, std::uint32_t seed, int period) {
  double fx = std::floor(x), fy = std::floor(y);
  auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  double tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  double a = cell(ix, iy, seed, period), b = cell(ix + 1, iy, seed, period);
  double c = cell(ix, iy + 1, seed, period), d = cell(ix + 1, iy + 1, seed, period);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave doubles frequency and period, so tiling holds at every scale; halves the amplitude;
// and shifts the seed by 101. Dividing by the summed amplitudes keeps the result in 0..1. For
// example, three octaves weigh 0.5, 0.25 and 0.125, with norm 0.875.
double fbm(double x, double y, std::uint32_t seed, int octaves, int period) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, period);
    norm += amp;
    x *= 2;
    y *= 2;
    period *= 2;
    amp *= 0.5;
  }
  return sum / norm;
}

// Texels start as grey with zero alpha, so any area never painted stays transparent.
Atlas::Atlas(int size) : size_(size), texels_(static_cast<std::size_t>(size) * size, Rgba{0.5, 0.5, 0.5, 0}) {}

// Shrinks the block by GUTTER texels on every side and returns u0, v0, u1, v1 as fractions of the
// atlas size.
Region Atlas::region(int x, int y, int w, int h) const {
  float s = static_cast<float>(size_);
  const int g = GUTTER;
  return {static_cast<float>(x + g) / s, static_cast<float>(y + g) / s, static_cast<float>(x + w - g) / s,
          static_cast<float>(y + h - g) / s};
}

bool Atlas::write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

// Rounds the region back to texels and widens it by `pad`, clipped to the atlas. Each texel
// averages four samples on a 2 × 2 grid. Clamping u and v makes the padding repeat the edge
// colours. v is flipped, so v = 1 falls on the region's first texel row.
void Atlas::paint(const Region& r, const std::function<Rgba(double u, double v)>& fn, int pad) {
  const auto side = static_cast<float>(size_);
  const int x0 = static_cast<int>(std::lround(r.u0 * side)), x1 = static_cast<int>(std::lround(r.u1 * side));
  const int y0 = static_cast<int>(std::lround(r.v0 * side)), y1 = static_cast<int>(std::lround(r.v1 * side));
  const double w = x1 - x0, h = y1 - y0;
  for (int y = std::max(y0 - pad, 0); y < std::min(y1 + pad, size_); ++y) {
    for (int x = std::max(x0 - pad, 0); x < std::min(x1 + pad, size_); ++x) {
      Rgba sum{0, 0, 0, 0};
      for (int s = 0; s < 4; ++s) {
        double sx = x + 0.25 + 0.5 * (s % 2), sy = y + 0.25 + 0.5 * (s / 2);
        double u = std::clamp((sx - x0) / w, 0.0, 1.0);
        double v = 1.0 - std::clamp((sy - y0) / h, 0.0, 1.0);
        Rgba c = fn(u, v);
        sum.r += c.r;
        sum.g += c.g;
        sum.b += c.b;
        sum.a += c.a;
      }
      texels_[static_cast<std::size_t>(y) * size_ + x] = {sum.r / 4, sum.g / 4, sum.b / 4, sum.a / 4};
    }
  }
}

// Clamps each channel to 0..1 and rounds it to a byte. The encoder's callback then appends each
// chunk of PNG output to `out`.
std::vector<std::uint8_t> Atlas::png() const {
  std::vector<std::uint8_t> rgba(texels_.size() * 4);
  auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  for (std::size_t i = 0; i < texels_.size(); ++i) {
    rgba[i * 4 + 0] = byte(texels_[i].r);
    rgba[i * 4 + 1] = byte(texels_[i].g);
    rgba[i * 4 + 2] = byte(texels_[i].b);
    rgba[i * 4 + 3] = byte(texels_[i].a);
  }
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        auto* p = static_cast<std::uint8_t*>(data);
        o->insert(o->end(), p, p + n);
      },
      &out, size_, size_, 4, rgba.data(), size_ * 4);
  return out;
}

std::vector<std::uint8_t> atlas_blocks(const std::vector<std::uint8_t>& png) {
  using namespace pel::render;
  // Decodes the PNG, builds a mip chain capped at MATERIAL_SIZE_CAP, and writes it as BC3 sRGB
  // blocks.
  return write_block_chain(mip_chain_of(decode_picture(png), MATERIAL_SIZE_CAP, TextureFormat::SrgbaBc3),
                           TextureFormat::SrgbaBc3);
}

}  // namespace figuregen
