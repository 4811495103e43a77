// The device position through GeoClue, the desktop's location service.
#include <geoclue.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "app/platform/location.hpp"

namespace pel::app::platform {
namespace {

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
  request->simple = gclue_simple_new_finish(result, nullptr);
  request->done = true;
}

gboolean on_timeout(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<RoomLocation> device_location() {
  if (!system_bus_present()) return std::nullopt;

  // A context of our own, so the request runs on this thread and never on a
  // main loop someone else owns.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* timeout = g_timeout_source_new(REQUEST_TIMEOUT_MS);
  g_source_set_callback(timeout, on_timeout, cancellable, nullptr);
  g_source_attach(timeout, context);

  Request request;
  gclue_simple_new("pelmark", GCLUE_ACCURACY_LEVEL_CITY, cancellable, on_ready, &request);
  // A cancelled request still completes (with an error), so this ends.
  while (!request.done) g_main_context_iteration(context, TRUE);

  std::optional<RoomLocation> found;
  if (request.simple) {
    if (GClueLocation* location = gclue_simple_get_location(request.simple)) {
      const double lat = gclue_location_get_latitude(location);
      const double lon = gclue_location_get_longitude(location);
      if (valid_position(lat, lon)) found = RoomLocation{reduce_to_tenth(lat), reduce_to_tenth(lon), "device_location"};
    }
    g_object_unref(request.simple);
  }

  g_source_destroy(timeout);
  g_source_unref(timeout);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  // Let the client's own clean-up run before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_unref(context);
  return found;
}

}  // namespace pel::app::platform
