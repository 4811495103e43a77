#pragma once
// Coarse looks at a captured picture: distinct colours, pixels of a kind in
// a region. The including test file compiles stb_image.
#include <stb_image.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace pel::app::testing {

struct Picture {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;

  static Picture load(const std::string& path) {
    Picture p;
    int n = 0;
    unsigned char* px = stbi_load(path.c_str(), &p.width, &p.height, &n, 4);
    if (!px) return {};
    p.rgba.assign(px, px + static_cast<std::size_t>(p.width) * p.height * 4);
    stbi_image_free(px);
    return p;
  }

  static Picture of(std::vector<std::uint8_t> rgba, int w, int h) { return {std::move(rgba), w, h}; }

  // Colours at 5 bits per channel over every seventh pixel.
  std::size_t distinct_colours() const {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4 * 7) {
      colours.insert((rgba[i] >> 3) << 10 | (rgba[i + 1] >> 3) << 5 | (rgba[i + 2] >> 3));
    }
    return colours.size();
  }

  template <class F>
  int count_in(int x, int y, int w, int h, F is_kind) const {
    int n = 0;
    for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
      for (int col = std::max(x, 0); col < std::min(x + w, width); ++col) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
        if (is_kind(p[0], p[1], p[2])) ++n;
      }
    }
    return n;
  }

  // Black bands at the edges: for each side (top, bottom, left, right) how
  // many of its outermost lines, counted inward, are mostly black.
  std::array<int, 4> black_bands() const {
    auto black = [](int r, int g, int b) { return r + g + b < 24; };
    auto band = [&](bool rows, bool far) {
      int lines = rows ? height : width, length = rows ? width : height, n = 0;
      for (; n < lines / 2; ++n) {
        int at = far ? lines - 1 - n : n;
        int k = rows ? count_in(0, at, width, 1, black) : count_in(at, 0, 1, height, black);
        if (2 * k < length) break;
      }
      return n;
    };
    return {band(true, false), band(true, true), band(false, false), band(false, true)};
  }
};

// The road's fibre: blue-grey, where the table top is warm wood; not too
// bright a rule, since the room's light eases in over the first seconds.
inline bool road_colour(int r, int g, int b) { return b >= 100 && b > r + 12 && g > r - 10 && b - r < 90; }

// The middle of the table top in a 540 x 960 frame, from the whole room of
// the intro to the field: the road winds through it.
struct Region {
  int x, y, w, h;
};
inline constexpr Region FIELD_MIDDLE{190, 380, 160, 260};

}  // namespace pel::app::testing
