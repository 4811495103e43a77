#pragma once
// The encyclopedia screen (MenuScreen Library): the contents page of a
// category with its scrolling entry cards, and the entry page with the 3D
// showcase, the level and branch selectors, the page sections and the related
// entries. The view state between frames is `LibraryView`; everything else is
// rebuilt each frame. The view also owns the screen's own pointer rules
// (turning the model, scrolling, pinching, tapping), which the App routes to
// it while the screen is shown.
//
// Sections: view state; layout; actions and pointers; drawing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "data/kinds.hpp"
#include "render/flat_batch.hpp"
#include "render/showcase.hpp"
#include "ui/library_content.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

using data::MenuScreen;

// --- View state --------------------------------------------------------------------

// The second finger of a two-finger zoom over the showcase.
struct LibraryPinch {
  std::int64_t pointer = 0;
  std::array<float, 2> last{};
  float distance = 1;
};

// The pointer that went down on this screen.
struct LibraryDrag {
  enum Kind : std::uint8_t {
    TURN = 0,    // pressed in the preview: turns the model
    SCROLL = 1,  // pressed in the body, or outside the preview on no button
    PRESS = 2,   // pressed on a button outside the preview and the body
  };
  std::int64_t pointer = 0;
  std::array<float, 2> start{};
  std::array<float, 2> last{};
  std::uint8_t kind = SCROLL;
  bool moved = false;
};

// Play-area pixels of the last drawn frame; s is the layout unit W / 540, t
// the button size max(48 s, 44).
struct LibraryLayout {
  PixelRect panel, body, preview;
  float inner_x = 0, inner_w = 0, inner_top = 0;
  float tabs_y = 0, title_y = 0, controls_y = 0, bottom_y = 0;
  float s = 0, t = 0;
};

inline constexpr float LIBRARY_ZOOM_MIN = 0.7f;
inline constexpr float LIBRARY_ZOOM_MAX = 2.4f;
inline constexpr float LIBRARY_DEFAULT_PITCH = 0.28f;

// The showcase's turn when an entry opens: towers, units and the assault
// face the other way round.
float library_default_yaw(bool entry_open, std::uint8_t entry_id);

struct LibraryView {
  std::optional<LibraryPinch> pinch;
  std::optional<LibraryDrag> drag;
  float scroll = 0, scroll_target = 0, max_scroll = 0;
  float yaw = 0.5f, pitch = LIBRARY_DEFAULT_PITCH, zoom = 1.0f;
  float sample_time = 0;  // the showcase model's animation clock
  LibraryLayout layout;
  bool entry_open = false;
  std::uint8_t entry_id = 0;
  bool animate = true;
  MenuScreen return_screen = MenuScreen::Home;
  std::uint8_t category = 0;  // 0 rules, 1 towers, 2 units, 3 room
  std::uint8_t level = 1;     // tower level shown, 1..3
  std::uint8_t branch = 0;    // specialisation path shown, 0 the base tower
  // The sections the last frame drew on an entry page, as drawn: the state
  // document reports them, so a gate checks the numbers the reader saw.
  Page drawn;

  // --- Actions (LibraryContents .. LibraryReset; any other is ignored) ---
  void apply_action(const UiAction& action);
  // LibraryOpen from `from`: page, scroll and camera stay as they were.
  void open_from(MenuScreen from);
  // What the showcase displays; none without an open entry with a model.
  std::optional<render::ShowcaseSubject> showcase_subject() const;
  render::ShowcaseView showcase_view() const;

  // --- Per frame on this screen: the animation clock and the eased scroll ---
  void advance(float dt);

  // --- Pointers, in play-area pixels ---
  // `under` is the action the press lands on in the last frame's buttons.
  void pointer_down(std::int64_t pointer, float px, float py, const UiAction& under);
  void pointer_move(std::int64_t pointer, float px, float py);
  // The point that taps, when this release ends an unmoved scroll or press.
  std::optional<std::array<float, 2>> pointer_up(std::int64_t pointer, bool cancelled);
  // A wheel or pinch step with ratio r at a point: zooms over the preview,
  // scrolls elsewhere.
  void zoom_gesture(float ratio, float px, float py);

  void reset_camera();
  void reset_scrolling();
  void open_entry(std::uint8_t id);
};

// --- Layout ------------------------------------------------------------------------

// The screen's rectangles for a play area of W x H kept clear of the blocked
// rectangles; the preview is zero without a showcase.
LibraryLayout library_layout(float W, float H, std::span<const PixelRect> blocked, bool has_showcase);
// A tower entry's layout: one more row (the branch selectors) above the body,
// taken from the preview first, down to 44 px.
LibraryLayout with_branch_row(LibraryLayout layout);

// --- Drawing -----------------------------------------------------------------------

// Draws the whole screen into the interface batch, refills the button list
// and stores the frame's layout and max_scroll in the view.
void draw_library_ui(ButtonList& buttons, render::FlatBatch& batch, LibraryView& view, float W, float H,
                     std::span<const PixelRect> blocked, bool match_running);

}  // namespace pel::ui
