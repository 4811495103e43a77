/*
 * Checks the JSON text of Settings both ways. Writing puts keys in sorted order, and the defaults
 * have one fixed text. Reading repairs each member on its own: a member of the wrong type or range
 * keeps its default, and the rest are still read. Only text that is not JSON, or JSON that is not
 * an object, fails with InvalidData. A formation entry with a unit kind that has no name makes
 * writing throw FatalError.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/settings.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"

using namespace pel::app;
using pel::data::Difficulty;
using pel::data::Language;
using pel::data::UnitKind;
using pel::data::WaveOrder;

namespace {

// On a failed read the error message is shown and the defaults are returned, so the caller's
// comparison still runs and reports the difference.
Settings read_ok(std::string_view text) {
  auto r = read_settings_text(text);
  EXPECT_TRUE(r.settings) << text << ": " << r.error.message;
  return r.settings.value_or(Settings{});
}

}  // namespace

// An empty object reads as the defaults, and the default text reads back unchanged.
TEST(SettingsFile, DefaultsAndTheirExactText) {
  EXPECT_EQ(settings_text(Settings{}),
            R"({"campaign":[0,0,0,0,0,0,0,0,0,0],"difficulty":"easy","formation":[],"gyro":false,)"
            R"("language":"ru","losses":0,"master":90,"music":55,"network_location":false,"quality":"auto",)"
            R"("sfx":80,"voices":90,"wins":0})");
  EXPECT_EQ(read_ok("{}"), Settings{});
  EXPECT_EQ(read_ok(settings_text(Settings{})), Settings{});
}

// Campaign entries are read in order until the first that is zero, negative or not an integer;
// values above 3 become 3 and entries past ten are dropped. A volume above 100 becomes 100, and a
// negative, fractional, null or text volume keeps its default. Language, difficulty and quality
// match exact lower-case names. Flags take only JSON booleans. A formation is dropped whole if it
// has more than three entries or any entry has an unknown kind or a delay above 60, and unknown or
// differently cased keys are ignored.
TEST(SettingsFile, RepairsEachMemberOnItsOwn) {
  struct Case {
    const char* text;
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  const std::vector<Case> cases = {
      {R"({"campaign":[3,2,0,1]})", [](Settings& s) { s.campaign = {3, 2}; }},
      {R"({"campaign":[5,-1]})", [](Settings& s) { s.campaign = {3}; }},
      {R"({"campaign":[1,1,1,1,1,1,1,1,1,1,2,2]})", [](Settings& s) { s.campaign.fill(1); }},
      {R"({"campaign":[2,"3",3]})", [](Settings& s) { s.campaign = {2}; }},
      {R"({"campaign":[2,1.0,3]})", [](Settings& s) { s.campaign = {2}; }},
      {R"({"campaign":{"0":3}})", [](Settings&) {}},
      {R"({"master":250,"music":-5,"sfx":40.5,"voices":"90"})", [](Settings& s) { s.master = 100; }},
      {R"({"master":0,"music":100,"sfx":null,"voices":7})", [](Settings& s) {
         s.master = 0;
         s.music = 100;
         s.voices = 7;
       }},
      {R"({"wins":4294967301,"losses":-1})", [](Settings& s) { s.wins = 5; }},
      {R"({"wins":18446744073709551615,"losses":2.0})", [](Settings& s) { s.wins = 0xFFFFFFFFu; }},
      {R"({"wins":1e40,"losses":"3"})", [](Settings&) {}},
      {R"({"language":"zh-CN"})", [](Settings& s) { s.language = Language::Zh; }},
      {R"({"language":"zh"})", [](Settings& s) { s.language = Language::Zh; }},
      {R"({"language":"ZH-CN"})", [](Settings&) {}},
      {R"({"language":"en"})", [](Settings& s) { s.language = Language::En; }},
      {R"({"language":1})", [](Settings&) {}},
      {R"({"difficulty":"Hard","quality":"High"})", [](Settings&) {}},
      {R"({"difficulty":"hard","quality":"medium"})", [](Settings& s) {
         s.difficulty = Difficulty::Hard;
         s.quality = Quality::Medium;
       }},
      {R"({"difficulty":"normal","quality":"low"})", [](Settings& s) {
         s.difficulty = Difficulty::Normal;
         s.quality = Quality::Low;
       }},
      {R"({"gyro":true,"network_location":"true"})", [](Settings& s) { s.gyro = true; }},
      {R"({"gyro":1,"network_location":true})", [](Settings& s) { s.network_location = true; }},
      {R"({"formation":[{"kind":"Tank","delay_seconds":5},{"kind":"Plane","delay_seconds":60}]})",
       [](Settings& s) { s.formation = {{UnitKind::Tank, 5}, {UnitKind::Plane, 60}}; }},
      {R"({"formation":[["Car",0]]})", [](Settings& s) { s.formation = {{UnitKind::Car, 0}}; }},
      {R"({"formation":[["Car",0],["Car",0],["Car",0],["Car",0]]})", [](Settings&) {}},
      {R"({"formation":[["Tank",1],["Guard",2]]})", [](Settings&) {}},
      {R"({"formation":[["Tank",61]]})", [](Settings&) {}},
      {R"({"formation":[["Tank",1],["Boat",2]]})", [](Settings&) {}},
      {R"({"formation":[["Tank",256]]})", [](Settings&) {}},
      {R"({"formation":"Tank"})", [](Settings&) {}},
      {R"({"formation":[],"extra":{"deep":[1]},"Master":5})", [](Settings&) {}},
  };
  // Each case starts from the defaults and changes only the members expected to survive, so an
  // empty lambda means the whole text was rejected member by member.
  for (const auto& c : cases) {
    Settings want;
    c.expect(want);
    EXPECT_EQ(read_ok(c.text), want) << c.text;
  }
}

TEST(SettingsFile, OnlyNonJsonOrNonObjectFails) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  for (const Case& c : {Case{"[1,2]", "Ожидался объект настроек"}, Case{"\"text\"", "Ожидался объект настроек"},
                        Case{"null", "Ожидался объект настроек"}, Case{R"({"master":)", "line 1"},
                        Case{"", "line 1"}, Case{R"({"wins":1,"wins":2})", "line 1"}}) {
    auto r = read_settings_text(c.text);
    EXPECT_FALSE(r.settings) << c.text;
    EXPECT_EQ(r.error.kind, IoError::Kind::InvalidData) << c.text;
    EXPECT_NE(r.error.message.find(c.message_part), std::string::npos) << c.text << ": " << r.error.message;
  }
  // For a non-object the message is exactly that text, with nothing added.
  EXPECT_EQ(read_settings_text("[]").error.message, "Ожидался объект настроек");
}

// Values sit at the edges of their ranges: volume 0 and 100, the maximum 32-bit win count, delays
// of 0 and 60. Chinese is written as "zh-Hans", and each formation entry is written as an object
// with delay_seconds before kind.
TEST(SettingsFile, RecordsWithinTheLimitsRoundTrip) {
  Settings s;
  s.campaign = {3, 3, 2, 1, 1, 3};
  s.master = 0;
  s.music = 100;
  s.sfx = 1;
  s.voices = 42;
  s.wins = 0xFFFFFFFFu;
  s.losses = 17;
  s.difficulty = Difficulty::Hard;
  s.quality = Quality::High;
  s.network_location = true;
  s.gyro = true;
  s.language = Language::Zh;
  s.formation = {{UnitKind::Helicopter, 0}, {UnitKind::Tank, 60}, {UnitKind::Squad, 9}};

  const std::string text = settings_text(s);
  EXPECT_NE(text.find(R"("language":"zh-Hans")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("formation":[{"delay_seconds":0,"kind":"Helicopter"},)"), std::string::npos) << text;
  EXPECT_EQ(read_ok(text), s);

  // Covers the 2 × 3 × 2 = 12 combinations of the enum values not used above.
  for (auto d : {Difficulty::Easy, Difficulty::Normal}) {
    for (auto q : {Quality::Auto, Quality::Low, Quality::Medium}) {
      for (auto l : {Language::Ru, Language::En}) {
        Settings t;
        t.difficulty = d;
        t.quality = q;
        t.language = l;
        EXPECT_EQ(read_ok(settings_text(t)), t);
      }
    }
  }
}

// Kind 9 has no name to write, so settings_text throws instead of producing a file that could not
// be read back.
TEST(SettingsFile, UnwritableWaveOrderIsFatal) {
  Settings s;
  s.formation = {WaveOrder{static_cast<UnitKind>(9), 1}};
  EXPECT_THROW(settings_text(s), pel::base::FatalError);
}
