/*
 * Adapts the App to the link layer's session interface. AppSessionHost answers the session's
 * questions and carries out its requests by reading and writing the App's match, menus, process
 * and net state. AppNetworkSession forwards each network event of the App to a link function,
 * together with a host built over the same App. Each host is built on the stack for one call and
 * holds nothing beyond the App reference.
 */
#include "app/network_session.hpp"

#include <utility>

namespace pel::app {

AppSessionHost::Clock::time_point AppSessionHost::now() const { return Clock::now(); }
data::MenuScreen AppSessionHost::screen() const { return app_.menus.screen; }

void AppSessionHost::show_screen(data::MenuScreen screen) {
  app_.menus.screen = screen;
  // Like the App's own screen switches, setting the screen is followed by screen_changed.
  app_.screen_changed();
}

bool AppSessionHost::surface_ready() const { return app_.process.surface_ready; }
std::uint8_t AppSessionHost::local_side() const { return app_.match.local_side; }
void AppSessionHost::set_local_side(std::uint8_t side) { app_.match.local_side = side; }
std::uint64_t AppSessionHost::match_seed() const { return app_.match.seed; }
// With no view yet the tick reads 0, and a match counts as decided only once its view carries a
// result.
std::uint64_t AppSessionHost::view_tick() const { return app_.match.views.view ? app_.match.views.view->tick : 0; }
bool AppSessionHost::match_decided() const {
  return app_.match.views.view && app_.match.views.view->result.has_value();
}
bool AppSessionHost::match_running() const { return app_.match.running; }
link::SimThread* AppSessionHost::sim_thread() { return app_.match.sim ? &*app_.match.sim : nullptr; }
link::SimThreadOptions AppSessionHost::authority_options() const { return app_.match_thread_options(); }

void AppSessionHost::begin_match(std::uint64_t seed, link::SimThread thread) {
  app_.begin_network_match(seed, std::move(thread));
}

void AppSessionHost::return_to_menu() { app_.return_to_menu(); }
data::Language AppSessionHost::language() const { return app_.process.settings.language; }

void AppNetworkSession::lobby_action(App& app, const data::UiAction& action, OrderSource) {
  AppSessionHost host(app);
  link::handle_lobby_action(app.net, host, action);
}

void AppNetworkSession::close(App& app) {
  AppSessionHost host(app);
  link::close_network_session(app.net, host, true);
}

void AppNetworkSession::link_event(App& app, link::LinkEvent event) {
  AppSessionHost host(app);
  // The event is passed along with the net state's current link generation.
  link::handle_link_event(app.net, host, std::move(event), app.net.link_generation);
}

bool AppNetworkSession::submit_command(App& app, const sim::SimCommand::Body& order, OrderSource source) {
  AppSessionHost host(app);
  // The link layer's verdict on the order is returned unchanged.
  return link::submit_network_command(app.net, host, order, source);
}

void AppNetworkSession::end_match(App& app, std::string text) {
  AppSessionHost host(app);
  link::end_network_match(app.net, host, text);
}

}  // namespace pel::app
