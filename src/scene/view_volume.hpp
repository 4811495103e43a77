#pragma once
// What the composition asks of the camera: which spheres are on screen and
// how far it is zoomed. The orbit camera implements it; tests use stand-ins.
#include <array>

namespace pel::scene {

class ViewVolume {
 public:
  virtual ~ViewVolume() = default;
  virtual bool sphere_visible(std::array<float, 3> centre, float radius) const = 0;
  virtual float zoom() const = 0;
};

// Sees everything at a given zoom.
class WholeView final : public ViewVolume {
 public:
  explicit WholeView(float zoom = 3.0f) : zoom_(zoom) {}
  bool sphere_visible(std::array<float, 3>, float) const override { return true; }
  float zoom() const override { return zoom_; }

 private:
  float zoom_;
};

}  // namespace pel::scene
