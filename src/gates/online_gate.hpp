#pragma once
// The online gate: drives one of the two copies of a networked match from
// the lobby into its scenario. While the lobby waits it presses ready
// whenever the lobby takes it; once the match shows its first tick it
// starts the scenario its environment chooses.
#include <cstdint>
#include <vector>

#include "gates/gate_runner.hpp"

namespace pel::gates {

// Seconds between two looks at the lobby.
inline constexpr float ONLINE_POLL_SECONDS = 0.25F;

void online_check(GateFrame& frame, const action::OnlineCheck& check);

// The default match (no scenario variable set, stage 0), its times after
// the start: both sides send and build, the host pauses, resumes and leaves.
std::vector<GateStep> online_default_match(bool host, std::uint8_t side);

}  // namespace pel::gates
