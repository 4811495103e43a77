#pragma once
// The online gate: drives one of the two copies of a networked match from
// the lobby into its scenario. While the lobby waits it presses ready
// whenever the lobby takes it; once the match shows its first tick it
// starts the scenario its environment chooses. Two companions keep a match
// going: the watch (purchases for the guest, the rematch after a result)
// and the army sender.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gates/gate_runner.hpp"

namespace pel::gates {

// Seconds between two looks at the lobby.
inline constexpr float ONLINE_POLL_SECONDS = 0.25F;

// The scenarios, each chosen by its variable; the first variable set, in
// this order, decides.
enum class OnlineScenario : std::uint8_t { Planned, Branches, Diag, Library, Frontier, Towers, Gates, Cat, Default };

// The scenario the environment chooses now.
OnlineScenario online_scenario();

// The diagnosis's length from its variable's text: 185 s unless a number,
// kept within 185 .. 900 s.
float online_diag_seconds(std::optional<std::string_view> text);

void online_check(GateFrame& frame, const action::OnlineCheck& check);

// The step lists of the scenarios that need nothing of the match, their
// times after the start. `victory`: the variant of the online scripts that
// plays on to a result (a check started at a stage other than 0).
std::vector<GateStep> online_default_match(bool host, std::uint8_t side);
std::vector<GateStep> online_scenario_steps(OnlineScenario scenario, bool host, std::uint8_t side,
                                            const sim::SimView& view, bool victory);
// The encyclopedia over the network: both pause by opening it, the host
// first.
std::vector<GateStep> library_capture_schedule(bool host);

}  // namespace pel::gates
