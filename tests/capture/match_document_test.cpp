// The match section of the state document and its element records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json_writer.hpp"
#include "capture/match_document.hpp"
#include "data/models.hpp"
#include "document_checks.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::capture {
namespace {

using testing::read_document;
using Value = base::json::Value;

// Writes the match section of the state document, and single unit records, from hand-set views,
// parses them back, and checks keys, counts, derived figures and how odd values are written.
// section_text and unit_record drive the JSON writer into a string, and read_document parses the
// result. fresh_view supplies a new match from seed 7, which each test then edits field by field.
// Campaign stars, gate threat, receipt trimming and non-finite numbers are traced with concrete
// values, using this quiet NaN to show that non-finite values come out as null.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

sim::SimView fresh_view() { return sim::Sim::create(7).view(); }

std::string section_text(const sim::SimView& view, std::uint8_t local_side = 0, bool save_failed = false) {
  std::string out;
  base::json::Writer w(out);
  match_state_json(w, view, local_side, save_failed);
  return out;
}

Value section(const sim::SimView& view, std::uint8_t local_side = 0, bool save_failed = false) {
  return read_document(section_text(view, local_side, save_failed));
}

Value unit_record(const sim::UnitView& u) {
  std::string out;
  base::json::Writer w(out);
  unit_state_json(w, u);
  return read_document(out);
}

// A minimal unit with fixed id 3 and health 1; tests set only the side, kind and track progress
// they care about.
sim::UnitView unit(std::uint8_t side, data::UnitKind kind, float progress) {
  sim::UnitView u;
  u.id = 3;
  u.side = side;
  u.kind = kind;
  u.progress = progress;
  u.health = 1;
  return u;
}

TEST(MatchDocument, KeysAndTheQuietStart) {
  Value m = section(fresh_view(), 0, true);
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  // There are 38 keys in alphabetical order, from arena to waves.
  EXPECT_EQ(keys.size(), 38u);
  EXPECT_EQ(keys.front(), "arena");
  EXPECT_EQ(keys.back(), "waves");
  // With no tally passed, the tower-fire block still appears, with every per-side figure zero and
  // hurt written as a float.
  EXPECT_EQ(m["tower_fire"],
            Value::parse(R"({"burn_ticks":[0,0],"glue_pulses":[0,0],"hurt":[0.0,0.0],"shots":[0,0]})"));
  EXPECT_EQ(m["units"], Value::array());
  // Nothing has come through either gate yet.
  const Value none = Value::parse(
      R"({"antiair":0,"car":0,"guard":0,"helicopter":0,"plane":0,"sniper":0,"squad":0,"tank":0})");
  // Each side holds one count for each of the eight unit kinds, all zero in a fresh match.
  EXPECT_EQ(m["units_entered"], Value::array({none, none}));
  EXPECT_EQ(m["melee"], 0);
  EXPECT_EQ(m["battle"]["gate_threat"], Value::array({0, 0}));
  EXPECT_TRUE(m["result"].is_null());
  EXPECT_EQ(m["save_failed"], true);
  // The slot, sector and assault tables are written at their full fixed sizes even before play.
  EXPECT_EQ(m["slot_owners"].size(), 32u);
  EXPECT_EQ(m["territory"]["sectors"].size(), 40u);
  EXPECT_EQ(m["assaults"].size(), 2u);
  EXPECT_EQ(m["deployment_space"], Value::array({Value::array({20, 4}), Value::array({20, 4})}));
  EXPECT_EQ(m["waves"], Value::array({Value::array(), Value::array()}));
  // A skirmish has no campaign bookkeeping to speak of.
  EXPECT_EQ(m["campaign_stars"], 0);
  EXPECT_EQ(m["campaign_goal"], false);
  EXPECT_TRUE(m["campaign_lives"].is_null());
  EXPECT_TRUE(m["campaign_attack"].is_null());
}

// What a reader needs to work the stars out again: the goal, the lives left
// and the level's own starting lives.
TEST(MatchDocument, ACampaignLevelCarriesItsStartingLives) {
  sim::SimView v = fresh_view();
  for (auto [level, lives] : {std::pair<std::uint8_t, int>{1, 20}, {5, 24}, {10, 30}}) {
    v.arena = level;
    // The first element follows the level: 20 lives at level 1, 24 at level 5 and 30 at level 10.
    EXPECT_EQ(section(v)["campaign_lives"][0], lives) << int(level);
  }
}

TEST(MatchDocument, TheTowersTallyUnderItsOwnNames) {
  TowerFireTally fire;
  fire.shots = {1, 2};
  fire.burn_ticks = {3, 4};
  fire.glue_pulses = {5, 6};
  fire.hurt = {0.5, 0.25};
  std::string out;
  base::json::Writer w(out);
  // Passing a tally pointer makes tower_fire carry its figures, one entry per side, in place of
  // the zeros.
  match_state_json(w, fresh_view(), 0, false, &fire);
  EXPECT_EQ(read_document(out)["tower_fire"],
            Value::parse(R"({"burn_ticks":[3,4],"glue_pulses":[5,6],"hurt":[0.5,0.25],"shots":[1,2]})"));
}

TEST(MatchDocument, SeventyOrdersLeaveTheLastSixtyFourReceipts) {
  sim::Sim s = sim::Sim::create(3);
  // With the AI off, the seventy sends are the only commands applied.
  s.ai_enabled = false;
  for (int i = 0; i < 70; ++i) {
    s.apply_commands({{sim::SimCommand::Send{static_cast<std::uint8_t>(i % 2), data::UnitKind::Squad},
                       data::OrderSource::System}});
  }
  Value m = section(s.view());
  EXPECT_EQ(m["commands_applied"], 70);
  const Value& receipts = m["command_receipts"];
  ASSERT_EQ(receipts.size(), 64u);
  // Serials count from 1, so dropping the oldest six of seventy leaves serials 7 to 70.
  for (std::size_t i = 0; i < receipts.size(); ++i) EXPECT_EQ(receipts[i]["serial"], 7 + i);
  // The order is written as its variant name mapped to the unit kind, and the source as its name.
  EXPECT_EQ(receipts[0]["order"], (Value{{"Send", "Squad"}}));
  EXPECT_EQ(receipts[0]["source"], "System");
}

TEST(MatchDocument, GateThreatIsStrictlyPastTheMarks) {
  sim::SimView v = fresh_view();
  v.units = {unit(1, data::UnitKind::Car, 0.16F), unit(1, data::UnitKind::Car, 0.1599F),
             unit(0, data::UnitKind::Car, 0.84F), unit(0, data::UnitKind::Tank, 0.8401F),
             unit(0, data::UnitKind::Tank, 0.1F), unit(1, data::UnitKind::Tank, 0.9F)};
  // Only these two flags feed the melee count of 2, whatever the units' progress.
  v.units[0].melee = v.units[5].melee = true;
  Value m = section(v);
  // Each side gets one unit: side 0 counts only strictly past 0.84 (0.8401 counts, 0.84 does not),
  // and side 1 only strictly below 0.16 (0.1599 counts, 0.16 does not). The side-0 tank at 0.1 and
  // the side-1 tank at 0.9 count for neither.
  EXPECT_EQ(m["battle"]["gate_threat"], Value::array({1, 1}));
  EXPECT_EQ(m["melee"], 2);
  // With a threat present, the battle message carries the gate warning text.
  EXPECT_EQ(m["battle"]["message"], "Защитите ворота!");
}

TEST(MatchDocument, CampaignStarsAndResult) {
  struct Case {
    std::uint8_t arena;
    std::uint8_t winner;
    std::uint8_t lives;
    bool goal;
    std::uint64_t stars;
  };
  // One star comes from the win, one from keeping at least 70% of level 1's 20 lives (14 passes,
  // 13 fails) and one from the goal, giving 3, 2, 2 and 1; a loss, a draw and a skirmish give
  // none.
  const Case cases[] = {
      {1, 0, 14, true, 3},  // 14 >= 0.7 x 20
      {1, 0, 13, true, 2},  {1, 0, 14, false, 2}, {1, 0, 13, false, 1},
      {1, 1, 20, true, 0},  // a loss
      {1, 2, 20, true, 0},  // a draw
      {0, 0, 30, true, 0},  // a skirmish
  };
  const char* texts[] = {"ВОРОТА ПРОТИВНИКА ПАЛИ", "ВОРОТА ИГРОКА ПАЛИ", "РАВНАЯ ИГРА"};
  for (const Case& c : cases) {
    sim::SimView v = fresh_view();
    v.arena = c.arena;
    v.lives = {c.lives, 0};
    v.result = sim::MatchResult{c.winner, texts[c.winner]};
    // The goal case sets the built cannon, one upgrade and two Squad sends together.
    if (c.goal) {
      v.campaign.built[0] = 1;  // a Cannon
      v.campaign.upgrades = 1;
      v.campaign.orders[1] = 2;  // two Squad sends
    }
    Value m = section(v);
    EXPECT_EQ(m["campaign_stars"], c.stars) << int(c.arena) << " " << int(c.winner) << " " << int(c.lives);
    // The goal is reported only on level 1, so the skirmish case reports false even though its
    // campaign record is filled the same way.
    EXPECT_EQ(m["campaign_goal"], c.goal && c.arena == 1);
    // The result is a two-element array: the winner index, then its text.
    EXPECT_EQ(m["result"], Value::array({c.winner, texts[c.winner]}));
  }
}

TEST(MatchDocument, CampaignAttackFromLevelTwoOnly) {
  sim::SimView v = fresh_view();
  v.campaign.attack = sim::AttackPlan{data::UnitKind::Tank, 20.0};
  // The attack is due at 20.0 s and the clock reads 17.2, so 2.8 s remain, written as the whole
  // number 3.
  v.t = 17.2;
  v.arena = 1;
  // Level 1 never shows a campaign attack.
  EXPECT_TRUE(section(v)["campaign_attack"].is_null());
  v.arena = 2;
  EXPECT_EQ(section(v)["campaign_attack"], (Value{{"kind", "Tank"}, {"phase", "preparing"}, {"seconds", 3}}));
  v.result = sim::MatchResult{0, "ВОРОТА ПРОТИВНИКА ПАЛИ"};
  // Once the match has a result, the pending attack leaves the document.
  EXPECT_TRUE(section(v)["campaign_attack"].is_null());
}

TEST(MatchDocument, UnitRecord) {
  sim::UnitView u = unit(1, data::UnitKind::Squad, 0.5F);
  u.walk_blend = 0.1F;
  u.health = 0;
  u.pos = {1.5, NaN};
  std::string text;
  base::json::Writer w(text);
  unit_state_json(w, u);
  // The float 0.1 is widened to double and written with every digit needed to read it back
  // exactly.
  EXPECT_NE(text.find("\"walk_blend\":0.10000000149011612"), std::string::npos) << text;
  Value r = read_document(text);
  EXPECT_EQ(r.size(), 18u);
  EXPECT_EQ(r["effects"].size(), 11u);
  EXPECT_EQ(r["kind"], "squad");
  EXPECT_EQ(r["hp"], 0.0);
  // The NaN coordinate becomes null while 1.5 is kept.
  EXPECT_EQ(r["pos"], Value::array({1.5, nullptr}));
  // Not a guard.
  EXPECT_TRUE(r["guard_slot"].is_null());
  EXPECT_TRUE(r["guard_member"].is_null());
  // For a non-guard, the guard level reads 1 and branch and rank read 0, while slot and member are
  // null.
  EXPECT_EQ(r["guard_level"], 1);
  EXPECT_EQ(r["guard_branch"], 0);
  EXPECT_EQ(r["guard_rank"], 0);
  EXPECT_TRUE(r["target"].is_null());

  u.attack_target = 17;
  u.kind = data::UnitKind::Guard;
  u.guard_slot = 4;
  u.guard_member = 2;
  u.guard_level = 3;
  u.guard_branch.path = 2;
  u.guard_branch.rank = 1;
  r = unit_record(u);
  EXPECT_EQ(r["target"], 17);
  EXPECT_EQ(r["kind"], "guard");
  // Guards get a fixed body radius of 0.18; the helicopter below takes its radius from the model
  // footprint instead.
  EXPECT_EQ(r["body_radius"], 0.18);
  EXPECT_EQ(r["guard_slot"], 4);
  EXPECT_EQ(r["guard_member"], 2);
  EXPECT_EQ(r["guard_level"], 3);
  EXPECT_EQ(r["guard_branch"], 2);
  EXPECT_EQ(r["guard_rank"], 1);

  u.kind = data::UnitKind::Helicopter;
  EXPECT_EQ(unit_record(u)["body_radius"], data::model_footprint().second);
  EXPECT_EQ(unit_record(u)["kind"], "helicopter");
}

TEST(MatchDocument, TowerProjectileFieldAndAssaultRecords) {
  sim::SimView v = fresh_view();
  sim::TowerView t;
  t.kind = data::TowerKind::Barracks;
  t.slot = 17;
  t.side = 1;
  t.level = 1;
  t.sling_hits = 2;
  t.rally = {NaN, 2.0};
  t.supplied = 1;
  t.build = 1;
  v.towers = {t};
  sim::ProjectileView p;
  p.id = 9;
  p.kind = sim::ProjectileKind::Sling;
  p.pos = {1, 2, std::numeric_limits<float>::infinity()};
  v.projectiles = {p};
  sim::PaintField f;
  f.source = 5;
  f.total = 4;
  v.fields = {f};
  v.assaults[1].used = 2;
  Value m = section(v);
  const Value& tower = m["towers"][0];
  EXPECT_EQ(tower.size(), 16u);
  EXPECT_EQ(tower["kind"], "barracks");
  EXPECT_EQ(tower["sling_hits"], 2);
  EXPECT_EQ(tower["sling_hits_left"], 0);
  // The NaN rally x becomes null, and the supplied count of 1 is written as true.
  EXPECT_EQ(tower["rally"], Value::array({nullptr, 2.0}));
  EXPECT_EQ(tower["supplied"], true);
  EXPECT_EQ(tower["slot"], 17);
  // A Sling projectile is written under the kind name brick, its infinite height as null, and its
  // side keeps the default 0.
  EXPECT_EQ(m["projectiles"][0], (Value{{"id", 9}, {"kind", "brick"}, {"pos", {1.0, 2.0, nullptr}}, {"side", 0}}));
  EXPECT_EQ(m["fields"][0]["source"], 5);
  // The field's total is written as the float 4.0, one of eight keys.
  EXPECT_EQ(m["fields"][0]["total"], 4.0);
  EXPECT_EQ(m["fields"][0].size(), 8u);
  // Only the used count was set; cooldown and remaining default to 0.0.
  EXPECT_EQ(m["assaults"][1], (Value{{"cooldown", 0.0}, {"remaining", 0.0}, {"used", 2}}));
}

TEST(MatchDocument, NonFiniteNumbersBecomeNull) {
  sim::SimView v = fresh_view();
  v.t = NaN;
  v.coins = {std::numeric_limits<double>::infinity(), 5};
  Value m = section(v);
  EXPECT_TRUE(m["t"].is_null());
  // Array elements are handled one by one: the infinite coin becomes null while 5 is kept as 5.0.
  EXPECT_EQ(m["coins"], Value::array({nullptr, 5.0}));
}

}  // namespace
}  // namespace pel::capture
