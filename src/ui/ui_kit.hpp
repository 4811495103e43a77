#pragma once
// The immediate-mode kit. Every frame each screen draws its controls into the
// interface batch and appends a UiButton for every control the player can
// press; the next frame's input is hit-tested against that list, so a control
// exists for input exactly when it was drawn last frame. Later entries lie
// on top of earlier ones.
//
// Sections: actions and buttons; hit test; widgets.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "data/ui_action.hpp"
#include "render/flat_batch.hpp"
#include "render/layout_unit.hpp"
#include "render/palette.hpp"

namespace pel::ui {

// --- Actions and buttons ---------------------------------------------------------

using data::UiAction;
using data::UiActionId;
using render::PixelRect;
using render::Rgba;
using namespace render::palette;

// The result of a missed hit test, and "absent" wherever an action is optional.
constexpr UiAction NO_ACTION{static_cast<UiActionId>(data::UI_ACTION_NONE), 0, 0};
constexpr bool is_none(const UiAction& a) { return static_cast<std::uint8_t>(a.id) == data::UI_ACTION_NONE; }
constexpr UiAction act(UiActionId id) { return UiAction::plain(id); }
constexpr UiAction act(UiActionId id, std::uint8_t arg) { return UiAction::with(id, arg); }
static_assert(sizeof(UiAction) == 8);

// A pressable rectangle in play-area pixels (origin top left, y down).
struct UiButton {
  UiAction action;
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
static_assert(sizeof(UiButton) == 24);

using ButtonList = std::vector<UiButton>;
constexpr std::size_t BUTTON_LIST_ROOM = 40;

// True when an entry's action equals `action`, payload included.
bool contains(std::span<const UiButton> list, const UiAction& action);

// --- Hit test ----------------------------------------------------------------------

// The action under the pointer (clip units) in the list of the last frame.
// Ordinary entries are tried from the last (topmost) down; round tower
// buttons (near-square, BuildCannon..TowerRally) only inside their inscribed
// circle. Slot entries under the battlefield come last and never beat another
// control; of overlapping slots the nearest centre wins.
UiAction hit_test(std::span<const UiButton> list, float x, float y, float W, float H);
// The same with the pointer in pixels.
UiAction hit_test_pixels(std::span<const UiButton> list, float px, float py);
// The slot marker under the pointer, whatever lies over it.
UiAction slot_hit_test(std::span<const UiButton> list, float x, float y, float W, float H);
UiAction slot_hit_test_pixels(std::span<const UiButton> list, float px, float py);

// --- Widgets (s = unit_of(W); labels are Russian, translated when drawn) -----------

using render::unit_of;

// A text size no larger than `base` whose advance stays within `width`.
float shrink_to_width(std::string_view text, float base, float width);

// Draws a text fitted into a box by its ink (centred, never above
// `base_size`) and returns its advance. The text is drawn as given.
float fitted(render::FlatBatch& batch, std::string_view text, float base_size, const PixelRect& box, float W,
             float H, const Rgba& colour);

// The same, first shrunk so that its advance fits the box's width.
float fitted_label(render::FlatBatch& batch, std::string_view label, float base_size, const PixelRect& box,
                   float W, float H, const Rgba& colour);

// The button of every screen. Inactive buttons draw dimmed and register no entry.
float labelled_button(ButtonList& list, render::FlatBatch& batch, const UiAction& action, const PixelRect& rect,
                      float W, float H, std::string_view label, bool highlighted, bool active);

struct FormColumn;
void form_button(ButtonList& list, FormColumn& column, const UiAction& action, float W, float H,
                 std::string_view label, bool highlighted);

// A button with a chevron pointing along the unit direction (dx, dy).
void icon_button(ButtonList& list, render::FlatBatch& batch, const UiAction& action, const PixelRect& rect,
                 float W, float H, float dx, float dy, bool active);

// A screen header at (x, y) of `width` with optional back (left) and close
// (right) buttons; NO_ACTION leaves one out. An empty subtitle is none.
struct CardHeader {
  float x = 0.0f, y = 0.0f, width = 0.0f, unit = 1.0f;
};
void card(ButtonList& list, render::FlatBatch& batch, const CardHeader& header, float W, float H,
          std::string_view title, std::string_view subtitle, const UiAction& left, const UiAction& right);
// The height of a card's header and the side of its corner buttons: 48
// units, but never under 44 pixels, a fingertip.
float card_header_height(float unit);

// One row of a settings list. Icon codes: 100 globe, 99 Bluetooth rune, else an atlas cell.
void settings_row(ButtonList& list, render::FlatBatch& batch, const UiAction& action, const PixelRect& rect,
                  float W, float H, std::string_view title, std::string_view description, const Rgba& panel,
                  std::uint32_t icon);

// Text fitted into a rectangle; translated first unless told otherwise.
void centred_text(render::FlatBatch& batch, std::string_view text, const PixelRect& rect, float size, float W,
                  float H, const Rgba& colour, bool translate_text = true);

// The round MenuToggle button.
void menu_button(ButtonList& list, render::FlatBatch& batch, float W, float H, const PixelRect& rect);

// --- Full-screen panels ---------------------------------------------------------

// The rows a full-screen panel may take: 8s from the top and the bottom,
// below every blocked rectangle that starts in the upper half and above
// every other one, 8s clear of each. Bottom may lie above top.
struct FreeBand {
  float top = 0.0f, bottom = 0.0f;
};
FreeBand free_band(float H, float s, std::span<const PixelRect> blocked);

// Dims the whole play area with one quad (two triangles in clip space); what
// follows lies over the page below, out of its text checks.
void dim_screen(render::FlatBatch& batch, float W, float H, const Rgba& colour);

}  // namespace pel::ui
