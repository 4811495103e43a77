// The children's clip choice as the match goes, where they look, and the
// cat's clips with and without a match.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "base/fatal.hpp"
#include "data/room_layout.hpp"
#include "scene/cat_render.hpp"
#include "scene/child_figures.hpp"

using namespace pel::scene;
using pel::sim::SimView;

namespace {

// One frame at 30 frames a second, so the 72 frames after the rally below run 2.4 s.
constexpr float FRAME = 1 / 30.0f;

// Loaded once per test process through a function-local static; each Table copies from it, so no
// test changes the shared figures.
const ChildFigures& loaded_figures() {
  static const ChildFigures f = load_child_figures();
  return f;
}

// Both figures fresh, as a scene build leaves them.
struct Table {
  // Copies the loaded model, head and eyes, then rebuilds both actors with idle_actor. Each test
  // therefore starts with no hold, timer or pending flag left over from another.
  ChildFigures f;
  SimView view;
  Table() {
    const ChildFigures& src = loaded_figures();
    f.model = src.model;
    f.head = src.head;
    f.eyes = src.eyes;
    for (int i = 0; i < 2; ++i) f.figures[i] = idle_actor(f.model, i);
    // Thirty lives each is the baseline that the tests below subtract from.
    view.lives = {30, 30};
    view.tick = 1;
  }
  // One frame with the view as it stands; the tick moves on.
  void frame(float dt = FRAME) {
    // The tick moves on after each update, so the next frame sees a newer view; the reset test
    // shows that a lower tick restarts the figures.
    update_actor_poses(f, &view, dt);
    ++view.tick;
  }
  const Character& fig(int i) const { return f.figures[i]; }
};

// Sets only side, progress, position and attacking; every other field of the view keeps its
// default.
pel::sim::UnitView unit(std::uint8_t side, float progress, float x, float y, bool attacking = false) {
  pel::sim::UnitView u;
  u.side = side;
  u.progress = progress;
  u.pos = {x, y};
  u.attacking = attacking;
  return u;
}

}  // namespace

TEST(FigureRules, LostLivesMakeAngerOrSadnessAndTheOtherSideCheers) {
  // Lives go 30, then left+2, then left: at 8 left side 0 turns angry, at 7 left it turns sad, and
  // side 1 cheers in both cases.
  for (std::uint8_t left : std::array<std::uint8_t, 2>{8, 7}) {
    Table t;
    t.frame();
    t.view.lives = {static_cast<std::uint8_t>(left + 2), 30};
    t.frame();
    t.view.lives = {left, 30};
    t.frame();
    EXPECT_EQ(t.fig(0).clip, left >= 8 ? "angry" : "sad") << int(left);
    EXPECT_EQ(t.fig(1).clip, "cheer");
    EXPECT_FLOAT_EQ(t.fig(0).blend, 0.0f) << "a fresh clip fades in";
  }
}

// Side 1 losing two lives alone would make side 0 cheer; the hit on its own gate wins, and the
// pending anger is used up in the same frame.
TEST(FigureRules, ASlingshotHitOnTheOwnGateAngersEvenWhenCheering) {
  Table t;
  t.frame();
  t.view.lives = {30, 28};  // would cheer
  t.view.gate_hits = {1, 0};
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "angry");
  EXPECT_FALSE(t.fig(0).angry_pending);
}

TEST(FigureRules, AfterARallyTheHoldKeepsWorryAwayButNotTheIdleTimer) {
  Table t;
  t.frame();
  t.view.assaults[0].used = 1;
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "rally");
  EXPECT_FLOAT_EQ(t.fig(0).hold, 4.0f);
  // 2.3 s later the rally has ended; the hold still runs.
  for (int i = 0; i < 72; ++i) t.frame();
  EXPECT_EQ(t.fig(0).clip, "idle");
  EXPECT_GT(t.fig(0).hold, 1.0f);
  // A threat near the gate: no worry through the hold rule.
  t.view.units = {unit(1, 0.1f, 0, -15)};
  // The timer is written straight into the actor to isolate the hold rule from the timer rule.
  t.f.figures[0].idle_timer = 10;
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "idle");
  // The idle timer runs out: it may worry now.
  t.f.figures[0].idle_timer = 0;
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "worry");
}

// A side-1 unit at (0, −15) near side 0's gate sets threat_seen; clearing it with lives intact
// gives relief held 6 s. In the second table a life goes in the same frame the threat clears, so
// anger wins and no relief waits.
TEST(FigureRules, AThreatThatPassesWithoutLossBringsRelief) {
  Table t;
  t.view.units = {unit(1, 0.1f, 0, -15)};
  t.frame();
  EXPECT_TRUE(t.fig(0).threat_seen);
  t.view.units.clear();
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "relief");
  EXPECT_FLOAT_EQ(t.fig(0).hold, 6.0f);
  // With a life lost on the way there is no relief.
  Table u;
  u.view.units = {unit(1, 0.1f, 0, -15)};
  u.frame();
  u.view.units.clear();
  u.view.lives = {29, 30};
  u.frame();
  EXPECT_EQ(u.fig(0).clip, "angry");
  EXPECT_FALSE(u.fig(0).relief_pending);
}

TEST(FigureRules, TheResultOverridesEveryFrame) {
  Table t;
  t.frame();
  // Winner side 1: side 0 cries, side 1 cheers, even though the actors were idle one frame before.
  t.view.result = pel::sim::MatchResult{1, "победа"};
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "cry");
  EXPECT_EQ(t.fig(1).clip, "cheer");
  // A draw: relief, except for an angry figure.
  Table d;
  d.frame();
  d.view.gate_hits = {1, 0};
  d.view.result = pel::sim::MatchResult{2, "ничья"};
  // The gate hit keeps side 0 angry under the draw; 90 frames (3 s) later its anger has run out
  // and the draw's relief shows.
  d.frame();
  EXPECT_EQ(d.fig(0).clip, "angry");
  EXPECT_EQ(d.fig(1).clip, "relief");
  for (int i = 0; i < 90; ++i) d.frame();
  EXPECT_EQ(d.fig(0).clip, "relief") << "once the anger has ended";
}

TEST(FigureRules, ACastPlaysTheSlingAtItsTimeAndTurnsTheTorso) {
  Table t;
  t.frame();
  pel::sim::CastView cast;
  cast.side = 1;
  // 2.4 / 5.4 of the cast times 5.4 gives 2.4 s into the sling clip; after ten frames the time is
  // still 2.4, so it follows the cast's progress and not the elapsed frames.
  cast.progress = 2.4f / 5.4f;
  cast.target = {8, -10};
  t.view.casts = {cast};
  for (int i = 0; i < 10; ++i) t.frame();
  EXPECT_EQ(t.fig(1).clip, "sling");
  EXPECT_NEAR(t.fig(1).time, 2.4f, 1e-5f);
  // Aiming to its left of straight ahead: the upper body turns that way.
  EXPECT_GT(t.fig(1).torso_yaw, 0.1f);
  EXPECT_EQ(t.fig(0).torso_yaw, 0.0f);
  // Standing up: the chair is pushed back along the track.
  EXPECT_GT(t.fig(1).chair, 0.0f);
}

// Sixty frames (2 s) let the look settle before each check. With no units the sideways look is 0
// and the forward part positive; an enemy at +x turns side 1's head to between 0.2 and 0.42.
TEST(FigureRules, LookTargetsAndIdleVariationsFollowTheRules) {
  Table t;
  for (int i = 0; i < 60; ++i) t.frame();
  // No units: both look at the table's centre, straight ahead.
  EXPECT_NEAR(t.fig(1).look[0], 0.0f, 1e-4f);
  EXPECT_NEAR(t.fig(0).look[0], 0.0f, 1e-4f);
  EXPECT_GT(t.fig(1).look[1], 0.0f);
  // An enemy unit to side 1's left (+x): its head turns, within 0.42.
  t.view.units = {unit(0, 0.5f, 7, 0)};
  for (int i = 0; i < 60; ++i) t.frame();
  EXPECT_GT(t.fig(1).look[0], 0.2f);
  EXPECT_LE(t.fig(1).look[0], 0.42f);

  // The second figure's first variation comes from its seed, 180.
  Table v;
  v.f.figures[1].idle_timer = 0;
  update_actor_poses(v.f, nullptr, FRAME);
  // Recomputes the first idle variation from seed 180 with the same constants: bits 32 and up,
  // modulo 3, pick the fidget, and bits 16 and up, modulo 350, add 0 to 3.49 s to the 3.4 s base
  // timer.
  std::uint64_t seed = 180 * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
  static constexpr const char* FIDGETS[] = {"scratch", "tap", "shift"};
  EXPECT_EQ(v.fig(1).clip, FIDGETS[(seed >> 32) % 3]);
  EXPECT_FLOAT_EQ(v.fig(1).idle_timer, 3.4f + 0.01f * static_cast<float>((seed >> 16) % 350));
}

// A 20-life deficit at tick 500 makes side 0 angry. A view with tick 3 then restarts the actor:
// its view tick is 3, its clip idle and its seed back to 17. The JSON report still lists two
// actors and the model's bone count.
TEST(FigureRules, AViewFromBeforeStartsTheFiguresAfresh) {
  Table t;
  t.view.tick = 500;
  t.view.lives = {20, 30};
  t.frame();
  t.frame();
  EXPECT_EQ(t.fig(0).clip, "angry");
  t.view.tick = 3;
  t.view.lives = {30, 30};
  t.frame();
  EXPECT_EQ(t.fig(0).view_tick, 3u);
  EXPECT_EQ(t.fig(0).clip, "idle");
  EXPECT_EQ(t.fig(0).seed, 17u);
  auto report = nlohmann::json::parse(skin_render_report_json(t.f));
  EXPECT_EQ(report["actors"].size(), 2u);
  EXPECT_EQ(report["bones"], t.f.model.bones.size());
  EXPECT_EQ(report["actors"][1]["side"], 1);
}

namespace {

const CatRender& loaded_cat() {
  static const CatRender c = load_cat();
  return c;
}

// Copies only the listed fields, so clip, time, look and pitch start from their defaults and no
// renderer comes along.
CatRender fresh_cat() {
  const CatRender& src = loaded_cat();
  CatRender c;
  c.pose = src.pose;
  c.model = src.model;
  c.current = src.current;
  c.from_pose = src.from_pose;
  c.gait = src.gait;
  c.head_bones = src.head_bones;
  c.base_height = src.base_height;
  return c;
}

}  // namespace

TEST(CatRules, WithoutAMatchTheLoopRuns) {
  struct Case {
    float clock;
    const char* clip;
    float time;
  };
  // With no view the clock alone picks clip and time.
  for (const Case& c : {Case{29, "wake", 1.0f}, Case{40, "wash", 3.6f}, Case{47, "sleep", 0.2f},
                        Case{10, "sleep", 10}, Case{32, "watch", 0}}) {
    CatRender cat = fresh_cat();
    update_cat(cat, nullptr, c.clock);
    EXPECT_EQ(cat.clip, c.clip) << c.clock;
    // The watch case checks the clip only, not its time.
    if (std::string(c.clip) != "watch") {
      EXPECT_NEAR(cat.time, c.time, 1e-4f) << c.clock;
    }
  }
  CatRender cat = fresh_cat();
  update_cat(cat, nullptr, 29);
  auto report = nlohmann::json::parse(cat_render_json(cat));
  EXPECT_EQ(report["role"], "sofa_companion");
  EXPECT_EQ(report["combat"], false);
  EXPECT_EQ(report["draw_calls"], 1);
  EXPECT_EQ(report["phase"], "wake");
  EXPECT_EQ(report["clip"], "wake");
  EXPECT_EQ(report["bones"], cat.model.bones.size());
  // Keys in their order.
  std::string text = cat_render_json(cat);
  EXPECT_LT(text.find("\"clip\""), text.find("\"role\""));
  EXPECT_LT(text.find("\"draw_calls\""), text.find("\"transition\""));
}

// Walking starts only above 0.1 (0.2 starts it) but 0.1 keeps it going once started. A negative
// turn rate with no speed turns right. Half the jump's progress gives clip time 0.7, and the
// height 2.5 adds to the base height in the matrix's z translation, element 14.
TEST(CatRules, MotionPicksTheGaitWithItsThresholds) {
  pel::sim::CatView p = loaded_cat().pose;
  p.phase = pel::data::Phase::Watch;
  CatRender cat = fresh_cat();
  p.speed = 0.1f;
  update_cat(cat, &p, FRAME);
  EXPECT_EQ(cat.clip, "watch") << "too slow to start walking";
  p.speed = 0.2f;
  update_cat(cat, &p, FRAME);
  EXPECT_EQ(cat.clip, "walk");
  p.speed = 0.1f;
  update_cat(cat, &p, FRAME);
  EXPECT_EQ(cat.clip, "walk") << "fast enough to keep walking";
  p.speed = 0;
  p.turn_rate = -0.3f;
  update_cat(cat, &p, FRAME);
  EXPECT_EQ(cat.clip, "turn_right");

  p.turn_rate = 0;
  p.phase = pel::data::Phase::Jump;
  p.jump_progress = 0.5f;
  p.height = 2.5f;
  update_cat(cat, &p, FRAME);
  EXPECT_EQ(cat.clip, "jump");
  EXPECT_NEAR(cat.time, 0.7f, 1e-6f);
  EXPECT_NEAR(cat_matrix(cat)[14], cat.base_height + 2.5f, 1e-5f);
}

// A focus 10 units to +x drives the look to its limit of 0.58 within 60 frames. Sleep brings look
// and pitch back to zero within 120 frames.
TEST(CatRules, TheHeadFollowsItsTargetButRestsInSleep) {
  pel::sim::CatView p = loaded_cat().pose;
  p.phase = pel::data::Phase::Watch;
  p.focus = pel::sim::Vec2{p.position[0] + 10, p.position[1]};  // to its left
  CatRender cat = fresh_cat();
  for (int i = 0; i < 60; ++i) update_cat(cat, &p, FRAME);
  EXPECT_NEAR(cat.look, 0.58f, 1e-3f) << "turned as far as it goes";
  EXPECT_GE(cat.pitch, 0.0f);
  p.phase = pel::data::Phase::Sleep;
  for (int i = 0; i < 120; ++i) update_cat(cat, &p, FRAME);
  EXPECT_NEAR(cat.look, 0.0f, 1e-3f);
  EXPECT_NEAR(cat.pitch, 0.0f, 1e-3f);
}

TEST(CatRules, ABrokenGaitDocumentStops) {
  EXPECT_NEAR(parse_cat_gait(R"({"stride": 0.26, "turn_stride": 1.0, "ground": 0.073})").stride, 0.26, 1e-12);
  // Bad input: broken JSON, missing keys, a string where a number belongs, and an array. Each must
  // throw FatalError carrying the fixed phrase; ADD_FAILURE marks a parse that returned.
  for (const char* bad : {"{", R"({"stride": 0.26})", R"({"stride": "x", "turn_stride": 1})", "[]"}) {
    try {
      parse_cat_gait(bad);
      ADD_FAILURE() << bad;
    } catch (const pel::base::FatalError& e) {
      EXPECT_NE(e.message().find("Геометрия шага Blender"), std::string::npos) << e.message();
    }
  }
}
