// The rule-check scripts.
#include "gates/rule_check_scripts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/env.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using data::UiAction;
using data::UiActionId;
using enum data::UiActionId;

// Only presence counts: a variable set to an empty string or to "0" still reads as set.
bool env_set(const char* name) { return base::env(name).has_value(); }

void tap(StepList& s, float at, UiActionId id) { s.add(at, action::TapUi{UiAction::plain(id)}); }
void tap(StepList& s, float at, UiActionId id, std::uint8_t arg) { s.add(at, action::TapUi{UiAction::with(id, arg)}); }

// Adds an encyclopedia pointer whose position is a fraction of the body (anchor 0) or of the
// preview (anchor 1). The press, move and release of one drag share an id.
void pointer(StepList& s, float at, std::int64_t id, std::array<float, 2> pos, std::uint8_t phase,
             std::uint8_t anchor) {
  s.add(at, action::Pointer{id, pos, phase, anchor});
}

constexpr std::uint8_t PRESS = 0;
constexpr std::uint8_t MOVE = 1;
constexpr std::uint8_t RELEASE = 2;

// The planner's language blocks: ru, en, zh in turn.
struct PlannerLanguage {
  UiActionId language;
  std::string_view budget;
  std::string_view queue_empty;
  std::string_view library;
  std::string_view library_scroll;
};
// One row per language, looped over in order by planned_script; each row names that language's
// four frames.
constexpr std::array<PlannerLanguage, 3> PLANNER_LANGUAGES{{
    {LanguageRu, "ru-planner-budget", "ru-queue-empty", "ru-queue-library", "ru-queue-library-scroll"},
    {LanguageEn, "en-planner-budget", "en-queue-empty", "en-queue-library", "en-queue-library-scroll"},
    {LanguageZh, "zh-planner-budget", "zh-queue-empty", "zh-queue-library", "zh-queue-library-scroll"},
}};
constexpr std::uint8_t QUEUE_LIBRARY_ENTRY = 25;
constexpr std::uint8_t HELICOPTER_LIBRARY_ENTRY = 24;
// Pointer ids for the two drags; every phase of a drag carries the same id.
constexpr std::int64_t LIBRARY_SCROLL_POINTER = 140;
constexpr std::int64_t SHOWCASE_POINTER = 1200;

// The scroll to the bottom of a page: a zoom far below any limit.
constexpr float PAGE_BOTTOM_ZOOM = 0.00001F;

constexpr std::uint64_t RETREAT_SEED = 140014;
constexpr std::uint64_t BRANCHES_SEED = 130013;

// One minute of camera stress at 30 steps a second, from 15 s.
constexpr int STRESS_STEPS = 1800;
constexpr float STRESS_START = 15.0F;

// The camera stress: each event is the change between two neighbouring
// samples of one smooth path of pan and zoom.
void camera_stress(StepList& s) {
  // The pan deltas telescope: the sum of all events up to step j is pan(e_j) - pan(0), so the
  // camera follows the path itself. The zoom ratios likewise multiply to zoom(e_j) / 2.3. Zoom
  // stays between 1.4 and 3.2, so no ratio divides by zero. At j = 0, h clamps to 0, which gives a
  // zero delta and a ratio of 1.
  auto pan = [](float e) { return std::array<float, 2>{0.32F * std::sin(0.37F * e), 0.4F * std::sin(0.29F * e)}; };
  auto zoom = [](float e) { return 0.9F * std::sin(0.41F * e) + 2.3F; };
  for (int j = 0; j < STRESS_STEPS; ++j) {
    float e = static_cast<float>(j) / 30.0F;
    float h = static_cast<float>(std::max(j - 1, 0)) / 30.0F;
    std::array<float, 2> now = pan(e);
    std::array<float, 2> before = pan(h);
    s.event(STRESS_START + e,
            app_command::PanZoom{{now[0] - before[0], now[1] - before[1]}, {0.1F, -0.1F}, zoom(e) / zoom(h)});
  }
  // The three frames fall inside the 15 to 75 s stress window, at 3, 21 and 49 s into it.
  s.capture(18.0F, "stress-camera-18");
  s.capture(36.0F, "stress-camera-36");
  s.capture(64.0F, "stress-camera-64");
}

}  // namespace

// An unset variable gives an empty optional, which equals neither string, so it also falls to
// Russian. The comparison is exact and case-sensitive.
UiActionId frontier_language() {
  std::optional<std::string> language = base::env("PEL_FRONTIER_LANGUAGE");
  if (language == "en") return LanguageEn;
  if (language == "zh") return LanguageZh;
  return LanguageRu;
}

// The draft gets three WaveAdd orders and a longer delay while there is no money, so confirm and
// launch act on a plan with nothing to pay for it.
GateScript planned_script(std::string out_dir, PlannedOptions options) {
  StepList s;
  // A plan composed without money, saved as a free card, launched in vain.
  s.capture(0.2F, "00-home");
  s.ui(0.4F, MenuPlay);
  s.capture(4.0F, "01-field");
  tap(s, 4.2F, WaveOpen);
  tap(s, 4.4F, WaveAdd, 4);
  tap(s, 4.6F, WaveAdd, 4);
  tap(s, 4.8F, WaveAdd, 6);
  tap(s, 5.0F, WaveDelayMore, 0);
  s.capture(5.4F, "02-draft-without-money");
  tap(s, 5.8F, WaveConfirm);
  s.capture(6.2F, "03-free-saved-card");
  tap(s, 6.5F, WaveLaunch);
  s.capture(6.9F, "04-unaffordable-launch");
  // The live plan edited.
  tap(s, 7.2F, WaveOpen);
  s.capture(7.6F, "05-live-editor-before");
  s.capture(10.0F, "06-live-editor-after");
  tap(s, 10.3F, WaveClose);
  // The budget, the empty queue and its encyclopedia page in each language.
  float x = 10.8F;
  for (const PlannerLanguage& l : PLANNER_LANGUAGES) {
    tap(s, x, MenuToggle);
    tap(s, x + 0.3F, MenuLanguage);
    tap(s, x + 0.6F, l.language);
    tap(s, x + 0.9F, MenuBack);
    tap(s, x + 1.2F, MenuResume);
    tap(s, x + 1.5F, WaveOpen);
    s.capture(x + 1.9F, l.budget);
    tap(s, x + 2.2F, WaveQueue);
    s.capture(x + 2.5F, l.queue_empty);
    tap(s, x + 2.8F, WaveClose);
    tap(s, x + 3.1F, LibraryOpen);
    s.ui(x + 3.4F, LibraryEntry, QUEUE_LIBRARY_ENTRY);
    s.capture(x + 3.7F, l.library);
    // A drag on the entry's body from 90% to 5% of its height, released in place, comes before the
    // scrolled frame.
    pointer(s, x + 4.0F, LIBRARY_SCROLL_POINTER, {0.5F, 0.9F}, PRESS, 0);
    pointer(s, x + 4.2F, LIBRARY_SCROLL_POINTER, {0.5F, 0.05F}, MOVE, 0);
    pointer(s, x + 4.4F, LIBRARY_SCROLL_POINTER, {0.5F, 0.05F}, RELEASE, 0);
    s.capture(x + 4.7F, l.library_scroll);
    tap(s, x + 5.0F, LibraryClose);
    x += 5.5F;
  }
  // Back to Russian; x is 27.3 here.
  tap(s, x, MenuToggle);
  tap(s, x + 0.3F, MenuLanguage);
  tap(s, x + 0.6F, LanguageRu);
  tap(s, x + 0.9F, MenuBack);
  tap(s, x + 1.2F, MenuResume);
  s.capture(x + 1.6F, "10-resumed");
  // The UI-only run quits at a fixed 29.3 s, 0.4 s after the 10-resumed frame at 28.9 s. That time
  // is not derived from x.
  if (options.ui_only) {
    s.event(29.3F, app_command::Quit{});
    return std::move(s).finish(std::move(out_dir));
  }
  // The money is there: a launch paid by hand, its first order withdrawn.
  s.capture(69.0F, "11-money-ready-no-autopurchase");
  tap(s, 70.0F, WaveLaunch);
  s.capture(70.6F, "12-manual-launch-paid");
  tap(s, 70.8F, WaveOpen);
  tap(s, 71.1F, WaveQueue);
  s.capture(71.5F, "13-live-paid-queue-before");
  s.capture(72.5F, "14-live-paid-queue-after");
  // PlannedStep at 73.0 s falls between the paid queue's after frame and the cancel-refund frame.
  s.add(73.0F, action::PlannedStep{});
  s.capture(73.5F, "15-cancel-refund");
  tap(s, 74.0F, WaveClose);
  s.capture(95.0F, "16-first-deployed");
  s.capture(114.0F, "17-queue-released");
  s.event(115.0F, app_command::Quit{});
  return std::move(s).finish(std::move(out_dir));
}

GateScript planned_script(std::string out_dir) {
  return planned_script(std::move(out_dir), {.ui_only = env_set("PEL_PLANNED_UI_ONLY")});
}

// StartMatch with a fixed seed begins the match with no menu step. The Tank is sent 3.7 s later,
// and the check follows 0.5 s after that.
GateScript planned_retreat_script(std::string out_dir) {
  StepList s;
  s.event(0.3F, app_command::StartMatch{RETREAT_SEED});
  s.event(4.0F, sim::SimCommand::Send{0, data::UnitKind::Tank});
  s.add(4.5F, action::RetreatCheck{});
  return std::move(s).finish(std::move(out_dir));
}

GateScript guard_passage_script(std::string out_dir) {
  StepList s;
  s.ui(0.2F, MenuPlay);
  s.add(3.8F, action::PassageCheck{});
  return std::move(s).finish(std::move(out_dir));
}

// The language is chosen from the home screen before StartMatch, so the match begins in Russian.
GateScript branches_world_script(std::string out_dir) {
  StepList s;
  s.ui(0.1F, MenuLanguage);
  s.ui(0.3F, LanguageRu);
  s.ui(0.5F, MenuBack);
  s.event(0.7F, app_command::StartMatch{BRANCHES_SEED});
  s.add(5.0F, action::BranchCheck{});
  return std::move(s).finish(std::move(out_dir));
}

// Language, back, settings, easy difficulty, the optional low quality and back all run from the
// home screen before MenuPlay at 1.6 s. QualityLow at 1.2 s falls while the settings page opened
// at 0.9 s is still up.
GateScript frontier_script(std::string out_dir, FrontierOptions options) {
  StepList s;
  s.capture(0.1F, "00-home");
  s.ui(0.3F, MenuLanguage);
  s.ui(0.5F, options.language);
  s.ui(0.7F, MenuBack);
  s.ui(0.9F, MenuSettings);
  s.ui(1.1F, DifficultyEasy);
  if (options.low_quality) s.ui(1.2F, QualityLow);
  s.ui(1.4F, MenuBack);
  s.ui(1.6F, MenuPlay);
  s.capture(5.3F, "01-territory");
  s.add(5.7F, action::FrontierCheck{0});
  return std::move(s).finish(std::move(out_dir));
}

GateScript frontier_script(std::string out_dir) {
  return frontier_script(std::move(out_dir),
                         {.language = frontier_language(), .low_quality = env_set("PEL_FRONTIER_LOW")});
}

// The preview drag uses anchor 1 and moves from (0.3, 0.5) to (0.65, 0.58) of the preview. The
// PanZoom with PAGE_BOTTOM_ZOOM then scrolls to the page's end. Low quality is set between
// LibraryClose at 4.2 s and MenuPlay at 4.5 s.
GateScript helicopter_script(std::string out_dir, HelicopterOptions options) {
  StepList s;
  // The helicopter's encyclopedia page, turned and scrolled to its end.
  s.capture(0.1F, "00-home");
  s.ui(0.3F, MenuLanguage);
  s.ui(0.5F, options.language);
  s.ui(0.7F, MenuBack);
  s.ui(0.9F, LibraryOpen);
  s.ui(1.2F, LibraryEntry, HELICOPTER_LIBRARY_ENTRY);
  s.capture(2.0F, "01-helicopter-library");
  pointer(s, 2.2F, SHOWCASE_POINTER, {0.3F, 0.5F}, PRESS, 1);
  pointer(s, 2.4F, SHOWCASE_POINTER, {0.65F, 0.58F}, MOVE, 1);
  pointer(s, 2.6F, SHOWCASE_POINTER, {0.65F, 0.58F}, RELEASE, 1);
  s.capture(3.2F, "02-helicopter-rotated");
  s.event(3.4F, app_command::PanZoom{{0.0F, 0.0F}, {0.0F, -0.7F}, PAGE_BOTTOM_ZOOM});
  s.capture(3.9F, "03-library-bottom");
  s.ui(4.2F, LibraryClose);
  if (options.low_quality) {
    s.ui(4.25F, MenuSettings);
    s.ui(4.3F, QualityLow);
    s.ui(4.4F, MenuBack);
  }
  // A match with seven unit kinds on the bar, and the review.
  s.ui(4.5F, MenuPlay);
  tap(s, 8.3F, UnitHelicopter);
  s.capture(9.0F, "04-seven-units");
  s.add(10.0F, action::HelicopterCheck{-1.0F, 0});
  // The stress steps start at 15 s, after the check is added at 10 s, and run alongside it.
  if (options.camera_stress) camera_stress(s);
  return std::move(s).finish(std::move(out_dir));
}

GateScript helicopter_script(std::string out_dir) {
  return helicopter_script(std::move(out_dir), {.language = frontier_language(),
                                                .low_quality = env_set("PEL_FRONTIER_LOW"),
                                                .camera_stress = env_set("PEL_CAMERA_STRESS")});
}

}  // namespace pel::gates
