// The command bus: the order of the answers, the UiList count answered in the
// UI stage, and the Screenshot requests against an armed capture.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "capture/bus.hpp"

namespace pel::capture {
namespace {

// The answers as short texts: "State:1", "UiList:[]", "Screenshot:a.png:ok".
std::vector<std::string> answers(const Bus& bus) {
  std::vector<std::string> out;
  for (const Observation& o : bus.observations) {
    if (const auto* s = std::get_if<StateAnswer>(&o)) out.push_back("State:" + s->json);
    if (const auto* u = std::get_if<UiListAnswer>(&o)) out.push_back("UiList:" + u->json);
    // A Screenshot answer carries the requested path and whether the request was accepted.
    if (const auto* p = std::get_if<ScreenshotAnswer>(&o)) {
      out.push_back("Screenshot:" + p->path + (p->ok ? ":ok" : ":refused"));
    }
  }
  return out;
}

// A state source that returns "1", "2", … as its document text and counts its calls; it is passed
// with std::ref so the test can read the count after serve.
struct Counter {
  int documents = 0;
  std::string operator()() { return std::to_string(++documents); }
};

TEST(Bus, EmptyQueueChangesNothing) {
  Bus bus;
  Counter state;
  bus.serve(std::ref(state));
  bus.answer_ui_lists([] { return std::string("never"); });
  EXPECT_EQ(state.documents, 0);
  EXPECT_TRUE(bus.observations.empty());
  EXPECT_FALSE(bus.capture_armed);
}

TEST(Bus, StateAnsweredAtItsTurnUiListsInTheUiStage) {
  Bus bus;
  Counter state;
  int lists = 0;
  // Five mixed requests: serve answers each State request in queue order, and for UiList requests
  // it only counts them, leaving them for answer_ui_lists.
  bus.bus_requests = {UiListRequest{}, StateRequest{}, UiListRequest{}, StateRequest{}, UiListRequest{}};
  bus.serve(std::ref(state));
  EXPECT_TRUE(bus.bus_requests.empty());
  EXPECT_EQ(bus.pending_ui_lists, 3u);
  EXPECT_EQ(answers(bus), (std::vector<std::string>{"State:1", "State:2"}));
  bus.answer_ui_lists([&] {
    ++lists;
    return std::string("[]");
  });
  // One list built, one identical answer per request.
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(bus.pending_ui_lists, 0u);
  EXPECT_EQ(answers(bus),
            (std::vector<std::string>{"State:1", "State:2", "UiList:[]", "UiList:[]", "UiList:[]"}));
}

TEST(Bus, SecondScreenshotOfAFrameIsRefused) {
  Bus bus;
  Counter state;
  // The first Screenshot arms the capture and takes its path. The second one in the same frame
  // gets a refused answer, while the accepted one gets no answer yet.
  bus.bus_requests = {StateRequest{}, ScreenshotRequest{"g/a.png"}, ScreenshotRequest{"g/b.png"}};
  bus.serve(std::ref(state));
  EXPECT_TRUE(bus.capture_armed);
  EXPECT_EQ(bus.shot_path, "g/a.png");
  EXPECT_EQ(answers(bus), (std::vector<std::string>{"State:1", "Screenshot:g/b.png:refused"}));
  // A capture still armed from an earlier frame refuses the next one too.
  bus.bus_requests = {ScreenshotRequest{"g/c.png"}};
  bus.serve(std::ref(state));
  EXPECT_EQ(bus.shot_path, "g/a.png");
  EXPECT_EQ(answers(bus).back(), "Screenshot:g/c.png:refused");
}

TEST(Bus, ScreenshotTakesOverAPendingShotTimer) {
  Bus bus;
  // A timed shot is already pending here; a Screenshot request replaces its path and clears both
  // shot_at and quit_after_capture.
  bus.shot_path = "shot.png";
  bus.shot_at = 1.5F;
  bus.quit_after_capture = true;
  bus.bus_requests = {ScreenshotRequest{"frame.png"}};
  bus.serve(Counter{});
  EXPECT_TRUE(bus.capture_armed);
  EXPECT_EQ(bus.shot_path, "frame.png");
  EXPECT_FALSE(bus.shot_at);
  EXPECT_FALSE(bus.quit_after_capture);
  EXPECT_TRUE(bus.observations.empty());
}

TEST(Bus, RequestPushedWhileServingWaitsForTheNextFrame) {
  Bus bus;
  int documents = 0;
  bus.bus_requests = {StateRequest{}};
  // The state source pushes a new request while serve runs. serve handles only what was queued
  // when it started, so the new request waits for the next call.
  auto state = [&] {
    bus.bus_requests.push_back(StateRequest{});
    return std::to_string(++documents);
  };
  bus.serve(state);
  EXPECT_EQ(documents, 1);
  EXPECT_EQ(bus.bus_requests.size(), 1u);
}

}  // namespace
}  // namespace pel::capture
