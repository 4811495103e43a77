#pragma once
// The shared one-byte enums. Ids are stable: they enter the state digest and
// the command record.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "data/enum_names.hpp"

namespace pel::data {

enum class UnitKind : std::uint8_t { Car, Tank, Squad, Plane, Sniper, AntiAir, Guard, Helicopter };
template <>
struct EnumNames<UnitKind> {
  static constexpr std::array<std::string_view, 8> NAMES{"Car",    "Tank",    "Squad", "Plane",
                                                         "Sniper", "AntiAir", "Guard", "Helicopter"};
};
// A kind flies exactly when both low bits of its id are set.
constexpr bool flies(UnitKind k) { return (static_cast<std::uint8_t>(k) & 3) == 3; }

enum class TowerKind : std::uint8_t { Cannon, Splash, Glue, Beam, Barracks, Bank };
template <>
struct EnumNames<TowerKind> {
  static constexpr std::array<std::string_view, 6> NAMES{"Cannon", "Splash",   "Glue",
                                                         "Beam",   "Barracks", "Bank"};
};
// The specialisation catalog writes tower kinds in lower case.
constexpr std::array<std::string_view, 6> TOWER_KIND_LOWER{"cannon", "splash",   "glue",
                                                           "beam",   "barracks", "bank"};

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
