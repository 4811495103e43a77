#pragma once
// The system's default output device. SDL opens it in its own configuration
// and converts our 44,100 Hz stereo f32 stream to it; the device's thread
// pulls the graph's root source in its callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/source.hpp"

namespace pel::audio {

class AudioDevice {
 public:
  // Opens the default output, paused. Null on failure, with SDL's reason in
  // `error`.
  static std::unique_ptr<AudioDevice> open(std::string& error);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Hands the root of the graph to the device and starts pulling it. Once.
  void start(SourcePtr root);

  // Frames the device has pulled so far, and whether any pulled sample was
  // not finite (it never should be: the master stage sanitises).
  std::uint64_t frames_pulled() const { return frames_.load(std::memory_order_relaxed); }
  bool saw_non_finite() const { return non_finite_.load(std::memory_order_relaxed); }
  // The driver SDL chose ("pulseaudio", "alsa", "dummy").
  std::string driver() const;

 private:
  AudioDevice() = default;
  static void callback(void* self, std::uint8_t* stream, int len);

  std::uint32_t id_ = 0;
  SourcePtr root_;
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> non_finite_{false};
};

}  // namespace pel::audio
