#include "gates/gate_script.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <mutex>
#include <set>

namespace pel::gates {

namespace {

constexpr std::array<std::string_view, std::variant_size_v<GateAction>> ACTION_NAMES{
    "Ui",           "TapUi",          "Pointer",       "Capture",      "Event",       "Camera",
    "TapWorld",     "FocusUnit",      "CaptureOnShot", "CatWatch",     "SlingCheck",  "LivingCheck",
    "FrontierCheck", "PassageCheck",  "BranchCheck",   "RetreatCheck", "PlannedStep", "HelicopterCheck",
    "CatCheck",     "MotionPreview",  "CatReturnCheck", "TowerCheck",  "RoomCheck",   "OnlineCheck",
    "OnlineMatchWatch", "OnlineSendArmy", "Burst",     "Finish",
    "LeaveLast"};

// The IEEE total order as an unsigned key: negative values flip every bit,
// the others only the sign bit.
constexpr std::uint32_t total_order_key(float v) {
  std::uint32_t b = std::bit_cast<std::uint32_t>(v);
  return (b >> 31) != 0 ? ~b : b | 0x8000'0000U;
}

}  // namespace

std::string_view action_name(const GateAction& action) { return ACTION_NAMES[action.index()]; }

float peer_wait_from(std::optional<std::string_view> text) {
  if (!text) return PEER_WAIT_LIMIT;
  float v = 0;
  const char* end = text->data() + text->size();
  auto [at, ec] = std::from_chars(text->data(), end, v);
  if (text->empty() || ec != std::errc{} || at != end || !std::isfinite(v) || !(v > 0)) return PEER_WAIT_LIMIT;
  return v;
}

std::string frame_path(std::string_view dir, std::string_view name) {
  std::string path;
  if (!dir.empty()) {
    path.append(dir);
    path.push_back('/');
  }
  path.append(name);
  path.append(".png");
  return path;
}

std::string_view lasting_name(std::string name) {
  // A node-based set: a name once in stays where it is.
  static std::mutex lock;
  static std::set<std::string, std::less<>> names;
  std::lock_guard<std::mutex> guard(lock);
  return *names.insert(std::move(name)).first;
}

void sort_steps(std::vector<GateStep>& steps) {
  std::stable_sort(steps.begin(), steps.end(), [](const GateStep& a, const GateStep& b) {
    return total_order_key(a.at) < total_order_key(b.at);
  });
}

void push_steps_at(std::vector<GateStep>& steps, std::vector<GateStep> batch, float offset) {
  for (GateStep& step : batch) {
    step.at += offset;
    // A deadline in a batch counts from the batch's start, as its times do.
    if (auto* leave = std::get_if<action::LeaveLast>(&step.action)) leave->deadline += offset;
    steps.push_back(std::move(step));
  }
}

}  // namespace pel::gates
