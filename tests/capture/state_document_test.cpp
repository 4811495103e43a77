// The application state document: its root, the sections that depend on the
// screen, the lesson and the showcase, and documents written from views full
// of numbers and names that no match should hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "base/json.hpp"
#include "capture/frame_capture.hpp"
#include "capture/state_document.hpp"
#include "capture/ui_targets.hpp"
#include "data/campaign_lessons.hpp"
#include "document_checks.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::capture {
namespace {

using testing::read_document;
using Value = base::json::Value;
using data::MenuScreen;

// Builds whole application state documents from AppStateInputs, parses them back, and checks the
// root keys, which sections appear on which screen, the lesson and showcase rules, and how
// settings, display and network inputs are spelled. document serializes with state_document and
// reads the text with read_document, so every check here also depends on the output parsing. The
// Hostile generator fills views, inputs, button lists and capture facts with extreme numbers and
// malformed names, drawn from fixed seeds. Each resulting state document, target list and capture
// document must still be read back.
Value document(const AppStateInputs& in) { return read_document(state_document(in)); }

TEST(StateDocument, HomeBeforeAnyMatch) {
  Value d = document(AppStateInputs{});
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // Default inputs give exactly these 30 root keys, sorted alphabetically.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "audio", "camera", "campaign_house", "campaign_progress", "campaign_room", "cat_contact",
                      "cat_render", "children", "debris", "display", "form_scroll", "formation", "front",
                      "library", "library_preview", "local_environment", "match", "network", "phase",
                      "rally_aim", "render", "room_toys", "ruleset", "seed", "settings", "sling_aim",
                      "tutorial_focus", "tutorial_goal", "tutorial_step", "wave_planner"}));
  // STATE_ROOT_KEYS has to agree with this count, so a new root section changes both the constant
  // and this list.
  EXPECT_EQ(keys.size(), STATE_ROOT_KEYS);
  EXPECT_EQ(d["phase"], "menu");
  EXPECT_EQ(d["front"], "Home");
  EXPECT_EQ(d["seed"], 1);
  EXPECT_EQ(d["ruleset"], "pelmark/0.16.15-gate-sling-r1");
  EXPECT_EQ(d["tutorial_focus"], "None");
  // Sections that need a match, a campaign screen, a lesson, a showcase subject or a rally aim
  // stay null until their inputs exist.
  for (const char* k : {"match", "cat_contact", "campaign_room", "campaign_house", "library_preview", "tutorial_step",
                        "tutorial_goal", "rally_aim"}) {
    EXPECT_TRUE(d[k].is_null()) << k;
  }
  EXPECT_EQ(d["sling_aim"], false);
  // Ten levels of campaign progress, none of them begun.
  EXPECT_EQ(d["campaign_progress"], Value(std::vector<int>(10, 0)));
  EXPECT_EQ(d["settings"], (Value{{"difficulty", "easy"}, {"effective_quality", "high"}, {"gyro", false},
                                 {"language", "ru"}, {"quality", "auto"}}));
  // Screens still to come show their empty forms.
  EXPECT_EQ(d["wave_planner"]["orders"], Value::array());
  EXPECT_EQ(d["children"]["actors"], Value::array());
  EXPECT_EQ(d["library"]["return"], "Home");
  // The cat render block is written in full, with nineteen keys, even at the menu.
  EXPECT_EQ(d["cat_render"].size(), 19u);
}

TEST(StateDocument, CampaignScreensAndTheirRoom) {
  AppStateInputs in;
  in.selected_level = 4;
  in.front = MenuScreen::Campaign;
  Value d = document(in);
  // The selected level becomes the room on the campaign and mission screens, and turns null once
  // the menu is closed.
  EXPECT_EQ(d["campaign_room"], 4);
  // Without house inputs the campaign screen still writes an object; when inputs are given, they
  // are passed through verbatim.
  EXPECT_TRUE(d["campaign_house"].is_object());
  in.campaign_house = Value{{"manual", 1}};
  EXPECT_EQ(document(in)["campaign_house"], (Value{{"manual", 1}}));
  in.front = MenuScreen::Mission;
  d = document(in);
  EXPECT_EQ(d["campaign_room"], 4);
  // The house is written only on the campaign screen itself.
  EXPECT_TRUE(d["campaign_house"].is_null());
  in.front = MenuScreen::Closed;
  EXPECT_TRUE(document(in)["campaign_room"].is_null());
}

TEST(StateDocument, LessonStepPastTheEndReadsTheLastStep) {
  const data::LessonTable& lessons = data::lessons();
  AppStateInputs in;
  // Step 200 lies far past the steps of the lesson used: the step is written as given, while the
  // goal clamps to the last step.
  in.lesson = LessonInputs{2, 200};
  Value d = document(in);
  EXPECT_EQ(d["tutorial_step"], 200);
  // Lesson 2 takes its goal from table entry 1, while lesson 0 below reads entry 0.
  EXPECT_EQ(d["tutorial_goal"], data::to_string(lessons[1].back().goal));
  in.lesson = LessonInputs{0, 1};
  // A step in range reads that step's goal directly.
  EXPECT_EQ(document(in)["tutorial_goal"], data::to_string(lessons[0][1].goal));
  in.tutorial_focus = data::CoachTarget{data::CoachButton{ui::act(ui::UiActionId::Slot, 3)}};
  // The focus is written in an option-style text form that nests the button and its slot.
  EXPECT_EQ(document(in)["tutorial_focus"], "Some(Button(Slot(3)))");
}

TEST(StateDocument, ShowcasePreviewOnlyWithSomethingToShow) {
  AppStateInputs in;
  in.front = MenuScreen::Library;
  in.library_preview = Value{{"model", "Tank"}};
  in.showcase_subject = NO_SHOWCASE_SUBJECT;
  // The preview needs both the library screen and a real showcase subject; NO_SHOWCASE_SUBJECT
  // hides it, and so does any other screen.
  EXPECT_TRUE(document(in)["library_preview"].is_null());
  in.showcase_subject = 1;
  EXPECT_EQ(document(in)["library_preview"], (Value{{"model", "Tank"}}));
  in.front = MenuScreen::Home;
  EXPECT_TRUE(document(in)["library_preview"].is_null());
}

TEST(StateDocument, SectionsOfTheApp) {
  AppStateInputs in;
  in.playing = true;
  in.rally_aim = 5;
  // A NaN scroll offset has to come out as null.
  in.form_scroll.offset = std::nanf("");
  in.formation = {{data::UnitKind::Tank, 0}, {data::UnitKind::Sniper, 12}};
  in.display.cutouts = {{10, 0, 100, 30}};
  in.display.header = {8, 38, 524, 78};
  in.display.field = {124, 856};
  in.display.text_overflow = {{"Настройки", {10, 20, 30, 12}, {9, 21, 40, 10}, "", false},
                              {"Уровень 2", {9, 21, 40, 10}, {12, 25, 30, 10}, "Настройки", false},
                              {"Первые игрушки", {20, 40, 280, 40}, {60, 30, 200, 14}, "", true}};
  in.network.rooms = {"482913"};
  in.network.status = "Ждём игрока";
  // With these settings, the two quality numbers come out as effective_quality low and quality
  // medium, and Zh is spelled zh-Hans.
  in.settings = {data::Difficulty::Hard, 1, true, data::Language::Zh, 2};
  sim::SimView view = sim::Sim::create(2).view();
  in.view = &view;
  Value d = document(in);
  EXPECT_EQ(d["phase"], "playing");
  EXPECT_EQ(d["rally_aim"], 5);
  EXPECT_TRUE(d["form_scroll"]["offset"].is_null());
  EXPECT_EQ(d["formation"], Value::array({Value{{"delay_seconds", 0}, {"kind", "Tank"}},
                                          Value{{"delay_seconds", 12}, {"kind", "Sniper"}}}));
  EXPECT_EQ(d["display"]["cutouts"], Value::array({Value::array({10.0, 0.0, 100.0, 30.0})}));
  // Safe insets stay all zero even with a cutout and a header set.
  EXPECT_EQ(d["display"]["safe_insets"], Value::array({0, 0, 0, 0}));
  // The first entry has an empty covering label and no cover, so it carries neither over nor
  // covered; each entry holds only the keys that say something.
  EXPECT_EQ(d["display"]["text_overflow"],
            Value::array({Value{{"box", Value::array({10.0, 20.0, 30.0, 12.0})},
                                {"ink", Value::array({9.0, 21.0, 40.0, 10.0})},
                                {"text", "Настройки"}},
                          Value{{"box", Value::array({9.0, 21.0, 40.0, 10.0})},
                                {"ink", Value::array({12.0, 25.0, 30.0, 10.0})},
                                {"over", "Настройки"},
                                {"text", "Уровень 2"}},
                          Value{{"box", Value::array({20.0, 40.0, 280.0, 40.0})},
                                {"covered", true},
                                {"ink", Value::array({60.0, 30.0, 200.0, 14.0})},
                                {"text", "Первые игрушки"}}}));
  EXPECT_EQ(d["network"]["rooms"], Value::array({"482913"}));
  EXPECT_EQ(d["network"]["status"], "Ждём игрока");
  EXPECT_EQ(d["settings"], (Value{{"difficulty", "hard"}, {"effective_quality", "low"}, {"gyro", true},
                                 {"language", "zh-Hans"}, {"quality", "medium"}}));
  // Once a view is given, the match and cat contact sections become objects.
  EXPECT_TRUE(d["match"].is_object());
  EXPECT_TRUE(d["cat_contact"].is_object());
}

// --- Hostile values ------------------------------------------------------------------

// Numbers and names no match should hold: every document must still read back
// under the strict rules.
class Hostile {
 public:
  // A seeded 64-bit Mersenne Twister, so each seed replays the same hostile document.
  explicit Hostile(std::uint32_t seed) : rng_(seed) {}

  double number() {
    static constexpr double SPECIAL[] = {std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::max(),
                                         -std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::denorm_min(),
                                         -0.0,
                                         1e300,
                                         static_cast<double>(std::numeric_limits<float>::max())};
    // One draw in three takes a special value: NaN, infinities, the double extremes, the smallest
    // denormal, negative zero, 1e300 or the float maximum; the rest are uniform in ±1e6.
    if (pick(3) == 0) return SPECIAL[pick(std::size(SPECIAL))];
    return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
  }
  float f32() { return static_cast<float>(number()); }
  // Half the time this is the largest 64-bit value.
  std::uint64_t big() { return pick(2) ? std::numeric_limits<std::uint64_t>::max() : rng_(); }
  // Gives a value in [0, below); the default of 256 allows any byte.
  std::uint8_t byte(std::uint32_t below = 256) { return static_cast<std::uint8_t>(pick(below)); }
  bool flag() { return pick(2) == 1; }
  // Draws modulo n, so n must be above zero.
  std::uint32_t pick(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  // Bytes of every kind: broken UTF-8, control characters, quotes.
  std::string name() {
    std::string s;
    std::size_t n = pick(24);
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(pick(256));
    if (pick(2)) s += "\xff\xc3\"\\\n\xed\xa0\x80";
    return s;
  }

  // Starts from a real new match, overwrites its scalars, campaign fields and sectors, then
  // appends random units, towers, projectiles paired with paint fields, and wave entries.
  sim::SimView view() {
    sim::SimView v = sim::Sim::create(rng_()).view();
    v.arena = byte(12);
    v.t = number();
    v.tick = big();
    v.coins = {number(), number()};
    v.income = {number(), number()};
    v.army_income = {number(), number()};
    v.sling_cd = {number(), number()};
    v.shots_fired = big();
    v.commands_applied = big();
    v.deployment_space = {big(), big(), big(), big()};
    v.lives = {byte(), byte()};
    v.cat.height = f32();
    v.cat.position = {number(), number()};
    v.cat.angle = number();
    v.cat.age = f32();
    v.campaign.ai_next = number();
    // Enum values come straight from random bytes, so the writer sees whatever number arrives.
    if (flag()) v.campaign.attack = sim::AttackPlan{static_cast<data::UnitKind>(byte(8)), number()};
    if (flag()) v.result = sim::MatchResult{byte(3), name()};
    for (sim::Sector& s : v.sectors) s.progress = number();
    // Up to 39 units, each with random figures and, on a coin flip, a target and a guard slot.
    for (std::size_t i = pick(40); i > 0; --i) {
      sim::UnitView u;
      u.id = static_cast<std::uint32_t>(big());
      u.kind = static_cast<data::UnitKind>(byte(10));
      u.side = byte(3);
      u.pos = {number(), number()};
      u.progress = f32();
      u.health = f32();
      u.walk_blend = f32();
      u.aim = f32();
      u.ink = f32();
      u.moving = flag();
      u.melee = flag();
      u.effects.shield = number();
      u.effects.dot_time = number();
      if (flag()) u.attack_target = static_cast<std::uint32_t>(big());
      if (flag()) u.guard_slot = byte();
      v.units.push_back(u);
    }
    for (std::size_t i = pick(12); i > 0; --i) {
      sim::TowerView t;
      t.kind = static_cast<data::TowerKind>(byte(8));
      t.level = byte();
      t.sling_hits = byte();
      t.pos = {number(), number()};
      t.rally = {number(), number()};
      t.range = number();
      t.power = f32();
      t.build = f32();
      t.guard_respawn = {f32(), f32(), f32()};
      t.branch.cooldown = number();
      v.towers.push_back(t);
    }
    // Each projectile is paired with one paint field, up to seven of each.
    for (std::size_t i = pick(8); i > 0; --i) {
      sim::ProjectileView p;
      p.kind = static_cast<sim::ProjectileKind>(byte(7));
      p.pos = {f32(), f32(), f32()};
      v.projectiles.push_back(p);
      sim::PaintField f;
      f.pos = {number(), number()};
      f.radius = number();
      f.left = number();
      v.fields.push_back(f);
    }
    // Each wave queue gets up to three entries.
    for (auto& queue : v.wave_queues) {
      for (std::size_t i = pick(4); i > 0; --i) {
        queue.push_back({static_cast<std::uint32_t>(big()), static_cast<data::UnitKind>(byte(8)),
                         static_cast<std::uint32_t>(big()), number()});
      }
    }
    return v;
  }

  // Fills every input the document reads, including free-form camera, metrics and preview values
  // that hold hostile numbers and names, plus an optional lesson, coach point and rally aim.
  AppStateInputs inputs(const sim::SimView* v) {
    AppStateInputs in;
    in.front = static_cast<MenuScreen>(byte(15));
    in.playing = flag();
    in.seed = big();
    in.selected_level = byte();
    in.view = v;
    in.local_side = byte(2);
    in.network.status = name();
    in.network.room = name();
    in.network.rooms = {name(), name()};
    in.network.session = big();
    in.network.metrics = Value{{"transport", name()}, {"relay_rtt_ms", number()}};
    in.camera = Value{{"zoom", number()}, {"pan", {number(), number()}}};
    in.display.field = {f32(), f32()};
    in.display.cutouts = {{f32(), f32(), f32(), f32()}};
    in.form_scroll = {{f32(), f32(), f32(), f32()}, f32(), f32()};
    in.library.scroll = f32();
    in.library.zoom = f32();
    in.library.entry = byte();
    in.library.return_to = static_cast<MenuScreen>(byte(15));
    in.showcase_subject = byte(14);
    in.library_preview = Value{{"time", number()}, {"model", name()}};
    in.settings = {static_cast<data::Difficulty>(byte(3)), byte(4), flag(), static_cast<data::Language>(byte(3)),
                   byte(4)};
    if (flag()) in.lesson = LessonInputs{byte(11), byte()};
    if (flag()) in.tutorial_focus = data::CoachTarget{data::CoachPoint{number(), number()}};
    if (flag()) in.rally_aim = byte();
    return in;
  }

  std::vector<ui::UiButton> buttons() {
    std::vector<ui::UiButton> out;
    for (std::size_t i = pick(10); i > 0; --i) {
      // Action ids stay below UI_ACTION_NONE, while the button geometry takes hostile floats.
      data::UiAction a{static_cast<data::UiActionId>(byte(data::UI_ACTION_NONE)), byte(),
                       static_cast<std::uint32_t>(big())};
      out.push_back({a, f32(), f32(), f32(), f32()});
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(StateDocument, HostileViewsAndNamesStillReadBack) {
  // Two hundred fixed seeds; SCOPED_TRACE names the seed of any failure.
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    Hostile h(seed);
    sim::SimView view = h.view();
    // The flag is drawn before inputs runs, so roughly half the documents carry no match view.
    AppStateInputs in = h.inputs(h.flag() ? &view : nullptr);
    std::string state = state_document(in);
    read_document(state);
    std::vector<ui::UiButton> buttons = h.buttons();
    std::vector<ToyPoint> toys{{h.byte(), {h.f32(), h.f32(), h.f32()}, h.f32()}};
    std::array<float, 16> m{};
    for (float& x : m) x = h.f32();
    // The target list joins random buttons with a world view made of one toy, a random 4×4 matrix
    // and two floats.
    std::string list = target_list_text(buttons, WorldView{toys, m, h.f32(), h.f32()});
    read_document(list);

    // The capture document that carries them, with a broken path beside.
    CaptureFacts facts;
    facts.alive_s = h.f32();
    facts.camera_eye = {h.f32(), h.f32(), h.f32()};
    facts.coins = std::array<double, 2>{h.number(), h.number()};
    facts.observations = {StateAnswer{state}, UiListAnswer{list}, ScreenshotAnswer{h.name(), h.flag()}};
    facts.units = std::vector<std::string>{h.name()};
    facts.seed = h.big();
    // The capture document embeds the state and the list; the checks below show they arrive as
    // parsed JSON, an object and an array, not as strings.
    Value doc = read_document(capture_document(facts));
    ASSERT_EQ(doc["observations"].size(), 3u);
    EXPECT_TRUE(doc["observations"][0]["data"].is_object());
    EXPECT_TRUE(doc["observations"][1]["data"].is_array());
  }
}

}  // namespace
}  // namespace pel::capture
