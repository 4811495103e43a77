// The device position through GeoClue, the desktop's location service.
// Its library (and GLib's, which it brings) is opened at the first request
// rather than with the program: loading them cost every start some 9 ms.
#include <geoclue.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "app/platform/location.hpp"
#include "app/platform/shared_library.hpp"
#include "base/log.hpp"

namespace pel::app::platform {
namespace {

// The GeoClue and GLib calls used here, typed by their own declarations.
struct GeoClue {
  decltype(&g_main_context_new) context_new = nullptr;
  decltype(&g_main_context_push_thread_default) push_default = nullptr;
  decltype(&g_main_context_pop_thread_default) pop_default = nullptr;
  decltype(&g_main_context_iteration) iteration = nullptr;
  decltype(&g_main_context_unref) context_unref = nullptr;
  decltype(&g_cancellable_new) cancellable_new = nullptr;
  decltype(&g_cancellable_cancel) cancel = nullptr;
  decltype(&g_timeout_source_new) timeout_new = nullptr;
  decltype(&g_source_set_callback) set_callback = nullptr;
  decltype(&g_source_attach) attach = nullptr;
  decltype(&g_source_destroy) source_destroy = nullptr;
  decltype(&g_source_unref) source_unref = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&gclue_simple_new) simple_new = nullptr;
  decltype(&gclue_simple_new_finish) simple_new_finish = nullptr;
  decltype(&gclue_simple_get_location) get_location = nullptr;
  decltype(&gclue_location_get_latitude) latitude = nullptr;
  decltype(&gclue_location_get_longitude) longitude = nullptr;
};

GeoClue open_geoclue() {
  GeoClue g;
  // Its own dependencies (GIO, GObject, GLib) come with it and answer dlsym.
  LibraryCalls lib("libgeoclue-2.so.0");
  lib.take(g.context_new, "g_main_context_new");
  lib.take(g.push_default, "g_main_context_push_thread_default");
  lib.take(g.pop_default, "g_main_context_pop_thread_default");
  lib.take(g.iteration, "g_main_context_iteration");
  lib.take(g.context_unref, "g_main_context_unref");
  lib.take(g.cancellable_new, "g_cancellable_new");
  lib.take(g.cancel, "g_cancellable_cancel");
  lib.take(g.timeout_new, "g_timeout_source_new");
  lib.take(g.set_callback, "g_source_set_callback");
  lib.take(g.attach, "g_source_attach");
  lib.take(g.source_destroy, "g_source_destroy");
  lib.take(g.source_unref, "g_source_unref");
  lib.take(g.object_unref, "g_object_unref");
  lib.take(g.simple_new, "gclue_simple_new");
  lib.take(g.simple_new_finish, "gclue_simple_new_finish");
  lib.take(g.get_location, "gclue_simple_get_location");
  lib.take(g.latitude, "gclue_location_get_latitude");
  lib.take(g.longitude, "gclue_location_get_longitude");
  if (!lib.complete()) return {};
  return g;
}

// Null when GeoClue is missing: the device's position is then unknown.
const GeoClue* geoclue() {
  static const GeoClue api = open_geoclue();
  return api.context_new ? &api : nullptr;
}

constexpr guint REQUEST_TIMEOUT_MS = 2000;

// GeoClue lives on the system bus; without one (a headless machine, a
// container) there is nothing to ask and no reason to wait.
bool system_bus_present() {
  if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) return true;
  struct stat info {};
  return stat("/run/dbus/system_bus_socket", &info) == 0 || stat("/var/run/dbus/system_bus_socket", &info) == 0;
}

struct Request {
  GClueSimple* simple = nullptr;
  bool done = false;
};

void on_ready(GObject*, GAsyncResult* result, gpointer user) {
  auto* request = static_cast<Request*>(user);
  request->simple = geoclue()->simple_new_finish(result, nullptr);
  request->done = true;
}

gboolean on_timeout(gpointer cancellable) {
  geoclue()->cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<RoomLocation> device_location() {
  if (!system_bus_present()) return std::nullopt;
  const GeoClue* g = geoclue();
  if (!g) return std::nullopt;

  // A context of our own, so the request runs on this thread and never on a
  // main loop someone else owns.
  GMainContext* context = g->context_new();
  g->push_default(context);
  GCancellable* cancellable = g->cancellable_new();
  GSource* timeout = g->timeout_new(REQUEST_TIMEOUT_MS);
  g->set_callback(timeout, on_timeout, cancellable, nullptr);
  g->attach(timeout, context);

  Request request;
  g->simple_new("pelmark", GCLUE_ACCURACY_LEVEL_CITY, cancellable, on_ready, &request);
  // A cancelled request still completes (with an error), so this ends.
  while (!request.done) g->iteration(context, TRUE);

  std::optional<RoomLocation> found;
  if (request.simple) {
    if (GClueLocation* location = g->get_location(request.simple)) {
      const double lat = g->latitude(location);
      const double lon = g->longitude(location);
      if (valid_position(lat, lon)) found = RoomLocation{reduce_to_tenth(lat), reduce_to_tenth(lon), "device_location"};
    }
    g->object_unref(request.simple);
  }

  g->source_destroy(timeout);
  g->source_unref(timeout);
  g->object_unref(cancellable);
  g->pop_default(context);
  // Let the client's own clean-up run before the context goes.
  while (g->iteration(context, FALSE)) {
  }
  g->context_unref(context);
  return found;
}

}  // namespace pel::app::platform
