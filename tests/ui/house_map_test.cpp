// The campaign house: the toy's walk and its timing, the view's turn and
// zoom limits with the turn settling, the room doors, and the text audit of
// both screens at every window size and in every language.
#include "portrait_screen.hpp"
#include "ui/house_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "ui/localization.hpp"

namespace pel::ui {
namespace {

using pel::testing::H;
using pel::testing::W;

// A house whose first walk (to level 2) runs `length` units along x.
data::House straight_walk(float length) {
  data::House h = data::house_projections();
  h.walks[0] = {{0.0f, 0.0f, 0.0f}, {length / 2.0f, 0.0f, 0.0f}, {length, 0.0f, 0.0f}};
  return h;
}

TEST(HouseWalk, LastsByItsLengthWithinBounds) {
  struct Case {
    float length, duration;
  };
  for (const Case& c : {Case{2.0f, 1.65f}, Case{30.0f, 5.5f}, Case{6.2f, 2.0f}}) {
    SCOPED_TRACE(c.length);
    const data::House house = straight_walk(c.length);
    EXPECT_FLOAT_EQ(house_walk_duration(c.length), c.duration);
    // The toy sets off 0.26 s after the start and arrives at 0.26 + d.
    const float start = 0.0f;
    HouseWalkPose before = house_walk(house, 2, start, start + 0.26f);
    ASSERT_TRUE(before.active);
    EXPECT_FLOAT_EQ(before.position[0], 0.0f);
    EXPECT_EQ(before.step, 0);
    EXPECT_FLOAT_EQ(before.finish, 0.26f + c.duration);
    // Halfway through the time it is halfway along; at the end, at the end.
    HouseWalkPose half = house_walk(house, 2, start, start + 0.26f + c.duration / 2.0f);
    EXPECT_NEAR(half.position[0], c.length / 2.0f, 1e-3f);
    EXPECT_GT(half.direction[0], 0.0f);
    HouseWalkPose there = house_walk(house, 2, start, start + 0.26f + c.duration);
    EXPECT_FLOAT_EQ(there.position[0], c.length);
    EXPECT_EQ(there.step, 0);
    // It stays 1.2 s, then the walk is over; nothing before the start.
    EXPECT_TRUE(house_walk(house, 2, start, start + 0.26f + c.duration + 1.1f).active);
    EXPECT_FALSE(house_walk(house, 2, start, start + 0.26f + c.duration + 1.21f).active);
    EXPECT_FALSE(house_walk(house, 2, start, start - 0.01f).active);
  }
}

TEST(HouseWalk, OnlyToRoomsTwoToTen) {
  const data::House& house = data::house_projections();
  EXPECT_FALSE(house_walk(house, 1, 0.0f, 1.0f).active);
  EXPECT_FALSE(house_walk(house, 11, 0.0f, 1.0f).active);
  for (std::uint8_t level = 2; level <= 10; ++level) {
    HouseWalkPose pose = house_walk(house, level, 0.0f, 1.0f);
    EXPECT_TRUE(pose.active);
    EXPECT_EQ(pose.level, level);
    EXPECT_LT(pose.step, 8);
  }
}

TEST(HouseView, ZoomStaysWithinItsLimitsAndWholeHouseIsCentred) {
  HouseView v;
  const PixelRect map = house_layout(W, H, {}, false).map;
  // The pointer at a corner of the map, in clip units.
  const float px = (map.x + 10.0f) / W * 2.0f - 1.0f, py = 1.0f - (map.y + 10.0f) / H * 2.0f;
  for (int i = 0; i < 10; ++i) v.apply_gesture(W, H, {}, 0.0f, 0.0f, 2.0f, px, py, false);
  EXPECT_FLOAT_EQ(v.target.zoom, 3.4f);
  EXPECT_FALSE(v.follow);
  for (int i = 0; i < 10; ++i) v.apply_gesture(W, H, {}, 0.3f, 0.3f, 0.5f, px, py, false);
  EXPECT_FLOAT_EQ(v.target.zoom, 1.0f);
  EXPECT_FLOAT_EQ(v.target.center[0], 0.5f);
  EXPECT_FLOAT_EQ(v.target.center[1], 0.5f);

  // Nothing happens for a pointer off the map, a factor of 0 or a NaN.
  HouseView still;
  still.apply_gesture(W, H, {}, 0.1f, 0.0f, 2.0f, 0.0f, 0.99f, false);
  still.apply_gesture(W, H, {}, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, false);
  still.apply_gesture(W, H, {}, NAN, 0.0f, 2.0f, 0.0f, 0.0f, false);
  EXPECT_TRUE(still.follow);
  EXPECT_FLOAT_EQ(still.target.zoom, 1.0f);
}

TEST(HouseView, SidewaysDragTurnsWithinLimitsAndSettlesOnFiveDegrees) {
  HouseView v;
  v.apply_gesture(W, H, {}, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f, false);  // closer, so a pan could move
  const std::array<float, 2> center = v.target.center;
  v.apply_gesture(W, H, {}, -0.05f, 0.0f, 1.0f, 0.0f, 0.0f, true);
  EXPECT_TRUE(v.manual);
  EXPECT_GT(v.target.turn, 0.0f);
  EXPECT_FLOAT_EQ(v.target.center[0], center[0]);  // no sideways pan
  for (int i = 0; i < 40; ++i) v.apply_gesture(W, H, {}, -0.3f, 0.0f, 1.0f, 0.0f, 0.0f, true);
  EXPECT_FLOAT_EQ(v.target.turn, 15.0f);
  for (int i = 0; i < 40; ++i) v.apply_gesture(W, H, {}, 0.3f, 0.0f, 1.0f, 0.0f, 0.0f, true);
  EXPECT_FLOAT_EQ(v.target.turn, -15.0f);

  v.target.turn = 7.3f;
  v.settle(true);  // still held
  EXPECT_FLOAT_EQ(v.target.turn, 7.3f);
  v.settle(false);
  EXPECT_FLOAT_EQ(v.target.turn, 5.0f);
  EXPECT_FALSE(v.manual);
  for (int i = 0; i < 120; ++i) v.ease(1.0f / 60.0f);
  EXPECT_EQ(v.current.turn, 5.0f);  // snapped, not just near
}

TEST(HouseDoors, EachRoomsCentreHitsItsOwnLevelAndClosedRoomsHaveNone) {
  const data::House& house = data::house_projections();
  const HouseLayout l = house_layout(W, H, {}, false);
  const HouseProjection pr = house_projection(house, l.map, HouseCamera{}, std::nullopt);
  CampaignProgress all{3, 3, 3, 3, 3, 3, 3, 3, 3, 0};
  ButtonList doors;
  push_room_doors(doors, house, pr, l.s, all);
  ASSERT_EQ(doors.size(), 10u);
  for (std::uint8_t level = 1; level <= 10; ++level) {
    SCOPED_TRACE(int(level));
    std::array<float, 2> c = house_room_center(house, W, H, {}, level);
    EXPECT_EQ(hit_test(doors, c[0], c[1], W, H), act(UiActionId::CampaignLevel, level));
  }

  // Only the first two rooms are open after one win.
  ButtonList few;
  push_room_doors(few, house, pr, l.s, CampaignProgress{1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(few.size(), 2u);
  std::array<float, 2> third = house_room_center(house, W, H, {}, 3);
  EXPECT_TRUE(is_none(hit_test(few, third[0], third[1], W, H)));
}

TEST(HouseProjection, MissionCardZoomsOntoItsRoom) {
  const data::House& house = data::house_projections();
  const PixelRect map = house_layout(W, H, {}, true).map;
  const HouseProjection start = house_projection(house, map, HouseCamera{}, HouseFocus{4, 0.0f});
  const HouseProjection whole = house_projection(house, map, HouseCamera{}, std::nullopt);
  EXPECT_FLOAT_EQ(start.scale[0], whole.scale[0]);
  const HouseProjection close = house_projection(house, map, HouseCamera{}, HouseFocus{4, 1.0f});
  EXPECT_GE(close.scale[0] / whole.scale[0], 1.7f - 1e-4f);
  EXPECT_LE(close.scale[0] / whole.scale[0], 4.3f + 1e-4f);
  // The room's focus point lies in the middle of the map.
  std::array<float, 2> f = close.to_screen(house.rooms[3].focus);
  EXPECT_NEAR(f[0], map.x + map.w / 2.0f, 0.5f);
  EXPECT_NEAR(f[1], map.y + map.h / 2.0f, 0.5f);
}

TEST(HouseScreen, OverviewHasTheOpenDoorsAndTheMissionCardOnlyItsWays) {
  HouseView view;
  CampaignProgress progress{2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  render::FlatBatch batch;
  ButtonList buttons{{act(UiActionId::UnitSquad), 0, 0, 10, 10}};
  HouseFrame overview;
  draw_campaign_house(buttons, batch, view, overview, progress);
  auto count = [&](const UiAction& a) {
    return std::count_if(buttons.begin(), buttons.end(), [&](const UiButton& b) { return b.action == a; });
  };
  EXPECT_EQ(count(act(UiActionId::UnitSquad)), 0);
  EXPECT_EQ(count(act(UiActionId::MenuBack)), 1);
  EXPECT_EQ(count(act(UiActionId::ViewReset)), 1);
  EXPECT_EQ(count(act(UiActionId::CampaignStart)), 1);
  EXPECT_EQ(count(act(UiActionId::CampaignLevel, 1)), 1);
  EXPECT_EQ(count(act(UiActionId::CampaignLevel, 2)), 1);
  EXPECT_EQ(count(act(UiActionId::CampaignLevel, 3)), 0);
  EXPECT_EQ(batch.glass_panels, 1);  // the caller's style comes back

  HouseFrame mission;
  mission.mission_card = true;
  mission.chosen_level = 2;
  mission.since_open = 0.1f;
  draw_campaign_house(buttons, batch, view, mission, progress);
  EXPECT_EQ(count(act(UiActionId::CampaignOpen)), 1);
  EXPECT_EQ(count(act(UiActionId::CampaignStart)), 1);
  EXPECT_EQ(count(act(UiActionId::CampaignLevel, 1)), 0);
  EXPECT_EQ(buttons.size(), 2u);
}

TEST(HouseViewJson, ReportsTheViewAndTheWalkWhileItRuns) {
  const data::House& house = data::house_projections();
  HouseView view;
  view.current = {{0.4f, 0.6f}, 2.0f, 5.0f};
  view.follow = false;
  nlohmann::json idle = house_view_json(house, view, HouseWalkPose{});
  EXPECT_EQ(idle["manual"], (nlohmann::json{0.4f, 0.6f, 2.0f, 5.0f}));
  EXPECT_EQ(idle["center"], (nlohmann::json{0.4f, 0.6f}));
  EXPECT_FLOAT_EQ(idle["zoom"].get<float>(), 2.0f);
  EXPECT_FLOAT_EQ(idle["turn"].get<float>(), 5.0f);
  EXPECT_TRUE(idle["walk"].is_null());

  // A followed walk pulls the shown camera closer; "manual" stays the view's own.
  view.reset();
  const HouseWalkPose pose = house_walk(house, 3, 0.0f, 1.5f);
  ASSERT_TRUE(pose.active);
  nlohmann::json walking = house_view_json(house, view, pose);
  EXPECT_EQ(walking["manual"], (nlohmann::json{0.5f, 0.5f, 1.0f, 0.0f}));
  EXPECT_GT(walking["zoom"].get<float>(), 1.5f);
  const nlohmann::json& walk = walking["walk"];
  EXPECT_EQ(walk["level"], 3);
  EXPECT_EQ(walk["step"], pose.step);
  EXPECT_FLOAT_EQ(walk["elapsed"].get<float>(), 1.5f);
  EXPECT_FLOAT_EQ(walk["finish"].get<float>(), pose.finish);
  EXPECT_EQ(walk["position"].size(), 3u);
}

// The curtain shows only while the house faces the player, and breathes in
// and out with the clock.
TEST(HouseScreen, CurtainOnlyNearTheStraightView) {
  CampaignProgress progress{};
  auto vertices = [&](float turn, float clock) {
    HouseView view;
    view.follow = false;
    view.current.turn = view.target.turn = turn;
    HouseFrame f;
    f.clock = clock;
    render::FlatBatch batch;
    ButtonList buttons;
    draw_campaign_house(buttons, batch, view, f, progress);
    return batch.vertices.size();
  };
  // At t = 0 the curtain is fully drawn back; half a breath later it shows.
  const float half_breath = 3.14159265f / 1.45f;
  EXPECT_GT(vertices(0.0f, half_breath), vertices(0.0f, 0.0f));
  EXPECT_EQ(vertices(5.0f, half_breath), vertices(5.0f, 0.0f));
}

// The card under the map holds the level line, the title and the start
// button one under the other at every window size, on both screens. In the
// smallest window (a 270 x 480 play area) the button keeps its 40 pixels,
// more than its 64 units, and the card grows by the difference: at its
// units alone the button covered the title's lower 3.5 pixels.
TEST(HouseLayout, TheStartButtonClearsTheTitleDownToTheSmallestWindow) {
  const std::array<std::array<float, 2>, 6> sizes{
      {{540, 960}, {349, 620}, {270, 480}, {320, 480}, {320, 960}, {400, 711}}};
  for (const auto& [w, h] : sizes) {
    for (bool mission : {false, true}) {
      const HouseLayout l = house_layout(w, h, {}, mission);
      const std::string where = std::to_string(int(w)) + " x " + std::to_string(int(h)) + (mission ? " mission" : "");
      EXPECT_LE(l.title.y + l.title.h, l.start.y) << where;
      EXPECT_LE(l.level_line.y + l.level_line.h, l.title.y) << where;
      EXPECT_GE(l.title.y, l.card.y) << where;
      EXPECT_GE(l.start.h, 40.0f) << where;
      EXPECT_LE(l.start.y + l.start.h, l.card.y + l.card.h) << where;
      EXPECT_LE(l.map.y + l.map.h, l.card.y) << where;
      EXPECT_NEAR(l.card.y + l.card.h, l.content.y + l.content.h, 1e-3f) << where;
    }
  }
  // Where 64 units are 40 pixels or more the card keeps its units.
  EXPECT_FLOAT_EQ(house_layout(540, 960, {}, false).card.h, 150.0f);
  EXPECT_FLOAT_EQ(house_layout(540, 960, {}, true).card.h, 292.0f);
  EXPECT_FLOAT_EQ(house_layout(540, 960, {}, false).start.h, 64.0f);
}

// What the text audit of the state document would list for one drawing.
std::string audit(const render::FlatBatch& batch) {
  std::ostringstream out;
  for (const render::TextOverflow& t : batch.overflows) {
    out << "\n  " << t.text << " ink " << t.ink.x << "," << t.ink.y << " " << t.ink.w << "x" << t.ink.h;
    if (t.covered) {
      out << " under the control at " << t.box.x << "," << t.box.y << " " << t.box.w << "x" << t.box.h;
    } else if (t.over.empty()) {
      out << " outside " << t.box.x << "," << t.box.y << " " << t.box.w << "x" << t.box.h;
    } else {
      out << " over " << t.over;
    }
  }
  return out.str();
}

// The house card and the mission card keep every text inside its box, clear
// of the others and of the controls drawn after it, from the full portrait
// screen down to the smallest
// window (320 x 480 gives a 270 x 480 play area; 540 x 620 a 349 x 620 one),
// with and without a cut-out at the top, in the three languages. In a small
// window the header keeps its 44 pixels: the hint under it (the walk's
// "Переход в комнату 2") ran into its "Пройдено 1 / 10".
TEST(HouseScreen, EveryTextFitsItsBoxAndClearsTheOthersAtEverySizeAndLanguage) {
  const std::uint8_t saved = current_language_id();
  const std::array<std::array<float, 2>, 5> sizes{{{540, 960}, {349, 620}, {270, 480}, {320, 960}, {400, 711}}};
  const CampaignProgress progress{3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    set_current_language(language);
    for (const auto& [w, h] : sizes) {
      for (bool cutout : {false, true}) {
        // The widest cut-out a test window makes.
        const float u = w / 540.0f;
        const std::array<PixelRect, 1> notch{{{166.0f * u, 0.0f, 208.0f * u, 68.0f * u}}};
        for (int screen = 0; screen <= 11; ++screen) {
          HouseFrame f;
          f.W = w;
          f.H = h;
          if (cutout) f.blocked = notch;
          // 0: the toy walking to room 2; 1: the overview at rest; 2 to 11:
          // the mission cards of levels 1 to 10.
          if (screen == 0) {
            f.walk_to = 2;
            f.clock = 1.0f;
          }
          f.mission_card = screen >= 2;
          f.chosen_level = static_cast<std::uint8_t>(screen >= 2 ? screen - 1 : 1);
          f.since_open = 1.0f;
          HouseView view;
          render::FlatBatch batch;
          ButtonList buttons;
          draw_campaign_house(buttons, batch, view, f, progress);
          EXPECT_TRUE(batch.overflows.empty()) << "language " << int{language} << ", " << w << " x " << h
                                               << (cutout ? " with a cut-out" : "") << ", screen " << screen
                                               << audit(batch);
        }
      }
    }
  }
  set_current_language(saved);
}

}  // namespace
}  // namespace pel::ui
