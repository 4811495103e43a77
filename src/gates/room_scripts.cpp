// The room, camera and presentation views: the floor, the presentation
// frames, the two gates, the room check's match, the room tour and the cat
// with the encyclopedia's child pages.
#include "base/env.hpp"
#include "data/room_layout.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using enum data::UiActionId;

// The ground point under the cat on the sofa, in table units.
std::array<float, 2> cat_target() {
  // Divides each metre coordinate by metres_per_unit: at 0.5 metres per unit, a cat at (1.0, -3.0)
  // m becomes (2, -6) units.
  const data::Layout& l = data::room_layout();
  return {l.cat_position_metres[0] / l.metres_per_unit, l.cat_position_metres[1] / l.metres_per_unit};
}

// The gate review frames (0, -GATE_Y) as the player's gate and (0, +GATE_Y) as the enemy's.
constexpr float GATE_Y = 16.64F;

}  // namespace

// Both quality switches take the same path, 0.3 s apart: pause, settings, video, quality, back,
// resume. Each frame comes a second or more after its resume, and ViewReset restores the view
// before the closing overview.
GateScript carpet_script(std::string out_dir) {
  StepList s;
  s.capture(0.2F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(3.8F, "01_overview");
  s.camera(4.0F, {2.5F, 0.0F}, 5.0F);
  s.camera(4.6F, {2.5F, 0.0F}, 5.0F);
  s.capture(5.2F, "02_floor_close");
  s.event(5.5F, app_command::PanRelease{{0.0F, -0.28F}});
  s.camera(6.2F, {2.5F, 0.0F}, 5.0F);
  s.capture(7.0F, "03_floor_low_angle");
  s.event(7.3F, app_command::PanRelease{{0.18F, 0.0F}});
  s.camera(8.0F, {4.4F, 0.0F}, 5.0F);
  s.capture(8.8F, "04_floor_side_light");
  s.ui(9.0F, MenuToggle);
  s.ui(9.3F, MenuSettings);
  s.ui(9.6F, SettingsVideo);
  s.ui(9.9F, QualityLow);
  s.ui(10.2F, MenuBack);
  s.ui(10.5F, MenuResume);
  s.capture(11.5F, "05_floor_low_quality");
  s.ui(12.0F, MenuToggle);
  s.ui(12.3F, MenuSettings);
  s.ui(12.6F, SettingsVideo);
  s.ui(12.9F, QualityHigh);
  s.ui(13.2F, MenuBack);
  s.ui(13.5F, MenuResume);
  s.ui(14.0F, ViewReset);
  s.capture(15.3F, "06_overview_final");
  s.quit(16.0F);
  return std::move(s).finish(std::move(out_dir));
}

// Slot 6 opens the build menu for the radial frame, and BuildCancel closes it without building.
// The close-ups aim at the mirrored points (-3.2, 14) and (3.2, -14), and each is undone by
// ViewReset. There is no quit step.
GateScript presentation_script(std::string out_dir) {
  StepList s;
  s.capture(0.2F, "00_menu");
  s.ui(0.5F, MenuPlay);
  s.capture(3.8F, "01_overview");
  s.ui(4.0F, Slot, 6);
  s.capture(4.4F, "02_radial");
  s.ui(5.0F, BuildCancel);
  s.ui(5.3F, UnitSquad);
  s.ui(6.0F, UnitSniper);
  s.camera(6.5F, {-3.2F, 14.0F}, 4.5F);
  s.capture(8.0F, "03_child_close");
  s.ui(9.0F, ViewReset);
  s.capture(13.0F, "04_eye_level");
  s.capture(17.5F, "05_top_down");
  s.ui(20.0F, ViewReset);
  s.capture(21.0F, "06_neutral");
  s.camera(22.0F, {3.2F, -14.0F}, 4.5F);
  s.capture(24.0F, "07_child_idle");
  s.capture(27.0F, "08_microgesture");
  s.ui(28.0F, ViewReset);
  s.capture(29.0F, "09_ai_opening");
  return std::move(s).finish(std::move(out_dir));
}

// Only the near gate at -GATE_Y gets a pan release after its camera step; the quit comes 0.2 s
// after the last frame.
GateScript gates_review_script(std::string out_dir) {
  StepList s;
  s.ui(0.2F, MenuPlay);
  s.capture(3.8F, "00-overview");
  s.camera(4.0F, {0.0F, -GATE_Y}, 3.0F);
  s.event(4.2F, app_command::PanRelease{{-0.1F, -0.25F}});
  s.capture(5.0F, "01-wooden-gate-player");
  s.camera(5.4F, {0.0F, GATE_Y}, 3.0F);
  s.capture(6.4F, "02-wooden-gate-enemy");
  s.ui(7.0F, ViewReset);
  s.capture(7.8F, "03-overview");
  s.quit(8.0F);
  return std::move(s).finish(std::move(out_dir));
}

// Difficulty and quality are set from the home menu before MenuPlay. RoomCheck{0} then hands the
// run to the room check from stage 0, and no quit step follows.
GateScript room_review_script(std::string out_dir) {
  StepList s;
  s.capture(0.2F, "00-menu");
  s.ui(0.4F, MenuSettings);
  s.ui(0.6F, DifficultyEasy);
  s.ui(0.8F, SettingsVideo);
  s.ui(1.0F, QualityHigh);
  s.ui(1.2F, MenuBack);
  s.ui(1.4F, MenuPlay);
  s.capture(5.0F, "01-overview");
  s.add(5.2F, action::RoomCheck{0});
  return std::move(s).finish(std::move(out_dir));
}

// With `low`, the tour is built first with no folder. Its sorted steps are then moved 1.4 s later,
// behind settings steps that end at 1.1 s: the 00-menu capture at 0.2 s lands at 1.6 s.
GateScript table_room_script(std::string out_dir, bool low) {
  StepList tour;
  tour.capture(0.2F, "00-menu");
  tour.ui(0.5F, MenuPlay);
  tour.capture(0.9F, "01-intro-room");
  tour.capture(3.5F, "02-intro-moving");
  // A cannon on the player's first slot, which the computer's first squads
  // pass on their way to the gate: the tour ends once it has them in range.
  tour.ui(4.5F, Slot, 0);
  tour.ui(4.8F, BuildCannon);
  tour.capture(7.0F, "03-table");
  tour.camera(7.2F, {0.0F, 0.0F}, 1.0F);
  tour.capture(8.7F, "04-whole-room");
  tour.camera(9.0F, cat_target(), 7.5F);
  tour.capture(10.5F, "05-sofa-cat");
  tour.camera(10.7F, {0.0F, -22.34F}, 5.0F);
  tour.capture(12.2F, "06-child-table");
  tour.ui(12.4F, ViewReset);
  tour.capture(14.0F, "07-table-reset");
  tour.ui(14.2F, WaveOpen);
  tour.capture(15.2F, "08-live-planner");
  tour.ui(15.4F, WaveClose);
  tour.ui(15.7F, LibraryOpen);
  tour.capture(16.7F, "09-library");
  tour.ui(17.0F, LibraryClose);
  tour.add(18.0F, action::RoomCheck{ROOM_TOWER_FIRE_STAGE});
  if (!low) return std::move(tour).finish(std::move(out_dir));

  // Lowered graphics first; the tour itself 1.4 s later.
  StepList s;
  s.ui(0.1F, MenuSettings);
  s.ui(0.3F, SettingsVideo);
  s.ui(0.5F, QualityLow);
  s.capture(0.9F, "low-quality-settings");
  s.ui(1.1F, MenuBack);
  GateScript later = std::move(tour).finish("");
  // Steps are moved out of `later` rather than copied, and the shift is f32 addition. finish then
  // sorts the merged list again.
  for (GateStep& step : later.steps) s.add(step.at + 1.4F, std::move(step.action));
  return std::move(s).finish(std::move(out_dir));
}

GateScript table_room_script(std::string out_dir) {
  // Any value of PEL_TABLE_LOW, even an empty one, selects the low variant.
  return table_room_script(std::move(out_dir), base::env("PEL_TABLE_LOW").has_value());
}

GateScript table_detail_script(std::string out_dir) {
  StepList s;
  s.ui(0.3F, MenuPlay);
  s.ui(1.0F, ViewReset);
  s.camera(2.0F, cat_target(), 6.0F);
  s.add(4.0F, action::Burst{"cat-sofa-cycle", 2.0F, 0, 30});
  s.ui(65.0F, LibraryOpen);
  s.ui(65.5F, LibraryEntry, 18);
  s.capture(66.5F, "ru-body-library");
  s.ui(67.0F, LibraryEntry, 15);
  s.capture(68.0F, "ru-sling-loading");
  s.capture(69.5F, "ru-sling-drawn");
  s.capture(71.5F, "ru-sling-return");
  s.ui(72.0F, LibraryClose);
  constexpr std::array<float, 2> BASES{73.0F, 81.0F};
  for (std::size_t i = 0; i < BASES.size(); ++i) {
    // i + 1 skips Russian, TOUR_LANGUAGES[0], so base 73 runs English and base 81 Chinese. Each
    // block ends at b + 6, well before the 90 s restore.
    const auto [code, language] = TOUR_LANGUAGES[i + 1];
    const float b = BASES[i];
    s.ui(b, MenuToggle);
    s.ui(b + 0.2F, MenuLanguage);
    s.ui(b + 0.4F, language);
    s.ui(b + 0.6F, MenuBack);
    s.ui(b + 0.8F, MenuResume);
    s.ui(b + 1.0F, LibraryOpen);
    s.ui(b + 1.2F, LibraryEntry, 18);
    s.capture(b + 2.2F, tour_name("{lang}-body-library", code));
    s.ui(b + 3.0F, LibraryEntry, 15);
    s.capture(b + 5.5F, tour_name("{lang}-sling-library", code));
    s.ui(b + 6.0F, LibraryClose);
  }
  s.ui(90.0F, MenuToggle);
  s.ui(90.2F, MenuLanguage);
  s.ui(90.4F, LanguageRu);
  s.ui(90.6F, MenuBack);
  s.quit(91.0F);
  return std::move(s).finish(std::move(out_dir));
}

}  // namespace pel::gates
