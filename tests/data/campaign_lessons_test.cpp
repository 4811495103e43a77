/*
 * Checks the built-in campaign lessons: ten levels, each a list of steps where a Read step
 * introduces each goal step. It also checks that every goal's prerequisite comes earlier in its
 * level. The goal reader accepts an object tagged by "type" or a positional array, and the tests
 * cover its errors. They also cover the goal's text and JSON forms, which must round-trip. The
 * document loader adds a fixed prefix and the failing level and step to its errors.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/json.hpp"
#include "data/campaign_lessons.hpp"

using namespace pel::data;
namespace json = pel::base::json;

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). A title such as "Заголовок"
// is 18 bytes but 9 code points.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The tower a step needs on the table before its goal makes sense.
std::optional<TowerKind> needed_tower(const Goal& g) {
  switch (g.kind) {
    case GoalKind::Upgrade:
    case GoalKind::Branch: return g.tower;
    case GoalKind::Rally: return TowerKind::Barracks;
    case GoalKind::Kill: return TowerKind::Cannon;
    default: return std::nullopt;
  }
}

}  // namespace

TEST(Lessons, BuiltInStepsAndGoals) {
  using T = TowerKind;
  using U = UnitKind;
  // For each level, the step index and goal of each non-Read step; every index not listed is
  // expected to be a Read step.
  const std::vector<std::vector<std::pair<std::size_t, Goal>>> expected{
      {{2, Goal::build(T::Cannon)}, {4, Goal::upgrade(T::Cannon, 2)}, {6, Goal::of(GoalKind::Kill)},
       {8, Goal::order(U::Squad, 2)}, {10, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Splash)}, {3, Goal::order(U::Tank, 1)}, {5, Goal::order(U::Sniper, 1)},
       {7, Goal::of(GoalKind::Assault)}, {9, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Glue)}, {3, Goal::upgrade(T::Glue, 2)}, {5, Goal::build(T::Cannon)},
       {7, Goal::order(U::Car, 1)}, {9, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Beam)}, {3, Goal::order(U::AntiAir, 1)}, {5, Goal::order(U::Plane, 1)},
       {7, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Barracks)}, {3, Goal::of(GoalKind::Rally)}, {5, Goal::build(T::Cannon)},
       {7, Goal::upgrade(T::Barracks, 2)}, {9, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Cannon)}, {3, Goal::build(T::Bank)}, {5, Goal::of(GoalKind::PlanOpen)},
       {7, Goal::plan_compose(U::Sniper, 5)}, {9, Goal::plan_save(U::Sniper, 5)},
       {11, Goal::of(GoalKind::PlanLaunch)}, {13, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Cannon)}, {3, Goal::build(T::Bank)}, {5, Goal::of(GoalKind::Funds)},
       {7, Goal::of(GoalKind::Aim)}, {9, Goal::of(GoalKind::Slingshot)}, {11, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Cannon)}, {3, Goal::upgrade(T::Cannon, 3)}, {5, Goal::branch(T::Cannon)},
       {7, Goal::order(U::Tank, 1)}, {9, Goal::of(GoalKind::Battle)}},
      {{1, Goal::order(U::AntiAir, 1)}, {3, Goal::order(U::Helicopter, 1)}, {5, Goal::order(U::Tank, 1)},
       {7, Goal::of(GoalKind::Battle)}},
      {{1, Goal::build(T::Cannon)}, {3, Goal::build(T::Bank)}, {5, Goal::upgrade(T::Cannon, 3)},
       {7, Goal::branch(T::Cannon)}, {9, Goal::of(GoalKind::Funds)}, {11, Goal::of(GoalKind::Slingshot)},
       {13, Goal::of(GoalKind::PlanOpen)}, {15, Goal::plan_compose(U::Helicopter, 10)},
       {17, Goal::plan_save(U::Helicopter, 10)}, {19, Goal::of(GoalKind::PlanLaunch)},
       {21, Goal::of(GoalKind::Assault)}, {23, Goal::of(GoalKind::Battle)}},
  };
  // Step counts per level; level 1 has 11 because step 0 is a Read step before the first pair.
  const std::array<std::size_t, 10> counts{11, 10, 10, 8, 10, 14, 12, 10, 8, 24};

  const LessonTable& table = lessons();
  EXPECT_EQ(&table, &lessons());
  ASSERT_EQ(table.size(), 10u);
  for (std::size_t level = 0; level < 10; ++level) {
    const auto& steps = table[level];
    SCOPED_TRACE(fmt::format("level {}", level + 1));
    ASSERT_EQ(steps.size(), counts[level]);
    // Fills every step with Read and then overwrites the listed indices, so each goal and each
    // unlisted Read is checked.
    std::vector<Goal> goals(steps.size(), Goal::of(GoalKind::Read));
    for (const auto& [index, goal] : expected[level]) goals[index] = goal;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Lesson& s = steps[i];
      EXPECT_EQ(s.goal, goals[i]) << "step " << i << ": " << fmt::format("{}", s.goal);
      EXPECT_FALSE(s.title.empty()) << "step " << i;
      // Limits are counted in code points, so Cyrillic text is not penalised for its two-byte
      // letters.
      EXPECT_LE(code_points(s.title), 34u) << s.title;
      EXPECT_LE(code_points(s.body), 212u) << s.body;
      EXPECT_LE(code_points(s.hint), 75u) << s.hint;
      // In level 1 a Read step has a body and no hint, and the goal step after it has a hint and
      // no body but repeats the Read step's title.
      bool read = s.goal.kind == GoalKind::Read;
      if (level == 0) {
        // Level 1 splits each pair: the Read step explains, the goal step instructs.
        EXPECT_EQ(s.body.empty(), !read) << "step " << i;
        EXPECT_EQ(s.hint.empty(), read) << "step " << i;
        if (!read) {
          EXPECT_EQ(s.title, steps[i - 1].title) << "step " << i;
        }
      } else {
        // From level 2 on, Read steps sit at even indices and goal steps at odd ones; each goal
        // step repeats the title, body and hint of the Read step just before it.
        EXPECT_EQ(read, i % 2 == 0) << "step " << i;
        EXPECT_FALSE(s.body.empty() || s.hint.empty()) << "step " << i;
        if (!read) {
          const Lesson& intro = steps[i - 1];
          EXPECT_EQ(std::tie(s.title, s.body, s.hint), std::tie(intro.title, intro.body, intro.hint)) << "step " << i;
        }
      }
    }
  }
}

// The lesson machine steps back to these earlier steps when the player loses
// a tower or changes a plan, so they must exist.
TEST(Lessons, EveryGoalHasItsPrerequisiteEarlier) {
  // upgraded_cannon is reset for each level, so a Kill step must follow a cannon upgrade in its
  // own level.
  for (std::size_t level = 0; level < lessons().size(); ++level) {
    const auto& steps = lessons()[level];
    bool upgraded_cannon = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Goal& g = steps[i].goal;
      auto earlier = [&](auto&& match) {
        for (std::size_t j = 0; j < i; ++j)
          if (match(steps[j].goal)) return true;
        return false;
      };
      SCOPED_TRACE(fmt::format("level {} step {}", level + 1, i));
      // The earlier step must build that exact tower kind; upgrading or branching a tower does not
      // count as building it.
      if (auto tower = needed_tower(g)) {
        EXPECT_TRUE(earlier([&](const Goal& e) { return e.kind == GoalKind::Build && e.tower == *tower; }));
      }
      if (g.kind == GoalKind::PlanSave || g.kind == GoalKind::PlanLaunch) {
        EXPECT_TRUE(earlier([](const Goal& e) { return e.kind == GoalKind::PlanCompose; }));
      }
      if (g.kind == GoalKind::Upgrade && g.tower == TowerKind::Cannon) upgraded_cannon = true;
      if (g.kind == GoalKind::Kill) {
        EXPECT_TRUE(upgraded_cannon);
      }
      // The save step keeps the plan its compose step asked for.
      if (g.kind == GoalKind::PlanSave) {
        // A Read step sits between compose and save, so the compose goal is two steps back. In the
        // last level, compose at 15 and save at 17 both carry Helicopter and 10.
        EXPECT_EQ(g, Goal::plan_save(steps[i - 2].goal.escort, steps[i - 2].goal.delay));
      }
    }
  }
}

// Each case expects either a goal or an error whose text contains the given piece.
TEST(Lessons, GoalReaderRules) {
  struct Case {
    const char* text;
    std::optional<Goal> goal;  // nullopt: an error containing `error`
    const char* error = "";
  };
  // Object members may come in any order, and unknown ones are skipped. A field a kind does not
  // use, like tower on read, is ignored. A tower may also be given as a one-member object. Tags
  // are lower case and tower names are capitalised. Levels and delays must fit in 8 bits and
  // counts in 16 bits, and floats or strings are refused for them. The array form is the tag
  // followed by the kind's fields in order, so extra or missing items fail on length.
  const Case cases[] = {
      {R"({"tower": "Cannon", "type": "build"})", Goal::build(TowerKind::Cannon)},
      {R"({"type": "build", "tower": "Cannon"})", Goal::build(TowerKind::Cannon)},
      {R"({"type": "read", "tower": "Cannon"})", Goal::of(GoalKind::Read)},
      {R"({"type": "build", "tower": {"Bank": null}})", Goal::build(TowerKind::Bank)},
      {R"({"type": "order", "unit": "Squad", "count": 65535})", Goal::order(UnitKind::Squad, 65535)},
      {R"({"type": "plan_save", "escort": "Helicopter", "delay": 255, "note": [1]})",
       Goal::plan_save(UnitKind::Helicopter, 255)},
      {R"(["upgrade", "Glue", 2])", Goal::upgrade(TowerKind::Glue, 2)},
      {R"(["battle"])", Goal::of(GoalKind::Battle)},
      {R"({"type": "Build", "tower": "Cannon"})", std::nullopt, "unknown variant `Build`, expected one of `read`"},
      {R"({"type": "build", "tower": "cannon"})", std::nullopt, "unknown variant `cannon`"},
      {R"({"type": "upgrade", "tower": "Glue"})", std::nullopt, "missing field `level`"},
      {R"({"type": "upgrade", "tower": "Glue", "level": 256})", std::nullopt, "u8"},
      {R"({"type": "plan_compose", "escort": "Tank", "delay": -1})", std::nullopt, "u8"},
      {R"({"type": "order", "unit": "Tank", "count": 65536})", std::nullopt, "u16"},
      {R"({"type": "order", "unit": "Tank", "count": 2.0})", std::nullopt, "u16"},
      {R"({"type": "order", "unit": "Tank", "count": "2"})", std::nullopt, "u16"},
      {R"({"tower": "Cannon"})", std::nullopt, "missing field `type`"},
      {R"({"type": 1})", std::nullopt, "expected a goal tag"},
      {R"(["battle", 1])", std::nullopt, "invalid length 1"},
      {R"(["branch"])", std::nullopt, "invalid length 0"},
      {R"([])", std::nullopt, "invalid length 0"},
      {R"("read")", std::nullopt, "expected internally tagged enum Goal"},
  };
  // A goal case compares the result; an error case must throw a json::Error, and reaching
  // ADD_FAILURE means the text was wrongly accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.goal) {
      EXPECT_EQ(read_goal(json::parse(c.text)), *c.goal);
      continue;
    }
    try {
      read_goal(json::parse(c.text));
      ADD_FAILURE() << "read";
    } catch (const json::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // A doubled tag is refused by the reader as any doubled member is.
  EXPECT_THROW(read_goal(json::parse(R"({"type": "read", "type": "kill"})")), json::Error);
}

TEST(Lessons, GoalTextAndJsonForms) {
  // Plain formatting prints the kind name, then the fields in braces when it has any.
  EXPECT_EQ(fmt::format("{}", Goal::upgrade(TowerKind::Cannon, 3)), "Upgrade { tower: Cannon, level: 3 }");
  EXPECT_EQ(fmt::format("{}", Goal::of(GoalKind::Battle)), "Battle");
  EXPECT_EQ(fmt::format("{}", Goal::build(TowerKind::Cannon)), "Build { tower: Cannon }");
  EXPECT_EQ(fmt::format("{}", Goal::order(UnitKind::Squad, 2)), "Order { unit: Squad, count: 2 }");
  EXPECT_EQ(fmt::format("{}", Goal::plan_compose(UnitKind::Sniper, 5)), "PlanCompose { escort: Sniper, delay: 5 }");
  // The "#" flag prints one field per line with a four-space indent and a trailing comma.
  EXPECT_EQ(fmt::format("{:#}", Goal::plan_save(UnitKind::Sniper, 5)),
            "PlanSave {\n    escort: Sniper,\n    delay: 5,\n}");
  EXPECT_EQ(fmt::format("{:#}", Goal::of(GoalKind::PlanLaunch)), "PlanLaunch");
  // JSON members come out in name order, so "tower" comes before "type".
  EXPECT_EQ(write_json(Goal::branch(TowerKind::Beam)), R"({"tower":"Beam","type":"branch"})");

  // Every kind reads back from its JSON form.
  const Goal samples[] = {Goal::build(TowerKind::Bank), Goal::upgrade(TowerKind::Barracks, 2),
                          Goal::order(UnitKind::AntiAir, 7), Goal::plan_compose(UnitKind::Plane, 15),
                          Goal::plan_save(UnitKind::Car, 0), Goal::branch(TowerKind::Splash)};
  // Each kind that has fields is checked once with sample values.
  for (const auto& g : samples) EXPECT_EQ(read_goal(to_json_value(g)), g) << to_string(g);
  // Covers ids 0 to 15 and skips the six kinds that have fields. Each other kind must read back
  // from its JSON form and print as its bare enum name.
  for (std::uint8_t id = 0; id < 16; ++id) {
    auto kind = static_cast<GoalKind>(id);
    if (kind == GoalKind::Build || kind == GoalKind::Upgrade || kind == GoalKind::Order ||
        kind == GoalKind::PlanCompose || kind == GoalKind::PlanSave || kind == GoalKind::Branch)
      continue;
    EXPECT_EQ(read_goal(to_json_value(Goal::of(kind))), Goal::of(kind));
    EXPECT_EQ(to_string(Goal::of(kind)), enum_name(kind));
  }
  // A lesson with an empty body must round-trip too.
  Lesson l{"Заголовок", "", "Подсказка", Goal::order(UnitKind::Tank, 1)};
  EXPECT_EQ(read_lesson(to_json_value(l)), l);
}

TEST(Lessons, DocumentReaderFailures) {
  // The loader does not count levels or steps.
  EXPECT_EQ(parse_lessons("[[],[],[],[],[],[],[],[],[]]").size(), 9u);
  // A step may be an object, with unknown keys such as "x" skipped, or a positional array of
  // title, body, hint and goal.
  auto lessons = parse_lessons(R"([[{"title": "", "body": "", "hint": "", "goal": {"type": "battle"}, "x": 1},
                                     ["t", "b", "h", ["read"]]]])");
  ASSERT_EQ(lessons.size(), 1u);
  EXPECT_EQ(lessons[0][1], (Lesson{"t", "b", "h", Goal::of(GoalKind::Read)}));

  struct Case {
    const char* text;
    const char* error;
  };
  // Errors name the level from 1 and the step from 0. Errors inside a goal add "goal:". Trailing
  // or truncated text reports a line and column.
  const Case cases[] = {
      {R"([[{"title": "", "body": "", "goal": {"type": "battle"}}]])", "level 1, step 0: missing field `hint`"},
      {R"([[], [{"title": "", "body": "", "hint": "", "goal": {"type": "upgrade", "tower": "Glue"}}]])",
       "level 2, step 0: goal: missing field `level`"},
      {R"([[{"title": 1, "body": "", "hint": "", "goal": {"type": "read"}}]])", "expected a string"},
      {R"({"levels": []})", "expected a sequence"},
      {"[[]] []", "at line 1 column"},
      {"[[]", "at line 1 column"},
  };
  for (const auto& c : cases) {
    try {
      parse_lessons(c.text);
      ADD_FAILURE() << c.text;
    } catch (const pel::base::FatalError& e) {
      // Every loader error starts with the same fixed prefix, followed by the detail from the
      // reader.
      EXPECT_EQ(e.message().rfind("повреждены уроки кампании: ", 0), 0u) << e.message();
      EXPECT_NE(e.message().find(c.error), std::string::npos) << e.message();
    }
  }
}
