/*
 * Writes two sections of the state document from plain data. placement_state_json measures the
 * cat's clearance from the living ground units and from every tower, counts the units near it and
 * the ones among them standing idle, and reports the contact values only while the cat is
 * grounded. library_view_json writes the library screen's state, with each key in byte order.
 */
#include "capture/view_sections.hpp"

#include <algorithm>
#include <cmath>

#include "base/json_writer.hpp"
#include "capture/match_document.hpp"
#include "data/bodies.hpp"
#include "data/models.hpp"
#include "data/tower_footprint.hpp"
#include "sim/geometry/cat_contact.hpp"
#include "sim/view.hpp"

namespace pel::capture {

namespace {

// A NaN clearance leaves the least as it was.
double least(double so_far, double c) { return c < so_far ? c : so_far; }

}  // namespace

// Radius = footprint factor × model scale × 1.1^(level − 1), with level clamped to 1..3: level 0
// reads as 1 and level 5 as 3, which gives a growth of 1.21.
double cat_contact_tower_radius(data::TowerKind kind, std::uint8_t level) {
  // Only the growth is taken in f32, as the model scale takes it; the kind's
  // factor is exact.
  double scale = data::tower_model_scale(kind);
  int steps = std::clamp<int>(level, 1, 3) - 1;
  float growth = std::pow(1.1F, static_cast<float>(steps));
  return data::TOWER_FOOTPRINT_FACTOR * scale * static_cast<double>(growth);
}

void placement_state_json(Writer& w, const sim::SimView& view) {
  const sim::CatView& cat = view.cat;
  // The cat's ground position is (x, z); its second component is the z axis.
  double cx = cat.position[0];
  double cz = cat.position[1];
  // With no units or no towers, the clearance stays NO_CONTACT_CLEARANCE.
  double toys = NO_CONTACT_CLEARANCE;
  std::uint64_t nearby = 0;
  std::uint64_t waiting = 0;
  for (const sim::UnitView& u : view.units) {
    // Flying and dead units never touch the cat and are skipped.
    if (data::flies(u.kind) || !(u.health > 0)) continue;
    double c = sim::cat_clearance(cx, cz, cat.angle, u.pos[0], u.pos[1], unit_body_radius(u.kind));
    if (c < CAT_NEAR_CLEARANCE) {
      ++nearby;
      // A nearby unit that is neither moving nor attacking counts as waiting.
      if (!u.moving && !u.attacking) ++waiting;
    }
    toys = least(toys, c);
  }
  double towers = NO_CONTACT_CLEARANCE;
  for (const sim::TowerView& t : view.towers) {
    double c = sim::cat_clearance(cx, cz, cat.angle, t.pos[0], t.pos[1], cat_contact_tower_radius(t.kind, t.level));
    towers = least(towers, c);
  }
  const data::Body& outline = data::cat_outline();
  bool grounded = cat.height <= CAT_GROUNDED_HEIGHT;
  w.begin_object();
  w.key("capsules").integer(outline.capsules.size());
  w.key("grounded").boolean(grounded);
  w.key("height").number(cat.height);
  w.key("margin").number(outline.margin);
  // An airborne cat reports NO_CONTACT_CLEARANCE for both contact clearances and no waiting units,
  // while the projection values and nearby_toys are still computed in the same way.
  w.key("minimum_clearance").number(grounded ? toys : NO_CONTACT_CLEARANCE);
  w.key("nearby_toys").integer(nearby);
  w.key("projection_tower_clearance").number(towers);
  w.key("projection_toy_clearance").number(toys);
  w.key("tower_clearance").number(grounded ? towers : NO_CONTACT_CLEARANCE);
  w.key("waiting_toys").integer(grounded ? waiting : 0);
  w.end_object();
}

void library_view_json(Writer& w, const LibraryViewState& l) {
  w.begin_object();
  w.key("animate").boolean(l.animate);
  w.key("body").numbers(l.body);
  w.key("branch").integer(l.branch);
  w.key("category").integer(l.category);
  w.key("entry").optional_integer(l.entry);
  w.key("level").integer(l.level);
  w.key("max_scroll").number(l.max_scroll);
  // The padding is 12 layout units, converted to pixels.
  w.key("padding").number(12.0F * l.unit);
  w.key("page").begin_array();
  for (const LibrarySectionInput& section : l.page) {
    // Each page section becomes a {body, heading} object, in page order.
    w.begin_object().key("body").string(section.body).key("heading").string(section.heading).end_object();
  }
  w.end_array();
  w.key("panel").numbers(l.panel);
  w.key("pitch").number(l.pitch);
  w.key("preview").numbers(l.preview);
  w.key("return").word(data::enum_name(l.return_to));
  w.key("sample_time").number(l.sample_time);
  w.key("scroll").number(l.scroll);
  w.key("scroll_target").number(l.scroll_target);
  w.key("yaw").number(l.yaw);
  w.key("zoom").number(l.zoom);
  w.end_object();
}

}  // namespace pel::capture
