#pragma once
// How close something comes to the cat, measured with the cat's outline.

namespace pel::sim {

// How far (px, py) lies outside the cat outline placed at (cx, cy) and turned
// by `angle`, less `extra` (the other body's radius) and the outline's margin.
// Negative means touching. +infinity for an outline without capsules.
double cat_clearance(double cx, double cy, double angle, double px, double py, double extra);

}  // namespace pel::sim
