/*
 * Implements the basic sources: playback of shared sample buffers, silence, and format conversion.
 * SampleData::scaled turns any of its three storage forms into float samples times a gain, and
 * BufferSource walks one buffer, looping if asked. ConvertSource pulls blocks from another source,
 * maps channels frame by frame and resamples by linear interpolation at an adjustable speed.
 * convert_to adds a ConvertSource only when the format differs.
 */
#include "audio/source.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fatal.hpp"

namespace pel::audio {

namespace {
// Input samples a conversion reads ahead in one go.
constexpr std::size_t CONVERT_BLOCK = 1024;
}  // namespace

// ---------------------------------------------------------------- sample buffers

void SampleData::scaled(std::size_t from, std::span<float> out, float gain) const {
  // The storage form is chosen by which member is non-empty: in-place little-endian bytes first,
  // then floats when there is no int16 data. The caller keeps from + out.size() within the data.
  if (!in_place_.empty()) {
    const unsigned char* in = in_place_.data() + 2 * from;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pcm_value(base::load_le_i16(in + 2 * i)) * gain;
  } else if (pcm_.empty()) {
    const float* in = floats_.data() + from;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = in[i] * gain;
  } else {
    const std::int16_t* in = pcm_.data() + from;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pcm_value(in[i]) * gain;
  }
}

BufferSource::BufferSource(Samples samples, std::uint16_t channels, std::uint32_t rate, float gain, bool repeat)
    : samples_(std::move(samples)), channels_(channels), rate_(rate), gain_(gain), repeat_(repeat) {
  // A null buffer becomes an empty one, so read can always dereference samples_ and simply returns
  // 0.
  if (!samples_) samples_ = std::make_shared<const SampleData>();
}

std::size_t BufferSource::read(std::span<float> out) {
  const auto& s = *samples_;
  std::size_t written = 0;
  while (written < out.size()) {
    if (position_ >= s.size()) {
      // An empty buffer repeated is still empty: end rather than spin.
      if (!repeat_ || s.empty()) break;
      position_ = 0;
    }
    // Copies up to the end of the buffer, then loops. A buffer that does not repeat returns fewer
    // samples than asked once it runs out, which marks its end.
    std::size_t n = std::min(out.size() - written, s.size() - position_);
    s.scaled(position_, out.subspan(written, n), gain_);
    position_ += n;
    written += n;
  }
  return written;
}

// ---------------------------------------------------------------- silence

std::size_t SilenceSource::read(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  return out.size();
}

// ---------------------------------------------------------------- format conversion

ConvertSource::ConvertSource(SourcePtr input, std::uint16_t channels, std::uint32_t rate)
    : input_(std::move(input)), channels_(channels), rate_(rate), buffer_(CONVERT_BLOCK) {
  if (!input_) base::fatal("Преобразование формата без источника");
  in_channels_ = input_->channels();
  in_rate_ = input_->sample_rate();
  // Both formats need 1 to MAX_CHANNELS channels and a nonzero rate, or the program stops with
  // both in the message. The resize below gives 6-channel input 1020 of the 1024 slots.
  if (channels_ == 0 || channels_ > MAX_CHANNELS || in_channels_ == 0 || in_channels_ > MAX_CHANNELS || rate_ == 0 ||
      in_rate_ == 0)
    base::fatal("Неподдерживаемый формат звука: " + std::to_string(in_channels_) + " к. " + std::to_string(in_rate_) +
                " Гц в " + std::to_string(channels_) + " к. " + std::to_string(rate_) + " Гц");
  // Whole input frames per read keep frames aligned in the buffer.
  buffer_.resize(CONVERT_BLOCK / in_channels_ * in_channels_);
}

// The direct copy is used only until the first interpolated frame. Once primed, a_ and b_ hold
// frames already taken from the buffer, so interpolation continues even if the speed returns to 1.
bool ConvertSource::passthrough() const { return !primed_ && in_rate_ == rate_ && speed_ == 1.0f; }

void ConvertSource::map_frame(const float* in, float* frame) const {
  // Equal counts copy and a downmix to mono averages. Every other case copies channel c, repeating
  // the last input channel when there are more outputs (mono to stereo duplicates) and dropping
  // extra inputs (6 to 2 keeps channels 0 and 1).
  if (in_channels_ == channels_) {
    for (std::uint16_t c = 0; c < channels_; ++c) frame[c] = in[c];
  } else if (channels_ < in_channels_ && channels_ == 1) {
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < in_channels_; ++c) sum += in[c];
    frame[0] = sum / static_cast<float>(in_channels_);
  } else {
    for (std::uint16_t c = 0; c < channels_; ++c) frame[c] = in[std::min<std::uint16_t>(c, in_channels_ - 1)];
  }
}

bool ConvertSource::next_input(float* frame) {
  // Refills when less than one whole frame remains; after a short read the input counts as ended
  // and is never read again.
  if (buffer_len_ - buffer_pos_ < in_channels_) {
    if (input_ended_) return false;
    buffer_len_ = input_->read(std::span<float>(buffer_.data(), buffer_.size()));
    buffer_pos_ = 0;
    if (buffer_len_ < buffer_.size()) input_ended_ = true;
    // A trailing partial frame cannot be played.
    buffer_len_ -= buffer_len_ % in_channels_;
    if (buffer_len_ == 0) return false;
  }
  map_frame(buffer_.data() + buffer_pos_, frame);
  buffer_pos_ += in_channels_;
  return true;
}

std::size_t ConvertSource::read(std::span<float> out) {
  if (ended_) return 0;
  std::size_t written = 0;
  // Only whole output frames are written; any remainder at the end of `out` is left untouched.
  const std::size_t frames = out.size() / channels_;
  if (passthrough()) {
    for (std::size_t f = 0; f < frames; ++f) {
      if (!next_input(out.data() + written)) {
        ended_ = true;
        return written;
      }
      written += channels_;
    }
    return written;
  }
  if (!primed_) {
    if (!next_input(a_) || !next_input(b_)) {
      ended_ = true;
      return 0;
    }
    primed_ = true;
    frac_ = 0.0;
  }
  const float speed = std::isfinite(speed_) ? std::clamp(speed_, 0.01f, 100.0f) : 1.0f;
  // The number of input frames advanced per output frame: 22,050 Hz to 44,100 Hz at speed 1 gives
  // 0.5, so each input frame yields two outputs. Speed is clamped to 0.01 to 100, and a non-finite
  // value plays at 1.
  const double step = static_cast<double>(in_rate_) * speed / static_cast<double>(rate_);
  for (std::size_t f = 0; f < frames; ++f) {
    const float u = static_cast<float>(frac_);
    float* to = out.data() + written;
    // Linear interpolation between frames a_ and b_ at position frac_, which stays in [0, 1).
    for (std::uint16_t c = 0; c < channels_; ++c) to[c] = a_[c] + (b_[c] - a_[c]) * u;
    written += channels_;
    frac_ += step;
    // A step above 1 skips input frames. Running out of input ends the source mid-block and
    // returns what was written.
    while (frac_ >= 1.0) {
      frac_ -= 1.0;
      std::copy(b_, b_ + channels_, a_);
      if (!next_input(b_)) {
        ended_ = true;
        return written;
      }
    }
  }
  return written;
}

SourcePtr convert_to(SourcePtr input, std::uint16_t channels, std::uint32_t rate) {
  // When the format already matches, the source is returned as it is, with no conversion added.
  if (input->channels() == channels && input->sample_rate() == rate) return input;
  return std::make_unique<ConvertSource>(std::move(input), channels, rate);
}

}  // namespace pel::audio
