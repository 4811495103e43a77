#pragma once
// The interface's shared colours. A colour two screens both use lives here
// once; a colour only one screen uses stays beside its drawing code.
#include "render/flat_batch.hpp"

namespace pel::render::palette {

// Titles and light text on the dark panels.
inline constexpr Rgba NEAR_WHITE{0.96f, 0.98f, 0.98f, 1.0f};
// Hints, descriptions and other secondary text.
inline constexpr Rgba MUTED{0.69f, 0.80f, 0.83f, 1.0f};
// Prices, highlighted labels, pictograms and the lit path of the house.
inline constexpr Rgba GOLD{1.0f, 0.78f, 0.31f, 1.0f};
// The battle's cream text and its warm amber warnings.
inline constexpr Rgba CREAM{1.0f, 0.96f, 0.85f, 1.0f};
inline constexpr Rgba AMBER{1.0f, 0.72f, 0.14f, 1.0f};
// The veil over the room behind a full-screen panel, and the panel itself.
inline constexpr Rgba DIMMING{0.015f, 0.045f, 0.07f, 0.66f};
inline constexpr Rgba PANEL{0.035f, 0.11f, 0.16f, 0.86f};
// The deep teal of the countdown's disc and of a ready button's ink.
inline constexpr Rgba DEEP_TEAL{0.055f, 0.16f, 0.21f, 1.0f};
// A form button at rest, and the keys of the room-code pad.
inline constexpr Rgba BUTTON_REST{0.10f, 0.22f, 0.28f, 0.82f};
// The thumb of a scrolling list.
inline constexpr Rgba SCROLL_THUMB{0.63f, 0.80f, 0.83f, 0.65f};

// `colour` with another opacity.
constexpr Rgba with_alpha(const Rgba& colour, float alpha) { return {colour[0], colour[1], colour[2], alpha}; }

}  // namespace pel::render::palette
