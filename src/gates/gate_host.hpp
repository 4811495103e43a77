#pragma once
// What the gate runner reads and changes of the App. The App implements it
// in one small file (app/gate_glue.cpp); tests use a stand-in. A runner
// never touches the match: it queues commands and bus requests, and moves
// only the exit watchdog.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "capture/bus.hpp"
#include "capture/tower_fire.hpp"
#include "gates/gate_script.hpp"
#include "sim/view.hpp"
#include "ui/ui_kit.hpp"

namespace pel::gates {

// The network session as the online gate reads it.
struct SessionView {
  bool running = false;      // a networked match runs
  bool host = false;         // this player hosts (side 0)
  bool verified = false;     // the peer's hello was accepted
  bool ready_phase = false;  // the lobby takes the ready toggle
  std::array<bool, 2> ready{};  // by side
  std::uint8_t side = 0;        // the local side
  std::size_t devices = 0;      // devices the nearby-play lobby lists
  std::size_t rooms = 0;        // open rooms the online lobby lists
};

class GateHost {
 public:
  virtual ~GateHost() = default;

  // The run's clock: for a gate script the seconds of frame steps since the
  // App was made, each frame's time but at most a tenth of a second, so that
  // a slow machine plays a script as a fast one does; else the App clock.
  virtual float clock() const = 0;
  // The latest match view; none before a match's first view.
  virtual const sim::SimView* view() const = 0;
  // The side the player controls: 0 against the computer and as the host of
  // a networked match, 1 as its guest.
  virtual std::uint8_t local_side() const = 0;
  // The build slot the player has selected, if any.
  virtual std::optional<std::uint8_t> selected_slot() const = 0;

  // Appends to the App's command queue with source System; what is queued
  // before the dispatch of this frame runs in this frame.
  virtual void push_command(AppCommand command) = 0;
  // Appends to the command bus's queue, served later in this frame.
  virtual void push_bus_request(capture::BusRequest request) = 0;

  // The exit watchdog, seconds on the script's clock.
  virtual std::optional<float> exit_after() const = 0;
  virtual void set_exit_after(float at) = 0;

  // The button list the last frame's interface drew, in drawing order,
  // play-area pixels.
  virtual std::span<const ui::UiButton> buttons() const = 0;
  // Play-area width and window height, pixels.
  virtual std::array<float, 2> play_area() const = 0;
  // The encyclopedia's body (anchor 0) or preview (anchor 1) rectangle as
  // last drawn: x, y, w, h in play-area pixels; all zero before it was drawn.
  virtual std::array<float, 4> library_rect(std::uint8_t anchor) const = 0;

  // The orbit camera: where a world point is seen this frame (clip x, y
  // divided by w: play-area coordinates), the ground point it eases toward
  // and orbits, and its zoom target.
  virtual std::array<float, 2> project(const std::array<float, 3>& world) const = 0;
  virtual std::array<float, 2> pan_target() const = 0;
  virtual float zoom_target() const = 0;

  // The lobby and the networked match.
  virtual SessionView session() const = 0;

  // The scene's flying pieces as the State document lists them (an array of
  // objects with at least "age", seconds since it was thrown, and "pos").
  virtual nlohmann::json projectile_visuals() const = 0;
  // What each side's towers did in this match so far, as the State document
  // reports it.
  virtual capture::TowerFireTally tower_fire() const = 0;
};

}  // namespace pel::gates
