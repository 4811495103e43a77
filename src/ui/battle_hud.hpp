#pragma once
// The in-match overlay, drawn every frame into the interface batch: the top
// bar (both sides' lives, the match clock, the advice strip, coins and
// income, the field or queue counter and the coin popup), the markers over
// the build slots, the command band (command_bar.hpp), the menu button, the
// start countdown and the result banner of a skirmish. It rebuilds the HUD's
// button list; the dispatcher hit-tests the next press against it.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "data/wave_order.hpp"
#include "render/flat_batch.hpp"

namespace pel::sim {
struct SimView;
struct TowerView;
}  // namespace pel::sim

namespace pel::ui {

struct Hud;
using render::PixelRect;

// One build slot of the battlefield projected onto the screen.
struct SlotMarker {
  float x = 0.0f, y = 0.0f;  // the slot's centre, pixels
  std::uint8_t slot = 0;     // side * 16 + index
  float radius = 0.0f;       // the slot's radius on screen, pixels
};

// Side colours, chosen by side number, not by who is local.
constexpr std::array<render::Rgba, 2> HUD_SIDE_COLOURS{{{0.12f, 0.66f, 1.0f, 1.0f}, {1.0f, 0.34f, 0.22f, 1.0f}}};

// Draws the whole overlay for a play area W x H. `selected_tower` is the
// local side's tower in the selected slot, or null; `pending_build` a tower
// kind chosen for the next slot tap (6 none); `blocked` the screen's blocked
// rectangles; `saved_plan` the wave plan kept in the settings.
void draw_battle_hud(Hud& hud, bool aim_armed, bool rally_armed, render::FlatBatch& batch, const sim::SimView& view,
                     float W, float H, std::uint8_t pending_build, bool build_menu_open,
                     const sim::TowerView* selected_tower, bool slot_selected, std::uint8_t selected_slot,
                     std::span<const SlotMarker> markers, std::uint8_t local_side, std::span<const PixelRect> blocked,
                     std::span<const data::WaveOrder> saved_plan);

// The encyclopedia button under the top bar (on the Closed screen).
void draw_library_shortcut(Hud& hud, render::FlatBatch& batch, float W, float H, std::span<const PixelRect> blocked);

// --- Pieces, readable on their own -----------------------------------------------

// "62:05": the match time floored; minutes are not wrapped at an hour.
std::string clock_text(double match_time);
// The start countdown's number: whole seconds rounded up.
std::string countdown_text(float countdown);
// Lives a side starts with: the campaign level's, else 30.
std::uint8_t starting_lives(std::uint8_t campaign_level, std::uint8_t side);
// Coins as the top bar writes them: truncated to a 32-bit integer, NaN as 0.
std::string coins_text(double coins);
// Connected sectors the side owns.
std::uint32_t connected_sectors(const sim::SimView& view, std::uint8_t side);
// Of a tower hit `sling_hits` times at level L: how many of its L pips are
// still whole (amber); the rest are drawn as lost.
std::uint8_t whole_pips(std::uint8_t level, std::uint8_t sling_hits);

// The advice strip's line and colour for the frame.
struct StripLine {
  std::string text;  // in the current language; empty when the next-squad line is shown
  bool amber = false;
  bool next_squad = false;  // the next squad's icon and line
};
StripLine strip_line(const Hud& hud, const sim::SimView& view, std::uint8_t local_side);

// The banner's title and reason as the local side reads them (Russian).
std::string_view banner_title(std::uint8_t winner, std::uint8_t local_side);
std::string_view banner_reason(std::string_view reason, bool local_won);

}  // namespace pel::ui
