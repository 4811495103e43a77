/*
 * Keeps the table of active touches and turns each press, move and release into a tap, a one- or
 * two-finger pan, or a zoom. touch_down records a touch and marks every older one as moved, so
 * none of them can tap. touch_move either applies the pan threshold to a lone touch or feeds a
 * finger pair into the two-finger decision held in pinch. touch_up returns a tap only for a short,
 * unmoved, unconsumed press. Every press and release clears pinch.start_time, so a two-finger
 * gesture decides afresh from its next move.
 */
#include "app/gestures.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "data/maths.hpp"
#include "ui/house_map.hpp"

namespace pel::app {

namespace {

using Clock = std::chrono::steady_clock;

// duration_cast truncates, so 450.9 ms counts as 450 and still taps under TAP_MAX_MS.
std::int64_t whole_ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

Vec2 sub(Vec2 a, Vec2 b) { return {a[0] - b[0], a[1] - b[1]}; }
Vec2 mid(Vec2 a, Vec2 b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }

GestureResult pan(Vec2 delta, Vec2 anchor, bool two_fingers) {
  return GestureResult{GestureResult::PAN, two_fingers, delta, 1.0F, anchor, std::nullopt};
}

// A zoom is a PAN result with two_fingers set and a zero delta, so callers tell it apart by zoom
// != 1.
GestureResult zoom(float ratio, Vec2 anchor) {
  return GestureResult{GestureResult::PAN, true, {0, 0}, ratio, anchor, std::nullopt};
}

// Near-coincident fingers would give a huge or infinite ratio, so below MIN_FINGER_DISTANCE the
// zoom stays at 1.
float ratio_or_one(float d, float d0) { return d0 > MIN_FINGER_DISTANCE ? d / d0 : 1.0F; }

}  // namespace

// One unit of x spans W / 2 pixels and one of y H / 2, so weighing x by a = W / H makes the result
// times H / 2 a true pixel distance.
float play_distance(Vec2 p, Vec2 q, float aspect) {
  float dy = q[1] - p[1];
  float dx = (q[0] - p[0]) * aspect;
  return std::sqrt(dy * dy + dx * dx);
}

void Gestures::clear() {
  touches.clear();
  pinch = PinchState{};
}

bool Gestures::touch_down(std::int64_t id, Vec2 pos, bool consumed, Clock::time_point now) {
  // A repeated id replaces its old touch rather than adding a second one.
  std::erase_if(touches, [&](const TouchPoint& t) { return t.id == id; });
  bool first = touches.empty();
  for (TouchPoint& t : touches) t.moved = true;
  // The new touch starts as moved unless it is the only one, so the second finger of a pair never
  // taps.
  touches.push_back(TouchPoint{now, id, pos, pos, !first, consumed, std::nullopt});
  pinch.start_time.reset();
  return first;
}

GestureResult Gestures::touch_up(std::int64_t id, bool cancelled, Clock::time_point now) {
  auto it = std::find_if(touches.begin(), touches.end(), [&](const TouchPoint& t) { return t.id == id; });
  if (it == touches.end()) return {};
  TouchPoint touch = *it;
  touches.erase(it);
  pinch.start_time.reset();
  if (cancelled || touch.consumed || touch.moved) return {};
  // Example: pressed at 0 ms and released at 451 ms, the press is too long to tap.
  if (whole_ms(touch.start_time, now) > TAP_MAX_MS) return {};
  GestureResult tap;
  tap.kind = GestureResult::TAP;
  // A tap reports its last position, not its start.
  tap.delta = touch.current;
  tap.seen = touch.seen;
  return tap;
}

GestureResult Gestures::touch_move(std::int64_t id, Vec2 p, float a, float height, Clock::time_point now) {
  auto it = std::find_if(touches.begin(), touches.end(), [&](const TouchPoint& t) { return t.id == id; });
  if (it == touches.end()) return {};
  // free is a copy taken before this move updates the live entry, so in it the mover still holds
  // its previous position.
  std::vector<TouchPoint> free;
  for (const TouchPoint& t : touches) {
    if (!t.consumed) free.push_back(t);
  }
  // The mouse (-1) sorts after every finger.
  std::sort(free.begin(), free.end(), [](const TouchPoint& l, const TouchPoint& r) {
    // The cast turns -1 into the largest unsigned value, behind every non-negative finger id.
    return static_cast<std::uint64_t>(l.id) < static_cast<std::uint64_t>(r.id);
  });
  TouchPoint& touch = *it;
  Vec2 previous = touch.current;
  touch.current = p;
  // A consumed touch keeps its position current but never gestures.
  if (touch.consumed) return {};

  if (free.size() == 1) {
    // Until it has moved, a lone touch waits for 8 pixels from its start; example: height 800 and
    // a play distance of 0.02 give exactly 8 pixels, which passes thanks to the slack.
    if (!touch.moved && play_distance(touch.start, p, a) * height / 2 < PAN_START_PIXELS - PAN_START_SLACK) return {};
    touch.moved = true;
    return pan(sub(p, previous), p, false);
  }

  // Only the first two free touches in id order drive the gesture; a third finger's moves return
  // nothing.
  bool mover_first = free[0].id == id;
  if (!mover_first && free[1].id != id) return {};
  touch.moved = true;
  Vec2 p1 = free[0].current;
  Vec2 p2 = free[1].current;
  Vec2 f1 = mover_first ? p : p1;
  Vec2 f2 = mover_first ? p2 : p;
  Vec2 m = mid(f1, f2);
  float d = play_distance(f1, f2, a);

  // The first pair move after any press or release records the positions from before this move as
  // the start.
  if (!pinch.start_time) {
    pinch = PinchState{now, p1, p2, PinchState::UNDECIDED};
  }
  // Once decided, a drag pans by the midpoint's step since the previous move, and a pinch zooms by
  // the spread ratio against the previous move.
  if (pinch.mode == PinchState::DRAG) return pan(sub(m, mid(p1, p2)), m, true);
  if (pinch.mode == PinchState::PINCH) return zoom(ratio_or_one(d, play_distance(p1, p2, a)), m);

  const Vec2 s1 = pinch.first;
  const Vec2 s2 = pinch.second;
  // z is 8 pixels as a play distance (16 / H times H / 2); height 800 gives z = 0.02, so each
  // finger must travel 2.4 pixels to count as travelled.
  float z = 16.0F / std::max(height, 1.0F);
  Vec2 v1 = sub(f1, s1);
  Vec2 v2 = sub(f2, s2);
  v1[0] *= a;
  v2[0] *= a;
  float t1 = std::hypot(v1[0], v1[1]);
  float t2 = std::hypot(v2[0], v2[1]);
  bool both = t1 > BOTH_TRAVELLED * z && t2 > BOTH_TRAVELLED * z;

  auto become_drag = [&] {
    pinch.mode = PinchState::DRAG;
    return pan(sub(m, mid(s1, s2)), m, true);
  };
  auto become_pinch = [&](float d0) {
    pinch.mode = PinchState::PINCH;
    return zoom(ratio_or_one(d, d0), m);
  };

  // Two travelled fingers whose directions agree (cosine above PARALLEL_COSINE) drag together.
  if (both) {
    float cosine = (v1[0] * v2[0] + v1[1] * v2[1]) / (t1 * t2);
    if (cosine > PARALLEL_COSINE) return become_drag();
  }
  if (!both && whole_ms(*pinch.start_time, now) < PINCH_DECIDE_MS) return {};
  float d0 = play_distance(s1, s2, a);
  float travel = play_distance(mid(s1, s2), m, a);
  // Example: a spread change of 0.05 against a midpoint travel of 0.03 exceeds 1.25 × 0.03 =
  // 0.0375, so it pinches, its first ratio taken against the start spread.
  if (std::abs(d - d0) > z && std::abs(d - d0) > PINCH_OVER_TRAVEL * travel) return become_pinch(d0);
  if (travel > z) return become_drag();
  float now_angle = std::atan2(f2[1] - f1[1], (f2[0] - f1[0]) * a);
  float start_angle = std::atan2(s2[1] - s1[1], (s2[0] - s1[0]) * a);
  // The difference is wrapped into -PI..PI so that crossing atan2's seam is not read as a full
  // turn.
  float turn = now_angle - start_angle;
  using data::PI;
  while (turn > PI) turn -= 2 * PI;
  while (turn < -PI) turn += 2 * PI;
  if (std::abs(turn) > TWIST_RADIANS) return become_drag();
  // Still undecided: nothing for this move, and the next move tries again.
  return {};
}

Rect campaign_map_area(float width, float height, std::span<const Rect> play_cutouts) {
  std::vector<render::PixelRect> blocked;
  for (const Rect& c : play_cutouts) blocked.push_back({c.x, c.y, c.w, c.h});
  const render::PixelRect map = ui::house_layout(width, height, blocked, false).map;
  return Rect{map.x, map.y, map.w, map.h};
}

// All four edges count as inside.
bool contains_point(const Rect& r, float x, float y) {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

// Example: 540 by 960 maps (0, 0) to (270, 480), and y = 1 to the top row.
Vec2 to_play_pixels(Vec2 p, float width, float height) {
  return {(p[0] + 1) * width / 2, (1 - p[1]) * height / 2};
}

// Width and height are clamped to 1 so that a zero size does not divide by zero.
Vec2 from_play_pixels(Vec2 px, float width, float height) {
  return {px[0] * 2 / std::max(width, 1.0F) - 1, 1 - px[1] * 2 / std::max(height, 1.0F)};
}

}  // namespace pel::app
