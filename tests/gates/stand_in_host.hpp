#pragma once
// A stand-in App for the gate runner: a clock the test sets, a view it
// fills in, and lists of what the runner queued. `Base` is the host
// interface it stands in for (the campaign gate's extends the runner's).
//
// The host counts what the steps read in a frame: a step that retried itself
// in the frame it ran in would spin there for ever, and the count stops it
// with a name instead, so such a fault fails its test at once rather than
// holding the suite for its whole time-out. The runner reads the clock once
// as a frame begins, which starts the count again.
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

#include "gates/gate_host.hpp"

namespace pel::gates {

template <class Base = GateHost>
class StandInHostOf : public Base {
 public:
  float now = 0;
  std::optional<sim::SimView> match;
  std::uint8_t side = 0;
  std::optional<std::uint8_t> selected;
  std::vector<AppCommand> commands;
  std::vector<capture::BusRequest> requests;
  std::optional<float> watchdog;
  std::vector<ui::UiButton> button_list;
  std::array<float, 2> area{540, 960};
  std::array<std::array<float, 4>, 2> library{};
  std::array<float, 2> pan{};
  float zoom = 1;
  SessionView lobby;
  nlohmann::json pieces = nlohmann::json::array();
  capture::TowerFireTally fire;
  static constexpr int READS_A_FRAME = 100;
  mutable int reads = 0;

  float clock() const override {
    reads = 0;
    return now;
  }
  const sim::SimView* view() const override {
    count();
    return match ? &*match : nullptr;
  }
  std::uint8_t local_side() const override { return side; }
  std::optional<std::uint8_t> selected_slot() const override { return selected; }
  void push_command(AppCommand command) override { commands.push_back(std::move(command)); }
  void push_bus_request(capture::BusRequest request) override { requests.push_back(std::move(request)); }
  std::optional<float> exit_after() const override { return watchdog; }
  void set_exit_after(float at) override { watchdog = at; }
  std::span<const ui::UiButton> buttons() const override {
    count();
    return button_list;
  }
  std::array<float, 2> play_area() const override { return area; }
  std::array<float, 4> library_rect(std::uint8_t anchor) const override {
    return anchor < 2 ? library[anchor] : std::array<float, 4>{};
  }
  // A top-down view: one world unit is a tenth of the screen, the pan target
  // in the middle.
  std::array<float, 2> project(const std::array<float, 3>& p) const override {
    return {(p[0] - pan[0]) / 10.0F, (p[1] - pan[1]) / 10.0F};
  }
  std::array<float, 2> pan_target() const override { return pan; }
  float zoom_target() const override { return zoom; }
  SessionView session() const override {
    count();
    return lobby;
  }
  nlohmann::json projectile_visuals() const override {
    count();
    return pieces;
  }
  capture::TowerFireTally tower_fire() const override { return fire; }

  // The screenshot paths requested, in order.
  std::vector<std::string> screenshots() const {
    std::vector<std::string> paths;
    for (const capture::BusRequest& r : requests) {
      if (const auto* s = std::get_if<capture::ScreenshotRequest>(&r)) paths.push_back(s->path);
    }
    return paths;
  }

 private:
  void count() const {
    if (++reads > READS_A_FRAME) throw std::runtime_error("a retried step ran again in the frame that retried it");
  }
};

using StandInHost = StandInHostOf<>;

}  // namespace pel::gates
