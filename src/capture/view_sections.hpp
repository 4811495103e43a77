#pragma once
// Two sections of the state document that read state kept elsewhere:
// `cat_contact`, how close the cat comes to the toy soldiers and the towers
// of the latest view, measured with its collision outline; and `library`,
// the encyclopedia screen's view, the rectangles of its last drawing and the
// sections that drawing showed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/kinds.hpp"

namespace pel::base::json {
class Writer;
}
namespace pel::sim {
struct SimView;
}

namespace pel::capture {

using base::json::Writer;

// Above this height (table units) the cat is in the air, not among the toys.
inline constexpr float CAT_GROUNDED_HEIGHT = 1.8F;
// Clearance below which a unit counts as near the cat.
inline constexpr double CAT_NEAR_CLEARANCE = 0.25;
// What the section writes for "nothing measured".
inline constexpr double NO_CONTACT_CLEARANCE = 1000.0;

// The circle a tower takes against the cat: 0.84 x kind scale x 1.1^(level
// - 1), the level held to 1..3, the power in single precision.
double cat_contact_tower_radius(data::TowerKind kind, std::uint8_t level);

// The `cat_contact` section for the view.
void placement_state_json(Writer& w, const sim::SimView& view);

// The encyclopedia's state as the screen keeps it; all zero before it was
// first drawn.
// One section of an entry page as the interface drew it.
struct LibrarySectionInput {
  std::string heading;
  std::string body;
};

struct LibraryViewState {
  bool animate = false;
  std::array<float, 4> body{};  // x, y, w, h in play-area pixels
  std::uint8_t branch = 0;      // 0..3
  std::uint8_t category = 0;    // 0..3
  std::optional<std::uint8_t> entry;  // the open entry's id
  std::uint8_t level = 1;             // 1..3
  float max_scroll = 0;
  float unit = 0;  // the last layout's play width / 540
  std::vector<LibrarySectionInput> page;  // empty on the contents page
  std::array<float, 4> panel{};
  float pitch = 0;
  std::array<float, 4> preview{};
  data::MenuScreen return_to = data::MenuScreen::Home;
  float sample_time = 0;  // the showcase's animation clock, seconds
  float scroll = 0;
  float scroll_target = 0;
  float yaw = 0;
  float zoom = 1;
};

// The `library` section.
void library_view_json(Writer& w, const LibraryViewState& library);

}  // namespace pel::capture
