/*
 * Builds the material pictures from code and encodes them in memory: a woven road fibre whose red
 * and green hold two slopes and whose blue holds a mask, as PNG; the carpet, as JPEG; and block
 * chains made from that JPEG. Every pixel comes from integer hashes and value noise keyed by its
 * coordinates and fixed seeds, so runs repeat exactly. The stb writers stream their output through
 * append into a vector instead of a file. carpet_blocks takes the JPEG bytes, not the raw pixels,
 * so the chains follow what the JPEG encoder produced.
 */
#include "texgen.hpp"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "render/material_texture.hpp"

namespace pel::texgen {
namespace {

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // Unsigned arithmetic wraps modulo 2^32. Each input is multiplied by its own odd constant, the
  // three are XORed together, and a shift-multiply-shift step mixes the bits.
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// 0..1 from the hash.
float unit(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // Keeps the low 16 bits, so the result ranges over multiples of 1/65535 and includes both 0 and
  // 1.
  return static_cast<float>(hash(x, y, seed) & 0xFFFFu) / 65535.0f;
}

// Smooth value noise on a grid of `cell` pixels, wrapping at `wrap` cells.
float value_noise(int x, int y, int cell, int wrap, std::uint32_t seed) {
  // x and y must be non-negative for the division and remainder to give the cell and the offset
  // within it. The offsets are smoothstepped so the slope is zero at cell edges.
  int cx = x / cell, cy = y / cell;
  float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
  float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
  fx = fx * fx * (3.0f - 2.0f * fx);
  fy = fy * fy * (3.0f - 2.0f * fy);
  auto at = [&](int i, int j) {
    // Lattice indices wrap, so the last cell blends into cell 0 and the noise repeats every wrap ×
    // cell pixels: with cell 4 and wrap FIBRE_SIZE/4 it repeats every FIBRE_SIZE pixels.
    return unit(static_cast<std::uint32_t>(i % wrap), static_cast<std::uint32_t>(j % wrap), seed);
  };
  float a = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * fx;
  float b = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * fx;
  return a + (b - a) * fy;
}

std::uint8_t byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

// The stb write callback: context is the output vector, and each encoded chunk is appended in the
// order it arrives.
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// A plain weave: threads 8 pixels wide, over-under every other crossing.
void fibre_texel(int x, int y, std::uint8_t* rgb) {
  constexpr int PERIOD = 8;
  int u = x % PERIOD, v = y % PERIOD;
  // The thread on top alternates in a checkerboard of 8-pixel cells; even cell parity puts the
  // warp on top.
  bool warp_on_top = ((x / PERIOD) + (y / PERIOD)) % 2 == 0;
  // Position across the thread that is on top: -1 .. 1.
  float across = (static_cast<float>(warp_on_top ? u : v) + 0.5f) / PERIOD * 2.0f - 1.0f;
  float along = (static_cast<float>(warp_on_top ? v : u) + 0.5f) / PERIOD * 2.0f - 1.0f;
  // The bulge is 1 at a thread's centre and 1−0.875² ≈ 0.23 at its edge pixels.
  float bulge = 1.0f - across * across;
  float fuzz = value_noise(x, y, 4, FIBRE_SIZE / 4, 7) - 0.5f;
  // The top thread slopes strongly across itself (0.6) and gently along (0.25); the axes swap when
  // the weft is on top.
  float nx = warp_on_top ? across * 0.6f : along * 0.25f;
  float ny = warp_on_top ? along * 0.25f : across * 0.6f;
  nx += fuzz * 0.2f;
  ny += (unit(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 11) - 0.5f) * 0.1f;
  float mask = std::clamp(0.35f + 0.65f * bulge + fuzz * 0.15f, 0.0f, 1.0f);
  // Slopes in −1..1 are mapped to 0..1 before conversion to bytes.
  rgb[0] = byte(nx * 0.5f + 0.5f);
  rgb[1] = byte(ny * 0.5f + 0.5f);
  rgb[2] = byte(mask);
}

struct Colour {
  float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The rug: a wide border of bands around a field of diamonds with a medallion,
// on a strip of floor that the crop of the room layout leaves out.
Colour carpet_texel(int x, int y) {
  const Colour floor{0.42f, 0.30f, 0.20f};
  const Colour field{0.62f, 0.16f, 0.14f};
  const Colour border{0.14f, 0.20f, 0.38f};
  const Colour ivory{0.86f, 0.80f, 0.66f};
  const Colour gold{0.80f, 0.58f, 0.22f};
  // Rug edges inside the picture (matching the crop of the room layout).
  const float left = 0.085f * CARPET_WIDTH, right = (0.085f + 0.852f) * CARPET_WIDTH;
  const float top = 0.047f * CARPET_HEIGHT, bottom = (0.047f + 0.903f) * CARPET_HEIGHT;
  float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
  float grain = value_noise(x, y, 6, 1 << 20, 3) * 0.08f - 0.04f;
  if (fx < left || fx > right || fy < top || fy > bottom) {
    // With a cell of one pixel nothing is interpolated: the shade is a hash of (x/40, y), fixed
    // across each 40-pixel strip of a row.
    float plank = value_noise(x / 40, y, 1, 1 << 20, 5) * 0.1f;
    return {floor.r + plank + grain, floor.g + plank * 0.7f + grain, floor.b + plank * 0.5f + grain};
  }
  float dx = std::min(fx - left, right - fx), dy = std::min(fy - top, bottom - fy);
  // edge is the distance to the nearest rug edge. The bands run from it: under 30 px ivory, 30 to
  // 230 px border, and field beyond.
  float edge = std::min(dx, dy);
  Colour c;
  if (edge < 30.0f) {
    c = ivory;
  } else if (edge < 230.0f) {
    // Border: bands with a running zigzag.
    float t = edge - 30.0f;
    // The pattern runs along the nearest edge: along y near the left and right edges, along x near
    // the top and bottom.
    float run = dx < dy ? fy : fx;
    float zig = std::fabs(std::fmod(run, 120.0f) - 60.0f);
    // zig is a triangle wave from 0 to 60 with a 120 px period. The first and last 24 px of the
    // band are gold. Between them the border colour fills |t−100| < 0.9·zig, widening to ±54 px
    // where zig is 60 and vanishing where it is 0.
    c = t < 24.0f || t > 176.0f ? gold : (std::fabs(t - 100.0f) < zig * 0.9f ? border : ivory);
  } else {
    // Field: a diamond lattice and a central medallion.
    float cx = (left + right) * 0.5f, cy = (top + bottom) * 0.5f;
    float ux = (fx - cx) / 180.0f, uy = (fy - cy) / 240.0f;
    // lx and ly give the position in a 180×240 px lattice cell, centred on −0.5..0.5. diamond is
    // the L1 distance from that centre: gold on the outline where it is 0.35±0.04, border colour
    // in the core below 0.12.
    float lx = ux - std::floor(ux) - 0.5f, ly = uy - std::floor(uy) - 0.5f;
    float diamond = std::fabs(lx) + std::fabs(ly);
    c = field;
    if (std::fabs(diamond - 0.35f) < 0.04f) c = gold;
    if (diamond < 0.12f) c = border;
    float m = std::fabs(fx - cx) / 520.0f + std::fabs(fy - cy) / 760.0f;
    // The medallion is a diamond with half-widths of 520 and 760 px that overrides the lattice.
    // Inside 0.45 it shades from ivory to gold, 0.45 to 0.55 is a border-coloured ring, and the
    // rest is a pale field colour.
    if (m < 1.0f) c = m < 0.45f ? mix(ivory, gold, m / 0.45f) : (m < 0.55f ? border : mix(field, ivory, 0.25f));
  }
  float pile = value_noise(x, y, 3, 1 << 20, 9) * 0.10f - 0.05f;
  // Pile and grain add the same amount to all three channels, changing only brightness; byte()
  // clips the result.
  return {c.r + pile + grain, c.g + pile + grain, c.b + pile + grain};
}

}  // namespace

std::vector<std::uint8_t> road_fibre_png() {
  std::vector<std::uint8_t> rgb(std::size_t{FIBRE_SIZE} * FIBRE_SIZE * 3);
  for (int y = 0; y < FIBRE_SIZE; ++y)
    for (int x = 0; x < FIBRE_SIZE; ++x) fibre_texel(x, y, &rgb[(std::size_t{static_cast<std::size_t>(y)} * FIBRE_SIZE + x) * 3]);
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(append, &out, FIBRE_SIZE, FIBRE_SIZE, 3, rgb.data(), FIBRE_SIZE * 3);
  return out;
}

std::vector<std::uint8_t> carpet_jpg() {
  std::vector<std::uint8_t> rgb(std::size_t{CARPET_WIDTH} * CARPET_HEIGHT * 3);
  for (int y = 0; y < CARPET_HEIGHT; ++y)
    for (int x = 0; x < CARPET_WIDTH; ++x) {
      Colour c = carpet_texel(x, y);
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * CARPET_WIDTH + x) * 3];
      p[0] = byte(c.r);
      p[1] = byte(c.g);
      p[2] = byte(c.b);
    }
  std::vector<std::uint8_t> out;
  // 85 is the JPEG quality.
  stbi_write_jpg_to_func(append, &out, CARPET_WIDTH, CARPET_HEIGHT, 3, rgb.data(), 85);
  return out;
}

std::vector<std::uint8_t> carpet_blocks(const std::vector<std::uint8_t>& jpg, std::uint32_t size_cap) {
  return render::write_block_chain(render::prepare_mip_chain(jpg, size_cap, render::CARPET_FORMAT),
                                   render::CARPET_FORMAT);
}

}  // namespace pel::texgen
