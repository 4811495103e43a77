/*
 * Reads the house projection asset into a House, requiring every listed field and the expected
 * version, and caches the result on first use. view_blend maps a turn in degrees onto two
 * neighbouring views out of seven, spaced five degrees apart from -15 to 15. project blends those
 * two views' origin and axis vectors, then applies them to a 3-D point. Parse errors and a version
 * mismatch end the program through base::fatal.
 */
#include "data/house.hpp"

#include <cmath>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {
namespace json = base::json;
namespace {

template <std::size_t N>
std::array<float, N> floats(const json::Value& v) {
  return json::read_fixed<float, N>(v, json::read_f32);
}

Vec3f point3(const json::Value& v) { return floats<3>(v); }
Vec2f point2(const json::Value& v) { return floats<2>(v); }
RectF rect(const json::Value& v) { return floats<4>(v); }
std::array<Vec3f, 2> box(const json::Value& v) { return json::read_fixed<Vec3f, 2>(v, point3); }
std::vector<Vec3f> route(const json::Value& v) { return json::read_list<Vec3f>(v, point3); }

Room read_room(const json::Value& v) {
  json::Fields f(v, {"level", "bounds", "badge", "focus", "stand"}, "struct Room");
  Room r;
  r.level = json::read_int<std::uint8_t>(f[0]);
  r.bounds = box(f[1]);
  r.badge = point3(f[2]);
  r.focus = point3(f[3]);
  r.stand = point3(f[4]);
  return r;
}

House read_house(const json::Value& v) {
  json::Fields f(v,
                 {"version", "image", "atlas", "cell", "gutter", "projections", "rooms", "paths", "walks",
                  "posts", "clock", "nap", "window_pixels", "curtain", "carry", "feet"},
                 "struct House");
  House h;
  h.version = json::read_int<std::uint8_t>(f[0]);
  h.image = point2(f[1]);
  h.atlas = point2(f[2]);
  h.cell = point2(f[3]);
  h.gutter = json::read_f32(f[4]);
  // One entry per view. Each entry holds four 2-D vectors: the picture position of the origin,
  // then of the x, y and z axes.
  h.projections = json::read_fixed<std::array<Vec2f, 4>, HOUSE_VIEWS>(
      f[5], [](const json::Value& e) { return json::read_fixed<Vec2f, 4>(e, point2); });
  h.rooms = json::read_fixed<Room, 10>(f[6], read_room);
  h.paths = json::read_fixed<std::vector<Vec3f>, 9>(f[7], route);
  h.walks = json::read_fixed<std::vector<Vec3f>, 9>(f[8], route);
  h.posts = json::read_list<std::array<Vec3f, 2>>(f[9], box);
  h.clock = json::read_fixed<Vec3f, 3>(f[10], point3);
  h.nap = point3(f[11]);
  h.window_pixels = rect(f[12]);
  h.curtain = rect(f[13]);
  h.carry = json::read_fixed<std::array<RectF, 8>, 3>(
      f[14], [](const json::Value& e) { return json::read_fixed<RectF, 8>(e, rect); });
  h.feet = json::read_fixed<Vec2f, 3>(f[15], point2);
  return h;
}

}  // namespace

House parse_house(std::string_view text) {
  House h;
  try {
    h = read_house(json::parse(text));
  } catch (const json::Error& e) {
    base::fatal(std::string("Проекции дома должны соответствовать рендеру Blender: ") + e.what());
  }
  // The version is checked after reading, so a document that parses but has another version is
  // still refused.
  if (h.version != HOUSE_VERSION)
    base::fatal("Версия проекций дома: " + std::to_string(h.version) + " != " + std::to_string(HOUSE_VERSION));
  return h;
}

const House& house_projections() {
  static base::OnceCell<House> cell;
  return cell.get([] { return parse_house(base::asset_text("data/house_projections.json")); });
}

ViewBlend view_blend(float turn) {
  // NaN becomes 0, the straight-on view.
  if (std::isnan(turn)) turn = 0.0f;
  if (turn < -15.0f) turn = -15.0f;
  if (turn > 15.0f) turn = 15.0f;
  // turn = 7 gives p = 4.4: view 4, next 5, weight 0.4. turn = 15 gives p = 6: view 6 with weight
  // 0. turn = -15 gives view 0 with weight 0.
  float p = (turn + 15.0f) / 5.0f;
  float d = std::floor(p);
  ViewBlend b;
  b.view = static_cast<std::size_t>(d);
  if (b.view > HOUSE_VIEWS - 1) b.view = HOUSE_VIEWS - 1;
  // At the last view, next repeats it, so the weight blends that view with itself.
  b.next = b.view + 1 < HOUSE_VIEWS ? b.view + 1 : HOUSE_VIEWS - 1;
  b.weight = p - d;
  return b;
}

Vec2f project(const House& house, float turn, const Vec3f& point) {
  ViewBlend b = view_blend(turn);
  const auto& a = house.projections[b.view];
  const auto& n = house.projections[b.next];
  Vec2f out{};
  for (std::size_t k = 0; k < 2; ++k) {
    // The result is linear in the origin and axis vectors. Blending the vectors first therefore
    // gives the same point as projecting in both views and blending the two results.
    float o = a[0][k] * (1.0f - b.weight) + n[0][k] * b.weight;
    float ex = a[1][k] * (1.0f - b.weight) + n[1][k] * b.weight;
    float ey = a[2][k] * (1.0f - b.weight) + n[2][k] * b.weight;
    float ez = a[3][k] * (1.0f - b.weight) + n[3][k] * b.weight;
    out[k] = o + point[0] * ex + point[1] * ey + point[2] * ez;
  }
  return out;
}

}  // namespace pel::data
