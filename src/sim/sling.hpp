#pragma once
// The child's slingshot casts.
#include <cstdint>

#include "sim/vec.hpp"

namespace pel::sim {

struct SlingCast {
  std::uint8_t side = 0;
  Vec3 target{};          // the aim point with its height
  double age = 0;         // seconds since the order
  bool released = false;  // the cast has left the slingshot
  bool gate = false;      // aims at the centre of an enemy gate box

  friend bool operator==(const SlingCast&, const SlingCast&) = default;
};

}  // namespace pel::sim
