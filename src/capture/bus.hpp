#pragma once
// The command bus: the in-process channel through which scripted clients
// (the gate runner, the campaign gate) observe the running game. Clients push
// requests; the frame serves them all once, in stage 04; the answers wait
// here until the next capture writes them into its document.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pel::capture {

// The bus's protocol tag, logged at start and written into every capture
// document.
inline constexpr std::string_view BUS_PROTOCOL = "BUS/1";

// Requests.
struct StateRequest {};
struct UiListRequest {};
struct ScreenshotRequest {
  std::string path;  // the PNG to write; the document goes beside it
};
using BusRequest = std::variant<StateRequest, UiListRequest, ScreenshotRequest>;

// Answers, in the order they were given.
struct StateAnswer {
  std::string json;  // the state document, compact
};
struct UiListAnswer {
  std::string json;  // the target list, compact
};
struct ScreenshotAnswer {
  std::string path;
  bool ok = false;  // the PNG was written; false too for a refused request
};
using Observation = std::variant<StateAnswer, UiListAnswer, ScreenshotAnswer>;

// The App's bus fields.
struct Bus {
  std::vector<BusRequest> bus_requests;  // arrival order, unbounded
  std::vector<Observation> observations;  // waiting for the next capture
  // UiList requests served this frame whose answer the UI stage still owes.
  std::uint32_t pending_ui_lists = 0;
  std::optional<std::string> shot_path;  // none: "shot.png"
  std::optional<float> shot_at;          // App-clock time of the --shot capture
  bool capture_armed = false;            // this frame is captured after submission
  // Armed by the player's screenshot key with no path named: the picture
  // gets a new file of its own (fresh_picture_path).
  bool player_picture = false;
  bool quit_after_capture = false;

  // Takes the whole queue and answers it in order: a State request gets its
  // own document from `state_document` at its turn; a UiList request is
  // counted for the UI stage; a Screenshot arms the capture with its path
  // (cancelling a --shot timer and its quit), or is refused at once with
  // ok false when a capture is armed already. A request pushed meanwhile
  // waits for the next frame.
  void serve(const std::function<std::string()>& state_document);

  // The UI stage: one target list, built only when a UiList request is owed,
  // answers every counted request with its own copy of the text.
  void answer_ui_lists(const std::function<std::string()>& target_list);
};

}  // namespace pel::capture
