#pragma once
// Gain smoothing, panning and the master stage: the sources between the
// mixers and the device. Only `GainControl` cells cross from the main thread
// to the audio thread, as relaxed atomics read every few dozen frames.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/source.hpp"

namespace pel::audio {

// Every value the engine writes into a control: 0 when not finite, else
// limited to 0..2, so a broken volume can never reach the mix.
float clamp_gain(float x);

// A shared f32 cell: the main thread writes a target, the audio thread reads.
class GainControl {
 public:
  explicit GainControl(float value = 0.0f) : cell_(std::make_shared<std::atomic<float>>(value)) {}
  float get() const { return cell_->load(std::memory_order_relaxed); }
  // Stores the value as it is; the engine's writes go through `set`.
  void store(float value) { cell_->store(value, std::memory_order_relaxed); }
  void set(float value) { store(clamp_gain(value)); }

 private:
  std::shared_ptr<std::atomic<float>> cell_;
};

// One-pole step per frame for time constant `tau` seconds at `rate`.
float smoothing_coefficient(float tau, std::uint32_t rate);

// Time constants of the graph's smoothers, seconds.
inline constexpr float MASTER_SMOOTHING = 0.008f;
inline constexpr float BUS_SMOOTHING = 0.045f;
inline constexpr float VOICE_LINE_SMOOTHING = 0.025f;
inline constexpr float PURR_SMOOTHING = 0.35f;
inline constexpr float ROTOR_SMOOTHING = 0.22f;

// Multiplies a source by a gain gliding toward the control's target; the
// control is read at every 32nd frame, starting with the first.
class SmoothGain final : public Source {
 public:
  SmoothGain(SourcePtr input, GainControl control, float tau);
  std::uint16_t channels() const override { return static_cast<std::uint16_t>(channels_); }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override;

  float gain() const { return gain_; }
  float coefficient() const { return coefficient_; }

 private:
  std::uint64_t position_ = 0;
  std::uint64_t channels_;
  std::uint32_t rate_;
  GainControl control_;
  SourcePtr input_;
  float gain_;
  float target_;
  float coefficient_;
  std::uint32_t frame_count_ = 0;
};

// Equal-power pan of a mono source into stereo; the control is the position,
// 0 full left, 1 full right, read at every 64th input sample.
class StereoPan final : public Source {
 public:
  // A source that is not mono stops the program.
  StereoPan(SourcePtr input, GainControl control);
  std::uint16_t channels() const override { return 2; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override;

  std::array<float, 2> gains() const { return {gain_l_, gain_r_}; }

 private:
  float target_l_ = 1.0f;
  float target_r_ = 1.0f;
  GainControl control_;
  SourcePtr input_;
  std::uint32_t rate_;
  float held_ = 0.0f;
  float gain_l_ = 1.0f;
  float gain_r_ = 1.0f;
  float coefficient_;
  std::uint32_t frame_count_ = 0;
  bool right_pending_ = false;
  std::vector<float> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_len_ = 0;
  bool input_ended_ = false;
};

// The last stage before the device: removes DC, looks LOOKAHEAD_FRAMES ahead
// and limits the stereo mix so that no sample leaves beyond ±MASTER_CEILING.
// The gain glides down across the look-ahead, reaching a loud frame's gain
// as that frame leaves: a drop at once would cut what is sounding.
// Ends LOOKAHEAD_FRAMES after its input, the delay line flushed with silence.
class Mastering final : public Source {
 public:
  static constexpr std::size_t LOOKAHEAD_FRAMES = 128;
  static constexpr float MASTER_CEILING = 0.92f;
  static constexpr float RELEASE_TIME = 0.09f;
  // exp(-2π·18 / rate): an 18 Hz DC-blocking pole.
  static constexpr float DC_POLE_NUMERATOR = 113.097336f;
  // Sanitised input never goes beyond this.
  static constexpr float INPUT_LIMIT = 16.0f;

  // A source that is not stereo stops the program.
  explicit Mastering(SourcePtr input);
  std::uint16_t channels() const override { return 2; }
  std::uint32_t sample_rate() const override { return rate_; }
  std::size_t read(std::span<float> out) override;

  float release() const { return release_; }
  float dc_pole() const { return dc_pole_; }
  float gain() const { return gain_; }

 private:
  struct Peak {
    std::uint64_t frame;
    float peak;
  };
  static std::array<float, LOOKAHEAD_FRAMES + 1> filled_with_one() {
    std::array<float, LOOKAHEAD_FRAMES + 1> a{};
    a.fill(1.0f);
    return a;
  }
  // Computes the next output frame; false once the tail has run out.
  bool next_frame();
  // Next input sample; false when the input has ended.
  bool next_input(float& x);

  SourcePtr input_;
  std::uint32_t rate_;
  // The sliding-window maximum as a ring: decreasing from front to back.
  std::array<Peak, LOOKAHEAD_FRAMES + 2> peaks_{};
  std::size_t peaks_front_ = 0;
  std::size_t peaks_size_ = 0;
  std::array<std::array<float, 2>, LOOKAHEAD_FRAMES> delay_{};
  // The gain each frame of the window may leave with, by frame index.
  std::array<float, LOOKAHEAD_FRAMES + 1> allowed_ = filled_with_one();
  std::uint64_t frame_index_ = 0;
  std::array<float, 2> out_frame_{};
  std::uint8_t out_channel_ = 0;
  std::array<float, 2> dc_in_{};
  std::array<float, 2> dc_out_{};
  std::uint64_t tail_frames_ = LOOKAHEAD_FRAMES;
  float gain_ = 1.0f;
  float release_;
  float dc_pole_;
  bool ended_ = false;
  std::vector<float> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_len_ = 0;
  bool input_ended_ = false;
};

}  // namespace pel::audio
