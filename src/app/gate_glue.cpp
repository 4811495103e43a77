// The App as the gate runner's host: what a gate script reads of the App and
// how its commands enter the App's queue. Everything the gates need of the
// App goes through here.
#include <utility>

#include "app/app.hpp"
#include "app/env_text.hpp"
#include "base/overloaded.hpp"
#include "data/house.hpp"
#include "gates/gate_runner.hpp"
#include "ui/house_map.hpp"

namespace pel::app {

namespace {

namespace cmd = gates::app_command;

// The App's own command for a script's; none for one the App has no use for.
std::optional<SimCommand::Body> app_command(gates::AppCommand command) {
  return std::visit(
      base::Overloaded{
          [](cmd::StartMatch& c) -> std::optional<SimCommand::Body> { return SimCommand::StartMatch{c.seed}; },
          [](cmd::Ui& c) -> std::optional<SimCommand::Body> { return SimCommand::Ui{c.action}; },
          [](cmd::Pointer& c) -> std::optional<SimCommand::Body> {
            return SimCommand::Pointer{c.id, c.pos, c.phase};
          },
          [](cmd::PanZoom& c) -> std::optional<SimCommand::Body> {
            return SimCommand::PanZoom{c.delta, c.anchor, c.zoom};
          },
          // The end of a one-finger pan: only the campaign house map acts on
          // one, and it follows the finger without it so far.
          [](cmd::PanRelease&) -> std::optional<SimCommand::Body> { return std::nullopt; },
          [](cmd::Slider& c) -> std::optional<SimCommand::Body> { return SimCommand::Slider{c.action, c.value}; },
          [](cmd::Quit&) -> std::optional<SimCommand::Body> { return SimCommand::Quit{}; },
          [](auto& order) -> std::optional<SimCommand::Body> { return std::move(order); },
      },
      command);
}

class AppGateHost final : public gates::CampaignHost {
 public:
  // `now`: the run's clock, read before a gate was taken out of the App.
  AppGateHost(App& app, float now) : app_(app), now_(now) {}

  float clock() const override { return now_; }
  const sim::SimView* view() const override { return app_.match.views.view ? &*app_.match.views.view : nullptr; }
  std::uint8_t local_side() const override { return app_.match.local_side; }
  std::optional<std::uint8_t> selected_slot() const override {
    return app_.match.slot_selected ? std::optional<std::uint8_t>(app_.match.selected_slot) : std::nullopt;
  }
  void push_command(gates::AppCommand command) override {
    if (std::optional<SimCommand::Body> body = app_command(std::move(command))) {
      app_.push_command(std::move(*body), OrderSource::System);
    }
  }
  void push_bus_request(capture::BusRequest request) override {
    app_.scripted.bus.bus_requests.push_back(std::move(request));
  }
  std::optional<float> exit_after() const override { return app_.scripted.exit_after; }
  void set_exit_after(float at) override { app_.scripted.exit_after = at; }
  std::span<const ui::UiButton> buttons() const override { return app_.menus.hud.buttons; }
  std::array<float, 2> play_area() const override {
    return {static_cast<float>(app_.process.layout.play_width()), static_cast<float>(app_.process.layout.height)};
  }
  std::array<float, 4> library_rect(std::uint8_t anchor) const override {
    const render::PixelRect& r = anchor == 1 ? app_.menus.library.layout.preview : app_.menus.library.layout.body;
    return {r.x, r.y, r.w, r.h};
  }
  std::array<float, 2> project(const std::array<float, 3>& world) const override {
    return app_.presentation->project(world);
  }
  std::array<float, 2> pan_target() const override { return app_.presentation->pan_target(); }
  float zoom_target() const override { return app_.presentation->zoom_target(); }
  gates::SessionView session() const override {
    const link::SessionState& net = app_.net;
    return {app_.networked_match_running(), net.host, net.hello_ok, net.ready_enabled, net.ready,
            app_.match.local_side, net.devices.size(), net.rooms.size()};
  }
  nlohmann::json projectile_visuals() const override { return app_.presentation->projectile_visuals(); }
  capture::TowerFireTally tower_fire() const override { return app_.match.tower_fire; }

  data::MenuScreen screen() const override { return app_.menus.screen; }
  const ui::LessonState* lesson() const override { return app_.match.lesson ? &*app_.match.lesson : nullptr; }
  ui::LessonFocus lesson_focus() const override { return current_lesson_focus(app_); }
  std::uint8_t selected_level() const override { return app_.menus.selected_level; }
  std::uint8_t level_stars(std::uint8_t level) const override {
    return level >= 1 && level <= app_.process.settings.campaign.size() ? app_.process.settings.campaign[level - 1] : 0;
  }
  std::array<float, 2> room_center(std::uint8_t level) const override {
    std::vector<render::PixelRect> blocked;
    for (const Rect& r : app_.process.layout.play_cutouts()) blocked.push_back({r.x, r.y, r.w, r.h});
    std::array<float, 2> area = play_area();
    return ui::house_room_center(data::house_projections(), area[0], area[1], blocked, level);
  }
  float test_rate() const override {
    std::optional<std::string> text = env_text("PEL_CAMPAIGN_TEST_RATE");
    return static_cast<float>(
        link::campaign_test_rate(text ? std::optional<std::string_view>(*text) : std::nullopt));
  }

 private:
  App& app_;
  float now_;
};

}  // namespace

void App::run_gate() {
  AppGateHost gate_host(*this, run_clock());
  gates::run_gate(gate_host, scripted.gate_script);
}

void App::run_campaign_gate() {
  // The clock first: the campaign gate puts the run on the script's clock.
  const float now = run_clock();
  // While a match runs, the gate acts only in a frame that moved the clock:
  // on a view that stands where the clock was, so what it does lands on the
  // same tick however fast the machine draws.
  if (match.sim && match.sim->due_tick() && !scripted.clock_moved) return;
  // Out of the App while it runs, so that nothing it calls sees it half-done.
  std::optional<gates::CampaignGate> gate = std::move(scripted.campaign_gate);
  scripted.campaign_gate.reset();
  if (!gate) return;
  AppGateHost host(*this, now);
  gate->run_frame(host);
  scripted.campaign_gate = std::move(gate);
}

}  // namespace pel::app
