#pragma once
// The campaign's toy house: where the map lies on screen, how the player's
// turn, zoom and pan of the picture ease and settle, the toy that walks from
// the last won room to the newly opened one and the camera that follows it,
// how the seven pre-rendered views blend into the picture's projection, and
// the room doors that start a level.
//
// Contents: the layout; the view and its gestures; the walk and its camera;
// the projection; the doors.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/house.hpp"
#include "render/flat_batch.hpp"
#include "render/layout_unit.hpp"
#include "ui/campaign_levels.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

// --- The layout -------------------------------------------------------------------

// The house screen's panel, its content and the map inside it. The card
// under the map is taller on the mission card than on the overview; it holds
// the level line, the level's title and, at its foot, the start button.
struct HouseLayout {
  float s = 1.0f;
  // `hint`: the overview's line under the card's header.
  PixelRect panel, content, hint, map;
  PixelRect card, level_line, title, start;
};
HouseLayout house_layout(float W, float H, std::span<const PixelRect> blocked, bool mission_card);

// --- The view and its gestures ----------------------------------------------------

// What the picture shows: center in image units (0.5 is the middle), zoom
// (1 is the whole house) and turn in degrees (-15..15).
struct HouseCamera {
  std::array<float, 2> center{0.5f, 0.5f};
  float zoom = 1.0f;
  float turn = 0.0f;
};

struct HouseView {
  HouseCamera current;  // shown; eases towards the target
  HouseCamera target;   // moved by gestures
  bool manual = false;  // a turning drag has not yet been snapped
  bool follow = true;   // the camera follows the walking toy

  // Both views to the whole house straight on, following the toy: the
  // campaign opened from another screen.
  void reset();
  // `current` towards `target` by 1 - e^(-22 dt); a turn within 0.015
  // degrees snaps.
  void ease(float dt);
  // A released turning drag settles on the nearest multiple of 5 degrees.
  void settle(bool pointer_down);
  // A pan (dx, dy) and a zoom by `factor` about the pointer (px, py), all
  // in clip units; a turning drag turns instead of panning sideways.
  // Ignored for anything not finite, a factor not above 0 or a pointer off
  // the overview's map.
  void apply_gesture(float W, float H, std::span<const PixelRect> blocked, float dx, float dy, float factor, float px,
                     float py, bool turn_mode);
};

// --- The walk and its camera -------------------------------------------------------

struct HouseWalkPose {
  bool active = false;
  std::uint8_t step = 0;  // sprite frame 0..7
  data::Vec3f position{};
  data::Vec3f direction{};
  float elapsed = 0.0f;  // seconds since the walk started
  float finish = 0.0f;   // when the toy arrives
  std::uint8_t level = 0;
};

// Seconds a walk along a route of `length` house units takes.
float house_walk_duration(float length);

// The toy walking to `level`'s room, started at `start` on the house's clock;
// inactive before the start, for a level outside 2 to 10, and from 1.2 s
// after the arrival on.
HouseWalkPose house_walk(const data::House& house, std::uint8_t level, float start, float now);

// The camera shown: the current view, pulled towards the toy and closer
// while a followed walk is on.
HouseCamera house_camera(const data::House& house, const HouseView& view, const HouseWalkPose& pose);

// The house's part of the state document: "manual" (the current view as
// [center x, center y, zoom, turn]), the displayed camera's "center", "zoom"
// and "turn", and "walk" ({"level", "position", "step", "elapsed",
// "finish"} while the toy walks, else null).
nlohmann::json house_view_json(const data::House& house, const HouseView& view, const HouseWalkPose& pose);

// --- The projection ----------------------------------------------------------------

// One frame's picture on screen: a house point lies at
// offset + scale * (origin + x X + y Y + z Z).
struct HouseProjection {
  data::Vec2f origin{};
  std::array<data::Vec2f, 3> axes{};
  PixelRect map;
  std::size_t view = 3, next = 3;
  float blend = 0.0f;
  std::array<float, 2> scale{}, offset{};

  data::Vec2f image_point(const data::Vec3f& p) const;
  std::array<float, 2> to_screen(const data::Vec3f& p) const;
};

// The mission card's zoom onto one room, `since_open` seconds after it opened.
struct HouseFocus {
  std::uint8_t level = 0;
  float since_open = 0.0f;
};

HouseProjection house_projection(const data::House& house, const PixelRect& map, const HouseCamera& camera,
                                 std::optional<HouseFocus> focus);

// --- The doors -------------------------------------------------------------------

// A room's screen rectangle: its box (a little wider than the room) as
// projected.
PixelRect house_room_rect(const data::House& house, const HouseProjection& projection, std::uint8_t level);

// The doors of the open rooms on the overview, each the part of its room
// (reaching down to its badge) inside the map, when that is at least 16s
// each way.
void push_room_doors(ButtonList& buttons, const data::House& house, const HouseProjection& projection, float s,
                     const CampaignProgress& progress);

// The clip-space centre of `level`'s room on the overview at the default
// view, where a scripted tap finds the room. A level outside 1 to 10 stops
// the program.
std::array<float, 2> house_room_center(const data::House& house, float W, float H, std::span<const PixelRect> blocked,
                                       std::uint8_t level);

// --- The screen ------------------------------------------------------------------

// One frame of the house: the overview (`Campaign`) or the mission card of
// the chosen level (`Mission`, opened `since_open` seconds ago).
struct HouseFrame {
  float W = render::DEFAULT_VIEW_WIDTH, H = render::DEFAULT_VIEW_HEIGHT;
  std::span<const PixelRect> blocked;
  bool mission_card = false;
  std::uint8_t chosen_level = 1;
  float since_open = 0.0f;
  float clock = 0.0f;                   // seconds, the clock the house moves on
  std::array<float, 3> hands{};         // second, minute and hour hands, radians
  std::optional<std::uint8_t> walk_to;  // the room a walk goes to, when one runs
  float walk_start = 0.0f;
};

// The picture, clipped to `rect` and the map: the two views the turn lies
// between, cross-faded so that they agree on the house's front.
void draw_house_picture(render::FlatBatch& batch, const data::House& house, const HouseProjection& projection,
                        const PixelRect& rect, float W, float H);

// What the house screen drew of the progress: each room badge in sight as
// [level, stars lit on it], and the card's level line as drawn.
struct HouseDrawn {
  std::vector<std::array<std::uint8_t, 2>> badges;
  std::string level_line;
};

// The drawn progress for the state document: {"badges", "level_line"}.
nlohmann::json house_drawn_json(const HouseDrawn& drawn);

// Draws the house screen into `batch` and its buttons into `buttons` (the
// list is emptied first), and notes in `drawn` what it drew of the progress.
// Panels are bordered here, whatever the batch's style, which comes back at
// the end.
void draw_campaign_house(ButtonList& buttons, render::FlatBatch& batch, const HouseView& view, const HouseFrame& frame,
                         const CampaignProgress& progress, HouseDrawn* drawn = nullptr);

}  // namespace pel::ui
