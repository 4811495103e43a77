/*
 * Implements the three sources that sit between the mixers and the device. SmoothGain scales any
 * source by a gain gliding toward a GainControl target. StereoPan spreads a mono source into
 * interleaved stereo with equal-power gains. Mastering removes DC from the stereo mix and limits
 * it through a look-ahead delay. Each source reads its input in blocks and keeps its per-frame
 * position across read calls, so a frame may be split between two calls. Controls are read only
 * every 32 or 64 frames, and smoothing_coefficient turns each time constant into the one-pole step
 * per frame.
 */
#include "audio/dynamics.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "data/maths.hpp"

namespace pel::audio {

namespace {
// Input samples the panner and the master stage read ahead in one go.
constexpr std::size_t READ_AHEAD = 1024;
constexpr std::uint32_t GAIN_READ_FRAMES = 32;
constexpr std::uint32_t PAN_READ_FRAMES = 64;
using data::HALF_PI;
constexpr float SQRT_2 = 1.4142135f;
constexpr float PAN_TIME = 0.1f;
}  // namespace

float clamp_gain(float x) {
  // Non-finite values become 0, the rest are limited to 0..2.
  if (!std::isfinite(x)) return 0.0f;
  return std::clamp(x, 0.0f, 2.0f);
}

// 1 - e^-x for x near 0 loses its last digits in single precision (the
// limiter's release came out 0.000251949 for 0.00025192): the step is
// computed in double and narrowed once.
float smoothing_coefficient(float tau, std::uint32_t rate) {
  // Tau is floored at 1 ms. At 48000 Hz, tau 0.1 gives x ≈ 0.000208 and a step just below it.
  const double x = 1.0 / (static_cast<double>(std::max(tau, 0.001f)) * static_cast<double>(rate));
  return static_cast<float>(-std::expm1(-x));
}

// ---------------------------------------------------------------- SmoothGain

SmoothGain::SmoothGain(SourcePtr input, GainControl control, float tau)
    : channels_(std::max<std::uint64_t>(input->channels(), 1)),
      rate_(input->sample_rate()),
      control_(std::move(control)),
      input_(std::move(input)),
      gain_(control_.get()),
      target_(gain_),
      coefficient_(smoothing_coefficient(tau, rate_)) {}

std::size_t SmoothGain::read(std::span<float> out) {
  const std::size_t n = input_->read(out);
  for (std::size_t i = 0; i < n; ++i) {
    // The gain advances once per frame, at channel 0, so every channel of a frame gets the same
    // gain; the control is read at frames 0, 32, 64…
    if (position_ == 0) {
      if (frame_count_ % GAIN_READ_FRAMES == 0) target_ = control_.get();
      gain_ = gain_ + (target_ - gain_) * coefficient_;
      frame_count_ += 1;
    }
    position_ = (position_ + 1) % channels_;
    out[i] = out[i] * gain_;
  }
  return n;
}

// ---------------------------------------------------------------- StereoPan

StereoPan::StereoPan(SourcePtr input, GainControl control)
    : control_(std::move(control)), input_(std::move(input)), buffer_(READ_AHEAD) {
  if (input_->channels() != 1) base::fatal("Панорама принимает моноисточник");
  rate_ = input_->sample_rate();
  coefficient_ = smoothing_coefficient(PAN_TIME, rate_);
}

std::size_t StereoPan::read(std::span<float> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    // The right sample of a frame whose left was the last slot of the previous call is written
    // first.
    if (right_pending_) {
      right_pending_ = false;
      out[i++] = held_ * gain_r_;
      continue;
    }
    if (buffer_pos_ == buffer_len_) {
      if (input_ended_) break;
      // Asks for half the free room, rounded up, since each input sample yields two outputs: 5
      // free slots read 3 samples, leaving the last right sample pending.
      const std::size_t want = std::min(buffer_.size(), (out.size() - i + 1) / 2);
      buffer_len_ = input_->read(std::span<float>(buffer_.data(), want));
      buffer_pos_ = 0;
      // A short read marks the end, but the samples already buffered are still drained.
      if (buffer_len_ < want) input_ended_ = true;
      if (buffer_len_ == 0) break;
    }
    const float x = buffer_[buffer_pos_++];
    held_ = x;
    if (frame_count_ % PAN_READ_FRAMES == 0) {
      float p = control_.get();
      p = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
      // Equal-power pan: p 0.5 gives cos(π/4)·√2 = 1 on both sides, unity; p 0 gives √2 left and 0
      // right.
      const float a = p * HALF_PI;
      target_l_ = std::cos(a) * SQRT_2;
      target_r_ = std::sin(a) * SQRT_2;
    }
    gain_l_ = gain_l_ + coefficient_ * (target_l_ - gain_l_);
    gain_r_ = gain_r_ + coefficient_ * (target_r_ - gain_r_);
    frame_count_ += 1;
    right_pending_ = true;
    out[i++] = x * gain_l_;
  }
  return i;
}

// ---------------------------------------------------------------- Mastering

Mastering::Mastering(SourcePtr input) : input_(std::move(input)), buffer_(READ_AHEAD) {
  if (input_->channels() != 2) base::fatal("Мастер-шина должна быть стерео");
  rate_ = input_->sample_rate();
  release_ = smoothing_coefficient(RELEASE_TIME, rate_);
  // At 48000 Hz the pole is exp(−113.097/48000) ≈ 0.99765.
  dc_pole_ = std::exp(-DC_POLE_NUMERATOR / static_cast<float>(rate_));
}

bool Mastering::next_input(float& x) {
  if (buffer_pos_ == buffer_len_) {
    if (input_ended_) return false;
    buffer_len_ = input_->read(std::span<float>(buffer_.data(), buffer_.size()));
    buffer_pos_ = 0;
    if (buffer_len_ < buffer_.size()) input_ended_ = true;
    if (buffer_len_ == 0) return false;
  }
  x = buffer_[buffer_pos_++];
  return true;
}

bool Mastering::next_frame() {
  std::array<float, 2> x{};
  if (next_input(x[0])) {
    // An odd trailing sample is copied into the right channel.
    if (!next_input(x[1])) x[1] = x[0];
  } else {
    // After the input ends, LOOKAHEAD_FRAMES silent frames push the delayed audio out, then the
    // stage ends.
    if (tail_frames_ == 0) return false;
    tail_frames_ -= 1;
    x = {0.0f, 0.0f};
  }
  std::array<float, 2> y{};
  for (int c = 0; c < 2; ++c) {
    float v = std::isfinite(x[c]) ? std::clamp(x[c], -INPUT_LIMIT, INPUT_LIMIT) : 0.0f;
    // One-pole high-pass: y = x − previous x + pole · previous y, per channel.
    y[c] = v - dc_in_[c] + dc_pole_ * dc_out_[c];
    dc_in_[c] = v;
    dc_out_[c] = y[c];
  }
  const std::uint64_t n = frame_index_;
  // The slot holds frame n − 128, which leaves now, and takes the new frame; the first 128 frames
  // out are the initial zeros.
  auto& slot = delay_[n % LOOKAHEAD_FRAMES];
  const std::array<float, 2> d = slot;
  slot = y;

  const float p = std::max(std::fabs(y[0]), std::fabs(y[1]));
  constexpr std::size_t CAP = std::tuple_size_v<decltype(peaks_)>;
  while (peaks_size_ > 0 && p >= peaks_[(peaks_front_ + peaks_size_ - 1) % CAP].peak) peaks_size_ -= 1;
  peaks_[(peaks_front_ + peaks_size_) % CAP] = Peak{n, p};
  peaks_size_ += 1;
  while (peaks_size_ > 0 && peaks_[peaks_front_].frame + LOOKAHEAD_FRAMES < n) {
    peaks_front_ = (peaks_front_ + 1) % CAP;
    peaks_size_ -= 1;
  }
  const float window_peak = peaks_[peaks_front_].peak;
  // E.g. a window peak of 1.84 gives g = 0.92/1.84 = 0.5; any peak at or below the ceiling gives
  // 1.
  const float g = std::min(1.0f, MASTER_CEILING / std::max(window_peak, MASTER_CEILING));
  constexpr std::uint64_t SPAN = LOOKAHEAD_FRAMES + 1;
  allowed_[n % SPAN] = std::min(1.0f, MASTER_CEILING / std::max(p, MASTER_CEILING));
  if (g < gain_) {
    // Frame n - 128 + m leaves in m frames: each one's gain is reached by
    // then on a straight line, the steepest of those lines taken now.
    float step = 0.0f;
    for (std::uint64_t m = 0; m < SPAN; ++m) {
      if (n + m < LOOKAHEAD_FRAMES) continue;
      const float allowed = allowed_[(n + m - LOOKAHEAD_FRAMES) % SPAN];
      step = std::max(step, (gain_ - allowed) / static_cast<float>(m + 1));
    }
    gain_ = std::max(gain_ - step, g);
  } else {
    // Recovery is a slow one-pole glide with the release step, not the look-ahead ramp.
    gain_ = gain_ + (g - gain_) * release_;
  }
  frame_index_ = n + 1;
  out_frame_ = {std::clamp(gain_ * d[0], -MASTER_CEILING, MASTER_CEILING),
                std::clamp(gain_ * d[1], -MASTER_CEILING, MASTER_CEILING)};
  return true;
}

std::size_t Mastering::read(std::span<float> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    if (out_channel_ == 0) {
      // ended_ stays set, so the input is never read again once the stage has ended.
      if (ended_ || !next_frame()) {
        ended_ = true;
        break;
      }
    }
    out[i++] = out_frame_[out_channel_];
    out_channel_ = out_channel_ == 0 ? 1 : 0;
  }
  return i;
}

}  // namespace pel::audio
