/*
 * Lays out, animates and draws the campaign house map: a picture of the house shown through a
 * blend of pre-rendered views, with room doors, badges, a walking toy and a card for the selected
 * level. house_layout splits the free band into header, hint, map and card rectangles. HouseView
 * eases its current camera towards a target that apply_gesture moves and settle snaps. house_walk
 * derives the toy's pose from the clock, house_camera pulls the view towards it, and
 * house_projection turns that camera, plus an optional room focus, into the affine map from house
 * points to pixels that the drawing and door helpers share. draw_campaign_house runs each frame,
 * refilling the button list and the batch.
 */
#include "ui/house_map.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fatal.hpp"
#include "data/campaign_levels.hpp"
#include "data/localization.hpp"
#include "data/maths.hpp"
#include "ui/localization.hpp"
#include "ui/text_wrap.hpp"

namespace pel::ui {

namespace {

using data::smoothstep;

// The card under the map: the overview's level line and title, or the
// mission card's briefing and extra goal as well.
constexpr float OVERVIEW_CARD = 150.0f;
// Both heights are in layout units; house_layout multiplies them by the unit and adds whatever
// height the start button gains from its pixel floor.
constexpr float MISSION_CARD = 292.0f;
// The start button's height at the card's foot, units, and its least in pixels.
constexpr float START_HEIGHT = 64.0f;
constexpr float MIN_START_HEIGHT = 40.0f;
// Below the card's header: the hint's top and the map's, units. With the
// header at its 48 units they are the hint at 60 and the map at 90; where the
// header keeps its 44 pixels in a small window, both move down with it, or the
// hint would run into the header's subtitle.
constexpr float HINT_BELOW_HEADER = 12.0f;
// Units, like the two offsets around it.
constexpr float HINT_HEIGHT = 19.0f;
constexpr float MAP_BELOW_HEADER = 42.0f;

// Bounds of the target zoom in apply_gesture; at zoom 1 the whole picture fits the map.
constexpr float MIN_ZOOM = 1.0f;
constexpr float MAX_ZOOM = 3.4f;
// The turn, in degrees, is held within ±MAX_TURN, and settle rounds it to a multiple of TURN_STEP.
constexpr float MAX_TURN = 15.0f;
constexpr float TURN_STEP = 5.0f;
// Per-second rate of the exponential ease in HouseView::ease.
constexpr float EASE_RATE = 22.0f;
// Degrees; once the eased turn is this close it jumps to the target, so it ends exactly on a
// TURN_STEP multiple instead of creeping towards it forever.
constexpr float TURN_SNAP = 0.015f;
// Degrees of turn for a drag across the whole map.
constexpr float TURN_PER_MAP = 76.0f;
// Read by clamp_center: at zoom 3.4 the centre may move 0.51 × (1 − 1/3.4) ≈ 0.36 from the middle,
// so within [0.14, 0.86]; at zoom 1 it is pinned at 0.5.
constexpr float PAN_MARGIN = 0.51f;

// Seconds the toy waits before setting off; the follow camera's ramp counts from the start, delay
// included.
constexpr float WALK_DELAY = 0.26f;
constexpr float WALK_SPEED = 3.1f;  // house units a second
// Bounds on the walk's duration in seconds: a 6.2-unit route takes 6.2 / 3.1 = 2 s, a 20-unit
// route is held to 5.5 s.
constexpr float WALK_MIN = 1.65f, WALK_MAX = 5.5f;
constexpr float WALK_LINGER = 1.2f;  // the pose stays after the arrival
// Depth of the sine easing in house_walk; it must stay below 1 or the toy would walk backwards at
// the ends.
constexpr float WALK_EASE = 0.55f;
// House units looked ahead and behind along the route to get the toy's heading.
constexpr float HEADING_REACH = 0.24f;
// Walk frames per house unit, wrapped modulo WALK_FRAMES; draw_walking_toy also wraps the step at
// 8.
constexpr float STEPS_PER_UNIT = 5.0f;
constexpr std::uint8_t WALK_FRAMES = 8;

// Follow camera timing in seconds: it ramps in over FOLLOW_IN from the walk's start, holds
// FOLLOW_HOLD past the arrival, then fades out over FOLLOW_OUT.
constexpr float FOLLOW_IN = 0.48f;
constexpr float FOLLOW_HOLD = 0.38f, FOLLOW_OUT = 0.82f;
// Zoom added to the user's zoom at full follow weight.
constexpr float FOLLOW_ZOOM = 0.72f;
constexpr float FOLLOW_MARGIN = 0.55f;
// The toy's picture point sits a little above its feet.
constexpr float FOLLOW_LIFT = 0.049f;
// Index of the projection the follow camera uses to place the toy, whatever the current turn.
constexpr std::size_t STRAIGHT_VIEW = 3;

// A focused room is zoomed to fill 69% of the map's width or 77% of its height, whichever is
// reached first, within FOCUS_MIN..FOCUS_MAX, eased in over FOCUS_EASE seconds.
constexpr float FOCUS_WIDTH = 0.69f, FOCUS_HEIGHT = 0.77f;
constexpr float FOCUS_MIN = 1.7f, FOCUS_MAX = 4.3f;
constexpr float FOCUS_EASE = 0.32f;

// House units added on each side of a room's x span, so neighbouring doors and room rectangles
// reach a little wider.
constexpr float ROOM_WIDEN = 0.115f;
// BADGE_LIFT is how far the drawn badge sits above its house point, BADGE_HALF half its 28-unit
// height; both in units.
constexpr float BADGE_LIFT = 8.0f, BADGE_HALF = 14.0f;
// Doors narrower or shorter than this many units are left out, so none becomes a sliver.
constexpr float MIN_DOOR = 16.0f;

// Pixels per image pixel that fit the whole image in the map, keeping its aspect: a 1000×800 image
// in a 500×500 map gives min(0.5, 0.625) = 0.5.
float fit_scale(const data::House& house, const PixelRect& map) {
  return std::fmin(map.w / house.image[0], map.h / house.image[1]);
}

// Centres are image fractions; the allowed distance from 0.5 grows from zero at zoom 1 towards
// `margin` as the zoom grows.
std::array<float, 2> clamp_center(std::array<float, 2> c, float zoom, float margin) {
  const float m = margin * (1.0f - 1.0f / zoom);
  for (float& v : c) v = std::clamp(v, 0.5f - m, 0.5f + m);
  return c;
}

float segment_length(const data::Vec3f& a, const data::Vec3f& b) { return data::length(data::sub(b, a)); }

// Sum of segment lengths; a route of zero or one point has length 0.
float route_length(const std::vector<data::Vec3f>& route) {
  float total = 0.0f;
  for (std::size_t i = 1; i < route.size(); ++i) total += segment_length(route[i - 1], route[i]);
  return total;
}

// The point `s` along the route, held at its ends.
data::Vec3f route_point(const std::vector<data::Vec3f>& route, float s) {
  // Every caller gets a point back from a non-empty route; an empty one stops the program.
  if (route.empty()) base::fatal("дом: пустой путь игрушки");
  if (s <= 0.0f) return route.front();
  for (std::size_t i = 1; i < route.size(); ++i) {
    const float len = segment_length(route[i - 1], route[i]);
    // Zero-length segments are stepped over, so the division never sees zero. With segments of 2
    // and 3 and s = 3.5, the first leaves s = 1.5 and the result is half-way along the second.
    if (s <= len && len > 0.0f) {
      return data::add(route[i - 1], data::scaled(data::sub(route[i], route[i - 1]), s / len));
    }
    s -= len;
  }
  return route.back();
}

// Gesture values from input are checked so a NaN or infinity never reaches the view.
bool finite_all(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The screen bounds of a set of house points.
PixelRect screen_bounds(const HouseProjection& projection, std::span<const data::Vec3f> points) {
  // Starts from an empty box; it is only called with 8 or 2 points here.
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const data::Vec3f& p : points) {
    auto q = projection.to_screen(p);
    x0 = std::fmin(x0, q[0]);
    y0 = std::fmin(y0, q[1]);
    x1 = std::fmax(x1, q[0]);
    y1 = std::fmax(y1, q[1]);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Levels run from 1 to CAMPAIGN_LEVEL_COUNT and room k is level k + 1; anything else stops the
// program. Corner i takes bit 0 for the widened x side, bit 1 for the y bound and bit 2 for the z
// bound, giving the eight corners of the box.
std::array<data::Vec3f, 8> room_corners(const data::House& house, std::uint8_t level) {
  if (level < 1 || level > CAMPAIGN_LEVEL_COUNT) {
    base::fatal("дом: нет комнаты уровня " + std::to_string(level));
  }
  const auto& b = house.rooms[level - 1].bounds;
  const float xs[2] = {std::fmin(b[0][0], b[1][0]) - ROOM_WIDEN, std::fmax(b[0][0], b[1][0]) + ROOM_WIDEN};
  std::array<data::Vec3f, 8> out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = {xs[i & 1], b[(i >> 1) & 1][1], b[(i >> 2) & 1][2]};
  return out;
}

// Overlap of two rectangles; when they miss, width or height is 0, but x and y can still lie
// outside both.
PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
  const float x1 = std::fmin(a.x + a.w, b.x + b.w), y1 = std::fmin(a.y + a.h, b.y + b.h);
  return {x0, y0, std::fmax(x1 - x0, 0.0f), std::fmax(y1 - y0, 0.0f)};
}

}  // namespace

// --- The layout -------------------------------------------------------------------

HouseLayout house_layout(float W, float H, std::span<const PixelRect> blocked, bool mission_card) {
  HouseLayout l;
  l.s = unit_of(W);
  const float s = l.s;
  // Panel padding scales with the unit but never drops below 8 pixels.
  const float p = std::fmax(12.0f * s, 8.0f);
  const FreeBand band = free_band(H, s, blocked);
  // The panel spans the free band with 8 units of side margin and is at least 1 pixel tall, so
  // later sizes never go negative.
  l.panel = {8.0f * s, band.top, W - 16.0f * s, std::fmax(band.bottom - band.top, 1.0f)};
  l.content = {l.panel.x + p, l.panel.y + p, l.panel.w - 2.0f * p, l.panel.h - 2.0f * p};
  // The start button keeps a fingertip's 40 pixels in a small window; the
  // card grows by what that adds, or the button would cover the title.
  const float start_h = std::fmax(START_HEIGHT * s, MIN_START_HEIGHT);
  // At unit 1 the overview card is 150 + (64 − 64) = 150; at unit 0.5 the button is max(32, 40) =
  // 40, so the card is 75 + 8 = 83.
  const float card = (mission_card ? MISSION_CARD : OVERVIEW_CARD) * s + (start_h - START_HEIGHT * s);
  const float header = l.content.y + card_header_height(s);
  l.hint = {l.content.x, header + HINT_BELOW_HEADER * s, l.content.w, HINT_HEIGHT * s};
  const float top = header + MAP_BELOW_HEADER * s;
  const float bottom = l.content.y + l.content.h;
  // The map fills what lies between its top and the card, less an 8-unit gap, and is at least 1
  // pixel tall.
  l.map = {l.content.x, top, l.content.w, std::fmax(bottom - card - 8.0f * s - top, 1.0f)};
  l.card = {l.content.x, bottom - card, l.content.w, card};
  const float tx = l.content.x + 12.0f * s, tw = l.content.w - 24.0f * s;
  l.level_line = {tx, l.card.y + 10.0f * s, tw, 20.0f * s};
  l.title = {tx, l.card.y + 32.0f * s, tw, 33.0f * s};
  // The start button sits 12 units above the content's foot, inside the card.
  l.start = {tx, bottom - 12.0f * s - start_h, tw, start_h};
  return l;
}

// --- The view and its gestures ----------------------------------------------------

void HouseView::reset() { *this = HouseView{}; }

// Frame-rate independent: at dt = 1/60, k = 1 − e^(−0.367) ≈ 0.31, so each frame closes about 31%
// of the gap between current and target.
void HouseView::ease(float dt) {
  const float k = 1.0f - std::exp(-EASE_RATE * dt);
  for (std::size_t i = 0; i < 2; ++i) current.center[i] += (target.center[i] - current.center[i]) * k;
  current.zoom += (target.zoom - current.zoom) * k;
  current.turn += (target.turn - current.turn) * k;
  if (std::fabs(target.turn - current.turn) < TURN_SNAP) current.turn = target.turn;
}

// Called each frame with the pointer state; once a turn drag ends, the target turn rounds to the
// nearest 5 degrees (7.4 becomes 5, 8 becomes 10). manual is cleared so this happens once per
// drag.
void HouseView::settle(bool pointer_down) {
  if (pointer_down || !manual) return;
  manual = false;
  target.turn = std::round(target.turn / TURN_STEP) * TURN_STEP;
}

void HouseView::apply_gesture(float W, float H, std::span<const PixelRect> blocked, float dx, float dy, float factor,
                              float px, float py, bool turn_mode) {
  // Rejects any non-finite value and a zero, negative or NaN zoom factor.
  if (!finite_all({W, H, dx, dy, factor, px, py}) || !(factor > 0.0f)) return;
  const data::House& house = data::house_projections();
  // Gestures always use the overview layout's map, as the mission card has none to drag.
  const PixelRect map = house_layout(W, H, blocked, false).map;
  // px and py are device coordinates from −1 to 1 with y up; they become pixels with y down, so px
  // = 0 gives W/2.
  const float x = (px + 1.0f) / 2.0f * W, y = (1.0f - py) / 2.0f * H;
  // A gesture outside the map does nothing and keeps the follow camera on.
  if (x < map.x || x > map.x + map.w || y < map.y || y > map.y + map.h) return;
  follow = false;
  const float z = target.zoom;
  const float z2 = std::clamp(z * factor, MIN_ZOOM, MAX_ZOOM);
  const float k = fit_scale(house, map);
  // The house point under the pointer stays put while zooming.
  const float pointer[2] = {x - (map.x + map.w / 2.0f), y - (map.y + map.h / 2.0f)};
  for (std::size_t i = 0; i < 2; ++i) {
    // A point p pixels from the map's middle sits at centre + p / (k·image·z); keeping it equal at
    // the old and new zoom gives this shift of the centre.
    target.center[i] += (1.0f / z - 1.0f / z2) * pointer[i] / (k * house.image[i]);
  }
  target.zoom = z2;
  // Pan in pixels; the y sign flips because device y points up.
  float pan[2] = {dx * W / 2.0f, -dy * H / 2.0f};
  if (turn_mode) {
    manual = true;
    // A drag across the full map width turns by 76 degrees, a rightward drag lowering the turn.
    // The horizontal part is then dropped, so in turn mode only vertical motion pans.
    target.turn = std::clamp(target.turn - TURN_PER_MAP * pan[0] / map.w, -MAX_TURN, MAX_TURN);
    pan[0] = 0.0f;
  }
  // Pixels become image fractions at the new zoom; subtracting makes the picture follow the
  // finger. The centre is clamped afterwards.
  for (std::size_t i = 0; i < 2; ++i) target.center[i] -= pan[i] / (k * house.image[i] * z2);
  target.center = clamp_center(target.center, z2, PAN_MARGIN);
}

// --- The walk and its camera -------------------------------------------------------

float house_walk_duration(float length) { return std::clamp(length / WALK_SPEED, WALK_MIN, WALK_MAX); }

// The walk into level L is walks[L − 2], so level 1 has none. The pose stays inactive before the
// start and once the arrival plus WALK_LINGER has passed.
HouseWalkPose house_walk(const data::House& house, std::uint8_t level, float start, float now) {
  HouseWalkPose pose;
  if (level < 2 || level > CAMPAIGN_LEVEL_COUNT) return pose;
  const std::vector<data::Vec3f>& route = house.walks[level - 2];
  const float L = route_length(route);
  const float t = now - start;
  const float d = house_walk_duration(L);
  const float h = WALK_DELAY + d;
  if (t < 0.0f || t >= h + WALK_LINGER) return pose;
  pose.active = true;
  pose.level = level;
  pose.elapsed = t;
  pose.finish = h;
  // Fraction of the walk done once the delay is over, 0 during the delay and 1 after arrival.
  const float u = std::clamp((t - WALK_DELAY) / d, 0.0f, 1.0f);
  // An eased start and stop.
  const float s = L * (u - WALK_EASE * std::sin(data::TAU * u) / data::TAU);
  // After arrival the position asks past the route's end, so it rests on the last point.
  pose.position = t >= h ? route_point(route, L + 1.0f) : route_point(route, s);
  // Heading from points 0.24 units either side; route_point holds both at the ends, so the toy
  // keeps a heading at the start and the arrival.
  pose.direction = data::sub(route_point(route, s + HEADING_REACH), route_point(route, s - HEADING_REACH));
  if (t < h && u > 0.0f) {
    // The frame advances with distance, not time: floor(5·s) mod 8, so one 8-frame cycle covers
    // 1.6 house units.
    pose.step = static_cast<std::uint8_t>(static_cast<std::uint32_t>(std::floor(STEPS_PER_UNIT * s)) % WALK_FRAMES);
  }
  return pose;
}

// Without an active walk or with follow off, the user's current camera is returned as it is.
HouseCamera house_camera(const data::House& house, const HouseView& view, const HouseWalkPose& pose) {
  HouseCamera c = view.current;
  if (!pose.active || !view.follow) return c;
  // The follow weight ramps up over the first 0.48 s of elapsed time and fades out from 0.38 s
  // after the arrival over 0.82 s; it scales both the extra zoom and the pull of the centre
  // towards the toy.
  const float w = smoothstep(pose.elapsed / FOLLOW_IN) *
                  (1.0f - smoothstep((pose.elapsed - pose.finish - FOLLOW_HOLD) / FOLLOW_OUT));
  c.zoom = view.current.zoom + FOLLOW_ZOOM * w;
  const auto& pr = house.projections[STRAIGHT_VIEW];
  std::array<float, 2> p{};
  for (std::size_t i = 0; i < 2; ++i) {
    // The toy's image fraction under the straight view, then lifted so the camera aims at the
    // picture rather than the feet.
    p[i] = pr[0][i] + pose.position[0] * pr[1][i] + pose.position[1] * pr[2][i] + pose.position[2] * pr[3][i];
  }
  p[1] -= FOLLOW_LIFT;
  for (std::size_t i = 0; i < 2; ++i) c.center[i] = w * p[i] + (1.0f - w) * view.current.center[i];
  // The blended centre is clamped with the follow margin at the raised zoom; the turn stays the
  // user's.
  c.center = clamp_center(c.center, c.zoom, FOLLOW_MARGIN);
  return c;
}

nlohmann::json house_view_json(const data::House& house, const HouseView& view, const HouseWalkPose& pose) {
  const HouseCamera shown = house_camera(house, view, pose);
  const HouseCamera& c = view.current;
  // "manual" holds the user's camera before following, the other fields the camera actually shown;
  // "walk" stays null unless a walk is active.
  nlohmann::json out{{"manual", {c.center[0], c.center[1], c.zoom, c.turn}},
                     {"center", {shown.center[0], shown.center[1]}},
                     {"zoom", shown.zoom},
                     {"turn", shown.turn},
                     {"walk", nullptr}};
  if (pose.active) {
    out["walk"] = {{"level", pose.level},
                   {"position", {pose.position[0], pose.position[1], pose.position[2]}},
                   {"step", pose.step},
                   {"elapsed", pose.elapsed},
                   {"finish", pose.finish}};
  }
  return out;
}

// --- The projection ----------------------------------------------------------------

data::Vec2f HouseProjection::image_point(const data::Vec3f& p) const {
  data::Vec2f out{};
  // Image fraction of a house point: the origin plus each coordinate times its projected axis.
  for (std::size_t i = 0; i < 2; ++i) out[i] = origin[i] + p[0] * axes[0][i] + p[1] * axes[1][i] + p[2] * axes[2][i];
  return out;
}

std::array<float, 2> HouseProjection::to_screen(const data::Vec3f& p) const {
  const data::Vec2f u = image_point(p);
  return {offset[0] + scale[0] * u[0], offset[1] + scale[1] * u[1]};
}

HouseProjection house_projection(const data::House& house, const PixelRect& map, const HouseCamera& camera,
                                 std::optional<HouseFocus> focus) {
  HouseProjection pr;
  pr.map = map;
  // The turn picks two neighbouring views and a weight; origin and axes are blended linearly
  // between them, so the projection turns smoothly between pre-rendered angles.
  const data::ViewBlend b = data::view_blend(camera.turn);
  pr.view = b.view;
  pr.next = b.next;
  pr.blend = b.weight;
  const auto& a = house.projections[b.view];
  const auto& n = house.projections[b.next];
  for (std::size_t i = 0; i < 2; ++i) {
    pr.origin[i] = a[0][i] * (1.0f - b.weight) + n[0][i] * b.weight;
    for (std::size_t axis = 0; axis < 3; ++axis) {
      pr.axes[axis][i] = a[axis + 1][i] * (1.0f - b.weight) + n[axis + 1][i] * b.weight;
    }
  }
  const float k = fit_scale(house, map);
  std::array<float, 2> center = camera.center;
  float zoom = camera.zoom;
  // The room is first measured at zoom 1 with a zero offset, as only its size matters. A 100×60
  // pixel room in a 500×400 map gives min(0.69·500/100, 0.77·400/60) = min(3.45, 5.13) = 3.45.
  if (focus) {
    // The room's size on screen at zoom 1 decides how close the card goes.
    pr.scale = {house.image[0] * k, house.image[1] * k};
    pr.offset = {0.0f, 0.0f};
    const std::array<data::Vec3f, 8> corners = room_corners(house, focus->level);
    const PixelRect room = screen_bounds(pr, corners);
    const float zf = std::clamp(
        std::fmin(FOCUS_WIDTH * map.w / std::fmax(room.w, 1e-3f), FOCUS_HEIGHT * map.h / std::fmax(room.h, 1e-3f)),
        FOCUS_MIN, FOCUS_MAX);
    // Centre and zoom move from the camera towards the room's focus point and fitted zoom as the
    // card opens; since_open = 0.32 s finishes the move.
    const float w = smoothstep(std::fmin(focus->since_open / FOCUS_EASE, 1.0f));
    const data::Vec2f target = pr.image_point(house.rooms[focus->level - 1].focus);
    for (std::size_t i = 0; i < 2; ++i) center[i] += (target[i] - center[i]) * w;
    zoom += (zf - zoom) * w;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    pr.scale[i] = house.image[i] * k * zoom;
    const float mid = i == 0 ? map.x + map.w / 2.0f : map.y + map.h / 2.0f;
    // The offset puts the chosen centre fraction at the map's middle.
    pr.offset[i] = mid - pr.scale[i] * center[i];
  }
  return pr;
}

// --- The doors -------------------------------------------------------------------

PixelRect house_room_rect(const data::House& house, const HouseProjection& projection, std::uint8_t level) {
  const std::array<data::Vec3f, 8> corners = room_corners(house, level);
  return screen_bounds(projection, corners);
}

// One door per open level; each door is the room's screen box stretched down to its badge and
// clipped to the map.
void push_room_doors(ButtonList& buttons, const data::House& house, const HouseProjection& projection, float s,
                     const CampaignProgress& progress) {
  for (std::uint8_t level = 1; level <= CAMPAIGN_LEVEL_COUNT; ++level) {
    if (!campaign_level_open(progress, level)) continue;
    PixelRect r = house_room_rect(house, projection, level);
    // The badge under a room belongs to its door.
    const float badge_bottom = projection.to_screen(house.rooms[level - 1].badge)[1] - BADGE_LIFT * s + BADGE_HALF * s;
    if (badge_bottom > r.y + r.h) r.h = badge_bottom - r.y;
    const PixelRect door = intersect(r, projection.map);
    // Doors mostly off the map or too small to tap are skipped, so the button list can hold fewer
    // doors than open levels.
    if (door.w < MIN_DOOR * s || door.h < MIN_DOOR * s) continue;
    buttons.push_back({act(UiActionId::CampaignLevel, level), door.x, door.y, door.w, door.h});
  }
}

// Where a room shows at the default camera in the overview layout, as device coordinates with y
// up, the inverse of apply_gesture's conversion.
std::array<float, 2> house_room_center(const data::House& house, float W, float H, std::span<const PixelRect> blocked,
                                       std::uint8_t level) {
  const HouseLayout l = house_layout(W, H, blocked, false);
  const HouseProjection pr = house_projection(house, l.map, HouseCamera{}, std::nullopt);
  const PixelRect r = house_room_rect(house, pr, level);
  return {(r.x + r.w / 2.0f) / W * 2.0f - 1.0f, 1.0f - (r.y + r.h / 2.0f) / H * 2.0f};
}

// --- The screen ------------------------------------------------------------------

namespace {

using namespace data::ui_text;
using render::FlatBatch;

constexpr Rgba BACKDROP{0.31f, 0.56f, 0.57f, 0.42f};
constexpr Rgba HAND{0.1f, 0.2f, 0.23f, 1.0f};
constexpr Rgba SECOND_HAND{0.75f, 0.27f, 0.18f, 1.0f};
constexpr Rgba SHADOW{0.07f, 0.1f, 0.11f, 0.47f};
constexpr Rgba FOOTER{0.07f, 0.19f, 0.23f, 0.98f};
constexpr Rgba DOT_UNDER{0.06f, 0.12f, 0.13f, 0.67f};
constexpr Rgba PATH_LIT = with_alpha(GOLD, 0.97f);
constexpr Rgba PATH_DARK{0.81f, 0.9f, 0.87f, 0.73f};
constexpr Rgba BADGE_WON{0.08f, 0.24f, 0.22f, 0.96f};
constexpr Rgba BADGE_PLAIN{0.1f, 0.17f, 0.21f, 0.96f};
constexpr Rgba DARK_NUMBER{0.18f, 0.12f, 0.06f, 1.0f};
constexpr Rgba UNLIT_STAR{0.47f, 0.55f, 0.5f, 1.0f};

constexpr std::string_view TITLE = "Дом игрушек"_ru;
constexpr std::string_view DONE = "Пройдено {} / 10"_ru;
constexpr std::string_view HINT = "Ведите вбок · Щипок или колесо"_ru;
constexpr std::string_view WALKING = "Переход в комнату {}"_ru;
constexpr std::string_view LEVEL_LINE = "Уровень {} / 10"_ru;
constexpr std::string_view EXTRA_GOAL = "Дополнительная цель"_ru;
constexpr std::string_view START = "Начать уровень"_ru;
constexpr std::string_view STAR = "★";
constexpr std::string_view CHOOSE = "Выбери комнату"_ru;
constexpr std::string_view CHIP_NEXT = "Следующая"_ru;
constexpr std::string_view CHIP_WON = "Пройдена"_ru;
constexpr std::string_view CHIP_CLOSED = "Закрыта"_ru;
constexpr std::string_view LEGEND_NOTE = "Победа открывает следующую комнату"_ru;
constexpr Rgba CHIP{0.1f, 0.22f, 0.27f, 0.85f};
constexpr Rgba NAP_LETTER{0.98f, 0.89f, 0.74f, 1.0f};

// The argument strings live until the call returns, so the views into them stay valid while the
// template is filled for the current language.
std::string filled(std::string_view pattern, std::initializer_list<std::string> args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  return data::translate_template(current_language_id(), pattern, std::span<const std::string_view>(views));
}

// True when the point lies at least `margin` inside the rectangle on every side.
bool inside(const PixelRect& r, const std::array<float, 2>& p, float margin) {
  return p[0] >= r.x + margin && p[0] <= r.x + r.w - margin && p[1] >= r.y + margin && p[1] <= r.y + r.h - margin;
}

// The atlas position of a house point seen through one of the seven views:
// (image point x image size + gutter) / cell size.
std::array<float, 2> cell_point(const data::House& house, std::size_t view, const data::Vec3f& p) {
  const auto& pr = house.projections[view];
  std::array<float, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    const float u = pr[0][i] + p[0] * pr[1][i] + p[1] * pr[2][i] + p[2] * pr[3][i];
    // The gutter shifts each point past the border around a view's picture inside its atlas cell.
    out[i] = (u * house.image[i] + house.gutter) / house.cell[i];
  }
  return out;
}

// Mip level from image pixels per screen pixel: a 2048-pixel-wide image shown 512 pixels wide
// gives log2(4) = 2. Enlarged pictures give negative levels, clamped to 0.
int picture_mip(const data::House& house, const HouseProjection& pr) {
  const float level = std::log2(house.image[0] / std::fmax(pr.scale[0], 1e-3f));
  return std::clamp(static_cast<int>(std::lround(level)), 0, 5);
}

void draw_clock(FlatBatch& batch, const data::House& house, const HouseProjection& pr, const HouseFrame& f, float s) {
  // clock[0] is the face's centre, clock[1] and clock[2] points on its east and north edges, all
  // projected, so the hands follow the face as the view turns.
  const auto c = pr.to_screen(house.clock[0]);
  const auto east = pr.to_screen(house.clock[1]);
  const auto north = pr.to_screen(house.clock[2]);
  const float r = std::hypot(east[0] - c[0], east[1] - c[1]);
  // The clock is drawn only when the whole face, plus 2 pixels, lies inside the map.
  if (!inside(pr.map, c, r + 2.0f)) return;
  struct Hand {
    float angle, length, width;
    Rgba colour;
  };
  // hands[2] drives the short wide hand, hands[1] the middle one and hands[0] the thin red one.
  const Hand hands[3] = {{f.hands[2], 0.57f, 2.2f * s, HAND},
                         {f.hands[1], 0.84f, 1.65f * s, HAND},
                         {f.hands[0], 0.93f, 1.1f * s, SECOND_HAND}};
  for (const Hand& h : hands) {
    // An angle of 0 points north and a positive angle turns towards east, measured in the
    // projected face.
    const float dx = std::cos(h.angle) * (north[0] - c[0]) + std::sin(h.angle) * (east[0] - c[0]);
    const float dy = std::cos(h.angle) * (north[1] - c[1]) + std::sin(h.angle) * (east[1] - c[1]);
    batch.capsule(c[0], c[1], c[0] + h.length * dx, c[1] + h.length * dy, h.width, f.W, f.H, h.colour);
  }
}

void draw_route_dots(FlatBatch& batch, const HouseProjection& pr, const std::vector<data::Vec3f>& route,
                     const Rgba& colour, float s, float W, float H) {
  for (std::size_t i = 1; i < route.size(); ++i) {
    auto a = pr.to_screen(route[i - 1]), b = pr.to_screen(route[i]);
    // Dots float 8 units above the floor line.
    a[1] -= 8.0f * s;
    b[1] -= 8.0f * s;
    const float len = std::hypot(b[0] - a[0], b[1] - a[1]);
    // About one dot per 9 units of screen length, and at least one. t stops short of 1, so each
    // segment leaves its end to the next one and the route's last point gets no dot.
    const int n = std::max(static_cast<int>(std::ceil(len / (9.0f * s))), 1);
    for (int k = 0; k < n; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(n);
      const std::array<float, 2> p{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t};
      // Dots closer than 4 units to the map's edge are skipped instead of being cut.
      if (!inside(pr.map, p, 4.0f * s)) continue;
      batch.disc(p[0], p[1], 3.2f * s, 0.46f, W, H, DOT_UNDER);
      batch.disc(p[0], p[1], 2.15f * s, 0.28f, W, H, colour);
    }
  }
}

void padlock(FlatBatch& batch, float cx, float top, float ring_drop, float body_drop, float s, float W, float H) {
  batch.annulus(cx, top + ring_drop, 4.1f * s, 1.4f * s, W, H, MUTED);
  batch.panel(cx - 5.4f * s, top + body_drop, 10.8f * s, 7.0f * s, 1.6f * s, W, H, MUTED);
}

// Returns the stars it lit.
std::uint8_t draw_room_badge(FlatBatch& batch, std::array<float, 2> at, std::uint8_t level, std::uint8_t stars,
                             bool open, bool highlighted, float s, float W, float H) {
  // Badge width by state: 66 units with stars, 40 for an open room without stars, 56 for a closed
  // one with room for the padlock.
  const float w = (stars > 0 ? 66.0f : open ? 40.0f : 56.0f) * s;
  const float x = at[0] - w / 2.0f, y = at[1] - 14.0f * s, h = 28.0f * s;
  batch.panel(x, y, w, h, 11.0f * s, W, H, highlighted ? GOLD : stars > 0 ? BADGE_WON : BADGE_PLAIN);
  const Rgba number = highlighted ? DARK_NUMBER : open ? NEAR_WHITE : MUTED;
  // An open badge without stars centres its number in the whole badge; otherwise the number keeps
  // a 26-unit box on the left.
  const PixelRect box = open && stars == 0 ? PixelRect{x, y, w, h} : PixelRect{x + 4.0f * s, y, 26.0f * s, h};
  centred_text(batch, std::to_string(level), box, 2.2f * s, W, H, number, false);
  if (!open) padlock(batch, x + 40.0f * s, y, 12.0f * s, 14.0f * s, s, W, H);
  std::uint8_t lit = 0;
  if (stars == 0) return lit;
  // Always three stars at 30, 40 and 50 units in; those below the star count are gold, so the
  // return value is min(stars, 3).
  for (std::uint8_t k = 0; k < 3; ++k) {
    const float cx = x + (30.0f + 10.0f * static_cast<float>(k)) * s;
    const bool gold = k < stars;
    centred_text(batch, STAR, {cx - 5.0f * s, y, 10.0f * s, h}, 1.15f * s, W, H, gold ? GOLD : UNLIT_STAR, false);
    lit = static_cast<std::uint8_t>(lit + (gold ? 1 : 0));
  }
  return lit;
}

void draw_walking_toy(FlatBatch& batch, const data::House& house, const HouseProjection& pr, const HouseWalkPose& pose,
                      float W, float H) {
  const float dx = pose.direction[0], dy = pose.direction[1];
  std::size_t row = 0;
  bool mirrored = false;
  // A mostly vertical heading, or one with almost no x, uses row 1 when y grows and row 2
  // otherwise. Any other heading uses the side row 0, mirrored when it moves towards −x.
  if (std::fabs(dx) < 0.7f * std::fabs(dy) || std::fabs(dx) <= 0.01f) {
    row = dy > 0.01f ? 1 : 2;
  } else {
    mirrored = dx < 0.0f;
  }
  const data::RectF& frame = house.carry[row][pose.step % 8];
  // The toy is 7.3% of the image's screen width tall, its width following the frame's aspect.
  const float h = 0.073f * pr.scale[0];
  const float w = h * (frame[2] - frame[0]) / std::fmax(frame[3] - frame[1], 1.0f);
  const data::Vec2f feet = house.feet[row];
  const float u = mirrored ? 1.0f - feet[0] : feet[0];
  const auto p = pr.to_screen(pose.position);
  // The sprite is placed so its feet point, flipped when mirrored, lands on the toy's position.
  const PixelRect sprite{p[0] - u * w, p[1] - feet[1] * h, w, h};
  if (intersect(sprite, pr.map).w <= 0.0f || intersect(sprite, pr.map).h <= 0.0f) return;
  // The shadow is drawn only when it fits inside the map.
  if (inside(pr.map, p, 0.15f * h)) batch.disc(p[0], p[1], 0.15f * h, 1.0f, W, H, SHADOW);
  std::array<float, 4> uv{frame[0] / house.atlas[0], frame[1] / house.atlas[1], frame[2] / house.atlas[0],
                          frame[3] / house.atlas[1]};
  if (mirrored) std::swap(uv[0], uv[2]);
  // Texels per pixel picks the sampling level: a 256-texel frame drawn 64 pixels tall gives
  // log2(4) = 2, passed as −3.
  const float mip = std::fmax(std::round(std::log2(std::fmax((frame[3] - frame[1]) / std::fmax(h, 1.0f), 1.0f))), 0.0f);
  batch.atlas_sprite(sprite, uv, W, H, {1, 1, 1, 1}, -(mip + 1.0f));
  // The posts in front of the toy cover it again.
  for (const auto& post : house.posts) {
    // Posts whose first point has a smaller y than the toy are treated as in front; the house
    // picture is redrawn over the part of the sprite they cover.
    if (!(post[0][1] < pose.position[1])) continue;
    const PixelRect r = intersect(screen_bounds(pr, std::array<data::Vec3f, 2>{post[0], post[1]}), sprite);
    if (r.w > 0.0f && r.h > 0.0f) draw_house_picture(batch, house, pr, r, W, H);
  }
}

// The screen height where the sleeper's room ends at its front: the floor
// above hides the wall from there up.
std::optional<float> bedroom_ceiling(const data::House& house, const HouseProjection& pr) {
  // The first room whose x and z spans hold the sleeper gives the answer: the screen y of its
  // lowest-y, highest-z corner. None gives no limit.
  for (const data::Room& room : house.rooms) {
    const auto& b = room.bounds;
    const float x = house.nap[0], z = house.nap[2];
    if (x < std::fmin(b[0][0], b[1][0]) || x > std::fmax(b[0][0], b[1][0])) continue;
    if (z < std::fmin(b[0][2], b[1][2]) || z > std::fmax(b[0][2], b[1][2])) continue;
    return pr.to_screen({x, std::fmin(b[0][1], b[1][1]), std::fmax(b[0][2], b[1][2])})[1];
  }
  return std::nullopt;
}

// The curtain breathes over the bedroom window while the house faces the
// player. The window's rectangle reaches up behind the floor above, so the
// curtain fills only the part of it the picture shows.
void draw_curtain(FlatBatch& batch, const data::House& house, const HouseProjection& pr, float turn, float t,
                  float W, float H) {
  // Only within 2.5 degrees of straight on; the negated test also turns away a NaN turn.
  if (!(std::fabs(turn) < 2.5f)) return;
  // Alpha fades linearly from the straight view to 2.5 degrees and pulses with a period of 2π/1.45
  // ≈ 4.3 s; at a turn of 1.25 degrees it peaks at 0.5.
  const float alpha = (1.0f - 2.0f * std::fabs(turn) / 5.0f) * (0.5f - 0.5f * std::cos(1.45f * t));
  if (alpha <= 0.0f) return;
  const data::RectF& wp = house.window_pixels;
  // The window is given in image pixels; dividing by the image size makes it a fraction that the
  // projection's scale and offset place on screen.
  const float x0 = pr.offset[0] + pr.scale[0] * wp[0] / house.image[0];
  float y0 = pr.offset[1] + pr.scale[1] * wp[1] / house.image[1];
  const float x1 = pr.offset[0] + pr.scale[0] * wp[2] / house.image[0];
  const float y1 = pr.offset[1] + pr.scale[1] * wp[3] / house.image[1];
  if (const std::optional<float> ceiling = bedroom_ceiling(house, pr)) y0 = std::fmax(y0, *ceiling);
  if (!(y1 > y0)) return;
  const PixelRect window{x0, y0, x1 - x0, y1 - y0};
  const PixelRect shown = intersect(window, pr.map);
  if (shown.w <= 0.0f || shown.h <= 0.0f) return;
  // Only the part inside the map, with the sprite cut to match.
  const data::RectF& c = house.curtain;
  // Fractions of the window that stay visible; they cut the same share from the curtain sprite so
  // it is not squeezed.
  const float fx0 = (shown.x - window.x) / window.w, fx1 = (shown.x + shown.w - window.x) / window.w;
  const float fy0 = (shown.y - window.y) / window.h, fy1 = (shown.y + shown.h - window.y) / window.h;
  const float cw = c[2] - c[0], ch = c[3] - c[1];
  const std::array<float, 4> uv{(c[0] + fx0 * cw) / house.atlas[0], (c[1] + fy0 * ch) / house.atlas[1],
                                (c[0] + fx1 * cw) / house.atlas[0], (c[1] + fy1 * ch) / house.atlas[1]};
  const float mip = std::fmax(std::round(std::log2(std::fmax(ch / std::fmax(window.h, 1.0f), 1.0f))), 0.0f);
  batch.atlas_sprite(shown, uv, W, H, {1.0f, 1.0f, 1.0f, alpha}, -(mip + 1.0f));
}

// Two "z" letters rising from the sleeper, half a cycle apart.
void draw_nap_letters(FlatBatch& batch, const data::House& house, const HouseProjection& pr, float t, float s,
                      float W, float H) {
  // Letters are drawn only when the sleeper lies at least 22 units inside the map.
  const auto p = pr.to_screen(house.nap);
  if (!inside(pr.map, p, 22.0f * s)) return;
  for (float shift : {0.0f, 0.5f}) {
    // Each letter loops every 3.8 s; over a loop it rises 19 units, drifts 6 to the right, grows
    // 35% and fades in and out with sin(πk).
    const float q = t / 3.8f + shift;
    const float k = q - std::floor(q);
    Rgba colour = NAP_LETTER;
    colour[3] = 0.78f * std::sin(data::PI * k);
    const PixelRect box{p[0] + 6.0f * k * s, p[1] - 19.0f * k * s, 12.0f * s, 14.0f * s};
    centred_text(batch, "z", box, (1.0f + 0.35f * k) * s, W, H, colour, false);
  }
}

// A warm glow blooming at the room the toy has just reached.
void draw_arrival_glow(FlatBatch& batch, const data::House& house, const HouseProjection& pr,
                       const HouseWalkPose& pose, float s, float W, float H) {
  // pose.level is 2 or more whenever a pose is active, so the room index is valid.
  if (!pose.active) return;
  const float after = pose.elapsed - pose.finish;
  // The glow rises over 0.32 s after the arrival and fades from 0.48 s over 0.72 s, ending at 1.2
  // s, just when the pose's linger runs out.
  const float w = smoothstep(after / 0.32f) * (1.0f - smoothstep((after - 0.48f) / 0.72f));
  if (w <= 0.0f) return;
  auto badge = pr.to_screen(house.rooms[pose.level - 1].badge);
  badge[1] -= BADGE_LIFT * s;
  if (!inside(pr.map, badge, 63.0f * s)) return;
  Rgba colour = GOLD;
  colour[3] = 0.62f * w;
  batch.disc(badge[0], badge[1], 63.0f * s, 1.0f, W, H, colour);
}

// What the badges mean, over and under the picture.
void draw_room_legend(FlatBatch& batch, const HouseProjection& pr, float s, float W, float H) {
  const PixelRect& map = pr.map;
  // offset[1] and scale[1] are the picture's top and height on screen, so the legend follows the
  // picture as it pans and zooms.
  const float top = pr.offset[1], height = pr.scale[1];
  const float y1 = top + 0.07f * height - 35.0f * s;
  // The heading is drawn only when it does not rise above the map's top.
  if (!(y1 < map.y)) centred_text(batch, CHOOSE, {map.x, y1, map.w, 24.0f * s}, 2.45f * s, W, H, MUTED);
  const float y2 = top + 0.93f * height + 18.0f * s;
  // The chips and note go below the picture's lower edge and are left out unless their 66 units
  // still fit inside the map.
  if (y2 + 66.0f * s > map.y + map.h) return;
  // Three chips of equal width with two 8-unit gaps fill the map's width.
  const float r = (map.w - 16.0f * s) / 3.0f, h = 34.0f * s;
  const std::string_view labels[3] = {CHIP_NEXT, CHIP_WON, CHIP_CLOSED};
  for (int k = 0; k < 3; ++k) {
    const float x = map.x + static_cast<float>(k) * (r + 8.0f * s);
    batch.panel(x, y2, r, h, 12.0f * s, W, H, CHIP);
    const float cx = x + 19.0f * s, cy = y2 + h / 2.0f;
    if (k == 0) {
      batch.disc(cx, cy, 5.4f * s, 0.25f, W, H, GOLD);
    } else if (k == 1) {
      centred_text(batch, STAR, {cx - 9.0f * s, y2, 18.0f * s, h}, 1.5f * s, W, H, GOLD, false);
    } else {
      // The same padlock shape as padlock() draws, centred on the chip's icon point.
      batch.annulus(cx, cy - 3.0f * s, 4.1f * s, 1.4f * s, W, H, MUTED);
      batch.panel(cx - 5.4f * s, cy + s, 10.8f * s, 7.0f * s, 1.6f * s, W, H, MUTED);
    }
    centred_text(batch, labels[k], {x + 33.0f * s, y2, r - 39.0f * s, h}, 1.65f * s, W, H, MUTED);
  }
  centred_text(batch, LEGEND_NOTE, {map.x, y2 + 46.0f * s, map.w, 20.0f * s}, 1.7f * s, W, H, MUTED);
}

}  // namespace

void draw_house_picture(FlatBatch& batch, const data::House& house, const HouseProjection& pr, const PixelRect& rect,
                        float W, float H) {
  // Only the part of the rectangle inside the map is drawn; draw_walking_toy also calls this to
  // repaint small patches.
  const PixelRect r = intersect(rect, pr.map);
  if (r.w <= 0.0f || r.h <= 0.0f) return;
  constexpr float FRONT_PLANE = -1.25f;
  const data::Vec2f& X = pr.axes[0];
  const data::Vec2f& Y = pr.axes[1];
  const data::Vec2f& Z = pr.axes[2];
  // Each screen corner is taken back to the house plane y = FRONT_PLANE by solving the 2×2 system
  // of the x and z axes with Cramer's rule; this determinant is that system's.
  const float det = X[0] * Z[1] - X[1] * Z[0];
  const std::array<std::array<float, 2>, 4> corners{
      {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}}};
  std::array<std::array<float, 2>, 4> a{}, b{};
  for (std::size_t k = 0; k < 4; ++k) {
    float q[2];
    for (std::size_t i = 0; i < 2; ++i) {
      q[i] = (corners[k][i] - pr.offset[i]) / pr.scale[i] - (pr.origin[i] + FRONT_PLANE * Y[i]);
    }
    const float x = (q[0] * Z[1] - q[1] * Z[0]) / det;
    const float z = (X[0] * q[1] - X[1] * q[0]) / det;
    const data::Vec3f p{x, FRONT_PLANE, z};
    // The same house point is placed in both blended views' atlas cells, so the illustration can
    // sample each view and mix them by pr.blend.
    a[k] = cell_point(house, pr.view, p);
    b[k] = cell_point(house, pr.next, p);
  }
  batch.illustration(r, a, b, {house.cell[0] / house.atlas[0], house.cell[1] / house.atlas[1]}, pr.view, pr.next,
                     pr.blend, picture_mip(house, pr), W, H);
}

nlohmann::json house_drawn_json(const HouseDrawn& drawn) {
  nlohmann::json badges = nlohmann::json::array();
  for (const auto& badge : drawn.badges) badges.push_back({badge[0], badge[1]});
  return {{"badges", std::move(badges)}, {"level_line", drawn.level_line}};
}

void draw_campaign_house(ButtonList& buttons, FlatBatch& batch, const HouseView& view, const HouseFrame& f,
                         const CampaignProgress& progress, HouseDrawn* drawn) {
  // The buttons are rebuilt from scratch each frame, so only what this frame draws can be tapped.
  buttons.clear();
  HouseDrawn noted;
  const data::House& house = data::house_projections();
  // Glass panels are turned off while the house draws and the caller's setting is put back at the
  // end.
  const std::uint8_t saved_style = batch.glass_panels;
  batch.glass_panels = 0;
  const float W = f.W, H = f.H;
  const HouseLayout l = house_layout(W, H, f.blocked, f.mission_card);
  const float s = l.s;
  const PixelRect& c = l.content;
  const PixelRect& map = l.map;
  dim_screen(batch, W, H, DIMMING);
  batch.panel(l.panel.x, l.panel.y, l.panel.w, l.panel.h, 28.0f * s, W, H, PANEL);

  int won = 0;
  // Counts levels won with any number of stars.
  for (std::uint8_t stars : progress) won += stars > 0 ? 1 : 0;
  card(buttons, batch, {c.x, c.y, c.w, s}, W, H, TITLE, filled(DONE, {std::to_string(won)}),
       f.mission_card ? act(UiActionId::CampaignOpen) : act(UiActionId::MenuBack), NO_ACTION);
  const float B = card_header_height(s);

  const HouseWalkPose pose = f.walk_to ? house_walk(house, *f.walk_to, f.walk_start, f.clock) : HouseWalkPose{};
  if (!f.mission_card) {
    // The reset: four corner brackets round the whole picture.
    const PixelRect reset{c.x + c.w - B, c.y, B, B};
    labelled_button(buttons, batch, act(UiActionId::ViewReset), reset, W, H, "", false, true);
    // The brackets scale with the header height, so they stay 14 units in and 7 units long at a
    // 48-unit header.
    const float q = B / 48.0f, m = 14.0f * q, arm = 7.0f * q;
    for (int k = 0; k < 4; ++k) {
      const float x = k % 2 == 0 ? reset.x + m : reset.x + reset.w - m;
      const float y = k / 2 == 0 ? reset.y + m : reset.y + reset.h - m;
      const float sx = k % 2 == 0 ? 1.0f : -1.0f, sy = k / 2 == 0 ? 1.0f : -1.0f;
      batch.capsule(x, y, x + sx * arm, y, 2.4f * s, W, H, NEAR_WHITE);
      batch.capsule(x, y, x, y + sy * arm, 2.4f * s, W, H, NEAR_WHITE);
    }
    // While the toy walks, the hint names its target room in place of the gesture help.
    const std::string hint = pose.active ? filled(WALKING, {std::to_string(pose.level)}) : std::string(translate(HINT));
    fitted_label(batch, hint, 1.85f * s, l.hint, W, H, MUTED);
  }

  const std::uint8_t next = next_campaign_level(progress);
  // The mission card shows the chosen level, the overview the next one to play.
  const std::uint8_t selected = f.mission_card ? f.chosen_level : next;
  std::optional<HouseFocus> focus;
  if (f.mission_card) focus = HouseFocus{f.chosen_level, f.since_open};
  const HouseProjection pr = house_projection(house, map, house_camera(house, view, pose), focus);

  batch.disc(map.x + map.w / 2.0f, map.y + 0.48f * map.h, std::fmin(0.53f * map.w, 0.52f * map.h), 1.0f, W, H,
             BACKDROP);
  draw_house_picture(batch, house, pr, map, W, H);
  draw_clock(batch, house, pr, f, s);
  // The curtain follows the shown camera's turn, the one that picked the views.
  draw_curtain(batch, house, pr, house_camera(house, view, pose).turn, f.clock, W, H);
  draw_nap_letters(batch, house, pr, f.clock, s, W, H);

  if (!f.mission_card) {
    for (std::size_t i = 0; i < house.paths.size(); ++i) {
      // Path i is lit once level i + 1 has stars.
      draw_route_dots(batch, pr, house.paths[i], progress[i] > 0 ? PATH_LIT : PATH_DARK, s, W, H);
    }
  }
  if (!f.mission_card) draw_arrival_glow(batch, house, pr, pose, s, W, H);
  // The toy: walking, or standing at the next level's room.
  HouseWalkPose shown = pose;
  if (!shown.active) {
    // With no walk the toy stands at the next level's room facing −y, which selects row 2 in
    // draw_walking_toy.
    shown.position = house.rooms[next - 1].stand;
    shown.direction = {0.0f, -1.0f, 0.0f};
    shown.step = 0;
  }
  draw_walking_toy(batch, house, pr, shown, W, H);

  if (!f.mission_card) {
    push_room_doors(buttons, house, pr, s, progress);
    for (const data::Room& room : house.rooms) {
      const std::uint8_t L = room.level;
      const std::uint8_t stars = progress[L - 1];
      const bool open = campaign_level_open(progress, L);
      auto badge = pr.to_screen(room.badge);
      badge[1] -= 8.0f * s;
      // Badges less than 33 units inside the map are skipped, and so are missing from the noted
      // badges.
      if (!inside(map, badge, 33.0f * s)) continue;
      // The room being walked to does not pulse as next until the toy has arrived.
      const bool arriving = pose.active && pose.level == L && pose.elapsed < pose.finish;
      const bool highlighted = L == next && stars == 0 && !arriving;
      if (highlighted && inside(map, badge, 46.0f * s)) {
        // The halo's alpha swings between 0.30 and 0.48 with a period of about 3.5 s.
        const float a = 0.39f + 0.09f * std::sin(1.8f * f.clock);
        batch.disc(badge[0], badge[1], 46.0f * s, 1.0f, W, H, {1.0f, 0.73f, 0.29f, a});
      }
      // Noted as the level and the number of gold stars drawn.
      noted.badges.push_back({L, draw_room_badge(batch, badge, L, stars, open, highlighted, s, W, H)});
    }
    draw_room_legend(batch, pr, s, W, H);
  }

  // The card under the map.
  const PixelRect& card_rect = l.card;
  const float top = card_rect.y;
  batch.panel(card_rect.x, card_rect.y, card_rect.w, card_rect.h, 22.0f * s, W, H, FOOTER);
  const data::CampaignLevel* row = data::campaign_level(selected);
  // A missing level row stops the program rather than drawing an empty card.
  if (!row) base::fatal("дом: нет уровня " + std::to_string(selected));
  const float tx = l.title.x, tw = l.title.w;
  std::string line = filled(LEVEL_LINE, {std::to_string(selected)});
  // The stars join the translated level line as they are: there is nothing to translate.
  if (progress[selected - 1] > 0) line += "  ·  " + std::to_string(progress[selected - 1]) + " ★";
  fitted_label(batch, line, 1.9f * s, l.level_line, W, H, GOLD);
  noted.level_line = line;
  fitted_label(batch, translate(row->title), 3.0f * s, l.title, W, H, NEAR_WHITE);
  if (f.mission_card) {
    // The briefing, the extra goal's heading and its text take fixed slots 75, 139 and 167 units
    // below the card's top, above the start button.
    fit_wrapped_text(batch, row->briefing, {tx, top + 75.0f * s, tw, 61.0f * s}, W, H, s);
    fitted_label(batch, translate(EXTRA_GOAL), 1.75f * s, {tx, top + 139.0f * s, tw, 23.0f * s}, W, H, GOLD);
    fit_wrapped_text(batch, row->extra_goal, {tx, top + 167.0f * s, tw, 35.0f * s}, W, H, s);
  }
  labelled_button(buttons, batch, act(UiActionId::CampaignStart), l.start, W, H, START, true, true);
  batch.glass_panels = saved_style;
  // The caller may pass null when it needs no record of what was drawn.
  if (drawn != nullptr) *drawn = std::move(noted);
}

}  // namespace pel::ui
