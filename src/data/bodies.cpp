/*
 * Reads the cat's collision outline and the child figure from bundled JSON assets; each is parsed
 * at most once through a static OnceCell and then handed out by const reference. Any parse failure
 * ends the program through base::fatal instead of returning. The two child readers take an already
 * parsed figure: the release point must be there, while the torso pivot falls back to zeros.
 */
#include "data/bodies.hpp"

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {
namespace json = base::json;

namespace {

Capsule read_capsule(const json::Value& v) {
  // Indexes into f follow the order of the name list, so f[2] is "radius".
  json::Fields f(v, {"a", "b", "radius"}, "struct Capsule");
  return {json::read_f64s<2>(f[0]), json::read_f64s<2>(f[1]), json::read_f64(f[2])};
}

}  // namespace

Body parse_body(std::string_view text) {
  try {
    json::Value v = json::parse(text);
    json::Fields f(v, {"capsules", "margin"}, "struct Body");
    Body body;
    body.capsules = json::read_list<Capsule>(f[0], read_capsule);
    body.margin = json::read_f64(f[1]);
    return body;
  } catch (const json::Error& e) {
    base::fatal(std::string("Габарит кота из Blender: ") + e.what());
  }
}

const Body& cat_outline() {
  static base::OnceCell<Body> cell;
  return cell.get([] { return parse_body(base::asset_text("data/cat_outline.json")); });
}

nlohmann::json parse_child_figure(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::Error& e) {
    base::fatal(e.what());
  }
}

const nlohmann::json& child_figure() {
  static base::OnceCell<nlohmann::json> cell;
  return cell.get([] { return parse_child_figure(base::asset_text("data/child_figure.json")); });
}

std::array<double, 3> child_release(const nlohmann::json& figure) {
  // A figure that is not an object is treated like one without the key, so find is never called on
  // it.
  auto it = figure.is_object() ? figure.find("release") : figure.end();
  // Fewer than three elements stops the program; any elements after the third are ignored.
  if (it == figure.end() || !it->is_array() || it->size() < 3)
    base::fatal("фигура ребёнка без точки выпуска `release`");
  std::array<double, 3> p{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = (*it)[i];
    if (!e.is_number()) base::fatal("фигура ребёнка: `release` не число: " + json::describe(e));
    p[i] = e.get<double>();
  }
  return p;
}

std::array<double, 2> child_torso_pivot(const nlohmann::json& figure) {
  std::array<double, 2> p{};
  if (!figure.is_object()) return p;
  auto it = figure.find("torso_pivot");
  if (it == figure.end() || !it->is_array()) return p;
  // Reads at most two elements and skips non-numbers, so [5] gives (5, 0) and ["x", 2] gives (0,
  // 2).
  for (std::size_t i = 0; i < 2 && i < it->size(); ++i)
    if ((*it)[i].is_number()) p[i] = (*it)[i].get<double>();
  return p;
}

}  // namespace pel::data
