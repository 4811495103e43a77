// The networked scenario scripts: "local-host" and "local-guest", two
// running copies of the program that meet in the nearby-play lobby, and
// "online-host" and "online-guest", two that meet through the game server.
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "base/env.hpp"
#include "base/utf8.hpp"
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

// The script with the peer wait PEL_PEER_WAIT gives.
GateScript waiting_for_peer(GateScript script) {
  std::optional<std::string> text = base::env("PEL_PEER_WAIT");
  script.peer_wait = peer_wait_from(text ? std::optional<std::string_view>(*text) : std::nullopt);
  return script;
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
  return waiting_for_peer(std::move(s).finish(std::move(out_dir)));
}

GateScript online_script(std::string out_dir, bool host) {
  StepList s;
  s.capture(0.4F, "00_home");
  s.ui(0.8F, MenuOnline);
  s.capture(1.2F, "01_online");
  // The guest of the tower check plays in Chinese.
  if (set("PEL_ONLINE_TOWERS") && !host) {
    s.ui(0.05F, MenuLanguage);
    s.ui(0.15F, LanguageZh);
    s.ui(0.25F, MenuBack);
  }
  std::optional<std::string> code = base::env("PEL_ONLINE_JOIN_CODE");
  if (code && base::valid_utf8(*code)) {
    s.ui(1.5F, OnlineJoin);
    // The first six digits, whatever stands between them.
    constexpr float DIGIT_TIMES[] = {1.7F, 1.78F, 1.86F, 1.94F, 2.02F, 2.1F};
    std::size_t typed = 0;
    for (char c : *code) {
      if (c < '0' || c > '9' || typed == std::size(DIGIT_TIMES)) continue;
      s.ui(DIGIT_TIMES[typed++], OnlineDigit, static_cast<std::uint8_t>(c - '0'));
    }
    s.capture(2.4F, "02_code");
    s.ui(2.7F, OnlineConnect);
  } else if (host) {
    s.ui(1.5F, set("PEL_ONLINE_FIND") ? OnlineOpen : OnlineHost);
  } else {
    s.ui(1.5F, OnlineFind);
    s.ui(3.8F, OnlineRoom, 0);
  }
  s.capture(4.5F, "03_room");
  s.ui(9.0F, OnlineReady);
  s.add(10.0F, action::OnlineCheck{static_cast<std::uint8_t>(set("PEL_ONLINE_VICTORY") ? 1 : 0)});
  return waiting_for_peer(std::move(s).finish(std::move(out_dir)));
}

}  // namespace

GateScript online_host_script(std::string out_dir) { return online_script(std::move(out_dir), true); }
GateScript online_guest_script(std::string out_dir) { return online_script(std::move(out_dir), false); }

GateScript local_host_script(std::string out_dir) { return local_script(std::move(out_dir), true); }
GateScript local_guest_script(std::string out_dir) { return local_script(std::move(out_dir), false); }

}  // namespace pel::gates
