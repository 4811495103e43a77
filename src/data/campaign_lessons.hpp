#pragma once
// The campaign lessons: per level an ordered list of steps through which the
// coach leads the player. Each step has a title, a body, a hint and the goal
// that ends it. The texts are Russian source texts; the interface translates
// them through the dictionary when it draws them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "data/enum_names.hpp"
#include "data/kinds.hpp"

namespace pel::data {

enum class GoalKind : std::uint8_t {
  Read, Build, Upgrade, Order, Kill, Rally, PlanOpen, PlanCompose, PlanSave, PlanLaunch,
  Assault, Funds, Aim, Slingshot, Branch, Battle,
};
template <>
struct EnumNames<GoalKind> {
  static constexpr std::array<std::string_view, 16> NAMES{
      "Read",       "Build",   "Upgrade", "Order", "Kill", "Rally",     "PlanOpen", "PlanCompose",
      "PlanSave",   "PlanLaunch", "Assault", "Funds", "Aim",  "Slingshot", "Branch",   "Battle"};
};
// The "type" tags of the document, in kind order.
constexpr std::array<std::string_view, 16> GOAL_TAGS{
    "read",      "build",       "upgrade", "order", "kill", "rally",     "plan_open", "plan_compose",
    "plan_save", "plan_launch", "assault", "funds", "aim",  "slingshot", "branch",    "battle"};

// What ends a lesson step. Only the fields of the kind carry meaning; the
// others stay at their defaults so that equality compares like with like.
struct Goal {
  GoalKind kind = GoalKind::Read;
  TowerKind tower = TowerKind::Cannon;  // Build, Upgrade, Branch
  std::uint8_t level = 0;               // Upgrade: tower level 1..3 to reach
  UnitKind unit = UnitKind::Car;        // Order
  std::uint16_t count = 0;              // Order: sends of `unit` this match (width of the send counters)
  UnitKind escort = UnitKind::Car;      // PlanCompose, PlanSave: the kind that follows the tank
  std::uint8_t delay = 0;               // PlanCompose, PlanSave: whole seconds before the escort

  // A kind without fields.
  static constexpr Goal of(GoalKind k) { return Goal{.kind = k}; }
  static constexpr Goal build(TowerKind t) { return Goal{.kind = GoalKind::Build, .tower = t}; }
  static constexpr Goal upgrade(TowerKind t, std::uint8_t level) {
    return Goal{.kind = GoalKind::Upgrade, .tower = t, .level = level};
  }
  static constexpr Goal order(UnitKind u, std::uint16_t count) {
    return Goal{.kind = GoalKind::Order, .unit = u, .count = count};
  }
  static constexpr Goal plan_compose(UnitKind escort, std::uint8_t delay) {
    return Goal{.kind = GoalKind::PlanCompose, .escort = escort, .delay = delay};
  }
  static constexpr Goal plan_save(UnitKind escort, std::uint8_t delay) {
    return Goal{.kind = GoalKind::PlanSave, .escort = escort, .delay = delay};
  }
  static constexpr Goal branch(TowerKind t) { return Goal{.kind = GoalKind::Branch, .tower = t}; }

  bool operator==(const Goal&) const = default;
};

struct Lesson {
  std::string title;
  std::string body;
  std::string hint;
  Goal goal;

  bool operator==(const Lesson&) const = default;
};

// List i holds the steps of campaign level i + 1.
using LessonTable = std::vector<std::vector<Lesson>>;

// Fatal prefix of a damaged lesson document.
constexpr std::string_view LESSONS_FAILURE = "повреждены уроки кампании";

// The built-in lessons, parsed on first use.
const LessonTable& lessons();

// Reads a lesson document; a fault stops with LESSONS_FAILURE and the reader's
// error. The level and step counts are not checked: the built-in document is.
LessonTable parse_lessons(std::string_view text);

// Record readers; they throw base::json::Error.
Goal read_goal(const nlohmann::json& v);
Lesson read_lesson(const nlohmann::json& v);

// The document form: {"type": tag, fields...}.
nlohmann::json to_json_value(const Goal& g);
nlohmann::json to_json_value(const Lesson& l);
std::string write_json(const Goal& g);

// The debug text: "Upgrade { tower: Cannon, level: 2 }", or with `pretty`
// one field per line, indented by four blanks and followed by a comma.
std::string to_string(const Goal& g, bool pretty = false);

}  // namespace pel::data

// "{}" gives the plain text form, "{:#}" the pretty one.
template <>
struct fmt::formatter<pel::data::Goal> {
  bool pretty = false;
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      pretty = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw format_error("invalid format for Goal");
    return it;
  }
  auto format(const pel::data::Goal& g, format_context& ctx) const {
    auto text = pel::data::to_string(g, pretty);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
