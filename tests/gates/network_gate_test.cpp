// The networked scripts over the local link and the online gate's check
// against a stand-in App.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gates/gate_runner.hpp"
#include "gates/online_gate.hpp"
#include "gates/script_catalogue.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;

int count_ui(const GateScript& s, UiActionId id) {
  int n = 0;
  for (const GateStep& step : s.steps) {
    if (const auto* ui = std::get_if<action::Ui>(&step.action)) n += ui->action.id == id;
  }
  return n;
}

class NetworkScripts : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* v : {"PEL_ROOM_ANGLE", "PEL_ONLINE_BODY", "PEL_ONLINE_TOWERS", "PEL_ONLINE_JOIN_CODE",
                          "PEL_ONLINE_FIND", "PEL_ONLINE_VICTORY", "PEL_PEER_WAIT"})
      ::unsetenv(v);
  }
};

TEST_F(NetworkScripts, LocalScriptsByRoleAndVariables) {
  GateScript host = *build_script("local-host", "out");
  GateScript guest = *build_script("local-guest", "out");
  EXPECT_EQ(host.steps.size(), 20u);
  EXPECT_EQ(guest.steps.size(), 16u);
  EXPECT_EQ(count_ui(host, UiActionId::MenuConfirmLeave), 1);
  EXPECT_EQ(count_ui(guest, UiActionId::MenuConfirmLeave), 0);
  EXPECT_EQ(count_ui(guest, UiActionId::BluetoothPeer), 1);
  EXPECT_EQ(count_ui(host, UiActionId::BluetoothPeer), 0);

  // The online gate's variables hand over to its check; the room angle
  // comes first and is the only one then read.
  ::setenv("PEL_ONLINE_BODY", "", 1);
  host = *build_script("local-host", "out");
  ASSERT_EQ(host.steps.size(), 5u);
  EXPECT_EQ(host.steps.back(), (GateStep{7.0F, action::OnlineCheck{0}}));
  ::setenv("PEL_ROOM_ANGLE", "1", 1);
  guest = *build_script("local-guest", "out");
  EXPECT_EQ(guest.steps.size(), 11u);
  EXPECT_EQ(guest.steps.back(), (GateStep{18.0F, action::Event{app_command::Quit{}}}));
}

TEST_F(NetworkScripts, GuestPicksTheDeviceOnceListed) {
  // A slow start makes the whole lobby entry due in the first frame, before
  // the scan has answered: the pick waits for the list, the rest goes on.
  StandInHost host;
  std::optional<GateScript> script = build_script("local-guest", "out");
  host.now = 3.0F;
  run_gate(host, script);
  auto pressed = [&](UiActionId id) {
    int n = 0;
    for (const AppCommand& c : host.commands) {
      if (const auto* ui = std::get_if<app_command::Ui>(&c)) n += ui->action.id == id;
    }
    return n;
  };
  EXPECT_EQ(pressed(UiActionId::BluetoothJoin), 1);
  EXPECT_EQ(pressed(UiActionId::BluetoothPeer), 0);
  host.now = 3.1F;
  run_gate(host, script);
  EXPECT_EQ(pressed(UiActionId::BluetoothPeer), 0);
  host.lobby.devices = 1;
  host.now = 3.2F;
  run_gate(host, script);
  EXPECT_EQ(pressed(UiActionId::BluetoothPeer), 1);
  EXPECT_EQ(pressed(UiActionId::BluetoothJoin), 1);
}

TEST_F(NetworkScripts, OnlineGuestPicksTheRoomOnceListed) {
  StandInHost host;
  std::optional<GateScript> script = build_script("online-guest", "out");
  auto pressed = [&](UiActionId id) {
    int n = 0;
    for (const AppCommand& c : host.commands) {
      if (const auto* ui = std::get_if<app_command::Ui>(&c)) n += ui->action.id == id;
    }
    return n;
  };
  // A slow start: everything up to the room pick is due at once; each run
  // goes as far as the next capture.
  host.now = 4.0F;
  for (int frame = 0; frame < 4; ++frame) run_gate(host, script);
  EXPECT_EQ(pressed(UiActionId::OnlineFind), 1);
  EXPECT_EQ(pressed(UiActionId::OnlineRoom), 0);
  host.lobby.rooms = 2;
  host.now = 4.1F;
  for (int frame = 0; frame < 2; ++frame) run_gate(host, script);
  EXPECT_EQ(pressed(UiActionId::OnlineRoom), 1);
}

// The digits an online script types on the room-code screen, in order.
std::vector<int> typed_digits(const GateScript& s) {
  std::vector<int> out;
  for (const GateStep& step : s.steps) {
    if (const auto* ui = std::get_if<action::Ui>(&step.action); ui && ui->action.id == UiActionId::OnlineDigit)
      out.push_back(ui->action.small);
  }
  return out;
}

TEST_F(NetworkScripts, OnlineScriptsByRoleAndVariables) {
  GateScript host = *build_script("online-host", "out");
  GateScript guest = *build_script("online-guest", "out");
  EXPECT_EQ(host.steps.size(), 7u);
  EXPECT_EQ(guest.steps.size(), 8u);
  EXPECT_EQ(count_ui(host, UiActionId::OnlineHost), 1);
  EXPECT_EQ(count_ui(guest, UiActionId::OnlineFind), 1);
  EXPECT_EQ(count_ui(guest, UiActionId::OnlineRoom), 1);
  EXPECT_EQ(host.steps.back(), (GateStep{10.0F, action::OnlineCheck{0}}));

  // An open room for a guest that looks in the list; the victory variant.
  ::setenv("PEL_ONLINE_FIND", "", 1);
  ::setenv("PEL_ONLINE_VICTORY", "1", 1);
  host = *build_script("online-host", "out");
  EXPECT_EQ(count_ui(host, UiActionId::OnlineOpen), 1);
  EXPECT_EQ(count_ui(host, UiActionId::OnlineHost), 0);
  EXPECT_EQ(host.steps.back(), (GateStep{10.0F, action::OnlineCheck{1}}));

  // A code: its first six digits, other characters skipped, for either role.
  ::setenv("PEL_ONLINE_JOIN_CODE", "12a34567890", 1);
  for (const char* name : {"online-host", "online-guest"}) {
    GateScript s = *build_script(name, "out");
    EXPECT_EQ(typed_digits(s), (std::vector<int>{1, 2, 3, 4, 5, 6})) << name;
    EXPECT_EQ(count_ui(s, UiActionId::OnlineConnect), 1);
    EXPECT_EQ(count_ui(s, UiActionId::OnlineFind) + count_ui(s, UiActionId::OnlineOpen), 0);
  }
  ::setenv("PEL_ONLINE_JOIN_CODE", "", 1);
  guest = *build_script("online-guest", "out");
  EXPECT_TRUE(typed_digits(guest).empty());
  EXPECT_EQ(count_ui(guest, UiActionId::OnlineJoin), 1);
  EXPECT_EQ(count_ui(guest, UiActionId::OnlineConnect), 1);
  // Not valid UTF-8: as if unset.
  ::setenv("PEL_ONLINE_JOIN_CODE", "12\xff" "3", 1);
  guest = *build_script("online-guest", "out");
  EXPECT_EQ(count_ui(guest, UiActionId::OnlineJoin), 0);
  ::unsetenv("PEL_ONLINE_JOIN_CODE");

  // The tower check's guest switches to Chinese first; its host does not.
  ::setenv("PEL_ONLINE_TOWERS", "1", 1);
  EXPECT_EQ(build_script("online-host", "out")->steps.size(), 7u);
  guest = *build_script("online-guest", "out");
  ASSERT_EQ(guest.steps.size(), 11u);
  EXPECT_EQ(guest.steps[1], (GateStep{0.15F, action::Ui{UiAction::plain(UiActionId::LanguageZh)}}));
}

TEST_F(NetworkScripts, ReadyWaitsForThePeerAndTheMatchTimesWhatFollows) {
  // The short local match of a host whose guest comes late: the script
  // presses ready once the lobby takes it and goes on from the start of
  // the match, however long that took. Frames of 0.1 s.
  StandInHost host;
  std::optional<GateScript> script = *build_script("local-host", "out");
  auto frames_until = [&](int tenths, int& tenth) {
    for (; tenth <= tenths; ++tenth) {
      host.now = static_cast<float>(tenth) / 10.0F;
      run_gate(host, script);
    }
  };
  auto ready_presses = [&] {
    int n = 0;
    for (const AppCommand& c : host.commands) {
      const auto* ui = std::get_if<app_command::Ui>(&c);
      n += ui && ui->action.id == UiActionId::BluetoothReady;
    }
    return n;
  };
  int tenth = 0;
  // Nobody there at 5 s, nor at 12: no press, and nothing after the press runs.
  frames_until(120, tenth);
  EXPECT_EQ(ready_presses(), 0);
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/00_room.png"});
  // The guest checked in: pressed, and not again once the lobby shows it.
  host.lobby = {false, true, true, true, {false, false}, 0};
  frames_until(121, tenth);
  EXPECT_EQ(ready_presses(), 1);
  host.lobby.ready[0] = true;
  frames_until(150, tenth);
  EXPECT_EQ(ready_presses(), 1);
  EXPECT_EQ(host.screenshots().size(), 1u);
  // The match runs from 15.1 s: the frame two seconds after the press at
  // 5 s comes two seconds after that.
  host.lobby.running = true;
  frames_until(169, tenth);
  EXPECT_EQ(host.screenshots().size(), 1u);
  frames_until(172, tenth);
  EXPECT_EQ(host.screenshots(), (std::vector<std::string>{"out/00_room.png", "out/01_started.png"}));
  // The watchdog waited as long.
  ASSERT_TRUE(host.watchdog);
  EXPECT_NEAR(*host.watchdog, SCRIPTED_RUN_LIMIT + 10.0F, 0.01F);
}

TEST_F(NetworkScripts, APeerThatNeverComesFailsTheRunAfterThePeerWait) {
  // Frames of 0.1 s; the ready is due at 5 s.
  ::setenv("PEL_PEER_WAIT", "3", 1);
  StandInHost host;
  std::optional<GateScript> script = *build_script("local-host", "out");
  EXPECT_FLOAT_EQ(script->peer_wait, 3.0F);
  for (int tenth = 0; tenth < 80; ++tenth) {
    host.now = static_cast<float>(tenth) / 10.0F;
    run_gate(host, script);
  }
  EXPECT_FALSE(script->finished);
  host.now = 8.0F;
  run_gate(host, script);
  EXPECT_TRUE(script->finished);
  EXPECT_EQ(host.screenshots().back(), "out/failed.png");
  // A peer that comes within the wait clears it: the next wait starts anew.
  std::optional<GateScript> again = *build_script("local-host", "out");
  StandInHost late;
  for (int tenth = 0; tenth <= 70; ++tenth) {
    late.now = static_cast<float>(tenth) / 10.0F;
    run_gate(late, again);
  }
  late.lobby.running = true;
  late.now = 7.1F;
  run_gate(late, again);
  EXPECT_FALSE(again->peer_wait_since);
  EXPECT_FALSE(again->finished);
}

TEST(PeerWait, FromText) {
  using Text = std::optional<std::string_view>;
  const std::pair<Text, float> rows[] = {{std::nullopt, PEER_WAIT_LIMIT}, {"3", 3.0F}, {"2.5", 2.5F},
                                         {"", PEER_WAIT_LIMIT},           {"0", PEER_WAIT_LIMIT},
                                         {"-1", PEER_WAIT_LIMIT},         {"nan", PEER_WAIT_LIMIT},
                                         {"inf", PEER_WAIT_LIMIT},        {"3s", PEER_WAIT_LIMIT}};
  for (const auto& row : rows) EXPECT_FLOAT_EQ(peer_wait_from(row.first), row.second) << row.first.value_or("-");
}

TEST_F(NetworkScripts, OnlineCheckWaitsPressesReadyThenPlays) {
  StandInHost host;
  std::optional<GateScript> script = GateScript{{{1.0F, action::OnlineCheck{0}}}, "out", false};
  auto run = [&](float now) {
    host.now = now;
    run_gate(host, script);
  };
  // Nobody there yet: no ready, a look again in a quarter second.
  run(1.0F);
  EXPECT_TRUE(host.commands.empty());
  ASSERT_EQ(script->steps.size(), 1u);
  EXPECT_FLOAT_EQ(script->steps[0].at, 1.25F);
  // The peer checked, the lobby takes ready: pressed, and again while the
  // local mark is clear.
  host.lobby = {false, false, true, true, {false, false}, 1};
  run(1.3F);
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0], AppCommand{app_command::Ui{UiAction::plain(UiActionId::OnlineReady)}});
  host.lobby.ready[1] = true;
  run(1.6F);
  EXPECT_EQ(host.commands.size(), 1u);
  // Running, but no tick yet: still waiting.
  host.lobby.running = true;
  run(1.9F);
  ASSERT_EQ(script->steps.size(), 1u);
  host.match = sim::SimView{};
  host.match->tick = 3;
  run(2.2F);
  std::vector<GateStep> expected = online_default_match(false, 1);
  ASSERT_EQ(script->steps.size(), expected.size());
  EXPECT_FLOAT_EQ(script->steps.front().at, 2.2F + 0.3F);
  // The guest quits once told its host left, the bound counted from the batch's start.
  const auto* leave = std::get_if<action::LeaveLast>(&script->steps.back().action);
  ASSERT_NE(leave, nullptr);
  EXPECT_FLOAT_EQ(leave->deadline, 2.2F + 29.0F + LEAVE_LAST_LIMIT);
  EXPECT_EQ(online_default_match(true, 0).size(), expected.size() + 5);
}

TEST_F(NetworkScripts, OnlineCheckDueWithTheScriptsReadyPressesItOnce) {
  // A stalled frame makes the script's ready and the check due together:
  // the lobby does not show the queued press yet, and a second one would
  // take the ready back.
  StandInHost host;
  host.lobby = {false, false, true, true, {false, false}, 1};
  std::optional<GateScript> script = GateScript{
      {{9.0F, action::Ui{UiAction::plain(UiActionId::OnlineReady)}}, {10.0F, action::OnlineCheck{0}}}, "out", false};
  host.now = 10.5F;
  run_gate(host, script);
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0], AppCommand{app_command::Ui{UiAction::plain(UiActionId::OnlineReady)}});
  // Still clear a poll later (the press was refused): pressed again.
  host.now = 10.8F;
  run_gate(host, script);
  EXPECT_EQ(host.commands.size(), 2u);
}

}  // namespace
}  // namespace pel::gates
