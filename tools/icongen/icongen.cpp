// The window icon: a toy tank on a wooden table top under a round window
// of sky, drawn with plain shape tests at 4 x 4 samples per pixel. The same
// bytes on every run: no clock, no randomness, fixed-order arithmetic.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

constexpr int SIZE = 256;
constexpr int SAMPLES = 4;

using Colour = std::array<double, 3>;

Colour mix(const Colour& a, const Colour& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

bool in_rounded_rect(double x, double y, double x0, double y0, double x1, double y1, double r) {
  double cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
  double cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
  double dx = x - cx;
  double dy = y - cy;
  return x >= x0 && x <= x1 && y >= y0 && y <= y1 && dx * dx + dy * dy <= r * r;
}

bool in_circle(double x, double y, double cx, double cy, double r) {
  double dx = x - cx;
  double dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// The colour at a point of the 0..256 square, y downwards.
Colour shade(double x, double y) {
  // Background: a rounded tile of warm evening wall.
  if (!in_rounded_rect(x, y, 4, 4, 252, 252, 44)) return {0.10, 0.08, 0.12};
  Colour c = mix({0.98, 0.80, 0.52}, {0.90, 0.48, 0.36}, y / 256.0);
  // A round window of sky with a sun.
  if (in_circle(x, y, 128, 92, 70)) {
    c = mix({0.45, 0.70, 0.95}, {0.85, 0.92, 1.0}, (y - 22) / 140.0);
    if (in_circle(x, y, 158, 70, 18)) c = {1.0, 0.90, 0.45};
  }
  // The table top with wood grain.
  if (y > 150) {
    double grain = 0.5 + 0.5 * std::sin(x * 0.11 + std::sin(y * 0.37) * 2.0);
    c = mix({0.62, 0.38, 0.20}, {0.74, 0.48, 0.27}, grain);
    if (y < 156) c = {0.48, 0.28, 0.14};
  }
  // The tank: tracks, hull, turret and barrel.
  if (in_rounded_rect(x, y, 62, 176, 194, 206, 15)) {
    c = {0.20, 0.22, 0.20};
    for (int i = 0; i < 6; ++i) {
      if (in_circle(x, y, 78 + i * 20, 191, 8)) c = {0.45, 0.47, 0.42};
    }
  }
  if (in_rounded_rect(x, y, 70, 148, 186, 180, 10)) c = mix({0.36, 0.56, 0.26}, {0.26, 0.42, 0.18}, (y - 148) / 32.0);
  if (in_rounded_rect(x, y, 150, 133, 226, 143, 4)) c = {0.24, 0.38, 0.17};
  if (in_rounded_rect(x, y, 98, 118, 160, 156, 16)) c = mix({0.42, 0.64, 0.30}, {0.30, 0.48, 0.22}, (y - 118) / 38.0);
  // A red star on the turret.
  double sx = x - 129;
  double sy = y - 137;
  double angle = std::atan2(sy, sx);
  double radius = std::sqrt(sx * sx + sy * sy);
  double spoke = std::cos(5.0 * (angle + M_PI / 2.0));
  if (radius <= 5.0 + 4.0 * (spoke > 0 ? spoke : 0)) c = {0.90, 0.15, 0.12};
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icongen <file.png>\n");
    return 2;
  }
  std::vector<unsigned char> rgb(static_cast<std::size_t>(SIZE) * SIZE * 3);
  for (int py = 0; py < SIZE; ++py) {
    for (int px = 0; px < SIZE; ++px) {
      Colour sum{0, 0, 0};
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          Colour c = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
          for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
      }
      for (int k = 0; k < 3; ++k) {
        double v = sum[k] / (SAMPLES * SAMPLES);
        int byte = static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0));
        rgb[(static_cast<std::size_t>(py) * SIZE + px) * 3 + k] = static_cast<unsigned char>(byte);
      }
    }
  }
  if (!stbi_write_png(argv[1], SIZE, SIZE, 3, rgb.data(), SIZE * 3)) {
    std::fprintf(stderr, "icongen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
