#pragma once
// Sources and helpers the audio tests share.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/source.hpp"

namespace pel::audio::testing {

// Every volume at its top, Russian voices.
inline AudioSettings full_volume() { return AudioSettings{100, 100, 100, 100, data::Language::Ru}; }

// Plays the given samples once.
class VectorSource final : public Source {
 public:
  VectorSource(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate = MIX_RATE)
      : samples_(std::move(samples)), channels_(channels), rate_(rate) {}
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override {
    std::size_t n = std::min(out.size(), samples_.size() - position_);
    for (std::size_t i = 0; i < n; ++i) out[i] = samples_[position_ + i];
    position_ += n;
    return n;
  }

 private:
  std::vector<float> samples_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::size_t position_ = 0;
};

inline std::unique_ptr<VectorSource> vector_source(std::vector<float> samples, std::uint16_t channels,
                                                   std::uint32_t rate = MIX_RATE) {
  return std::make_unique<VectorSource>(std::move(samples), channels, rate);
}

// The same value on every channel of `frames` frames.
inline std::vector<float> constant(float value, std::size_t frames, std::uint16_t channels) {
  return std::vector<float>(frames * channels, value);
}

// Reads everything a finite source gives, in blocks of `block` samples.
inline std::vector<float> drain(Source& source, std::size_t block = 512, std::size_t limit = 50'000'000) {
  std::vector<float> out;
  std::vector<float> buffer(block);
  while (out.size() < limit) {
    const std::size_t n = source.read(buffer);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < block) break;
  }
  return out;
}

inline bool all_finite(std::span<const float> samples) {
  for (float x : samples)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace pel::audio::testing
