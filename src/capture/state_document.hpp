#pragma once
// The application state document, the answer to a State request: one JSON
// object describing the whole client when the bus is served (stage 04, after
// the gate runner and the dispatch). Its 30 root keys come out in byte
// order, each once; a section missing where the App holds nothing for it is
// null, never left out.
//
// The document is written from plain inputs, which the App gathers in one
// place (app/bus.cpp). Sections owned by other subsystems arrive as the
// values those subsystems report. A section whose input is left empty (no
// report given) is written in its empty form (keys present, lists empty,
// numbers zero), so a reader finds the same keys either way.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/tower_fire.hpp"
#include "capture/units_entered.hpp"
#include "capture/view_sections.hpp"
#include "data/coach_target.hpp"
#include "data/kinds.hpp"
#include "data/wave_order.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::capture {

// The rules the state documents describe.
inline constexpr std::string_view RULESET = "pelmark/0.16.15-gate-sling-r1";
inline constexpr std::size_t STATE_ROOT_KEYS = 30;
// The showcase subject that means "nothing to show".
inline constexpr std::uint8_t NO_SHOWCASE_SUBJECT = 12;

using JsonValue = nlohmann::json;

// A text run of the last drawn interface whose ink left the box its layout
// gave it: the text, the box and the ink, x, y, w, h in play-area pixels. A
// run drawn into another's ink names that text in `over`, and `box` is that
// run's ink. A run a later panel or button hides in part is `covered`, and
// `box` is that shape.
struct TextOverflowInput {
  std::string text;
  std::array<float, 4> box{};
  std::array<float, 4> ink{};
  std::string over;
  bool covered = false;
};

struct DisplayInputs {
  std::vector<std::array<float, 4>> cutouts;  // in the play area: x, y, w, h
  std::array<float, 2> field{};               // the battle band's top and bottom
  std::array<float, 4> header{};              // the HUD's top bar moved clear of the cutouts
  std::array<std::uint32_t, 4> safe_insets{};
  std::vector<TextOverflowInput> text_overflow;
};

struct FormScrollInputs {
  std::array<float, 4> body{};
  float maximum = 0;
  float offset = 0;
};

struct NetworkInputs {
  bool error = false;
  bool host = false;
  JsonValue metrics = JsonValue::object();
  bool online = false;
  std::array<bool, 2> paused{};
  std::array<bool, 2> ready{};
  std::string room;
  std::uint64_t room_page = 0;
  std::vector<std::string> rooms;
  bool running = false;
  std::uint64_t session = 0;
  std::uint8_t side = 0;
  std::string status;
  bool verified = false;
};

// Quality levels: 0 auto, 1 low, 2 medium, 3 high.
struct SettingsInputs {
  data::Difficulty difficulty = data::Difficulty::Easy;
  std::uint8_t effective_quality = 3;
  bool gyro = false;
  data::Language language = data::Language::Ru;
  std::uint8_t quality = 0;
};

struct LessonInputs {
  std::uint8_t level = 0;  // 1-based; 0 reads level 1
  std::uint8_t step = 0;   // as stored, not clamped
};

struct AppStateInputs {
  // Reports of other subsystems, inserted as they are; null when the App has
  // no such object (a headless App has no sound engine, room clock or 3D
  // target).
  JsonValue audio;              // AudioEngine::status_json
  JsonValue camera;             // Camera::report_json
  JsonValue local_environment;  // RoomClock::report_json
  JsonValue render;             // WorldTarget::report_json
  JsonValue debris = JsonValue::array();     // Scene::projectiles_json
  JsonValue room_toys = JsonValue::array();  // Scene::room_toys_json
  // Reports of screens and renderers: their empty forms where the App has
  // none to give (a headless App has no scene, so no figures and no cat).
  std::optional<JsonValue> campaign_house;  // house_view_json, read on the Campaign screen
  std::optional<JsonValue> cat_render;      // cat_render_json
  std::optional<JsonValue> children;        // skin_render_report_json
  std::optional<JsonValue> wave_planner;    // WavePlanner::report_json
  std::optional<JsonValue> library_preview;  // the showcase's last render report, when a showcase exists
  std::uint8_t showcase_subject = NO_SHOWCASE_SUBJECT;
  std::optional<data::CoachTarget> tutorial_focus;  // current_lesson_focus
  LibraryViewState library;

  // The App's own state.
  data::MenuScreen front = data::MenuScreen::Home;
  bool playing = false;  // the in-match flag
  std::uint64_t seed = 1;
  std::uint8_t selected_level = 1;
  std::array<std::uint8_t, 10> campaign_progress{};
  std::vector<data::WaveOrder> formation;
  SettingsInputs settings;
  DisplayInputs display;
  FormScrollInputs form_scroll;
  NetworkInputs network;
  std::optional<std::uint8_t> rally_aim;
  bool sling_aim = false;
  std::optional<LessonInputs> lesson;
  // The latest match view (none before the first view of a match) and whose
  // eyes the match section reads it with.
  const sim::SimView* view = nullptr;
  std::uint8_t local_side = 0;
  bool save_failed = false;
  const TowerFireTally* tower_fire = nullptr;  // what the match's towers did so far
  const UnitsEntered* units_entered = nullptr;  // the units each gate let onto the road so far
};

// The document as compact text.
std::string state_document(const AppStateInputs& in);

// The empty forms of those sections.
JsonValue empty_campaign_house();
JsonValue empty_cat_render();
JsonValue empty_children();
JsonValue empty_wave_planner();

}  // namespace pel::capture
