#pragma once
// The script catalogue: every PEL_BUSTEST name with its builder, and the
// selection when the App is made.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gates/gate_script.hpp"

namespace pel::gates {

struct CatalogueEntry {
  std::string_view name;
  GateScript (*build)(std::string out_dir);
};

// A script that plays through the game server: its steps keep to the wall
// clock, by which the server fixes the match's ticks. The nearby pair keeps
// to the host's script clock instead: the host's match steps on it, and the
// guest's script follows the host's ticks.
bool plays_on_server_clock(std::string_view name);

// Every name this build knows, in catalogue order.
std::span<const CatalogueEntry> script_catalogue();

// The script `name` selects, built for the gate folder `out_dir`: the name
// is compared whole and case-sensitive ("FULL" and "1 " select nothing).
std::optional<GateScript> build_script(std::string_view name, std::string out_dir);

// The selection at App creation: `name` is PEL_BUSTEST (none when unset or
// not valid text). A known name makes the gate folder with its parents, so
// that its frames can be written, and logs the script it runs; an unknown
// one is logged and leaves the App without a script.
std::optional<GateScript> select_script(std::optional<std::string_view> name, std::string gate_dir);

}  // namespace pel::gates
