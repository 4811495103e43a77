#pragma once
// The script builders and what they share. Every builder writes its steps
// in a fixed order and then sorts them stably by time, so steps of equal
// time run in the order written. Times are f32 as the scripts give them;
// a time made by arithmetic is made in f32, in the order written.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/room_layout.hpp"
#include "gates/gate_script.hpp"

namespace pel::gates {

// Collects a script's steps in the order they are written.
class StepList {
 public:
  void add(float at, GateAction action) { steps_.push_back({at, std::move(action)}); }
  void ui(float at, data::UiActionId id) { add(at, action::Ui{data::UiAction::plain(id)}); }
  void ui(float at, data::UiActionId id, std::uint8_t arg) { add(at, action::Ui{data::UiAction::with(id, arg)}); }
  void tap(float at, data::UiActionId id) { add(at, action::TapUi{data::UiAction::plain(id)}); }
  void tap(float at, data::UiActionId id, std::uint8_t arg) { add(at, action::TapUi{data::UiAction::with(id, arg)}); }
  void capture(float at, std::string_view name) { add(at, action::Capture{name}); }
  void event(float at, AppCommand command) { add(at, action::Event{std::move(command)}); }
  // An injected pointer command: play-area coordinates, phase 0 press, 1 move, 2 release.
  void pointer(float at, std::int64_t id, std::array<float, 2> pos, std::uint8_t phase) {
    event(at, app_command::Pointer{id, pos, phase});
  }
  // A pointer at fractions of the encyclopedia's body (anchor 0) or preview (1).
  void library_pointer(float at, std::int64_t id, std::array<float, 2> pos, std::uint8_t phase, std::uint8_t anchor) {
    add(at, action::Pointer{id, pos, phase, anchor});
  }
  void pan_zoom(float at, std::array<float, 2> delta, std::array<float, 2> anchor, float zoom) {
    event(at, app_command::PanZoom{delta, anchor, zoom});
  }
  void slider(float at, data::UiActionId id, float value) {
    event(at, app_command::Slider{data::UiAction::plain(id), value});
  }
  void camera(float at, std::array<float, 2> target, float zoom) { add(at, action::Camera{target, zoom}); }
  void quit(float at) { event(at, app_command::Quit{}); }

  // The script, its steps sorted by time.
  GateScript finish(std::string out_dir) && {
    sort_steps(steps_);
    return GateScript{std::move(steps_), std::move(out_dir), false};
  }

 private:
  std::vector<GateStep> steps_;
};

// The room check's stage that waits for one of the local side's towers with
// an enemy in its range, frames it and quits: the last step of the room
// review, the table tour and the combat script.
inline constexpr std::uint8_t ROOM_TOWER_FIRE_STAGE = 8;

inline constexpr std::uint8_t POINTER_PRESS = 0;
inline constexpr std::uint8_t POINTER_MOVE = 1;
inline constexpr std::uint8_t POINTER_RELEASE = 2;

// A frame name from a pattern with the language code: "{lang}-entry-{id}"
// with `id`; kept for the run.
std::string_view tour_name(std::string_view pattern, std::string_view lang, int id = 0);

// The languages a tour repeats itself in, in this order, with the code its
// frame names carry.
struct TourLanguage {
  std::string_view code;
  data::UiActionId action;
};
inline constexpr std::array<TourLanguage, 3> TOUR_LANGUAGES{{{"ru", data::UiActionId::LanguageRu},
                                                             {"en", data::UiActionId::LanguageEn},
                                                             {"zh", data::UiActionId::LanguageZh}}};

// PEL_BUSTEST "1" and "full": a match against the computer with towers on
// fixed slots and units in a fixed rotation for about 14 minutes.
GateScript bus_test_script(std::string out_dir);
// PEL_BUSTEST "passive": a match in which the player gives no order.
GateScript passive_script(std::string out_dir);
// PEL_BUSTEST "local-host" and "local-guest": a match of two copies of the
// program over the local link, from the nearby-play lobby.
GateScript local_host_script(std::string out_dir);
GateScript local_guest_script(std::string out_dir);
// PEL_BUSTEST "online-host" and "online-guest": a match of two copies of the
// program through the game server, from the online lobby.
GateScript online_host_script(std::string out_dir);
GateScript online_guest_script(std::string out_dir);

// --- Interface tours -------------------------------------------------------------

// "options": every settings page, a short low-quality match with its in-game
// options, a two-finger orbit, the leave confirmation and Bluetooth.
GateScript options_script(std::string out_dir);
// "languages": home, settings, Bluetooth, match and pause in English and
// Chinese, a match in Russian, and Chinese left saved.
GateScript languages_script(std::string out_dir);
// "languages-reload": the next start after "languages", in its settings folder.
GateScript languages_reload_script(std::string out_dir);
// "audit-ui": a long wave plan, an encyclopedia entry, the pause menu in three
// languages and the long pages scrolled to their ends. `language` is
// PEL_FRONTIER_LANGUAGE: "en" or "zh", anything else Russian.
GateScript audit_ui_script(std::string out_dir, const std::optional<std::string>& language);
GateScript audit_ui_script(std::string out_dir);
// "audit-window": the battlefield zoomed in and out twelve times.
GateScript audit_window_script(std::string out_dir);
// "online-ui": the room-code screens in three languages, or with `rooms` (set
// PEL_ONLINE_ROOMS_UI) the room list.
GateScript online_ui_script(std::string out_dir, bool rooms);
GateScript online_ui_script(std::string out_dir);
// "voices": the commentators at a match's start and an assault, voices muted
// and restored, in three languages.
GateScript voices_script(std::string out_dir);

// --- Encyclopedia tours ------------------------------------------------------------

struct LibraryTourOptions {
  bool low = false;            // PEL_LIBRARY_LOW set: lowered graphics first
  bool campaign_only = false;  // PEL_LIBRARY_CAMPAIGN_ONLY set: the campaign entry alone
};
// "library": every entry of the catalogue (its ids in catalogue order) in
// three languages, then the encyclopedia from inside a paused match.
GateScript library_script(std::string out_dir, std::span<const std::uint8_t> entry_ids, LibraryTourOptions options);
GateScript library_script(std::string out_dir);
// "branches-library": every tower entry with each branch path and rank.
GateScript branches_library_script(std::string out_dir);

// --- Room, camera and presentation --------------------------------------------------

// "carpet" and "room-surface": the floor beside the road, close and at two
// graphics qualities.
GateScript carpet_script(std::string out_dir);
// "presentation": the build menu, the children close up, the default view.
GateScript presentation_script(std::string out_dir);
// "gates-review": the two wooden gates.
GateScript gates_review_script(std::string out_dir);
// "room-review": an easy match at high quality handed to the room check.
GateScript room_review_script(std::string out_dir);
// "table-room": the intro, the table, the room, the cat, the child, the live
// planner and the encyclopedia; `low` (PEL_TABLE_LOW set) lowers the
// graphics first.
GateScript table_room_script(std::string out_dir, bool low);
GateScript table_room_script(std::string out_dir);
// "table-detail": the cat on the sofa as a burst, then the encyclopedia's body
// and sling pages from inside the match in three languages.
GateScript table_detail_script(std::string out_dir);
// The match scripts. "living" and "cat-return" press the difficulty that
// PEL_DIFFICULTY names ("easy", "hard"; anything else is normal).
data::UiActionId difficulty_choice(std::optional<std::string_view> text);
GateScript living_script_for(std::string out_dir, data::UiActionId difficulty);
GateScript cat_return_script_for(std::string out_dir, data::UiActionId difficulty);
GateScript living_script(std::string out_dir);
GateScript cat_return_script(std::string out_dir);
GateScript cat_script(std::string out_dir);
// "rally" frames the player's child: (0, -child_y / metres_per_unit).
std::array<float, 2> rally_camera_target(const data::Layout& layout);
GateScript rally_script(std::string out_dir);
GateScript sling_script(std::string out_dir);
GateScript combat_script(std::string out_dir);
GateScript visual_script(std::string out_dir);
GateScript air_script(std::string out_dir);
GateScript skirmish_script(std::string out_dir);
GateScript workshop_script(std::string out_dir);

}  // namespace pel::gates
