#pragma once
// The checking steps: one overload of run_action per check, each in a file
// of its own. The runner picks the overload by the step's action; a check
// without one here fails the run as not supported by this build.
//
// A check reads the match view, queues commands and frame requests, and
// puts itself back into the step list while it waits (gate_runner.hpp).
#include "gates/gate_runner.hpp"

namespace pel::gates {

// frontier_gate.cpp: a Barracks and a Bank on the front, the rally point,
// upgrades and a sale, then the living gate.
void run_action(GateFrame& f, const GateStep& step, const action::FrontierCheck& a);
// passage_gate.cpp: each side's Tank filmed passing its own Barracks' post.
void run_action(GateFrame& f, const GateStep& step, const action::PassageCheck& a);
// retreat_gate.cpp: a Bank on the front loses its ground and packs up.
void run_action(GateFrame& f, const GateStep& step, const action::RetreatCheck& a);
// branch_gate.cpp: every tower branch built, ranked up and filmed.
void run_action(GateFrame& f, const GateStep& step, const action::BranchCheck& a);
// planned_step.cpp: the first paid squad order of the player withdrawn.
void run_action(GateFrame& f, const GateStep& step, const action::PlannedStep& a);
// helicopter_gate.cpp: a match of helicopters reviewed, the cat kept out.
void run_action(GateFrame& f, const GateStep& step, const action::HelicopterCheck& a);
// tower_gate.cpp: towers built with the side's own coins, knocked down by
// the other side's slingshot, a freed slot built on again.
void run_action(GateFrame& f, const GateStep& step, const action::TowerCheck& a);
// room_gate.cpp: the nearest tower raised to level 3 and framed, or the two
// gates hit in turn by the slingshot.
void run_action(GateFrame& f, const GateStep& step, const action::RoomCheck& a);
// online_gate.cpp: the guest's purchases and the rematch; the army sender.
void run_action(GateFrame& f, const GateStep& step, const action::OnlineMatchWatch& a);
void run_action(GateFrame& f, const GateStep& step, const action::OnlineSendArmy& a);
// cat_gates.cpp: a flying piece caught in mid-air; the cat through two of
// its cycles, every stage filmed; the cat's phases and cycles logged while
// the match runs.
void run_action(GateFrame& f, const GateStep& step, const action::CatWatch& a);
void run_action(GateFrame& f, const GateStep& step, const action::CatCheck& a);
void run_action(GateFrame& f, const GateStep& step, const action::CatReturnCheck& a);
// living_gate.cpp: side 0 played unattended to the end of the match.
void run_action(GateFrame& f, const GateStep& step, const action::LivingCheck& a);

}  // namespace pel::gates
