/*
 * Reads and writes the campaign lessons and their goals. parse_lessons walks the document as a
 * list of levels, each a list of steps, and reads each step through read_lesson and its goal
 * through read_goal. read_goal accepts either a tagged object or an array that starts with the
 * tag. Read errors travel outward and gain "goal", "step" and "level" context, then the fatal
 * prefix. lessons() parses the bundled asset once. to_json_value builds the tagged object form,
 * write_json serialises it, and to_string builds the debug text used by the fmt formatter.
 */
#include "data/campaign_lessons.hpp"

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {
namespace json = base::json;
namespace {

GoalKind goal_kind_from_tag(const json::Value& v) {
  if (!v.is_string()) json::fail("invalid type: " + json::describe(v) + ", expected a goal tag string");
  // The cast relies on GOAL_TAGS listing tags in enum order, so "upgrade" at index 2 becomes
  // GoalKind::Upgrade.
  return static_cast<GoalKind>(json::variant_index(v.get_ref<const std::string&>(), GOAL_TAGS));
}

// The fields of one kind, from an object (the tag among them is skipped like
// any unknown key) or from an array of exactly the kind's fields.
Goal read_goal_fields(GoalKind kind, const json::Value& v) {
  switch (kind) {
    case GoalKind::Build:
    case GoalKind::Branch: {
      json::Fields f(v, {"tower"}, kind == GoalKind::Build ? "struct variant Goal::Build" : "struct variant Goal::Branch");
      // Build and Branch share one field, so a Branch goal is built as Build and then given its
      // own kind; PlanSave is made from plan_compose the same way below.
      Goal g = Goal::build(read_tower_kind(f[0]));
      g.kind = kind;
      return g;
    }
    case GoalKind::Upgrade: {
      json::Fields f(v, {"tower", "level"}, "struct variant Goal::Upgrade");
      auto tower = read_tower_kind(f[0]);
      return Goal::upgrade(tower, json::read_int<std::uint8_t>(f[1]));
    }
    case GoalKind::Order: {
      json::Fields f(v, {"unit", "count"}, "struct variant Goal::Order");
      auto unit = read_unit_kind(f[0]);
      return Goal::order(unit, json::read_int<std::uint16_t>(f[1]));
    }
    case GoalKind::PlanCompose:
    case GoalKind::PlanSave: {
      json::Fields f(v, {"escort", "delay"},
                     kind == GoalKind::PlanCompose ? "struct variant Goal::PlanCompose" : "struct variant Goal::PlanSave");
      auto escort = read_unit_kind(f[0]);
      Goal g = Goal::plan_compose(escort, json::read_int<std::uint8_t>(f[1]));
      g.kind = kind;
      return g;
    }
    case GoalKind::Read: case GoalKind::Kill: case GoalKind::Rally: case GoalKind::PlanOpen:
    case GoalKind::PlanLaunch: case GoalKind::Assault: case GoalKind::Funds: case GoalKind::Aim:
    case GoalKind::Slingshot: case GoalKind::Battle:
      // Data-free kinds leave the switch and fall through to the field-less read below.
      break;
  }
  // The goals without data.
  json::Fields f(v, {}, "unit variant Goal");
  // Only kind is set; every other field keeps its default, so two equal data-free goals compare
  // equal.
  return Goal::of(kind);
}

}  // namespace

Goal read_goal(const json::Value& v) {
  if (v.is_object()) {
    auto tag = v.find("type");
    // The object form must carry its tag under "type".
    if (tag == v.end()) json::fail("missing field `type`");
    return read_goal_fields(goal_kind_from_tag(*tag), v);
  }
  if (v.is_array()) {
    if (v.empty()) json::fail("invalid length 0, expected a goal tag and its fields");
    GoalKind kind = goal_kind_from_tag(v[0]);
    // In the array form the tag is element 0 and the rest are copied in order into a fresh array,
    // so ["upgrade", t, 2] is read as the Upgrade fields [t, 2].
    json::Value fields = json::Value::array();
    for (std::size_t i = 1; i < v.size(); ++i) fields.push_back(v[i]);
    return read_goal_fields(kind, fields);
  }
  json::fail("invalid type: " + json::describe(v) + ", expected internally tagged enum Goal");
}

Lesson read_lesson(const json::Value& v) {
  json::Fields f(v, {"title", "body", "hint", "goal"}, "struct Lesson");
  Lesson l;
  l.title = json::read_string(f[0]);
  l.body = json::read_string(f[1]);
  l.hint = json::read_string(f[2]);
  try {
    l.goal = read_goal(f[3]);
  } catch (const json::Error& e) {
    // Rethrows with a "goal: " prefix so the message shows that the failure lies in the goal and
    // not in the step's texts.
    json::fail(std::string("goal: ") + e.what());
  }
  return l;
}

LessonTable parse_lessons(std::string_view text) {
  try {
    json::Value doc = json::parse(text);
    const auto& levels = json::read_array(doc);
    LessonTable table;
    table.reserve(levels.size());
    for (std::size_t level = 0; level < levels.size(); ++level) {
      try {
        const auto& steps = json::read_array(levels[level]);
        auto& list = table.emplace_back();
        list.reserve(steps.size());
        for (std::size_t step = 0; step < steps.size(); ++step) {
          try {
            list.push_back(read_lesson(steps[step]));
          } catch (const json::Error& e) {
            json::fail("step " + std::to_string(step) + ": " + e.what());
          }
        }
      } catch (const json::Error& e) {
        // Each layer rethrows with its own context. A bad goal in the first step of the second
        // level reads "level 2, step 0: goal: …", because levels count from 1 and steps from 0.
        json::fail("level " + std::to_string(level + 1) + ", " + e.what());
      }
    }
    return table;
  } catch (const json::Error& e) {
    // The outermost catch also receives the rethrown level errors and ends the program with
    // LESSONS_FAILURE in front of them.
    base::fatal(std::string(LESSONS_FAILURE) + ": " + e.what());
  }
}

const LessonTable& lessons() {
  static base::OnceCell<LessonTable> cell;
  return cell.get([] { return parse_lessons(base::asset_text("data/campaign_lessons.json")); });
}

json::Value to_json_value(const Goal& g) {
  // The tag comes first and only the kind's own fields follow, which is the object form read_goal
  // accepts.
  json::Value v{{"type", std::string(GOAL_TAGS[enum_id(g.kind)])}};
  switch (g.kind) {
    case GoalKind::Build:
    case GoalKind::Branch:
      v["tower"] = to_json_value(g.tower);
      break;
    case GoalKind::Upgrade:
      v["tower"] = to_json_value(g.tower);
      // level is a uint8_t and goes into the JSON value as a number, not as a character.
      v["level"] = g.level;
      break;
    case GoalKind::Order:
      v["unit"] = to_json_value(g.unit);
      v["count"] = g.count;
      break;
    case GoalKind::PlanCompose:
    case GoalKind::PlanSave:
      v["escort"] = to_json_value(g.escort);
      v["delay"] = g.delay;
      break;
    case GoalKind::Read: case GoalKind::Kill: case GoalKind::Rally: case GoalKind::PlanOpen:
    case GoalKind::PlanLaunch: case GoalKind::Assault: case GoalKind::Funds: case GoalKind::Aim:
    case GoalKind::Slingshot: case GoalKind::Battle:
      break;
  }
  return v;
}

json::Value to_json_value(const Lesson& l) {
  return json::Value{{"title", l.title}, {"body", l.body}, {"hint", l.hint}, {"goal", to_json_value(l.goal)}};
}

std::string write_json(const Goal& g) { return json::write(to_json_value(g)); }

std::string to_string(const Goal& g, bool pretty) {
  std::vector<std::pair<std::string_view, std::string>> fields;
  switch (g.kind) {
    case GoalKind::Build:
    case GoalKind::Branch:
      fields = {{"tower", std::string(enum_name(g.tower))}};
      break;
    case GoalKind::Upgrade:
      // std::to_string promotes the uint8_t, so level 2 prints as "2".
      fields = {{"tower", std::string(enum_name(g.tower))}, {"level", std::to_string(g.level)}};
      break;
    case GoalKind::Order:
      fields = {{"unit", std::string(enum_name(g.unit))}, {"count", std::to_string(g.count)}};
      break;
    case GoalKind::PlanCompose:
    case GoalKind::PlanSave:
      fields = {{"escort", std::string(enum_name(g.escort))}, {"delay", std::to_string(g.delay)}};
      break;
    case GoalKind::Read: case GoalKind::Kill: case GoalKind::Rally: case GoalKind::PlanOpen:
    case GoalKind::PlanLaunch: case GoalKind::Assault: case GoalKind::Funds: case GoalKind::Aim:
    case GoalKind::Slingshot: case GoalKind::Battle:
      break;
  }
  std::string out(enum_name(g.kind));
  // Kinds without fields print the bare name, e.g. "Read".
  if (fields.empty()) return out;
  if (pretty) {
    out += " {\n";
    // Each field gets its own line, indented by four spaces and ending in a comma; the closing
    // brace stands alone on the last line.
    for (const auto& [name, value] : fields) out += fmt::format("    {}: {},\n", name, value);
    return out + "}";
  }
  out += " { ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The compact form puts ", " between fields but not before the first one.
    if (i) out += ", ";
    out += fmt::format("{}: {}", fields[i].first, fields[i].second);
  }
  return out + " }";
}

}  // namespace pel::data
