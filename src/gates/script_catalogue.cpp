/*
 * Maps each test-script name to the function that builds it, and picks the script for a run.
 * build_script scans the constant table in order and calls the first builder whose name matches
 * exactly. select_script wraps it: it returns nothing for a missing name, and warns and returns
 * nothing for an unknown one. Otherwise it creates the frame folder and logs the step count.
 * Several names share one builder, such as "1" and "full" or "carpet" and "room-surface".
 */
#include "gates/script_catalogue.hpp"

#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "gates/rule_check_scripts.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

constexpr std::string_view LOG_TARGET = "pelmark::bus_gate";

// One row per name; the size follows the rows.
constexpr CatalogueEntry CATALOGUE[] = {
    {"1", bus_test_script},
    {"full", bus_test_script},
    {"passive", passive_script},
    // Two players over the local link.
    {"local-host", local_host_script},
    {"local-guest", local_guest_script},
    // Online play through the game server.
    {"online-host", online_host_script},
    {"online-guest", online_guest_script},
    // Rule checks.
    {"planned", planned_script},
    {"planned-retreat", planned_retreat_script},
    {"guard-passage", guard_passage_script},
    {"branches-world", branches_world_script},
    {"frontier", frontier_script},
    {"helicopter", helicopter_script},
    // Interface tours.
    {"options", options_script},
    {"languages", languages_script},
    {"languages-reload", languages_reload_script},
    {"audit-ui", audit_ui_script},
    {"audit-window", audit_window_script},
    {"online-ui", online_ui_script},
    {"voices", voices_script},
    // Encyclopedia tours.
    {"library", library_script},
    {"branches-library", branches_library_script},
    // Room, camera and presentation.
    {"carpet", carpet_script},
    {"room-surface", carpet_script},
    {"presentation", presentation_script},
    {"gates-review", gates_review_script},
    {"room-review", room_review_script},
    {"table-room", table_room_script},
    {"table-detail", table_detail_script},
    // Matches against the computer, played and framed.
    {"living", living_script},
    {"cat-return", cat_return_script},
    {"cat", cat_script},
    {"rally", rally_script},
    {"sling", sling_script},
    {"combat", combat_script},
    {"visual", visual_script},
    {"air", air_script},
    {"skirmish", skirmish_script},
    {"workshop", workshop_script},
};

}  // namespace

// The span covers the whole array, so adding a row needs no count change.
std::span<const CatalogueEntry> script_catalogue() { return CATALOGUE; }

std::optional<GateScript> build_script(std::string_view name, std::string out_dir) {
  for (const CatalogueEntry& entry : CATALOGUE) {
    // The first matching row wins, and the builder gets the folder by move.
    if (entry.name == name) return entry.build(std::move(out_dir));
  }
  return std::nullopt;
}

std::optional<GateScript> select_script(std::optional<std::string_view> name, std::string gate_dir) {
  // An unset name returns without any log.
  if (!name) return std::nullopt;
  std::optional<GateScript> script = build_script(*name, std::move(gate_dir));
  if (!script) {
    base::logger(LOG_TARGET)->warn("PEL_BUSTEST={}: такого сценария нет, игра идёт без него", *name);
    return std::nullopt;
  }
  // An empty folder skips creation, and the log shows "." for it.
  if (!script->out_dir.empty()) {
    std::error_code error;
    // The error_code form reports failure through `error` instead of throwing, so a folder that
    // cannot be made does not stop the run.
    std::filesystem::create_directories(script->out_dir, error);
    if (error) {
      // The run goes on: each of its frames then reports that it was not written.
      base::logger(LOG_TARGET)->error("Не удалось создать папку кадров {}: {}", script->out_dir, error.message());
    }
  }
  base::logger(LOG_TARGET)->info("Сценарий {}: шагов {}, кадры в {}", *name, script->steps.size(),
                                 script->out_dir.empty() ? "." : script->out_dir);
  return script;
}

// Only the two online names match; the local pair and every other script are off the server clock.
bool plays_on_server_clock(std::string_view name) { return name == "online-host" || name == "online-guest"; }

}  // namespace pel::gates
