/*
 * Keeps the window's presentation target configured. Each attempt goes through the injected
 * configure function; a failure logs a warning, sets reconfigure_needed and pushes retry_at
 * RETRY_DELAY seconds ahead, so retry_configure refuses until then. resize and recreate reset the
 * deadline to now so they try at once.
 */
#include "render/window_surface.hpp"

#include <chrono>

#include "base/log.hpp"

namespace pel::render {

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

WindowSurface::WindowSurface(SurfaceConfig config_, Configure configure, Create create, Clock clock)
    : config(config_),
      size{config_.width, config_.height},
      configure_(std::move(configure)),
      create_(std::move(create)),
      clock_(std::move(clock)) {
  retry_at = clock_ ? clock_() : 0;
}

bool WindowSurface::retry_configure() {
  double now = clock_ ? clock_() : 0;
  // Example: a failure at 10.0 s sets retry_at to 10.5, so a call at 10.2 returns false without
  // trying.
  if (now < retry_at) return false;
  // With no configure function, the attempt counts as a success.
  std::optional<std::string> error = configure_ ? configure_(config) : std::nullopt;
  if (!error) {
    reconfigure_needed = false;
    return true;
  }
  base::logger("pelmark::gpu")->warn("Поверхность не перенастроилась — повторим в следующем кадре: {}", *error);
  reconfigure_needed = true;
  retry_at = now + RETRY_DELAY;
  return false;
}

void WindowSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  size = {width, height};
  config.width = width;
  config.height = height;
  retry_at = clock_ ? clock_() : 0;
  retry_configure();
}

bool WindowSurface::recreate() {
  if (create_ && !create_()) {
    reconfigure_needed = true;
    return false;
  }
  retry_at = clock_ ? clock_() : 0;
  return retry_configure();
}

}  // namespace pel::render
