#pragma once
// The cat's footprint on the table and the child figure's sling points.
#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pel::data {

// A flat capsule in the cat's own frame and model units.
struct Capsule {
  std::array<double, 2> a{};
  std::array<double, 2> b{};
  double radius = 0;
};

struct Body {
  std::vector<Capsule> capsules;
  // Clearance in table units, subtracted from every contact distance.
  double margin = 0;
};

// Reads a cat outline document; stops with "Габарит кота из Blender: <error>".
Body parse_body(std::string_view text);

// The built-in cat outline, read once on first use.
const Body& cat_outline();

// The built-in child figure as a plain JSON value; only the sling reads it.
const nlohmann::json& child_figure();
nlohmann::json parse_child_figure(std::string_view text);

// The sling's release point in figure units. A figure without three numbers
// there cannot shoot: stops the program.
std::array<double, 3> child_release(const nlohmann::json& figure);
// The torso's turning point (x, y) in figure units; anything unusable is 0.
std::array<double, 2> child_torso_pivot(const nlohmann::json& figure);

}  // namespace pel::data
