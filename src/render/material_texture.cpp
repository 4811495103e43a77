#include "render/material_texture.hpp"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/saturating.hpp"
#include "render/gpu_context.hpp"

namespace pel::render {
namespace {

constexpr double PI = 3.14159265358979323846;

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  double px = PI * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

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
      double k = kernel((s + 0.5 - centre) / widen);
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
Picture resample(const Picture& p, std::uint32_t w, std::uint32_t h, Kernel kernel, double support) {
  auto tx = axis_taps(p.width, w, kernel, support);
  auto ty = axis_taps(p.height, h, kernel, support);
  Picture out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::vector<float> row(std::size_t{p.width} * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (const Tap& t : ty[y]) {
      const std::uint8_t* src = p.rgba.data() + std::size_t{t.index} * p.width * 4;
      for (std::size_t i = 0; i < row.size(); ++i) row[i] += t.weight * static_cast<float>(src[i]);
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

}  // namespace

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
  return resample(p, width, height, lanczos3, 3.0);
}

Picture halve(const Picture& p) {
  std::uint32_t w = std::max(p.width / 2, 1u), h = std::max(p.height / 2, 1u);
  return resample(p, w, h, [](double x) { return std::max(0.0, 1.0 - std::fabs(x)); }, 1.0);
}

std::uint32_t material_size_cap(GpuContext& gpu) {
  if (gpu.weak_gpu) return 2048;
  return std::min<std::uint32_t>(gpu.device().limits().max_texture_2d, 4096);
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

Handle load_embedded_texture(GpuContext& gpu, std::span<const unsigned char> bytes, const std::string& label,
                             TextureFormat format) {
  Picture p = decode_picture(bytes);
  auto [w, h] = capped_size(p.width, p.height, material_size_cap(gpu));
  if (w != p.width || h != p.height) p = resize_lanczos3(p, w, h);
  std::uint32_t levels = mip_count(p.width, p.height);
  GpuDevice& d = gpu.device();
  Handle t = d.create_texture({label, p.width, p.height, levels, format});
  for (std::uint32_t level = 0; level < levels; ++level) {
    d.write_texture(t, level, p.width, p.height, p.rgba);
    if (level + 1 < levels) p = halve(p);
  }
  return t;
}

void ensure_road_material(GpuContext& gpu) {
  if (gpu.material.ready) return;
  gpu.material.fibre =
      load_embedded_texture(gpu, base::asset_bytes(ROAD_FIBRE_ASSET), "нити-тканевой-дорожки", TextureFormat::Rgba8);
  gpu.material.carpet =
      load_embedded_texture(gpu, base::asset_bytes(CARPET_ASSET), "ковёр-под-столом", TextureFormat::Srgba8);
  gpu.material.sampler = gpu.device().create_sampler({Wrap::Repeat, true, true});
  gpu.material.ready = true;
}

}  // namespace pel::render
