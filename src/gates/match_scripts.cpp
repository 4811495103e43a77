// The match scripts: a match against the computer played and framed at
// chosen moments (living, cat-return, cat, rally, sling, combat, visual,
// air, skirmish, workshop).
#include <array>
#include <cstdint>
#include <cstdlib>

#include "data/room_layout.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using data::UiActionId;
using enum data::UiActionId;
using data::UnitKind;

// Side indices as the sim commands take them: 0 is the player, whom the living check plays, and 1
// is the computer.
constexpr std::uint8_t PLAYER = 0;
constexpr std::uint8_t COMPUTER = 1;
// Pointer phases: one touch is a press, any number of moves and a release, all sharing one pointer
// id.
constexpr std::uint8_t PRESS = 0;
constexpr std::uint8_t MOVE = 1;
constexpr std::uint8_t RELEASE = 2;

// Queues a Send straight to the sim for either side, without the unit button, so the computer's
// side can be fed too.
void send(StepList& s, float at, UnitKind kind, std::uint8_t side) {
  s.event(at, sim::SimCommand::Send{side, kind});
}

// Steps with the same id make one touch; overlapping ids make a multi-touch gesture, as in the
// pinch of the workshop script.
void pointer(StepList& s, float at, std::int64_t id, std::array<float, 2> pos, std::uint8_t phase) {
  s.event(at, app_command::Pointer{id, pos, phase});
}

void camera(StepList& s, float at, std::array<float, 2> target, float zoom) {
  s.add(at, action::Camera{target, zoom});
}

void focus(StepList& s, float at) { s.add(at, action::FocusUnit{}); }

// The living match's steps, the difficulty pressed at 0.6 s.
StepList living_steps(UiActionId difficulty) {
  // The menu is walked through settings to pick the difficulty, then back and play. From 4.7 s the
  // living check plays side 0 by itself. The frame "10-first-assault" is taken by that check when
  // it films the first assault, which is why the numbering here jumps from 09 to 11.
  StepList s;
  s.capture(0.2F, "00-menu");
  s.ui(0.4F, MenuSettings);
  s.ui(0.6F, difficulty);
  s.ui(0.8F, MenuBack);
  s.ui(1.0F, MenuPlay);
  s.capture(4.5F, "01-opening");
  s.add(4.7F, action::LivingCheck{});
  s.capture(10.0F, "02-claimed");
  // Slot 5 opens the build radial for its frame, and BuildCancel closes it again without building,
  // so the unattended play keeps its coins.
  s.ui(13.0F, Slot, 5);
  s.capture(13.3F, "03-radial");
  s.ui(13.6F, BuildCancel);
  focus(s, 20.0F);
  s.capture(20.5F, "04-contact");
  // Each ViewReset undoes the previous focus or camera move, so the frames that follow show the
  // default table view.
  s.ui(40.0F, ViewReset);
  s.capture(40.4F, "05-midgame");
  s.ui(55.0F, ViewReset);
  focus(s, 70.0F);
  s.capture(70.4F, "06-roles");
  s.ui(88.0F, ViewReset);
  s.capture(89.0F, "07-battlefield");
  s.ui(100.0F, ViewReset);
  focus(s, 120.0F);
  s.capture(120.5F, "08-contest");
  s.ui(145.0F, ViewReset);
  s.ui(160.0F, ViewReset);
  s.capture(160.4F, "09-late");
  // Finish is also appended by the living check as soon as the match has a result, with its
  // watchdog, so a match may end before this step.
  s.add(180.0F, action::Finish{});
  s.ui(240.0F, ViewReset);
  s.capture(240.3F, "11-minute-4");
  s.ui(300.0F, ViewReset);
  s.capture(300.3F, "12-minute-5");
  s.ui(360.0F, ViewReset);
  s.capture(360.3F, "13-minute-6");
  s.ui(420.0F, ViewReset);
  s.capture(420.3F, "14-minute-7");
  return s;
}

std::optional<std::string_view> difficulty_env() {
  // Unset gives none; a set value is viewed in place in the environment's storage, without a copy.
  const char* text = std::getenv("PEL_DIFFICULTY");
  if (!text) return std::nullopt;
  return std::string_view(text);
}

}  // namespace

UiActionId difficulty_choice(std::optional<std::string_view> text) {
  // An empty optional compares unequal to any text, so an unset variable falls through to Normal.
  // The comparison is exact: "Hard" or " easy" also give Normal.
  if (text == "easy") return DifficultyEasy;
  if (text == "hard") return DifficultyHard;
  return DifficultyNormal;
}

GateScript living_script_for(std::string out_dir, UiActionId difficulty) {
  return living_steps(difficulty).finish(std::move(out_dir));
}

GateScript cat_return_script_for(std::string out_dir, UiActionId difficulty) {
  // The cat-return check is timed at 4.2 s, after the menu steps and just before the living check
  // starts at 4.7 s.
  StepList s = living_steps(difficulty);
  s.add(4.2F, action::CatReturnCheck{});
  return std::move(s).finish(std::move(out_dir));
}

// The difficulty is read from PEL_DIFFICULTY each time a script is built.
GateScript living_script(std::string out_dir) {
  return living_script_for(std::move(out_dir), difficulty_choice(difficulty_env()));
}

GateScript cat_return_script(std::string out_dir) {
  return cat_return_script_for(std::move(out_dir), difficulty_choice(difficulty_env()));
}

GateScript cat_script(std::string out_dir) {
  StepList s;
  s.capture(0.2F, "00-menu");
  s.event(0.6F, app_command::StartMatch{816});
  // The cat check runs from 2 s and the living check from 4 s, so side 0 plays unattended while
  // the computer's squads arrive.
  s.add(2.0F, action::CatCheck{0});
  s.add(4.0F, action::LivingCheck{});
  // Written before the sends, so that at 14 s the view is reset first.
  s.ui(14.0F, ViewReset);
  s.capture(15.0F, "02-blue-carpet-overview");
  // k from 0 to 39 gives sends at 6, 10, ... 162 s. At k = 2 the send falls on 14 s, the same time
  // as the ViewReset written above it.
  for (int k = 0; k < 40; ++k) send(s, static_cast<float>(6 + 4 * k), UnitKind::Squad, COMPUTER);
  return std::move(s).finish(std::move(out_dir));
}

std::array<float, 2> rally_camera_target(const data::Layout& layout) {
  // Converts the layout's child distance from metres into world units. For example, 2 metres at
  // 0.1 metres per unit gives 20, so the camera target is {0, -20}, on the negative y side of the
  // table.
  double d = static_cast<double>(layout.child_y_metres) / static_cast<double>(layout.metres_per_unit);
  return {0.0F, static_cast<float>(-d)};
}

GateScript rally_script(std::string out_dir) {
  std::array<float, 2> target = rally_camera_target(data::room_layout());
  StepList s;
  s.ui(0.2F, MenuPlay);
  s.ui(3.6F, UnitSquad);
  s.ui(3.8F, UnitTank);
  s.event(4.2F, app_command::PanRelease{{-1.0F, -0.33F}});
  // The same camera move is issued twice, 0.6 s apart, before the idle frame at 6.0 s.
  camera(s, 4.8F, target, 3.0F);
  camera(s, 5.4F, target, 3.0F);
  s.capture(6.0F, "00-idle");
  s.ui(6.2F, Assault);
  s.add(6.3F, action::Burst{"rally", 0.125F, 0, 23});
  s.ui(10.0F, ViewReset);
  s.capture(10.5F, "01-marching");
  // A second Assault press 4.8 s after the first, while the march of 6.2 s is still shown, framed
  // 0.3 s later.
  s.ui(11.0F, Assault);
  s.capture(11.3F, "02-repeat-blocked");
  // The toggle pauses the match and MenuResume picks it up again, with a frame of the paused state
  // in between.
  s.ui(13.0F, MenuToggle);
  s.capture(13.3F, "03-paused");
  s.ui(14.0F, MenuResume);
  s.capture(18.0F, "04-expired");
  return std::move(s).finish(std::move(out_dir));
}

GateScript sling_script(std::string out_dir) {
  StepList s;
  s.capture(0.15F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(3.8F, "01_overview");
  // The match starts unattended; from 4 s on, the sling check does the rest of the run.
  s.add(4.0F, action::SlingCheck{});
  return std::move(s).finish(std::move(out_dir));
}

GateScript combat_script(std::string out_dir) {
  StepList s;
  s.capture(0.15F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(3.8F, "01_overview");
  s.ui(4.0F, UnitSquad);
  s.ui(4.5F, Slot, 0);
  // The player's cannon goes on slot 0, the slot the existing comment below calls the one by its
  // own gate.
  s.ui(4.8F, BuildCannon);
  s.ui(16.0F, UnitSniper);
  s.ui(32.0F, UnitTank);
  camera(s, 36.0F, {0.0F, 0.0F}, 3.2F);
  s.capture(37.0F, "02_close");
  s.capture(45.0F, "03_fire");
  s.ui(48.0F, UnitAntiAir);
  s.capture(56.0F, "04_fire");
  s.ui(62.0F, UnitCar);
  s.capture(70.0F, "05_debris");
  s.ui(73.0F, ViewReset);
  s.capture(74.0F, "06_overview");
  camera(s, 77.0F, {-7.0F, -12.2F}, 4.0F);
  s.capture(78.0F, "07_child");
  s.ui(82.0F, ViewReset);
  // The aim is opened through the UI for its frame, but the shot itself is sent as a Sling command
  // one second later, at a fixed world point.
  s.ui(190.0F, SlingshotAim);
  s.capture(190.2F, "08_aim");
  s.event(191.0F, sim::SimCommand::Sling{PLAYER, {0.0, 12.8}});
  s.capture(191.4F, "09_draw");
  s.capture(192.2F, "10_brick");
  s.capture(193.3F, "11_impact");
  // The player's cannon stands by its own gate, which the computer's squads
  // reach in the third or fourth minute: the run ends once it has fired.
  s.add(194.0F, action::RoomCheck{ROOM_TOWER_FIRE_STAGE});
  return std::move(s).finish(std::move(out_dir));
}

GateScript visual_script(std::string out_dir) {
  StepList s;
  s.capture(0.15F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(4.1F, "01_field");
  // Slot 0 is opened, built with a cannon, reopened, upgraded and then sold, each state framed
  // about 0.3 to 0.4 s after its step.
  s.ui(4.3F, Slot, 0);
  s.capture(4.6F, "02_build");
  s.ui(5.0F, BuildCannon);
  s.ui(6.0F, Slot, 0);
  s.capture(6.3F, "03_tower");
  s.ui(6.6F, TowerUpgrade);
  s.capture(7.0F, "04_upgrade");
  s.ui(8.0F, TowerSell);
  s.capture(8.4F, "05_sold");
  s.ui(8.6F, UnitSquad);
  s.capture(8.85F, "06_deployment");
  s.capture(10.5F, "06_assault");
  // Plain frames: the names say where a tilted device would look.
  s.capture(13.0F, "07_tilt_left");
  s.ui(13.5F, UnitSniper);
  s.capture(15.0F, "08_sniper");
  s.capture(17.0F, "09_tilt_right");
  s.ui(32.0F, UnitAntiAir);
  s.capture(33.5F, "10_antiair");
  s.capture(36.0F, "11_battle");
  return std::move(s).finish(std::move(out_dir));
}

GateScript air_script(std::string out_dir) {
  StepList s;
  s.capture(0.15F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.ui(4.0F, UnitTank);
  s.ui(14.2F, UnitPlane);
  s.capture(14.8F, "01_takeoff");
  s.capture(16.5F, "02_flyover");
  s.capture(19.0F, "03_flight");
  return std::move(s).finish(std::move(out_dir));
}

GateScript skirmish_script(std::string out_dir) {
  struct SendRow {
    float at;
    UnitKind kind;
  };
  // Each row is sent for both sides at the same time, so the two sides field the same units in the
  // same order.
  constexpr std::array<SendRow, 8> SENDS{{{3.6F, UnitKind::Squad},
                                          {3.7F, UnitKind::Tank},
                                          {3.8F, UnitKind::Sniper},
                                          {14.0F, UnitKind::AntiAir},
                                          {22.0F, UnitKind::Plane},
                                          {32.0F, UnitKind::Car},
                                          {43.0F, UnitKind::Squad},
                                          {57.0F, UnitKind::Tank}}};
  struct FrameRow {
    float at;
    std::string_view name;
  };
  constexpr std::array<FrameRow, 7> FRAMES{{{21.0F, "02_skirmish"},
                                            {28.0F, "03_fire"},
                                            {34.0F, "04_fire"},
                                            {40.0F, "05_pencil"},
                                            {47.0F, "06_rocket"},
                                            {55.0F, "07_debris"},
                                            {63.0F, "08_debris"}}};
  StepList s;
  // Frames and watches are written before the sends, so they run first at a
  // shared time.
  s.capture(0.15F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(3.8F, "01_overview");
  // The shot watches are armed before any frame row, with the two at 22 s sharing the Plane send's
  // time and written before it.
  s.add(19.0F, action::CaptureOnShot::any_side("10_pellet_live", 0));
  s.add(22.0F, action::CaptureOnShot::any_side("11_pencil_live", 1));
  s.add(22.0F, action::CaptureOnShot::any_side("12_rocket_live", 2));
  // The focus of 28 s serves the parts watch and the frame "03_fire".
  for (const FrameRow& f : FRAMES) {
    // Every frame gets its own focus 0.3 s earlier, so each shows the unit that is picked at that
    // moment.
    focus(s, f.at);
    s.capture(f.at + 0.3F, f.name);
  }
  s.add(28.0F, action::CatWatch{"13_parts_live"});
  for (const SendRow& r : SENDS) {
    send(s, r.at, r.kind, PLAYER);
    send(s, r.at, r.kind, COMPUTER);
  }
  s.ui(68.0F, ViewReset);
  s.capture(68.4F, "09_overview");
  return std::move(s).finish(std::move(out_dir));
}

GateScript workshop_script(std::string out_dir) {
  // BOY and TARGET are world points. The camera returns to BOY around the shot, and the target tap
  // uses TARGET's x and y.
  constexpr std::array<float, 2> BOY{3.2F, -14.0F};
  constexpr std::array<float, 2> TARGET{0.0F, 12.8F};
  StepList s;
  s.capture(0.15F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(3.8F, "01_overview");
  camera(s, 4.0F, {-8.0F, -0.8F}, 4.0F);
  s.capture(4.5F, "02_ball_before");
  s.add(4.8F, action::TapWorld{{-8.35F, -0.8F, 0.75F}});
  s.capture(5.1F, "03_ball_pushed");
  s.capture(6.5F, "04_ball_after");
  s.ui(7.0F, ViewReset);
  // Both sides build a cannon on slot 0 within 0.1 s of each other, then the player builds on slot
  // 23, for the shared-slots frame.
  s.event(7.2F, sim::SimCommand::Build{COMPUTER, 0, data::TowerKind::Cannon});
  s.event(7.3F, sim::SimCommand::Build{PLAYER, 0, data::TowerKind::Cannon});
  s.event(7.4F, sim::SimCommand::Build{PLAYER, 23, data::TowerKind::Cannon});
  s.capture(8.0F, "05_shared_slots");
  // Slot 23 is the one the player built on at 7.4 s, so this radial shows an owned tower.
  s.ui(8.3F, Slot, 23);
  s.capture(8.7F, "06_owned_radial");
  s.ui(9.0F, BuildCancel);
  s.ui(9.3F, UnitSquad);
  s.ui(22.0F, UnitSniper);
  focus(s, 35.0F);
  s.capture(35.3F, "07_front");
  s.ui(38.0F, UnitTank);
  focus(s, 47.0F);
  s.capture(47.3F, "08_battle");
  s.ui(52.0F, UnitAntiAir);
  focus(s, 59.0F);
  s.capture(59.3F, "09_battle");
  s.ui(65.0F, UnitCar);
  focus(s, 75.0F);
  s.capture(75.3F, "10_battle");
  s.ui(80.0F, ViewReset);
  s.capture(81.0F, "11_overview");
  camera(s, 154.0F, BOY, 4.0F);
  s.capture(154.3F, "12_boy");
  s.ui(155.0F, SlingshotAim);
  s.capture(155.3F, "13_aim");
  // A drag: no shot.
  pointer(s, 156.0F, 1, {0.0F, 0.0F}, PRESS);
  pointer(s, 156.1F, 1, {0.28F, 0.12F}, MOVE);
  pointer(s, 156.2F, 1, {0.28F, 0.12F}, RELEASE);
  s.capture(156.5F, "14_drag_no_shot");
  // A pinch: no shot.
  pointer(s, 157.0F, 2, {-0.2F, 0.0F}, PRESS);
  pointer(s, 157.02F, 3, {0.2F, 0.0F}, PRESS);
  pointer(s, 157.1F, 3, {0.45F, 0.0F}, MOVE);
  pointer(s, 157.2F, 2, {-0.2F, 0.0F}, RELEASE);
  pointer(s, 157.22F, 3, {0.45F, 0.0F}, RELEASE);
  s.capture(157.5F, "15_pinch_no_shot");
  // A tap on the hint: no shot.
  camera(s, 158.0F, TARGET, 3.8F);
  // A press and release 0.06 s apart at the same screen point, where the hint stands in this view.
  pointer(s, 158.1F, 4, {0.0F, 0.77F}, PRESS);
  pointer(s, 158.16F, 4, {0.0F, 0.77F}, RELEASE);
  s.capture(158.3F, "15b_hint_no_shot");
  // The tap on the target: the shot.
  camera(s, 159.0F, TARGET, 3.8F);
  s.capture(159.3F, "16_target");
  // A world tap on the target point. The camera is back on BOY 0.15 s later for the pickup, load
  // and draw frames.
  s.add(160.0F, action::TapWorld{{0.0F, 12.8F, 0.067F}});
  camera(s, 160.15F, BOY, 4.0F);
  s.capture(160.5F, "17_pickup");
  s.capture(161.0F, "18_load");
  s.capture(161.5F, "19_draw");
  s.ui(161.7F, ViewReset);
  s.capture(162.3F, "20_brick");
  // The camera is moved to the target again just before the impact frame, then reset for the final
  // frame.
  camera(s, 162.7F, TARGET, 3.8F);
  s.capture(163.0F, "21_impact");
  s.ui(164.0F, ViewReset);
  s.capture(164.4F, "22_final");
  return std::move(s).finish(std::move(out_dir));
}

}  // namespace pel::gates
