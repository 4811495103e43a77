#pragma once
// The portrait phone screen the layout and input tests draw on, in pixels.

namespace pel::testing {

inline constexpr float W = 540.0f;
inline constexpr float H = 960.0f;

}  // namespace pel::testing
