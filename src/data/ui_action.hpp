#pragma once
// The interface's action record: id, a byte argument and a wave order id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/enum_names.hpp"

namespace pel::data {

enum class UiActionId : std::uint8_t {
  CampaignOpen, CampaignLevel, CampaignStart, CampaignNext, TutorialNext, MenuPlay, MenuExit, MenuToggle,
  MenuResume, MenuSettings, MenuLanguage, LanguageRu, LanguageEn, LanguageZh, MenuBack, MenuLeave,
  MenuConfirmLeave, MenuBluetooth, MenuOnline, OnlineHost, OnlineFind, OnlineOpen, OnlineRefresh,
  OnlinePrevious, OnlineNext, OnlineRoom, OnlineJoin, OnlineConnect, OnlineDigit, OnlineBackspace,
  OnlineReady, OnlineCancel, SettingsGame, SettingsVideo, SettingsAudio, SettingsPrivacy, PrivacyWebsite,
  DifficultyEasy, DifficultyNormal, DifficultyHard, QualityAuto, QualityLow, QualityMedium, QualityHigh,
  GyroToggle, EnvironmentLocation, SoundMaster, SoundMusic, SoundEffects, SoundVoices, BluetoothHost,
  BluetoothJoin, BluetoothRefresh, BluetoothPair, BluetoothPeer, BluetoothPrevious, BluetoothNext,
  BluetoothReady, BluetoothCancel, UnitCar, UnitSquad, UnitSniper, UnitAntiAir, UnitTank, UnitPlane,
  UnitHelicopter, WaveOpen, WaveClose, WaveConfirm, WaveAdd, WaveRemove, WaveEarlier, WaveLater,
  WaveDelayLess, WaveDelayMore, WaveLaunch, WaveCard, WaveQueue, WaveCancel, BuildToggle, BuildCannon,
  BuildSplash, BuildGlue, BuildBeam, BuildBarracks, BuildBank, BuildCancel, Slot, TowerUpgrade,
  TowerBranch, TowerSell, TowerRally, MatchRestart, MatchToMenu, HudToggle, RoomToy, ZoomIn, ZoomOut,
  ViewReset, SlingshotAim, Assault, LibraryOpen, LibraryClose, LibraryContents, LibraryCategory,
  LibraryEntry, LibraryPrevious, LibraryNext, LibraryLevel, LibraryBranch, LibraryAnimate, LibraryReset,
};

template <>
struct EnumNames<UiActionId> {
  static constexpr auto NAMES = std::to_array<std::string_view>({
      "CampaignOpen", "CampaignLevel", "CampaignStart", "CampaignNext", "TutorialNext", "MenuPlay",
      "MenuExit", "MenuToggle", "MenuResume", "MenuSettings", "MenuLanguage", "LanguageRu", "LanguageEn",
      "LanguageZh", "MenuBack", "MenuLeave", "MenuConfirmLeave", "MenuBluetooth", "MenuOnline",
      "OnlineHost", "OnlineFind", "OnlineOpen", "OnlineRefresh", "OnlinePrevious", "OnlineNext",
      "OnlineRoom", "OnlineJoin", "OnlineConnect", "OnlineDigit", "OnlineBackspace", "OnlineReady",
      "OnlineCancel", "SettingsGame", "SettingsVideo", "SettingsAudio", "SettingsPrivacy",
      "PrivacyWebsite", "DifficultyEasy", "DifficultyNormal", "DifficultyHard", "QualityAuto",
      "QualityLow", "QualityMedium", "QualityHigh", "GyroToggle", "EnvironmentLocation", "SoundMaster",
      "SoundMusic", "SoundEffects", "SoundVoices", "BluetoothHost", "BluetoothJoin", "BluetoothRefresh",
      "BluetoothPair", "BluetoothPeer", "BluetoothPrevious", "BluetoothNext", "BluetoothReady",
      "BluetoothCancel", "UnitCar", "UnitSquad", "UnitSniper", "UnitAntiAir", "UnitTank", "UnitPlane",
      "UnitHelicopter", "WaveOpen", "WaveClose", "WaveConfirm", "WaveAdd", "WaveRemove", "WaveEarlier",
      "WaveLater", "WaveDelayLess", "WaveDelayMore", "WaveLaunch", "WaveCard", "WaveQueue", "WaveCancel",
      "BuildToggle", "BuildCannon", "BuildSplash", "BuildGlue", "BuildBeam", "BuildBarracks", "BuildBank",
      "BuildCancel", "Slot", "TowerUpgrade", "TowerBranch", "TowerSell", "TowerRally", "MatchRestart",
      "MatchToMenu", "HudToggle", "RoomToy", "ZoomIn", "ZoomOut", "ViewReset", "SlingshotAim", "Assault",
      "LibraryOpen", "LibraryClose", "LibraryContents", "LibraryCategory", "LibraryEntry",
      "LibraryPrevious", "LibraryNext", "LibraryLevel", "LibraryBranch", "LibraryAnimate", "LibraryReset"});
};

// The id byte that stands for "no action" wherever an optional action is
// stored: the first id past the actions, so an action added to the list never
// takes it. ui_action.cpp holds the names to the enum.
static_assert(enum_count<UiActionId>() <= 0xFF, "the none id fits the action byte");
constexpr auto UI_ACTION_NONE = static_cast<std::uint8_t>(enum_count<UiActionId>());

// The 17 actions whose small payload byte is their argument.
constexpr bool takes_byte(UiActionId id) {
  switch (id) {
    case UiActionId::CampaignLevel: case UiActionId::OnlineRoom: case UiActionId::OnlineDigit:
    case UiActionId::BluetoothPeer: case UiActionId::WaveAdd: case UiActionId::WaveRemove:
    case UiActionId::WaveEarlier: case UiActionId::WaveLater: case UiActionId::WaveDelayLess:
    case UiActionId::WaveDelayMore: case UiActionId::Slot: case UiActionId::TowerBranch:
    case UiActionId::RoomToy: case UiActionId::LibraryCategory: case UiActionId::LibraryEntry:
    case UiActionId::LibraryLevel: case UiActionId::LibraryBranch:
      return true;
    default:
      return false;
  }
}

struct UiAction {
  UiActionId id{};
  std::uint8_t small = 0;   // argument of the byte actions
  std::uint32_t order = 0;  // argument of WaveCancel

  static constexpr UiAction plain(UiActionId id) { return {id, 0, 0}; }
  static constexpr UiAction with(UiActionId id, std::uint8_t arg) { return {id, arg, 0}; }
  static constexpr UiAction wave_cancel(std::uint32_t order) { return {UiActionId::WaveCancel, 0, order}; }

  // Equal ids, and equal arguments for the actions that take one; leftover
  // payload bytes of other actions are not compared.
  friend constexpr bool operator==(const UiAction& a, const UiAction& b) {
    if (a.id != b.id) return false;
    if (takes_byte(a.id)) return a.small == b.small;
    if (a.id == UiActionId::WaveCancel) return a.order == b.order;
    return true;
  }
};

// "Slot(3)", "WaveCancel(17)", "LibraryReset".
std::string to_string(const UiAction& a);
// The text form back: the name, with its argument in parentheses exactly for
// the actions that take one (a byte, or WaveCancel's u32); none for anything
// else. Scripted runs name actions this way.
std::optional<UiAction> parse_ui_action(std::string_view text);

}  // namespace pel::data

template <>
struct fmt::formatter<pel::data::UiAction> : fmt::formatter<std::string_view> {
  auto format(const pel::data::UiAction& a, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(pel::data::to_string(a), ctx);
  }
};
