#pragma once
// A hidden window with the real GL context under SDL's offscreen driver, made
// once per test process and shared by the GL tests.
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "render/gpu_context.hpp"

namespace pel::render {

struct GlWindow {
  SDL_Window* window = nullptr;
  std::unique_ptr<GpuContext> gpu;
  std::string error;

  static GlWindow& get() {
    static GlWindow w;
    return w;
  }

 private:
  GlWindow() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // GL on Mesa's own thread, as in the game.
    request_threaded_gl();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      error = SDL_GetError();
      return;
    }
    window = SDL_CreateWindow("pelmark-test", 0, 0, 540, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
      error = SDL_GetError();
      return;
    }
    gpu = GpuContext::create(window, error);
  }
};

// sRGB encoding of a linear value as a byte.
inline int srgb_byte(float linear) {
  float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(c * 255.0f));
}

}  // namespace pel::render
