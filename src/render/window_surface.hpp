#pragma once
// The window's presentation target: our own sRGB colour target the frame is
// drawn into, blitted to the window. Configuration can fail for a moment (a
// window being resized, a device still busy); the surface then keeps a retry
// deadline and a flag, and frames are skipped until a retry succeeds.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "render/gpu_device.hpp"

namespace pel::render {

struct SurfaceConfig {
  TextureFormat format = TextureFormat::Srgba8;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

class WindowSurface {
 public:
  // Monotonic seconds.
  using Clock = std::function<double()>;
  // Configures for the given configuration; an error text on failure.
  using Configure = std::function<std::optional<std::string>(const SurfaceConfig&)>;
  // Makes a new surface for the window; false when that failed.
  using Create = std::function<bool()>;

  WindowSurface() = default;
  WindowSurface(SurfaceConfig config, Configure configure, Create create, Clock clock);

  // At most one attempt per 0.5 s after a failure; true once configured.
  bool retry_configure();
  // A zero side changes nothing (a minimised window keeps its configuration).
  void resize(std::uint32_t width, std::uint32_t height);
  // A new surface for the window, configured at once; a failed creation only
  // sets the flag and keeps the old surface.
  bool recreate();

  SurfaceConfig config;
  std::array<std::uint32_t, 2> size{1, 1};
  double retry_at = 0;
  bool reconfigure_needed = false;

  static constexpr double RETRY_DELAY = 0.5;

 private:
  Configure configure_;
  Create create_;
  Clock clock_;
};

// The monotonic clock the real surface uses.
double monotonic_seconds();

}  // namespace pel::render
