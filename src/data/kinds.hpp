#pragma once
// The shared one-byte enums. Ids are stable: they enter the state digest and
// the command record.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "data/enum_names.hpp"
#include "data/enum_table.hpp"

namespace pel::data {

enum class UnitKind : std::uint8_t { Car, Tank, Squad, Plane, Sniper, AntiAir, Guard, Helicopter };
template <>
struct EnumNames<UnitKind> {
  static constexpr std::array<std::string_view, 8> NAMES{"Car",    "Tank",    "Squad", "Plane",
                                                         "Sniper", "AntiAir", "Guard", "Helicopter"};
};
// The kinds that fly: over the road, past ground units and out of most
// towers' reach. Each kind says so, so a new one must.
constexpr bool flies(UnitKind k) {
  switch (k) {
    case UnitKind::Plane:
    case UnitKind::Helicopter: return true;
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Squad:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
    case UnitKind::Guard: return false;
  }
  return false;
}

// The kinds that go on foot: they close in to fight hand to hand, stride as
// they walk and topple whole when they fall.
constexpr bool on_foot(UnitKind k) {
  switch (k) {
    case UnitKind::Squad:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
    case UnitKind::Guard: return true;
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Plane:
    case UnitKind::Helicopter: return false;
  }
  return false;
}

// The kinds the rules count as vehicles: the commander weighs them and the
// pencil cannon pierces them. The paper plane is none.
constexpr bool is_vehicle(UnitKind k) {
  switch (k) {
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Helicopter: return true;
    case UnitKind::Squad:
    case UnitKind::Plane:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
    case UnitKind::Guard: return false;
  }
  return false;
}

// The kinds in lower case, as the state documents write them.
constexpr auto UNIT_KIND_LOWER = per_value<UnitKind, std::string_view>(
    {"car", "tank", "squad", "plane", "sniper", "antiair", "guard", "helicopter"});

// The place of a kind where the game lists the kinds (squads before tanks,
// not the id order): the send counters, the unit models and the rules
// fingerprint take them in this order.
constexpr std::size_t unit_list_position(UnitKind k) {
  switch (k) {
    case UnitKind::Car: return 0;
    case UnitKind::Squad: return 1;
    case UnitKind::Tank: return 2;
    case UnitKind::Plane: return 3;
    case UnitKind::Sniper: return 4;
    case UnitKind::AntiAir: return 5;
    case UnitKind::Guard: return 6;
    case UnitKind::Helicopter: return 7;
  }
  return enum_count<UnitKind>();
}
// The kinds in list order; each place is taken exactly once.
inline constexpr auto UNIT_LIST_ORDER = [] {
  std::array<UnitKind, enum_count<UnitKind>()> out{};
  std::array<bool, enum_count<UnitKind>()> taken{};
  for (std::size_t id = 0; id < out.size(); ++id) {
    auto k = static_cast<UnitKind>(id);
    std::size_t at = unit_list_position(k);
    if (at >= out.size() || taken[at]) throw "two unit kinds at one list place";
    taken[at] = true;
    out[at] = k;
  }
  return out;
}();

enum class TowerKind : std::uint8_t { Cannon, Splash, Glue, Beam, Barracks, Bank };
template <>
struct EnumNames<TowerKind> {
  static constexpr std::array<std::string_view, 6> NAMES{"Cannon", "Splash",   "Glue",
                                                         "Beam",   "Barracks", "Bank"};
};
// The specialisation catalog and the state documents write tower kinds in
// lower case.
constexpr auto TOWER_KIND_LOWER =
    per_value<TowerKind, std::string_view>({"cannon", "splash", "glue", "beam", "barracks", "bank"});

enum class MenuScreen : std::uint8_t {
  Home, Closed, Pause, Settings, Language, Bluetooth, Devices, Online, OnlineCode, OnlineRooms,
  Leave, Library, Waves, Campaign, Mission,
};
template <>
struct EnumNames<MenuScreen> {
  static constexpr std::array<std::string_view, 15> NAMES{
      "Home",        "Closed", "Pause",   "Settings", "Language", "Bluetooth", "Devices", "Online",
      "OnlineCode", "OnlineRooms", "Leave", "Library", "Waves",   "Campaign",  "Mission"};
};

// What a screen is, decided once per screen, so that a new screen stops the
// build here until it is. `battle`: the battle itself or the wave planner
// over it (lessons, pauses and the player's input follow them); `house`: the
// campaign house and a level's mission card on it; `card`: a framed page
// with a scrolling body, whose buttons act on release.
struct ScreenTraits {
  bool battle = false;
  bool house = false;
  bool card = false;
};

constexpr ScreenTraits screen_traits(MenuScreen s) {
  switch (s) {
    case MenuScreen::Closed:
    case MenuScreen::Waves: return {.battle = true};
    case MenuScreen::Campaign:
    case MenuScreen::Mission: return {.house = true};
    case MenuScreen::Pause: case MenuScreen::Settings: case MenuScreen::Language: case MenuScreen::Bluetooth:
    case MenuScreen::Devices: case MenuScreen::Online: case MenuScreen::OnlineCode: case MenuScreen::OnlineRooms:
    case MenuScreen::Leave: return {.card = true};
    case MenuScreen::Home:
    case MenuScreen::Library: return {};
  }
  return {};
}

constexpr bool is_battle_screen(MenuScreen s) { return screen_traits(s).battle; }
constexpr bool is_house_screen(MenuScreen s) { return screen_traits(s).house; }
constexpr bool is_menu_card(MenuScreen s) { return screen_traits(s).card; }

// The cat's behaviour state.
enum class Phase : std::uint8_t { Sleep, Wake, Watch, Stalk, Swat, Return, Settle, Jump, Wash };
template <>
struct EnumNames<Phase> {
  static constexpr std::array<std::string_view, 9> NAMES{"Sleep",  "Wake",   "Watch", "Stalk", "Swat",
                                                         "Return", "Settle", "Jump",  "Wash"};
};

// The phase of a side's next squad as the battle interface reports it.
enum class SquadPhase : std::uint8_t { Preparing, Saving, WaitingForSpace, Ready };
template <>
struct EnumNames<SquadPhase> {
  static constexpr std::array<std::string_view, 4> NAMES{"Preparing", "Saving", "WaitingForSpace", "Ready"};
};

// Where a command came from; copied into each order's receipt.
enum class OrderSource : std::uint8_t { Pc, Mobile, Ai, Network, System };
template <>
struct EnumNames<OrderSource> {
  static constexpr std::array<std::string_view, 5> NAMES{"Pc", "Mobile", "Ai", "Network", "System"};
};

// The computer commander's strength.
enum class Difficulty : std::uint8_t { Easy, Normal, Hard };
template <>
struct EnumNames<Difficulty> {
  static constexpr std::array<std::string_view, 3> NAMES{"Easy", "Normal", "Hard"};
};

enum class Language : std::uint8_t { Ru, En, Zh };
template <>
struct EnumNames<Language> {
  static constexpr std::array<std::string_view, 3> NAMES{"Ru", "En", "Zh"};
};
// The codes the settings file stores.
constexpr std::array<std::string_view, 3> LANGUAGE_CODES{"ru", "en", "zh-Hans"};
std::optional<Language> language_from_code(std::string_view code);
constexpr std::string_view language_code(Language l) { return LANGUAGE_CODES[static_cast<std::size_t>(l)]; }

// JSON forms: the variant name as a string. Reading also takes the
// one-member object {"Tank": null}; anything else is an error listing the
// names in id order.
UnitKind read_unit_kind(const nlohmann::json& v);
TowerKind read_tower_kind(const nlohmann::json& v);
UnitKind parse_unit_kind(std::string_view text);
TowerKind parse_tower_kind(std::string_view text);
nlohmann::json to_json_value(UnitKind k);
nlohmann::json to_json_value(TowerKind k);
std::string write_json(UnitKind k);
std::string write_json(TowerKind k);

}  // namespace pel::data
