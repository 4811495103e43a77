#include "ui/house_map.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fatal.hpp"
#include "data/maths.hpp"

namespace pel::ui {

namespace {

// The card under the map: the overview's level line and title, or the
// mission card's briefing and extra goal as well.
constexpr float OVERVIEW_CARD = 150.0f;
constexpr float MISSION_CARD = 292.0f;
constexpr float MAP_TOP = 90.0f;

constexpr float MIN_ZOOM = 1.0f;
constexpr float MAX_ZOOM = 3.4f;
constexpr float MAX_TURN = 15.0f;
constexpr float TURN_STEP = 5.0f;
constexpr float EASE_RATE = 22.0f;
constexpr float TURN_SNAP = 0.015f;
// Degrees of turn for a drag across the whole map.
constexpr float TURN_PER_MAP = 76.0f;
constexpr float PAN_MARGIN = 0.51f;

constexpr float WALK_DELAY = 0.26f;
constexpr float WALK_SPEED = 3.1f;  // house units a second
constexpr float WALK_MIN = 1.65f, WALK_MAX = 5.5f;
constexpr float WALK_LINGER = 1.2f;  // the pose stays after the arrival
constexpr float WALK_EASE = 0.55f;
constexpr float HEADING_REACH = 0.24f;
constexpr float STEPS_PER_UNIT = 5.0f;
constexpr std::uint8_t WALK_FRAMES = 8;

constexpr float FOLLOW_IN = 0.48f;
constexpr float FOLLOW_HOLD = 0.38f, FOLLOW_OUT = 0.82f;
constexpr float FOLLOW_ZOOM = 0.72f;
constexpr float FOLLOW_MARGIN = 0.55f;
// The toy's picture point sits a little above its feet.
constexpr float FOLLOW_LIFT = 0.049f;
constexpr std::size_t STRAIGHT_VIEW = 3;

constexpr float FOCUS_WIDTH = 0.69f, FOCUS_HEIGHT = 0.77f;
constexpr float FOCUS_MIN = 1.7f, FOCUS_MAX = 4.3f;
constexpr float FOCUS_EASE = 0.32f;

constexpr float ROOM_WIDEN = 0.115f;
constexpr float BADGE_LIFT = 8.0f, BADGE_HALF = 14.0f;
constexpr float MIN_DOOR = 16.0f;

float smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

float fit_scale(const data::House& house, const PixelRect& map) {
  return std::fmin(map.w / house.image[0], map.h / house.image[1]);
}

std::array<float, 2> clamp_center(std::array<float, 2> c, float zoom, float margin) {
  const float m = margin * (1.0f - 1.0f / zoom);
  for (float& v : c) v = std::clamp(v, 0.5f - m, 0.5f + m);
  return c;
}

float segment_length(const data::Vec3f& a, const data::Vec3f& b) { return data::length(data::sub(b, a)); }

float route_length(const std::vector<data::Vec3f>& route) {
  float total = 0.0f;
  for (std::size_t i = 1; i < route.size(); ++i) total += segment_length(route[i - 1], route[i]);
  return total;
}

// The point `s` along the route, held at its ends.
data::Vec3f route_point(const std::vector<data::Vec3f>& route, float s) {
  if (route.empty()) base::fatal("дом: пустой путь игрушки");
  if (s <= 0.0f) return route.front();
  for (std::size_t i = 1; i < route.size(); ++i) {
    const float len = segment_length(route[i - 1], route[i]);
    if (s <= len && len > 0.0f) {
      return data::add(route[i - 1], data::scaled(data::sub(route[i], route[i - 1]), s / len));
    }
    s -= len;
  }
  return route.back();
}

bool finite_all(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// The screen bounds of a set of house points.
PixelRect screen_bounds(const HouseProjection& projection, std::span<const data::Vec3f> points) {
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

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const float x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
  const float x1 = std::fmin(a.x + a.w, b.x + b.w), y1 = std::fmin(a.y + a.h, b.y + b.h);
  return {x0, y0, std::fmax(x1 - x0, 0.0f), std::fmax(y1 - y0, 0.0f)};
}

}  // namespace

// --- The layout -------------------------------------------------------------------

HouseLayout house_layout(float W, float H, std::span<const PixelRect> blocked, bool mission_card) {
  HouseLayout l;
  l.s = W / 540.0f;
  const float s = l.s;
  const float p = std::fmax(12.0f * s, 8.0f);
  const FreeBand band = free_band(H, s, blocked);
  l.panel = {8.0f * s, band.top, W - 16.0f * s, std::fmax(band.bottom - band.top, 1.0f)};
  l.content = {l.panel.x + p, l.panel.y + p, l.panel.w - 2.0f * p, l.panel.h - 2.0f * p};
  const float card = (mission_card ? MISSION_CARD : OVERVIEW_CARD) * s;
  const float top = l.content.y + MAP_TOP * s;
  l.map = {l.content.x, top, l.content.w, std::fmax(l.content.y + l.content.h - card - 8.0f * s - top, 1.0f)};
  return l;
}

// --- The view and its gestures ----------------------------------------------------

void HouseView::reset() { *this = HouseView{}; }

void HouseView::ease(float dt) {
  const float k = 1.0f - std::exp(-EASE_RATE * dt);
  for (std::size_t i = 0; i < 2; ++i) current.center[i] += (target.center[i] - current.center[i]) * k;
  current.zoom += (target.zoom - current.zoom) * k;
  current.turn += (target.turn - current.turn) * k;
  if (std::fabs(target.turn - current.turn) < TURN_SNAP) current.turn = target.turn;
}

void HouseView::settle(bool pointer_down) {
  if (pointer_down || !manual) return;
  manual = false;
  target.turn = std::round(target.turn / TURN_STEP) * TURN_STEP;
}

void HouseView::apply_gesture(float W, float H, std::span<const PixelRect> blocked, float dx, float dy, float factor,
                              float px, float py, bool turn_mode) {
  if (!finite_all({W, H, dx, dy, factor, px, py}) || !(factor > 0.0f)) return;
  const data::House& house = data::house_projections();
  const PixelRect map = house_layout(W, H, blocked, false).map;
  const float x = (px + 1.0f) / 2.0f * W, y = (1.0f - py) / 2.0f * H;
  if (x < map.x || x > map.x + map.w || y < map.y || y > map.y + map.h) return;
  follow = false;
  const float z = target.zoom;
  const float z2 = std::clamp(z * factor, MIN_ZOOM, MAX_ZOOM);
  const float k = fit_scale(house, map);
  // The house point under the pointer stays put while zooming.
  const float pointer[2] = {x - (map.x + map.w / 2.0f), y - (map.y + map.h / 2.0f)};
  for (std::size_t i = 0; i < 2; ++i) {
    target.center[i] += (1.0f / z - 1.0f / z2) * pointer[i] / (k * house.image[i]);
  }
  target.zoom = z2;
  float pan[2] = {dx * W / 2.0f, -dy * H / 2.0f};
  if (turn_mode) {
    manual = true;
    target.turn = std::clamp(target.turn - TURN_PER_MAP * pan[0] / map.w, -MAX_TURN, MAX_TURN);
    pan[0] = 0.0f;
  }
  for (std::size_t i = 0; i < 2; ++i) target.center[i] -= pan[i] / (k * house.image[i] * z2);
  target.center = clamp_center(target.center, z2, PAN_MARGIN);
}

// --- The walk and its camera -------------------------------------------------------

float house_walk_duration(float length) { return std::clamp(length / WALK_SPEED, WALK_MIN, WALK_MAX); }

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
  const float u = std::clamp((t - WALK_DELAY) / d, 0.0f, 1.0f);
  // An eased start and stop.
  const float s = L * (u - WALK_EASE * std::sin(data::TAU * u) / data::TAU);
  pose.position = t >= h ? route_point(route, L + 1.0f) : route_point(route, s);
  pose.direction = data::sub(route_point(route, s + HEADING_REACH), route_point(route, s - HEADING_REACH));
  if (t < h && u > 0.0f) {
    pose.step = static_cast<std::uint8_t>(static_cast<std::uint32_t>(std::floor(STEPS_PER_UNIT * s)) % WALK_FRAMES);
  }
  return pose;
}

HouseCamera house_camera(const data::House& house, const HouseView& view, const HouseWalkPose& pose) {
  HouseCamera c = view.current;
  if (!pose.active || !view.follow) return c;
  const float w = smoothstep(pose.elapsed / FOLLOW_IN) *
                  (1.0f - smoothstep((pose.elapsed - pose.finish - FOLLOW_HOLD) / FOLLOW_OUT));
  c.zoom = view.current.zoom + FOLLOW_ZOOM * w;
  const auto& pr = house.projections[STRAIGHT_VIEW];
  std::array<float, 2> p{};
  for (std::size_t i = 0; i < 2; ++i) {
    p[i] = pr[0][i] + pose.position[0] * pr[1][i] + pose.position[1] * pr[2][i] + pose.position[2] * pr[3][i];
  }
  p[1] -= FOLLOW_LIFT;
  for (std::size_t i = 0; i < 2; ++i) c.center[i] = w * p[i] + (1.0f - w) * view.current.center[i];
  c.center = clamp_center(c.center, c.zoom, FOLLOW_MARGIN);
  return c;
}

// --- The projection ----------------------------------------------------------------

data::Vec2f HouseProjection::image_point(const data::Vec3f& p) const {
  data::Vec2f out{};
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
  if (focus) {
    // The room's size on screen at zoom 1 decides how close the card goes.
    pr.scale = {house.image[0] * k, house.image[1] * k};
    pr.offset = {0.0f, 0.0f};
    const std::array<data::Vec3f, 8> corners = room_corners(house, focus->level);
    const PixelRect room = screen_bounds(pr, corners);
    const float zf = std::clamp(
        std::fmin(FOCUS_WIDTH * map.w / std::fmax(room.w, 1e-3f), FOCUS_HEIGHT * map.h / std::fmax(room.h, 1e-3f)),
        FOCUS_MIN, FOCUS_MAX);
    const float w = smoothstep(std::fmin(focus->since_open / FOCUS_EASE, 1.0f));
    const data::Vec2f target = pr.image_point(house.rooms[focus->level - 1].focus);
    for (std::size_t i = 0; i < 2; ++i) center[i] += (target[i] - center[i]) * w;
    zoom += (zf - zoom) * w;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    pr.scale[i] = house.image[i] * k * zoom;
    const float mid = i == 0 ? map.x + map.w / 2.0f : map.y + map.h / 2.0f;
    pr.offset[i] = mid - pr.scale[i] * center[i];
  }
  return pr;
}

// --- The doors -------------------------------------------------------------------

PixelRect house_room_rect(const data::House& house, const HouseProjection& projection, std::uint8_t level) {
  const std::array<data::Vec3f, 8> corners = room_corners(house, level);
  return screen_bounds(projection, corners);
}

void push_room_doors(ButtonList& buttons, const data::House& house, const HouseProjection& projection, float s,
                     const CampaignProgress& progress) {
  for (std::uint8_t level = 1; level <= CAMPAIGN_LEVEL_COUNT; ++level) {
    if (!campaign_level_open(progress, level)) continue;
    PixelRect r = house_room_rect(house, projection, level);
    // The badge under a room belongs to its door.
    const float badge_bottom = projection.to_screen(house.rooms[level - 1].badge)[1] - BADGE_LIFT * s + BADGE_HALF * s;
    if (badge_bottom > r.y + r.h) r.h = badge_bottom - r.y;
    const PixelRect door = intersect(r, projection.map);
    if (door.w < MIN_DOOR * s || door.h < MIN_DOOR * s) continue;
    buttons.push_back({act(UiActionId::CampaignLevel, level), door.x, door.y, door.w, door.h});
  }
}

std::array<float, 2> house_room_center(const data::House& house, float W, float H, std::span<const PixelRect> blocked,
                                       std::uint8_t level) {
  const HouseLayout l = house_layout(W, H, blocked, false);
  const HouseProjection pr = house_projection(house, l.map, HouseCamera{}, std::nullopt);
  const PixelRect r = house_room_rect(house, pr, level);
  return {(r.x + r.w / 2.0f) / W * 2.0f - 1.0f, 1.0f - (r.y + r.h / 2.0f) / H * 2.0f};
}

}  // namespace pel::ui
