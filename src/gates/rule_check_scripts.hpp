#pragma once
// The rule-check scripts: each sets up a match and hands over to a check of
// one game rule (checks.hpp). The catalogue's builders read their variables
// from the environment; the option forms build the same scripts from
// values.
#include <string>

#include "gates/gate_script.hpp"

namespace pel::gates {

// PEL_FRONTIER_LANGUAGE: "en" LanguageEn, "zh" LanguageZh, anything else
// (or unset) LanguageRu.
data::UiActionId frontier_language();

// "planned": the wave planner without money, its free card, the live plan,
// the budget, queue and encyclopedia in three languages, then a paid launch
// whose first order is withdrawn. PEL_PLANNED_UI_ONLY ends it after the
// interface part.
struct PlannedOptions {
  bool ui_only = false;
};
GateScript planned_script(std::string out_dir, PlannedOptions options);
GateScript planned_script(std::string out_dir);

// "planned-retreat": the retreat world, a Tank, then the retreat check.
GateScript planned_retreat_script(std::string out_dir);
// "guard-passage": a match in the passage world, then the passage check.
GateScript guard_passage_script(std::string out_dir);
// "branches-world": Russian, the branch fixture world, the branch check.
GateScript branches_world_script(std::string out_dir);

// "frontier": an easy match in the chosen language (PEL_FRONTIER_LANGUAGE),
// at low quality with PEL_FRONTIER_LOW, handed over to the frontier check.
struct FrontierOptions {
  data::UiActionId language = data::UiActionId::LanguageRu;
  bool low_quality = false;
};
GateScript frontier_script(std::string out_dir, FrontierOptions options);
GateScript frontier_script(std::string out_dir);

// "helicopter": the helicopter's encyclopedia page, a match with a
// helicopter sent, then the helicopter check; PEL_FRONTIER_LANGUAGE and
// PEL_FRONTIER_LOW as for "frontier", PEL_CAMERA_STRESS adds a minute of
// camera pans and zooms while the check runs.
struct HelicopterOptions {
  data::UiActionId language = data::UiActionId::LanguageRu;
  bool low_quality = false;
  bool camera_stress = false;
};
GateScript helicopter_script(std::string out_dir, HelicopterOptions options);
GateScript helicopter_script(std::string out_dir);

}  // namespace pel::gates
