/*
 * Checks the data-layer enums and small value types through their public readers and writers: JSON
 * parsing of kind names, text and JSON forms, numeric ids, UI action equality and text round
 * trips, coach target text, and wave order forms. Each test feeds literal inputs and compares them
 * with fixed expected values, so the numbers and strings here pin the order and spelling of enum
 * members. Reordering an enum or renaming a member changes these expectations. Rejected inputs are
 * checked by expecting json::Error, and in two places by reading its message.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.hpp"
#include "data/coach_target.hpp"
#include "data/kinds.hpp"
#include "data/ui_action.hpp"
#include "data/wave_order.hpp"

using namespace pel::data;
namespace json = pel::base::json;

// A kind is accepted as a JSON string, with whitespace around it allowed, or as an object with one
// member whose value is null; the name match is case-sensitive.
TEST(Kinds, ReadFromStringsAndOneMemberObjects) {
  EXPECT_EQ(parse_unit_kind("\"Car\""), UnitKind::Car);
  EXPECT_EQ(parse_unit_kind(" \"AntiAir\" "), UnitKind::AntiAir);
  // Helicopter has id 7, the last of the eight unit kinds named in the error text below.
  EXPECT_EQ(enum_id(parse_unit_kind("\"Helicopter\"")), 7);
  EXPECT_EQ(parse_unit_kind(R"({"Tank": null})"), UnitKind::Tank);
  EXPECT_EQ(parse_tower_kind(R"({"Bank":null})"), TowerKind::Bank);

  // Each rejected name must give a message that lists all eight accepted names in order; the empty
  // string counts as an unknown name too.
  for (std::string_view bad : {"\"car\"", "\"Antiair\"", "\"\""}) {
    try {
      parse_unit_kind(bad);
      FAIL() << bad;
    } catch (const json::Error& e) {
      EXPECT_NE(std::string(e.what()).find("`Car`, `Tank`, `Squad`, `Plane`, `Sniper`, `AntiAir`, `Guard`, `Helicopter`"),
                std::string::npos);
    }
  }
  // The object form rejects a non-null value, zero or two members, and any JSON value that is
  // neither a string nor an object.
  for (std::string_view bad : {R"({"Bank":0})", "{}", R"({"Bank":null,"Beam":null})", "3", "true", "[]", "null"})
    EXPECT_THROW(parse_tower_kind(bad), json::Error) << bad;
}

TEST(Kinds, FlyingAndTextForms) {
  // Only ids 3 and 7, Plane and Helicopter by the order of the name list above, fly; every other
  // unit kind is ground.
  for (int id = 0; id < 8; ++id) EXPECT_EQ(flies(static_cast<UnitKind>(id)), id == 3 || id == 7) << id;
  EXPECT_EQ(fmt::format("{}", UnitKind::AntiAir), "AntiAir");
  EXPECT_EQ(fmt::format("{}", SquadPhase::WaitingForSpace), "WaitingForSpace");
  EXPECT_EQ(fmt::format("{}", MenuScreen::OnlineRooms), "OnlineRooms");
  EXPECT_EQ(fmt::format("{}", Phase::Wash), "Wash");
  // write_json gives the quoted JSON text, while to_json_value gives the string value itself.
  EXPECT_EQ(write_json(TowerKind::Barracks), "\"Barracks\"");
  EXPECT_EQ(to_json_value(UnitKind::Plane), json::Value("Plane"));
  // An id one past the last unit kind maps to no member rather than wrapping or clamping.
  EXPECT_EQ(enum_from_id<UnitKind>(8), std::nullopt);
  // Language codes are matched whole, so the bare code without its script suffix is not
  // recognised.
  EXPECT_EQ(language_from_code("zh-Hans"), Language::Zh);
  EXPECT_EQ(language_from_code("zh"), std::nullopt);
  EXPECT_EQ(enum_name(OrderSource::Network), "Network");
}

TEST(UiActions, EqualityAndText) {
  // There are 112 UI action ids, 0 to 111, with LibraryReset last.
  EXPECT_EQ(enum_count<UiActionId>(), 112u);
  EXPECT_EQ(enum_id(UiActionId::LibraryReset), 111);
  EXPECT_EQ(enum_id(UiActionId::WaveCancel), 78);
  EXPECT_EQ(enum_id(UiActionId::Slot), 87);
  EXPECT_NE(UiAction::with(UiActionId::Slot, 2), UiAction::with(UiActionId::Slot, 3));
  // For WaveCancel equality ignores the second member and compares only the third, the wave
  // number, so these two are equal while wave_cancel(9) and wave_cancel(10) are not.
  EXPECT_EQ((UiAction{UiActionId::WaveCancel, 1, 9}), (UiAction{UiActionId::WaveCancel, 2, 9}));
  EXPECT_NE(UiAction::wave_cancel(9), UiAction::wave_cancel(10));
  EXPECT_NE(UiAction::plain(UiActionId::ZoomIn), UiAction::plain(UiActionId::ZoomOut));
  // For an action compared as plain, both payload members are ignored, so a TowerSell carrying 4
  // and 77 equals the plain one.
  EXPECT_EQ((UiAction{UiActionId::TowerSell, 4, 77}), UiAction::plain(UiActionId::TowerSell));
  // The wave number prints in full above the signed 32-bit range; the parser below rejects
  // 4294967296, one past the unsigned 32-bit maximum.
  EXPECT_EQ(to_string(UiAction::wave_cancel(4000000000u)), "WaveCancel(4000000000)");
  EXPECT_EQ(to_string(UiAction::plain(UiActionId::LibraryReset)), "LibraryReset");
  EXPECT_EQ(to_string(UiAction::with(UiActionId::Slot, 3)), "Slot(3)");
  int with_byte = 0;
  // Counts the ids whose action carries a byte argument; 17 of the 112 do.
  for (std::size_t i = 0; i < enum_count<UiActionId>(); ++i) with_byte += takes_byte(static_cast<UiActionId>(i));
  EXPECT_EQ(with_byte, 17);
}

// Every id is printed with its largest payload and parsed back, so each printed form must
// round-trip: 255 for byte-taking ids and 4000000000 for WaveCancel.
TEST(UiActions, TextFormReadsBack) {
  for (std::size_t i = 0; i < enum_count<UiActionId>(); ++i) {
    auto id = static_cast<UiActionId>(i);
    UiAction a = id == UiActionId::WaveCancel ? UiAction::wave_cancel(4000000000u)
                 : takes_byte(id)             ? UiAction::with(id, 255)
                                              : UiAction::plain(id);
    EXPECT_EQ(parse_ui_action(to_string(a)), a) << to_string(a);
  }
  // Rejected forms cover unknown or partial names, a missing or out-of-range byte (256, -1),
  // unbalanced or trailing text, an argument on a plain action, spaces inside the parentheses, a
  // wave number past 4294967295, and lowercase names.
  for (const char* bad : {"", "Library", "LibraryEntry", "LibraryEntry()", "LibraryEntry(256)", "LibraryEntry(-1)",
                          "LibraryEntry(1", "LibraryEntry(1)x", "LibraryReset(0)", "Slot( 3)", "Slot(3 )",
                          "WaveCancel(4294967296)", "libraryreset"})
    EXPECT_EQ(parse_ui_action(bad), std::nullopt) << bad;
}

// Coach targets print in a nested tagged form; doubles always show a fraction or exponent, so 2
// prints as 2.0 and 1e-5 stays in exponent form, and an empty optional prints None.
TEST(CoachTargets, TextForms) {
  EXPECT_EQ(to_string(CoachTarget{CoachButton{UiAction::with(UiActionId::Slot, 3)}}), "Button(Slot(3))");
  EXPECT_EQ(to_string(CoachTarget{CoachChoice{UiAction::with(UiActionId::WaveAdd, 0),
                                              UiAction::plain(UiActionId::WaveConfirm)}}),
            "Choice([WaveAdd(0), WaveConfirm])");
  EXPECT_EQ(to_string(CoachTarget{CoachPoint{1.5, -3.0}}), "Point([1.5, -3.0])");
  EXPECT_EQ(to_string(std::optional<CoachTarget>{}), "None");
  EXPECT_EQ(to_string(std::optional<CoachTarget>{CoachPoint{2, 1e-5}}), "Some(Point([2.0, 1e-5]))");
}

TEST(WaveOrders, ReadWriteForms) {
  WaveOrder plane5{UnitKind::Plane, 5};
  // A wave order reads from an object, ignoring unknown fields and field order, or from a
  // two-element array of kind then delay.
  EXPECT_EQ(parse_wave_order(R"({"delay_seconds":5,"extra":[1,{"x":2}],"kind":"Plane"})"), plane5);
  EXPECT_EQ(parse_wave_order(R"(["Plane",5])"), plane5);
  EXPECT_EQ(parse_wave_order(R"({"kind":"Tank","delay_seconds":61})").delay_seconds, 61);
  // Rejections: an array of the wrong length, a delay outside 0 to 255, a missing field, a
  // repeated field and a bare string.
  for (std::string_view bad : {R"(["Plane"])", R"(["Plane",5,1])", R"({"kind":"Plane","delay_seconds":256})",
                               R"({"kind":"Plane","delay_seconds":-1})", R"({"kind":"Plane"})",
                               R"({"kind":"Plane","kind":"Car","delay_seconds":1})", "\"Plane\""})
    EXPECT_THROW(parse_wave_order(bad), json::Error) << bad;
  try {
    // With delay present, kind is the only absent field, and the message must name it exactly.
    parse_wave_order(R"({"delay_seconds":3})");
  } catch (const json::Error& e) {
    EXPECT_STREQ(e.what(), "missing field `kind`");
  }

  WaveOrder tank12{UnitKind::Tank, 12};
  // serialize writes kind before delay, while writing through to_json_value puts delay_seconds
  // first; the two differ only in key order.
  EXPECT_EQ(serialize(tank12), R"({"kind":"Tank","delay_seconds":12})");
  EXPECT_EQ(json::write(to_json_value(tank12)), R"({"delay_seconds":12,"kind":"Tank"})");
  EXPECT_EQ(to_string(tank12), "WaveOrder { kind: Tank, delay_seconds: 12 }");
  std::vector<WaveOrder> list{tank12, plane5};
  EXPECT_EQ(to_string(list), "[WaveOrder { kind: Tank, delay_seconds: 12 }, WaveOrder { kind: Plane, delay_seconds: 5 }]");

  // A list may mix the array and object forms per element, and one unknown kind anywhere fails the
  // whole list.
  EXPECT_EQ(read_wave_orders(json::parse(R"([["Tank",12],{"kind":"Plane","delay_seconds":5}])")), list);
  EXPECT_THROW(read_wave_orders(json::parse(R"([["Tank",12],["Boat",1]])")), json::Error);
}
