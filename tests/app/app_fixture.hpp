#pragma once
// Shared by the App tests: a scratch settings folder, an App for a 540 x 960
// window, and waits on the simulation thread bounded by a generous limit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/settings.hpp"
#include "eventually.hpp"
#include "scratch_folder.hpp"
#include "seam_stubs.hpp"

namespace pel::app::testing {

using ::pel::testing::ScratchFolder;

inline std::unique_ptr<App> make_app(Settings settings = {}) {
  return std::make_unique<App>(ScreenLayout::from_window(540, 960, 1.0, std::nullopt, std::nullopt),
                               std::move(settings));
}

// A press of `id` with no argument.
inline data::UiAction plain(data::UiActionId id) { return data::UiAction::plain(id); }

using ::pel::testing::eventually;

// The newest view of the App's match once its tick reaches `tick`.
inline std::optional<sim::SimView> view_at_least(App& app, std::uint64_t tick) {
  std::optional<sim::SimView> seen;
  bool reached = eventually([&] {
    if (!app.match.sim) return false;
    if (auto v = app.match.sim->take_snapshot(std::nullopt)) seen = std::move(v);
    return seen && seen->tick >= tick;
  });
  return reached ? seen : std::nullopt;
}

// Threads of this process named "pelmark-sim".
inline int sim_threads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "pelmark-sim") ++n;
  }
  return n;
}

}  // namespace pel::app::testing
