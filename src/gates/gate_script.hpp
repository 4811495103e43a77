#pragma once
// A scripted scenario run, chosen once by PEL_BUSTEST. The frame asks only
// whether one is present and whether it has finished; the script catalogue
// and its runner fill this in.
#include <optional>
#include <string>

namespace pel::gates {

struct GateScript {
  std::string name;
  bool finished = false;
};

// The script PEL_BUSTEST names; none while no catalogue knows the name.
std::optional<GateScript> gate_script_from_env();

}  // namespace pel::gates
