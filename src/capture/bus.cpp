/*
 * Drains the command bus once a frame. serve answers or arms each queued request, and
 * answer_ui_lists later pays off the UiList requests that serve counted, so within a frame serve
 * must run first.
 */
#include "capture/bus.hpp"

#include <type_traits>
#include <utility>

namespace pel::capture {

void Bus::serve(const std::function<std::string()>& state_document) {
  std::vector<BusRequest> taken = std::exchange(bus_requests, {});
  for (BusRequest& request : taken) {
    std::visit(
        [&](auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, StateRequest>) {
            observations.push_back(StateAnswer{state_document()});
          } else if constexpr (std::is_same_v<R, UiListRequest>) {
            ++pending_ui_lists;
          } else if (capture_armed) {
            // The armed capture keeps its own path.
            observations.push_back(ScreenshotAnswer{std::move(r.path), false});
          } else {
            shot_path = std::move(r.path);
            shot_at.reset();
            capture_armed = true;
            quit_after_capture = false;
          }
        },
        request);
  }
}

void Bus::answer_ui_lists(const std::function<std::string()>& target_list) {
  if (pending_ui_lists == 0) return;
  std::string text = target_list();
  // Every owed request but the last gets a copy, and the last takes the text by move: three owed
  // requests build one list and copy it twice.
  for (std::uint32_t i = 1; i < pending_ui_lists; ++i) observations.push_back(UiListAnswer{text});
  observations.push_back(UiListAnswer{std::move(text)});
  pending_ui_lists = 0;
}

}  // namespace pel::capture
