#pragma once
// A gate script: a scripted scenario run of timed steps that feed the game
// through the App's own command queue, ask the command bus for named frames
// and check what the match shows. At most one exists per process, chosen by
// PEL_BUSTEST when the App is made (script_catalogue.hpp); the runner
// (gate_runner.hpp) walks it once per frame.
//
// Contents:
//   AppCommand    the App commands a step queues (always with source System)
//   GateAction    the 29 step actions, in their fixed order
//   GateStep      one timed step; GateScript the whole run
//   step order    the stable sort by the f32 total order, push_steps_at
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/ui_action.hpp"
#include "sim/command.hpp"

namespace pel::gates {

// ---------------------------------------------------------------------------
// AppCommand
//
// The App's commands as a script names them. The gates sit below the App, so
// they carry these records and the App turns each into its own command; the
// player orders are the match's own records.

namespace app_command {
struct StartMatch {
  std::uint64_t seed = 0;
  friend bool operator==(const StartMatch&, const StartMatch&) = default;
};
// An interface action, as if its button had been pressed.
struct Ui {
  data::UiAction action;
  friend bool operator==(const Ui&, const Ui&) = default;
};
// Positions in play-area coordinates: x -1..1 left to right, y 1..-1 top to
// bottom.
struct Pointer {
  std::int64_t id = 0;
  std::array<float, 2> pos{};
  std::uint8_t phase = 0;  // 0 press, 1 move, 2 release, 3 cancel
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct PanZoom {
  std::array<float, 2> delta{};
  std::array<float, 2> anchor{};
  float zoom = 1;
  friend bool operator==(const PanZoom&, const PanZoom&) = default;
};
// The end of a one-finger pan; only the campaign map acts on it.
struct PanRelease {
  std::array<float, 2> point{};
  friend bool operator==(const PanRelease&, const PanRelease&) = default;
};
// A volume slider (SoundMaster .. SoundVoices) set to 0..1.
struct Slider {
  data::UiAction action;
  float value = 0;
  friend bool operator==(const Slider&, const Slider&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace app_command

using AppCommand =
    std::variant<app_command::StartMatch, app_command::Ui, app_command::Pointer, app_command::PanZoom,
                 app_command::PanRelease, app_command::Slider, app_command::Quit, sim::SimCommand::Send,
                 sim::SimCommand::Plan, sim::SimCommand::Build, sim::SimCommand::Upgrade,
                 sim::SimCommand::Specialize, sim::SimCommand::Sell, sim::SimCommand::Rally,
                 sim::SimCommand::Sling, sim::SimCommand::Assault>;

// ---------------------------------------------------------------------------
// GateAction
//
// One record per action, in declaration order (the variant index is the
// action's number). Texts are the program's own static strings. The checking
// actions carry the state they poll with.

namespace action {
struct Ui {
  data::UiAction action;
  friend bool operator==(const Ui&, const Ui&) = default;
};
struct TapUi {
  data::UiAction action;
  friend bool operator==(const TapUi&, const TapUi&) = default;
};
// pos: fractions of the anchor rectangle; anchor 0 or 1 picks the
// encyclopedia layout's body or preview rectangle.
struct Pointer {
  std::int64_t id = 0;
  std::array<float, 2> pos{};
  std::uint8_t phase = 0;
  std::uint8_t anchor = 0;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct Capture {
  std::string_view name;
  friend bool operator==(const Capture&, const Capture&) = default;
};
struct Event {
  AppCommand command;
  friend bool operator==(const Event&, const Event&) = default;
};
// Ground point x, y the orbit camera comes to, and its zoom.
struct Camera {
  std::array<float, 2> target{};
  float zoom = 1;
  friend bool operator==(const Camera&, const Camera&) = default;
};
struct TapWorld {
  std::array<float, 3> point{};
  friend bool operator==(const TapWorld&, const TapWorld&) = default;
};
struct FocusUnit {
  friend bool operator==(const FocusUnit&, const FocusUnit&) = default;
};
// A frame of the first fresh shot of a kind, from either side. The watch of
// one side's throw takes only that side's shot, already in the air or fresh,
// and ends unseen at `until`.
struct CaptureOnShot {
  static constexpr std::uint8_t ANY_SIDE = 2;
  std::string_view name;
  std::uint8_t kind = 0;  // projectile kind
  std::uint8_t side = ANY_SIDE;
  std::optional<float> until;
  static CaptureOnShot any_side(std::string_view name, std::uint8_t kind) { return {name, kind, ANY_SIDE, {}}; }
  static CaptureOnShot throw_of(std::string_view name, std::uint8_t kind, std::uint8_t side, float until) {
    return {name, kind, side, until};
  }
  friend bool operator==(const CaptureOnShot&, const CaptureOnShot&) = default;
};
struct CatWatch {
  std::string_view name;
  friend bool operator==(const CatWatch&, const CatWatch&) = default;
};
struct SlingCheck {
  // Casts the check has started so far, and the most coins it has seen: what
  // its failure line tells.
  std::uint8_t tries = 0;
  float best_coins = 0;
  friend bool operator==(const SlingCheck&, const SlingCheck&) = default;
};
struct LivingCheck {
  friend bool operator==(const LivingCheck&, const LivingCheck&) = default;
};
struct FrontierCheck {
  std::uint8_t stage = 0;
  friend bool operator==(const FrontierCheck&, const FrontierCheck&) = default;
};
struct PassageCheck {
  std::uint8_t side = 0;
  std::uint8_t stage = 0;
  friend bool operator==(const PassageCheck&, const PassageCheck&) = default;
};
struct BranchCheck {
  std::uint8_t index = 0;  // tower kind and branch path; 18 and above: all done
  std::uint8_t stage = 0;
  friend bool operator==(const BranchCheck&, const BranchCheck&) = default;
};
struct RetreatCheck {
  std::uint8_t stage = 0;
  std::uint8_t slot = 0;
  friend bool operator==(const RetreatCheck&, const RetreatCheck&) = default;
};
struct PlannedStep {
  friend bool operator==(const PlannedStep&, const PlannedStep&) = default;
};
struct HelicopterCheck {
  float ink_at = 0;        // match time of the first sighting
  std::uint16_t flags = 0;  // moments already captured
  friend bool operator==(const HelicopterCheck&, const HelicopterCheck&) = default;
};
struct CatCheck {
  std::uint8_t stage = 0;
  friend bool operator==(const CatCheck&, const CatCheck&) = default;
};
struct MotionPreview {
  std::uint8_t frame = 0;
  friend bool operator==(const MotionPreview&, const MotionPreview&) = default;
};
struct CatReturnCheck {
  std::uint32_t cycles = 0;
  std::uint32_t jumps = 0;
  std::uint8_t phase = 0;
  friend bool operator==(const CatReturnCheck&, const CatReturnCheck&) = default;
};
struct TowerCheck {
  std::uint8_t stage = 0;
  friend bool operator==(const TowerCheck&, const TowerCheck&) = default;
};
struct RoomCheck {
  std::uint8_t stage = 0;
  // At the tower-fire stage: the polls since a tower was seen with an enemy
  // in its range (0 before).
  std::uint8_t polls = 0;
  friend bool operator==(const RoomCheck&, const RoomCheck&) = default;
};
struct OnlineCheck {
  std::uint8_t stage = 0;
  friend bool operator==(const OnlineCheck&, const OnlineCheck&) = default;
};
struct OnlineMatchWatch {
  friend bool operator==(const OnlineMatchWatch&, const OnlineMatchWatch&) = default;
};
struct OnlineSendArmy {
  friend bool operator==(const OnlineSendArmy&, const OnlineSendArmy&) = default;
};
struct Burst {
  std::string_view name;
  float interval = 0;  // seconds
  std::uint8_t index = 0;
  std::uint8_t count = 0;
  friend bool operator==(const Burst&, const Burst&) = default;
};
struct Finish {
  friend bool operator==(const Finish&, const Finish&) = default;
};
// The host's end of a two-player check it has passed: it quits once the
// other player has left (whose own check may still be looking) or at the
// deadline, seconds of the script's clock.
struct LeaveLast {
  float deadline = 0;
  friend bool operator==(const LeaveLast&, const LeaveLast&) = default;
};
}  // namespace action

using GateAction =
    std::variant<action::Ui, action::TapUi, action::Pointer, action::Capture, action::Event, action::Camera,
                 action::TapWorld, action::FocusUnit, action::CaptureOnShot, action::CatWatch,
                 action::SlingCheck, action::LivingCheck, action::FrontierCheck, action::PassageCheck,
                 action::BranchCheck, action::RetreatCheck, action::PlannedStep, action::HelicopterCheck,
                 action::CatCheck, action::MotionPreview, action::CatReturnCheck, action::TowerCheck,
                 action::RoomCheck, action::OnlineCheck, action::OnlineMatchWatch, action::OnlineSendArmy,
                 action::Burst, action::Finish, action::LeaveLast>;
static_assert(std::variant_size_v<GateAction> == 29);

// The action's name as scripts and log lines write it ("Capture", "Finish").
std::string_view action_name(const GateAction& action);

// ---------------------------------------------------------------------------
// GateStep, GateScript

struct GateStep {
  float at = 0;  // seconds of the script's clock at which the step is due; NaN counts as due
  GateAction action;

  friend bool operator==(const GateStep&, const GateStep&) = default;
};

// A networked run whose other player has not come, or not pressed ready,
// within this many seconds fails instead of waiting for ever.
inline constexpr float PEER_WAIT_LIMIT = 60.0F;

// PEL_PEER_WAIT: seconds, for tests that cannot wait a minute; a value that
// is not a positive number gives PEER_WAIT_LIMIT.
float peer_wait_from(std::optional<std::string_view> text);

struct GateScript {
  // Pending steps; a step leaves the list when it runs. Sorted by `at` when
  // built; what checks add later goes at the end or at the running step.
  std::vector<GateStep> steps;
  // The gate folder: frame "n" is written as "{out_dir}/n.png".
  std::string out_dir;
  // Set by Finish and by a failing check; a finished script runs no more.
  bool finished = false;
  // Set once the online gate has started its scenario: the run belongs to a
  // networked match, and its checks give up when that match is gone.
  bool networked = false;
  // How long, on the script's clock, the lobby's ready waits for the other
  // player before the run fails; and since when it has waited, while it does.
  float peer_wait = PEER_WAIT_LIMIT;
  std::optional<float> peer_wait_since{};

  friend bool operator==(const GateScript&, const GateScript&) = default;
};

// "{dir}/{name}.png"; a frame of an empty folder goes into the current one.
std::string frame_path(std::string_view dir, std::string_view name);

// A frame name made from a pattern ("ru-entry-5"), kept for the rest of the
// run so that steps can name it like a literal; the same text gives the same
// view.
std::string_view lasting_name(std::string name);

// ---------------------------------------------------------------------------
// Step order

// Orders by `at` under the f32 total order (-0.0 before 0.0, NaN last),
// keeping the written order of equal times.
void sort_steps(std::vector<GateStep>& steps);
// Appends the batch in its order, each step due `offset` seconds later than
// it says (the offset is as a rule the script's clock of this frame).
void push_steps_at(std::vector<GateStep>& steps, std::vector<GateStep> batch, float offset);

}  // namespace pel::gates
