/*
 * Writes the application state document in one pass, straight into a reserved string through a
 * Writer, with no value tree for the whole. The root keys are written by hand in byte order, so a
 * new key must go in its sorted place and STATE_ROOT_KEYS must still count them. Reports of other
 * subsystems are inserted as given; optional screen reports fall back to their empty forms through
 * reported_or_empty, so their keys never vanish. Sections that need a match view, a screen or a
 * lesson are written as null when these are absent, and the match, cat contact and library
 * sections are handed to their own writers.
 */
#include "capture/state_document.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "capture/match_document.hpp"
#include "data/campaign_lessons.hpp"
#include "sim/view.hpp"

namespace pel::capture {

namespace {

using data::MenuScreen;

// Name tables read by the value of the enum or the quality byte, in the order of those values.
constexpr std::array<std::string_view, 4> QUALITY_NAMES{"auto", "low", "medium", "high"};
constexpr std::array<std::string_view, 3> DIFFICULTY_NAMES{"easy", "normal", "hard"};
constexpr std::array<std::string_view, 3> LANGUAGE_NAMES{"ru", "en", "zh-Hans"};

template <std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, std::size_t i) {
  // An index past the table reads its last name: quality 7 writes "high", language index 5 writes
  // "zh-Hans".
  return names[std::min(i, N - 1)];
}

// The [x, y, w, h] rectangle used for the wave planner's body and panel when no report is given.
JsonValue zero_rect() { return JsonValue::array({0.0, 0.0, 0.0, 0.0}); }

// The goal of the lesson step, the index held to the lesson's last step.
std::string lesson_goal(const LessonInputs& lesson) {
  const data::LessonTable& table = data::lessons();
  // Level 0 reads as level 1, and a level past the table reads the last one: with 5 levels, level
  // 9 gives level 5.
  std::size_t level = std::clamp<std::size_t>(lesson.level, 1, table.size());
  const std::vector<data::Lesson>& steps = table[level - 1];
  // A step past the end gives the last step's goal, so the goal is always one the table holds.
  std::size_t step = std::min<std::size_t>(lesson.step, steps.size() - 1);
  return data::to_string(steps[step].goal);
}

void write_display(Writer& w, const DisplayInputs& d) {
  w.begin_object();
  w.key("cutouts").begin_array();
  // Each cutout is one [x, y, w, h] array, in the order the App gave them.
  for (const auto& r : d.cutouts) w.numbers(r);
  w.end_array();
  w.key("field").numbers(d.field);
  w.key("header").numbers(d.header);
  w.key("safe_insets").integers(d.safe_insets);
  w.key("text_overflow").begin_array();
  for (const TextOverflowInput& t : d.text_overflow) {
    w.begin_object();
    w.key("box").numbers(t.box);
    // Covered and over are written only when set, so a reader treats a missing key as false or
    // empty; keys stay in byte order: box, covered, ink, over, text.
    if (t.covered) w.key("covered").boolean(true);
    w.key("ink").numbers(t.ink);
    if (!t.over.empty()) w.key("over").string(t.over);
    w.key("text").string(t.text);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_network(Writer& w, const NetworkInputs& n) {
  w.begin_object();
  w.key("error").boolean(n.error);
  w.key("host").boolean(n.host);
  w.key("metrics").value(n.metrics);
  w.key("online").boolean(n.online);
  // Per-side flags as [side 0, side 1], the same form the match section uses.
  w.key("paused").begin_array().boolean(n.paused[0]).boolean(n.paused[1]).end_array();
  w.key("ready").begin_array().boolean(n.ready[0]).boolean(n.ready[1]).end_array();
  w.key("room").string(n.room);
  w.key("room_page").integer(n.room_page);
  w.key("rooms").begin_array();
  for (const std::string& room : n.rooms) w.string(room);
  w.end_array();
  w.key("running").boolean(n.running);
  w.key("session").integer(n.session);
  w.key("side").integer(n.side);
  w.key("status").string(n.status);
  w.key("verified").boolean(n.verified);
  w.end_object();
}

void write_settings(Writer& w, const SettingsInputs& s) {
  w.begin_object();
  // The enum's numeric value picks the name; the table clamps it.
  w.key("difficulty").word(name_in(DIFFICULTY_NAMES, static_cast<std::size_t>(s.difficulty)));
  w.key("effective_quality").word(name_in(QUALITY_NAMES, s.effective_quality));
  w.key("gyro").boolean(s.gyro);
  w.key("language").word(name_in(LANGUAGE_NAMES, static_cast<std::size_t>(s.language)));
  w.key("quality").word(name_in(QUALITY_NAMES, s.quality));
  w.end_object();
}

// A report of a section still to come, else that section's empty form.
void reported_or_empty(Writer& w, const std::optional<JsonValue>& reported, JsonValue (*empty)()) {
  // The empty form is built through the function only when no report came, and is written with the
  // same keys a report would have.
  if (reported) {
    w.value(*reported);
  } else {
    w.value(empty());
  }
}

}  // namespace

// nlohmann::json objects keep their keys sorted, so these empty forms come out in byte order like
// the rest of the document.
JsonValue empty_campaign_house() {
  return JsonValue{{"center", {0.0, 0.0}}, {"manual", {0.0, 0.0, 1.0, 0.0}}, {"turn", 0.0}, {"walk", nullptr},
                   {"zoom", 1.0}};
}

JsonValue empty_cat_render() {
  return JsonValue{{"bones", 0},         {"clip", ""},        {"combat", false},     {"draw_calls", 0},
                   {"ink", 0.0},         {"ink_hits", 0},     {"look", 0.0},         {"phase", "sleep"},
                   {"pitch", 0.0},       {"position", {0.0, 0.0}}, {"role", "sofa_companion"}, {"scale", 0.0},
                   {"speed", 0.0},       {"time", 0.0},       {"transition", 0.0},   {"travel", 0.0},
                   {"triangles", 0},     {"turn_rate", 0.0},  {"wash_left", 0.0}};
}

JsonValue empty_children() {
  return JsonValue{{"actors", JsonValue::array()}, {"bones", 0}, {"triangles_per_child", 0}};
}

JsonValue empty_wave_planner() {
  return JsonValue{{"body", zero_rect()},           {"existing", JsonValue::array()},
                   {"max_scroll", 0.0},             {"orders", JsonValue::array()},
                   {"panel", zero_rect()},          {"queue_tab", false},
                   {"scroll", 0.0}};
}

std::string state_document(const AppStateInputs& in) {
  // With 100 units the reserve is 16384 + 640 × 100 = 80384 bytes; a menu document gets 8192.
  std::string out;
  // A busy battle's document is some tens of kilobytes: one allocation.
  out.reserve(in.view ? 16384 + 640 * in.view->units.size() : 8192);
  Writer w(out);
  const MenuScreen front = in.front;
  const bool house_screen = data::is_house_screen(front);
  w.begin_object();
  w.key("audio").value(in.audio);
  w.key("camera").value(in.camera);
  w.key("campaign_house");
  // The house is written only on the Campaign screen; on any other screen it is null even when a
  // report exists.
  if (front == MenuScreen::Campaign) {
    reported_or_empty(w, in.campaign_house, empty_campaign_house);
  } else {
    w.null();
  }
  w.key("campaign_progress").integers(in.campaign_progress);
  w.key("campaign_room");
  // The selected level shows only on house screens, and is null elsewhere.
  if (house_screen) {
    w.integer(in.selected_level);
  } else {
    w.null();
  }
  w.key("cat_contact");
  // Cat contact and match both need a view, so they are null before the first view of a match.
  if (in.view) {
    placement_state_json(w, *in.view);
  } else {
    w.null();
  }
  w.key("cat_render");
  // Cat render, children and wave planner always hold an object, reported or empty, never null.
  reported_or_empty(w, in.cat_render, empty_cat_render);
  w.key("children");
  reported_or_empty(w, in.children, empty_children);
  w.key("debris").value(in.debris);
  w.key("display");
  write_display(w, in.display);
  // Written inline, with its keys in byte order: body, maximum, offset.
  w.key("form_scroll").begin_object();
  w.key("body").numbers(in.form_scroll.body);
  w.key("maximum").number(in.form_scroll.maximum);
  w.key("offset").number(in.form_scroll.offset);
  w.end_object();
  w.key("formation").begin_array();
  // One {delay_seconds, kind} object per order, in the order of the formation.
  for (const data::WaveOrder& o : in.formation) {
    w.begin_object();
    w.key("delay_seconds").integer(o.delay_seconds);
    w.key("kind").word(data::enum_name(o.kind));
    w.end_object();
  }
  w.end_array();
  w.key("front").word(data::enum_name(front));
  w.key("library");
  library_view_json(w, in.library);
  w.key("library_preview");
  // The preview shows only when a report exists, the Library screen is in front and a subject
  // other than NO_SHOWCASE_SUBJECT is chosen; any one of these missing gives null.
  if (in.library_preview && front == MenuScreen::Library && in.showcase_subject != NO_SHOWCASE_SUBJECT) {
    w.value(*in.library_preview);
  } else {
    w.null();
  }
  w.key("local_environment").value(in.local_environment);
  w.key("match");
  if (in.view) {
    match_state_json(w, *in.view, in.local_side, in.save_failed, in.tower_fire, in.units_entered);
  } else {
    w.null();
  }
  w.key("network");
  write_network(w, in.network);
  // Phase depends only on the playing flag, not on whether a view exists.
  w.key("phase").word(in.playing ? "playing" : "menu");
  w.key("rally_aim").optional_integer(in.rally_aim);
  w.key("render").value(in.render);
  w.key("room_toys").value(in.room_toys);
  w.key("ruleset").word(RULESET);
  w.key("seed").integer(in.seed);
  w.key("settings");
  write_settings(w, in.settings);
  w.key("sling_aim").boolean(in.sling_aim);
  w.key("tutorial_focus").string(data::to_string(in.tutorial_focus));
  w.key("tutorial_goal");
  // Goal and step come from the same lesson; the goal's step is clamped, while the step written
  // below is the stored one and may lie past the last step.
  if (in.lesson) {
    w.string(lesson_goal(*in.lesson));
  } else {
    w.null();
  }
  w.key("tutorial_step");
  if (in.lesson) {
    w.integer(in.lesson->step);
  } else {
    w.null();
  }
  w.key("wave_planner");
  reported_or_empty(w, in.wave_planner, empty_wave_planner);
  w.end_object();
  return out;
}

}  // namespace pel::capture
