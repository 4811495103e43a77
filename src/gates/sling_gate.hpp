#pragma once
// The sling gate: the player saves up while building cannons and sending
// units on a fixed rhythm, then aims, drags and pinches without casting,
// casts a brick at the computer's gate and frames the flight and the gate's
// reaction; it quits once a cast has taken one of the gate's lives, and
// saves up for another cast while none has.
#include "gates/gate_runner.hpp"

namespace pel::gates {

// Coins the player saves before the slingshot sequence starts.
inline constexpr double SLING_READY_COINS = 1000.0;

// One poll of the check: a saving turn, the start of the sequence, the quit
// after a cast that hit, or the failure of a match that ended first.
void run_sling_check(GateFrame& f, const action::SlingCheck& check);

}  // namespace pel::gates
