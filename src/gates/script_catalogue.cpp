#include "gates/script_catalogue.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

constexpr std::string_view LOG_TARGET = "pelmark::bus_gate";

constexpr std::array CATALOGUE{
    CatalogueEntry{"1", bus_test_script},
    CatalogueEntry{"full", bus_test_script},
    CatalogueEntry{"passive", passive_script},
    // Interface tours.
    CatalogueEntry{"options", options_script},
    CatalogueEntry{"languages", languages_script},
    CatalogueEntry{"languages-reload", languages_reload_script},
    CatalogueEntry{"audit-ui", audit_ui_script},
    CatalogueEntry{"audit-window", audit_window_script},
    CatalogueEntry{"online-ui", online_ui_script},
    CatalogueEntry{"voices", voices_script},
    // Encyclopedia tours.
    CatalogueEntry{"library", library_script},
    CatalogueEntry{"branches-library", branches_library_script},
    // Room, camera and presentation.
    CatalogueEntry{"carpet", carpet_script},
    CatalogueEntry{"room-surface", carpet_script},
    CatalogueEntry{"presentation", presentation_script},
    CatalogueEntry{"gates-review", gates_review_script},
    CatalogueEntry{"room-review", room_review_script},
    CatalogueEntry{"table-room", table_room_script},
    CatalogueEntry{"table-detail", table_detail_script},
};

}  // namespace

std::span<const CatalogueEntry> script_catalogue() { return CATALOGUE; }

std::optional<GateScript> build_script(std::string_view name, std::string out_dir) {
  for (const CatalogueEntry& entry : CATALOGUE) {
    if (entry.name == name) return entry.build(std::move(out_dir));
  }
  return std::nullopt;
}

std::optional<GateScript> select_script(std::optional<std::string_view> name, std::string gate_dir) {
  if (!name) return std::nullopt;
  std::optional<GateScript> script = build_script(*name, std::move(gate_dir));
  if (!script) {
    base::logger(LOG_TARGET)->warn("PEL_BUSTEST={}: такого сценария нет, игра идёт без него", *name);
    return std::nullopt;
  }
  if (!script->out_dir.empty()) {
    std::error_code error;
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

}  // namespace pel::gates
