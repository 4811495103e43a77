#pragma once
// The gate runner: once per frame, first in stage 04 (before the command
// dispatch and the bus service, so what it queues is dispatched and answered
// in the same frame), it runs every due step of the script.
//
// Every due step is removed from the list and run; a step not yet due stays
// where it is. A frame ends early after a frame request of its own (Capture,
// Burst, Finish) or a failure, so that at most one capture is asked for per
// frame, and after a TapUi that tapped, so that the next tap reads the
// buttons of a frame drawn after it; due steps further down run in a later
// frame. The runner keeps no
// state between frames: a polling check puts itself back into the list.
//
// Contents: GateFrame (what a step's action works with), run_gate, the
// camera helper.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "gates/gate_host.hpp"
#include "gates/gate_script.hpp"

namespace pel::gates {

// A scripted run that sets no deadline of its own ends at this time of its
// clock.
inline constexpr float SCRIPTED_RUN_LIMIT = 240.0F;
// How long the host of a passed two-player check waits for the other
// player to leave before it quits all the same.
inline constexpr float LEAVE_LAST_LIMIT = 120.0F;

// One runner frame as a step's action sees it.
class GateFrame {
 public:
  GateFrame(GateHost& host_in, GateScript& script_in, float now_in) : host(host_in), script(script_in), now(now_in) {}

  GateHost& host;
  GateScript& script;
  const float now;  // the script's clock, read once at the start of the frame
  // Where the running step stood: the loop goes on from here.
  std::size_t i = 0;
  // Set by an action that ends this frame's walk.
  bool ended = false;
  // Set once a step has queued a command: the views read later in this
  // frame do not show it yet, as the dispatch comes after the runner.
  bool queued = false;

  const sim::SimView* view() const { return host.view(); }

  // Re-insertion. Retry next frame: the step goes back to its place with its
  // own time and the walk moves past it. Run at once: the step goes in at
  // the running step's place, and the walk reaches it next (give it an `at`
  // not after now). Poll again: the step goes to the end, due after `d`.
  void retry_next_frame(GateStep step);
  void run_at_once(GateStep step);
  // Hold: the step waits for the screen it expects, and the script waits
  // with it. It goes back to its place, due now; every step due after it,
  // and the watchdog, is put back by as long as it has waited, so what
  // follows keeps its distance from the moment the step is done. A hold
  // whose end may never come leaves the watchdog (`watchdog_too` false), so
  // that the run still ends.
  void hold(GateStep step, bool watchdog_too = true);
  void poll_again(float d, GateAction action);
  // Appends a step due `offset` seconds from now.
  void append(float offset, GateAction action);

  void queue(AppCommand command);
  void request(capture::BusRequest request);
  // The triple State, UiList, Screenshot of "{dir}/{name}.png".
  void request_frame(std::string_view name);
  void end_frame() { ended = true; }

  // The runner's way to fail: the line at error level, the frame
  // "failed.png" alone, the script finished and the frame ended. The program
  // quits once that picture is written. A check whose premise does not hold
  // (nothing to build on, nothing to watch) fails this way instead of
  // leaving the run to the watchdog.
  void fail(std::string_view log_target, const std::string& line);
  // A networked check's end once its match is gone (the link closed, or a
  // result before the check could finish): the line at error level, the
  // frame "failed" at once and a quit half a second later, so the run says
  // so and ends instead of waiting for its watchdog.
  void give_up(std::string_view log_target, const std::string& line);
  // The networked match this run belongs to has ended: the link to the peer
  // is closed. False for a run that never had one.
  bool networked_match_gone() const { return script.networked && !host.session().running; }
};

// Runs the due steps of `script`, if any and not finished; then, when the
// App has no exit watchdog, sets it to SCRIPTED_RUN_LIMIT.
void run_gate(GateHost& host, std::optional<GateScript>& script);

// The pan-and-zoom that brings the orbit camera to the ground point
// `target` at `zoom`, from where it is heading now.
app_command::PanZoom camera_command(const GateHost& host, std::array<float, 2> target, float zoom);

}  // namespace pel::gates
