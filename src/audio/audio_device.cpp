#include "audio/audio_device.hpp"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <span>

namespace pel::audio {

std::unique_ptr<AudioDevice> AudioDevice::open(std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AudioDevice> device(new AudioDevice());
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(MIX_RATE);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(MIX_CHANNELS);
  // About 11.6 ms per callback: short enough for taps, long enough to idle.
  want.samples = 512;
  want.callback = &AudioDevice::callback;
  want.userdata = device.get();
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts our stream to whatever the device runs.
  device->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device->id_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return device;
}

AudioDevice::~AudioDevice() {
  // Closing waits for a running callback; after it nothing touches the graph.
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  root_.reset();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::start(SourcePtr root) {
  SDL_LockAudioDevice(id_);
  root_ = std::move(root);
  SDL_UnlockAudioDevice(id_);
  SDL_PauseAudioDevice(id_, 0);
}

std::string AudioDevice::driver() const {
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? name : "";
}

void AudioDevice::callback(void* user, std::uint8_t* stream, int len) {
  auto* self = static_cast<AudioDevice*>(user);
  const std::size_t count = static_cast<std::size_t>(len) / sizeof(float);
  std::span<float> out(reinterpret_cast<float*>(stream), count);
  std::size_t got = 0;
  if (self->root_) got = self->root_->read(out);
  for (std::size_t i = got; i < count; ++i) out[i] = 0.0f;
  bool bad = false;
  for (float x : out) bad |= !std::isfinite(x);
  if (bad) self->non_finite_.store(true, std::memory_order_relaxed);
  self->frames_.fetch_add(count / MIX_CHANNELS, std::memory_order_relaxed);
}

}  // namespace pel::audio
