/*
 * Converts UiAction records to their text form and back, and checks at compile time that the
 * action names cover the enum. The switch in named_ui_action lists every enumerator, and the
 * static_assert compares it with the name count. to_string takes the name from enum_name and
 * appends the argument for byte actions and WaveCancel. parse_ui_action finds the name's position
 * in EnumNames<UiActionId>::NAMES and casts that position to the id, so the name list must stay in
 * enum order.
 */
#include "data/ui_action.hpp"

#include <charconv>
#include <limits>

namespace pel::data {

namespace {

// Names every action: the switch warning stops the build at an action added
// to the enum and not here, the assert below at one named here and not in
// NAMES. UI_ACTION_NONE follows NAMES, so a new action never takes the none
// id that every tap and hit test skips.
constexpr bool named_ui_action(UiActionId id) {
  switch (id) {
    case UiActionId::CampaignOpen: case UiActionId::CampaignLevel: case UiActionId::CampaignStart:
    case UiActionId::CampaignNext: case UiActionId::TutorialNext: case UiActionId::MenuPlay:
    case UiActionId::MenuExit: case UiActionId::MenuToggle: case UiActionId::MenuResume:
    case UiActionId::MenuSettings: case UiActionId::MenuLanguage: case UiActionId::LanguageRu:
    case UiActionId::LanguageEn: case UiActionId::LanguageZh: case UiActionId::MenuBack: case UiActionId::MenuLeave:
    case UiActionId::MenuConfirmLeave: case UiActionId::MenuBluetooth: case UiActionId::MenuOnline:
    case UiActionId::OnlineHost: case UiActionId::OnlineFind: case UiActionId::OnlineOpen:
    case UiActionId::OnlineRefresh: case UiActionId::OnlinePrevious: case UiActionId::OnlineNext:
    case UiActionId::OnlineRoom: case UiActionId::OnlineJoin: case UiActionId::OnlineConnect:
    case UiActionId::OnlineDigit: case UiActionId::OnlineBackspace: case UiActionId::OnlineReady:
    case UiActionId::OnlineCancel: case UiActionId::SettingsGame: case UiActionId::SettingsVideo:
    case UiActionId::SettingsAudio: case UiActionId::SettingsPrivacy: case UiActionId::PrivacyWebsite:
    case UiActionId::DifficultyEasy: case UiActionId::DifficultyNormal: case UiActionId::DifficultyHard:
    case UiActionId::QualityAuto: case UiActionId::QualityLow: case UiActionId::QualityMedium:
    case UiActionId::QualityHigh: case UiActionId::GyroToggle: case UiActionId::EnvironmentLocation:
    case UiActionId::SoundMaster: case UiActionId::SoundMusic: case UiActionId::SoundEffects:
    case UiActionId::SoundVoices: case UiActionId::BluetoothHost: case UiActionId::BluetoothJoin:
    case UiActionId::BluetoothRefresh: case UiActionId::BluetoothPair: case UiActionId::BluetoothPeer:
    case UiActionId::BluetoothPrevious: case UiActionId::BluetoothNext: case UiActionId::BluetoothReady:
    case UiActionId::BluetoothCancel: case UiActionId::UnitCar: case UiActionId::UnitSquad:
    case UiActionId::UnitSniper: case UiActionId::UnitAntiAir: case UiActionId::UnitTank: case UiActionId::UnitPlane:
    case UiActionId::UnitHelicopter: case UiActionId::WaveOpen: case UiActionId::WaveClose:
    case UiActionId::WaveConfirm: case UiActionId::WaveAdd: case UiActionId::WaveRemove: case UiActionId::WaveEarlier:
    case UiActionId::WaveLater: case UiActionId::WaveDelayLess: case UiActionId::WaveDelayMore:
    case UiActionId::WaveLaunch: case UiActionId::WaveCard: case UiActionId::WaveQueue: case UiActionId::WaveCancel:
    case UiActionId::BuildToggle: case UiActionId::BuildCannon: case UiActionId::BuildSplash:
    case UiActionId::BuildGlue: case UiActionId::BuildBeam: case UiActionId::BuildBarracks:
    case UiActionId::BuildBank: case UiActionId::BuildCancel: case UiActionId::Slot: case UiActionId::TowerUpgrade:
    case UiActionId::TowerBranch: case UiActionId::TowerSell: case UiActionId::TowerRally:
    case UiActionId::MatchRestart: case UiActionId::MatchToMenu: case UiActionId::HudToggle: case UiActionId::RoomToy:
    case UiActionId::ZoomIn: case UiActionId::ZoomOut: case UiActionId::ViewReset: case UiActionId::SlingshotAim:
    case UiActionId::Assault: case UiActionId::LibraryOpen: case UiActionId::LibraryClose:
    case UiActionId::LibraryContents: case UiActionId::LibraryCategory: case UiActionId::LibraryEntry:
    case UiActionId::LibraryPrevious: case UiActionId::LibraryNext: case UiActionId::LibraryLevel:
    case UiActionId::LibraryBranch: case UiActionId::LibraryAnimate: case UiActionId::LibraryReset: return true;
  }
  // Reached only for values past the last enumerator, which the assert below relies on.
  return false;
}
constexpr std::size_t UI_ACTIONS = enum_count<UiActionId>();
// With UI_ACTIONS as the name count M and N enumerators in the switch, this holds only when M
// equals N. If M is less than N, value M is still named and the second clause fails. If M is
// greater than N, value M - 1 is not named and the first clause fails.
static_assert(named_ui_action(static_cast<UiActionId>(UI_ACTIONS - 1)) &&
                  !named_ui_action(static_cast<UiActionId>(UI_ACTIONS)),
              "EnumNames<UiActionId>::NAMES names every action");

}  // namespace

std::string to_string(const UiAction& a) {
  std::string out(enum_name(a.id));
  // std::to_string promotes small to int, so with(Slot, 3) prints "Slot(3)" rather than a raw
  // byte. Leftover payload of other actions is not printed, matching operator==.
  if (takes_byte(a.id)) return out + "(" + std::to_string(a.small) + ")";
  if (a.id == UiActionId::WaveCancel) return out + "(" + std::to_string(a.order) + ")";
  return out;
}

std::optional<UiAction> parse_ui_action(std::string_view text) {
  std::string_view name = text;
  std::optional<std::string_view> arg;
  if (auto open = text.find('('); open != std::string_view::npos) {
    if (!text.ends_with(')')) return std::nullopt;
    name = text.substr(0, open);
    // The argument lies between the first '(' and the final ')'. For "Slot(3)", open is 4 and the
    // size is 7, so the argument is substr(5, 1), which is "3". A text holding '(' but not ending
    // in ')' is refused above.
    arg = text.substr(open + 1, text.size() - open - 2);
  }
  const auto& names = EnumNames<UiActionId>::NAMES;
  std::size_t index = 0;
  while (index < names.size() && names[index] != name) ++index;
  if (index == names.size()) return std::nullopt;
  const auto id = static_cast<UiActionId>(index);
  const bool wants = takes_byte(id) || id == UiActionId::WaveCancel;
  // An argument is required exactly when the action takes one, so "Slot" and "LibraryReset(1)" are
  // both refused.
  if (wants != arg.has_value()) return std::nullopt;
  if (!arg) return UiAction::plain(id);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(arg->data(), arg->data() + arg->size(), value);
  // from_chars into an unsigned type takes decimal digits only, so "Slot()", "Slot(-1)", "Slot(
  // 3)" and "Slot(3x)" all fail, as does a value beyond the u32 range.
  if (arg->empty() || ec != std::errc{} || end != arg->data() + arg->size()) return std::nullopt;
  if (id == UiActionId::WaveCancel) return UiAction::wave_cancel(value);
  // WaveCancel has already returned with its full u32. Byte actions stop at 255, so "Slot(256)"
  // gives nothing.
  if (value > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
  return UiAction::with(id, static_cast<std::uint8_t>(value));
}

}  // namespace pel::data
