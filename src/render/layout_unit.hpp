#pragma once
// The layout unit: the play area is 540 units across, whatever its width in
// pixels. The interface measures everything in it, and the camera keeps the
// table clear of the HUD by the same measure.
namespace pel::render {

inline constexpr float UNITS_ACROSS = 540.0f;

// The portrait window the game opens, in pixels: what a view measures before
// it is given the window's own size.
inline constexpr float DEFAULT_VIEW_WIDTH = UNITS_ACROSS;
inline constexpr float DEFAULT_VIEW_HEIGHT = 960.0f;

// Pixels per layout unit for a play area `W` pixels wide.
constexpr float unit_of(float W) { return W / UNITS_ACROSS; }

}  // namespace pel::render
