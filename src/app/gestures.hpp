#pragma once
// Touches and what they mean: the table of active pointers with the tap, pan
// and pinch recognisers. Mouse and touch arrive alike (the mouse is pointer
// -1), so the same rules serve both and scripted runs replay them. Pure: the
// clock comes in as an argument, so tests step time by hand.
//
// Positions are play-area coordinates: -1..1 across the play area, y up.
// Distances weigh x by the play area's aspect a = W / H, so d x H / 2 is a
// distance in pixels.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/layout.hpp"
#include "data/ui_action.hpp"

namespace pel::app {

using Vec2 = std::array<float, 2>;

// A press no longer than this (whole milliseconds) may tap.
constexpr std::int64_t TAP_MAX_MS = 450;
// A free touch that travels this far (pixels) pans and never taps.
constexpr float PAN_START_PIXELS = 8.0F;
// Pixel positions come through play-area floats: an exact 8 pixels may
// arrive as 7.9999995 and must still pan.
constexpr float PAN_START_SLACK = 1e-3F;
// A two-finger gesture waits this long for both fingers to travel.
constexpr std::int64_t PINCH_DECIDE_MS = 40;
constexpr float BOTH_TRAVELLED = 0.3F;
constexpr float PARALLEL_COSINE = 0.4F;
constexpr float PINCH_OVER_TRAVEL = 1.25F;
constexpr float TWIST_RADIANS = 0.07F;
// Below this finger distance a ratio means nothing.
constexpr float MIN_FINGER_DISTANCE = 0.01F;

struct TouchPoint {
  std::chrono::steady_clock::time_point start_time;
  std::int64_t id = 0;
  Vec2 start{};
  Vec2 current{};
  // Travelled far enough to pan, took part in two fingers, or saw another
  // touch begin: never taps.
  bool moved = false;
  // The press already acted (a button pressed at once): no tap, pan or pinch.
  bool consumed = false;
  // The slot marker the press landed on, as the player saw it: its tap acts
  // on that slot even if the camera moved the marker before the release.
  std::optional<data::UiAction> seen;
};

struct PinchState {
  enum Mode : std::uint8_t { UNDECIDED = 0, PINCH = 1, DRAG = 2 };
  std::optional<std::chrono::steady_clock::time_point> start_time;
  Vec2 first{};
  Vec2 second{};
  std::uint8_t mode = UNDECIDED;
};

struct GestureResult {
  enum Kind : std::uint8_t { TAP = 0, PAN = 1, NOTHING = 2 };
  std::uint8_t kind = NOTHING;
  bool two_fingers = false;
  Vec2 delta{};  // the tap position for a tap
  float zoom = 1;
  Vec2 anchor{};
  std::optional<data::UiAction> seen;  // a tap's press target
};

// d(p, q) with x weighed by the aspect.
float play_distance(Vec2 p, Vec2 q, float aspect);

struct Gestures {
  using Clock = std::chrono::steady_clock;

  std::vector<TouchPoint> touches;  // in the order of their presses
  PinchState pinch;

  // True when no other touch is active.
  bool touch_down(std::int64_t id, Vec2 pos, bool consumed, Clock::time_point now = Clock::now());
  GestureResult touch_move(std::int64_t id, Vec2 pos, float aspect, float height,
                           Clock::time_point now = Clock::now());
  // A tap or nothing.
  GestureResult touch_up(std::int64_t id, bool cancelled, Clock::time_point now = Clock::now());
  void clear();
};

// The campaign house's map area in play-area pixels: the part of the screen
// between the title block and the level card, kept clear of cutouts.
Rect campaign_map_area(float width, float height, std::span<const Rect> play_cutouts);
bool contains_point(const Rect& r, float x, float y);

// Play-area coordinates to play-area pixels (origin top left, y down) and back.
Vec2 to_play_pixels(Vec2 p, float width, float height);
Vec2 from_play_pixels(Vec2 px, float width, float height);

}  // namespace pel::app
