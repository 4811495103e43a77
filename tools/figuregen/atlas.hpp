#pragma once
// The figures' skin atlases: a square canvas painted region by region from
// functions of the surface's own (u, v), smooth value noise for cloth, skin
// and fur, and the PNG the game embeds. Every step is plain arithmetic, so
// two runs write the same bytes.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skin_builder.hpp"

namespace figuregen {

// Straight-alpha colour, sRGB components 0..1.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
};
Rgba rgb(int r, int g, int b, double a = 1);
Rgba mix(const Rgba& x, const Rgba& y, double t);
Rgba shade(const Rgba& c, double k);  // rgb times k, alpha kept

// Value noise in 0..1, smooth, repeating every `period` cells in x (for
// surfaces that wrap around).
double noise(double x, double y, std::uint32_t seed, int period = 0);
// A few octaves of it.
double fbm(double x, double y, std::uint32_t seed, int octaves, int period = 0);
double smoothstep(double e0, double e1, double x);

class Atlas {
 public:
  explicit Atlas(int size);
  int size() const { return size_; }

  // A region of whole texels (x, y, width, height from the top left) in
  // texture coordinates, inset by GUTTER on every side.
  Region region(int x, int y, int w, int h) const;
  // The paint of a region runs out into its gutter: smaller levels of the
  // atlas then mix a region's own colours longer before its neighbours'.
  static constexpr int GUTTER = 6;
  // Paints a region from `paint(u, v)` (v = 0 at the region's bottom row, as
  // the surfaces map it), four samples a texel, and runs the edge texels out
  // by `pad`.
  void paint(const Region& r, const std::function<Rgba(double u, double v)>& paint, int pad = GUTTER);

  std::vector<std::uint8_t> png() const;
  // Any RGBA8 picture (previews).
  static bool write_png(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

 private:
  int size_;
  std::vector<Rgba> texels_;
};

}  // namespace figuregen
