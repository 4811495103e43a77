#pragma once
// Points of the table plane (x, y) and of space (x, y, height), in table units.
#include <array>

namespace pel::sim {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

}  // namespace pel::sim
