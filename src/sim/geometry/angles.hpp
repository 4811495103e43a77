#ifndef PEL_SIM_INTERNALS
#error "sim/geometry/angles.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_GEOMETRY_ANGLES_HPP
#define PEL_SIM_GEOMETRY_ANGLES_HPP
// The match's angles: pi and the whole turn in the two precisions its records
// keep, and the wrap of an angle into [-pi, pi). Every value is the client's
// own (data/maths.hpp), so a heading the match computes and one the picture
// computes agree to the bit; the digest depends on these exact values.
#include "data/maths.hpp"

namespace pel::sim {

inline constexpr double PI = data::PI_F64;
inline constexpr double HALF_PI = PI / 2;
inline constexpr double TAU = data::TAU_F64;
inline constexpr float PI_F32 = data::PI;
inline constexpr float TAU_F32 = data::TAU;
inline constexpr float RADIANS_PER_DEGREE_F32 = data::PI / 180.0f;

static_assert(PI == 3.141592653589793 && HALF_PI == 1.5707963267948966 && TAU == 6.283185307179586);
static_assert(PI_F32 == 3.1415927f && TAU_F32 == 6.2831855f && RADIANS_PER_DEGREE_F32 == 0.017453292f);

using data::wrap_angle;

}  // namespace pel::sim

#endif  // PEL_SIM_GEOMETRY_ANGLES_HPP
