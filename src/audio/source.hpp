#pragma once
// The pieces of the mixing graph that the audio thread pulls: a source hands
// out interleaved f32 samples in blocks; a short block means it has ended.
//
// Sections: Source, sample buffers, silence, format conversion.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/little_endian.hpp"

namespace pel::audio {

inline constexpr std::uint32_t MIX_RATE = 44'100;
inline constexpr std::uint16_t MIX_CHANNELS = 2;
// Largest channel count a converted source may have.
inline constexpr std::uint16_t MAX_CHANNELS = 8;

// ---------------------------------------------------------------- Source

class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint16_t channels() const = 0;
  virtual std::uint32_t sample_rate() const = 0;
  // Writes up to out.size() samples, frames interleaved, and returns how many
  // it wrote. Fewer than asked means the source has ended; later reads give
  // nothing. Callers ask for whole frames. Runs on the audio thread: must not
  // block or allocate.
  virtual std::size_t read(std::span<float> out) = 0;
};

using SourcePtr = std::unique_ptr<Source>;

// ---------------------------------------------------------------- sample buffers

// One sound's samples: f32 as synthesised, or s16 as recorded, half the
// memory, or s16 little-endian bytes read in place (a recording built into
// the program: none of the heap, its pages of the executable read as
// played). A recorded sample s reads as s / 32768, the very f32 a decode to
// f32 would have stored, so all play alike to the bit.
class SampleData {
 public:
  SampleData() = default;
  explicit SampleData(std::vector<float> samples) : floats_(std::move(samples)) {}
  explicit SampleData(std::vector<std::int16_t> samples) : pcm_(std::move(samples)) {}
  // `bytes` (an even count) must outlive every reader.
  static SampleData in_place(std::span<const unsigned char> bytes) {
    SampleData d;
    d.in_place_ = bytes.first(bytes.size() / 2 * 2);
    return d;
  }

  static float pcm_value(std::int16_t s) { return static_cast<float>(s) / 32768.0f; }

  std::size_t size() const {
    return !in_place_.empty() ? in_place_.size() / 2 : pcm_.empty() ? floats_.size() : pcm_.size();
  }
  bool empty() const { return size() == 0; }
  float operator[](std::size_t i) const {
    if (!in_place_.empty()) return pcm_value(base::load_le_i16(in_place_.data() + 2 * i));
    return pcm_.empty() ? floats_[i] : pcm_value(pcm_[i]);
  }
  float front() const { return (*this)[0]; }
  float back() const { return (*this)[size() - 1]; }
  // out[k] = sample(from + k) x gain, for every k of out; from + out.size()
  // must not pass size().
  void scaled(std::size_t from, std::span<float> out, float gain) const;

 private:
  std::vector<float> floats_;
  std::vector<std::int16_t> pcm_;
  std::span<const unsigned char> in_place_;
};

using Samples = std::shared_ptr<const SampleData>;

// Plays shared samples once or endlessly, each multiplied by `gain`. The
// samples are shared, not copied: the bank keeps one copy of every sound.
class BufferSource final : public Source {
 public:
  BufferSource(Samples samples, std::uint16_t channels, std::uint32_t rate, float gain = 1.0f, bool repeat = false);
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override;

 private:
  Samples samples_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  float gain_;
  bool repeat_;
  std::size_t position_ = 0;
};

// ---------------------------------------------------------------- silence

class SilenceSource final : public Source {
 public:
  SilenceSource(std::uint16_t channels, std::uint32_t rate) : channels_(channels), rate_(rate) {}
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override;

 private:
  std::uint16_t channels_;
  std::uint32_t rate_;
};

// ---------------------------------------------------------------- format conversion

// Brings a source to another channel count and sample rate, optionally
// played faster or slower (`set_speed`, read on the audio thread). Fewer
// channels are averaged down, more are filled from the last input channel
// (mono reaches both sides); rates are bridged by linear interpolation.
class ConvertSource final : public Source {
 public:
  // Stops the program when a channel count is 0 or above MAX_CHANNELS, or a
  // rate is 0: the graph is built from code, never from input.
  ConvertSource(SourcePtr input, std::uint16_t channels, std::uint32_t rate);
  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override;
  void set_speed(float speed) { speed_ = speed; }

 private:
  bool passthrough() const;
  void map_frame(const float* in, float* frame) const;
  // Next input frame into `frame`; false when the input has ended.
  bool next_input(float* frame);

  SourcePtr input_;
  std::uint16_t in_channels_;
  std::uint32_t in_rate_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  float speed_ = 1.0f;
  // Interpolation between frames a and b at `frac`.
  float a_[MAX_CHANNELS] = {};
  float b_[MAX_CHANNELS] = {};
  double frac_ = 0.0;
  bool primed_ = false;
  bool ended_ = false;
  std::vector<float> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_len_ = 0;
  bool input_ended_ = false;
};

// Wraps `input` in a conversion only when its format differs.
SourcePtr convert_to(SourcePtr input, std::uint16_t channels, std::uint32_t rate);

}  // namespace pel::audio
