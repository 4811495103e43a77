#pragma once
// The floor a tower takes, beside its model scale (data/models.hpp).

namespace pel::data {

// A tower's footprint radius is its model scale, grown with its level, times
// this: road units keep out of it, guards stand and step around it and the
// cat's clearance is measured to it.
inline constexpr double TOWER_FOOTPRINT_FACTOR = 0.84;

}  // namespace pel::data
