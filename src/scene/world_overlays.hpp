#pragma once
// Flat marks over the floor and the table in a battle: territory, paint,
// tower rings, unit shadows and marks, road-end warnings, shot trails, toy
// shadows, slot markers, health bars, the scene's effects and the selected
// tower's range, appended to the frame's world overlay batch.
#include <cstdint>

#include "render/camera.hpp"
#include "render/flat_batch.hpp"
#include "scene/scene.hpp"

namespace pel::scene {

// The overlay primitives' view of the camera.
render::FlatView flat_view(const render::Camera& camera, float screen_height);

// Territory colours: the viewer's own side green, the other red.
render::Rgba territory_colour(std::uint8_t side, std::uint8_t viewer, float alpha);

void draw_territory_overlay(const Territory& territory, render::FlatBatch& batch, const render::FlatView& view,
                            const sim::SimView& sim, std::uint8_t viewer_side);

void draw_world_overlays(const Scene& scene, render::FlatBatch& batch, const render::FlatView& view,
                         const sim::SimView& sim, bool selection_shown, std::uint8_t selected_slot,
                         std::uint8_t viewer_side);

// How visible a paint field is: fades in over 0.25 s and out over its last 0.7 s.
float paint_visibility(double left, double total);

}  // namespace pel::scene
