#pragma once
// The App as the network session (link/local_match) sees it, and the App's
// network seam on that session.
#include "app/app.hpp"
#include "link/local_match.hpp"

namespace pel::app {

class AppSessionHost final : public link::SessionHost {
 public:
  explicit AppSessionHost(App& app) : app_(app) {}

  Clock::time_point now() const override;
  data::MenuScreen screen() const override;
  void show_screen(data::MenuScreen screen) override;
  bool surface_ready() const override;
  std::uint8_t local_side() const override;
  void set_local_side(std::uint8_t side) override;
  std::uint64_t match_seed() const override;
  std::uint64_t view_tick() const override;
  bool match_decided() const override;
  bool match_running() const override;
  link::SimThread* sim_thread() override;
  link::SimThreadOptions authority_options() const override;
  void begin_match(std::uint64_t seed, link::SimThread thread) override;
  void return_to_menu() override;
  data::Language language() const override;

 private:
  App& app_;
};

// The session's lobby buttons, link events, orders, end and close.
class AppNetworkSession final : public NetworkSession {
 public:
  void lobby_action(App& app, const data::UiAction& action, OrderSource source) override;
  void close(App& app) override;
  void link_event(App& app, link::LinkEvent event) override;
  bool submit_command(App& app, const sim::SimCommand::Body& order, OrderSource source) override;
  void end_match(App& app, std::string text) override;
};

}  // namespace pel::app
