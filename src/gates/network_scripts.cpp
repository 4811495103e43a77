// The networked scenario scripts over the local link: "local-host" and
// "local-guest", two running copies of the program that meet in the
// nearby-play lobby.
#include <utility>

#include "base/env.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using enum data::UiActionId;

// The online gate's variables, read after PEL_ROOM_ANGLE; the first one set
// makes the script hand over to the online gate.
constexpr const char* ONLINE_GATE_VARIABLES[] = {"PEL_ONLINE_FRONTIER", "PEL_ONLINE_PLANNED", "PEL_ONLINE_BODY",
                                                 "PEL_ONLINE_BRANCHES", "PEL_ONLINE_LIBRARY", "PEL_ONLINE_TOWERS",
                                                 "PEL_ONLINE_DIAG"};

// The child's distance from the table centre along the road, in world units.
constexpr float CHILD_Y = 22.34F;
constexpr float CHILD_ZOOM = 3.8F;

bool set(const char* name) { return base::env(name).has_value(); }

bool online_gate_variable_set() {
  for (const char* name : ONLINE_GATE_VARIABLES) {
    if (set(name)) return true;
  }
  return false;
}

GateScript local_script(std::string out_dir, bool host) {
  StepList s;
  s.ui(0.4F, MenuBluetooth);
  s.ui(0.8F, host ? BluetoothHost : BluetoothJoin);
  if (!host) s.ui(2.4F, BluetoothPeer, 0);
  if (set("PEL_ROOM_ANGLE")) {
    s.ui(5.0F, BluetoothReady);
    s.add(8.0F, action::Camera{{0.0F, -CHILD_Y}, CHILD_ZOOM});
    s.capture(10.0F, "child-near");
    s.add(11.0F, action::Camera{{0.0F, CHILD_Y}, CHILD_ZOOM});
    s.capture(13.0F, "child-far");
    s.ui(14.0F, ViewReset);
    s.capture(16.0F, "table-reset");
    s.event(18.0F, app_command::Quit{});
  } else if (online_gate_variable_set()) {
    s.capture(4.2F, "00_room");
    s.ui(5.0F, BluetoothReady);
    s.add(7.0F, action::OnlineCheck{0});
  } else {
    // A short match: the host pauses, resumes and leaves; the guest watches.
    s.capture(4.2F, "00_room");
    s.ui(5.0F, BluetoothReady);
    s.capture(7.0F, "01_started");
    s.ui(9.0F, UnitSquad);
    s.ui(9.5F, Slot, 3);
    s.ui(9.8F, BuildCannon);
    s.ui(12.0F, UnitSniper);
    s.capture(15.0F, "02_match");
    if (host) s.ui(18.0F, MenuToggle);
    s.capture(19.0F, "03_pause");
    if (host) s.ui(20.0F, MenuResume);
    s.capture(22.0F, "04_resumed");
    s.ui(24.0F, UnitPlane);
    s.capture(25.0F, "05_final");
    if (host) {
      s.ui(27.0F, MenuToggle);
      s.ui(27.3F, MenuLeave);
      s.ui(27.6F, MenuConfirmLeave);
    }
    s.capture(29.0F, "06_closed");
  }
  return std::move(s).finish(std::move(out_dir));
}

}  // namespace

GateScript local_host_script(std::string out_dir) { return local_script(std::move(out_dir), true); }
GateScript local_guest_script(std::string out_dir) { return local_script(std::move(out_dir), false); }

}  // namespace pel::gates
