#pragma once
// The App's command record. Every input of the client (window events, taps,
// interface actions, link events, scripted runs, the program itself) becomes
// one of these in the App's queue, tagged with where it came from; nothing
// acts where it arrives.
//
// The nine player orders are the match's own records (sim/command.hpp); the
// App's events stand around them in one variant. Only the orders ever reach
// the simulation thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "data/kinds.hpp"
#include "data/ui_action.hpp"
#include "link/link_handle.hpp"
#include "link/protocol.hpp"
#include "sim/command.hpp"

namespace pel::app {

using data::OrderSource;

struct SimCommand {
  // A link event with the id (generation) of the link that produced it.
  struct Link {
    link::LinkEvent event;
    std::uint64_t link_id = 0;
  };
  // Tick frames of the tick authority for the peer, and the seed of their match.
  struct SendToPeer {
    std::vector<link::TickFrame> frames;
    std::uint64_t seed = 0;
  };
  struct SurfaceReady {
    bool ready = true;
  };
  struct StartMatch {
    std::uint64_t seed = 0;
  };
  struct StartCampaignLevel {
    std::uint64_t seed = 0;
    std::uint8_t level = 0;
  };
  struct RestartMatch {};
  struct LeaveOrQuit {};
  struct Quit {};
  using Send = sim::SimCommand::Send;
  using Plan = sim::SimCommand::Plan;
  using Build = sim::SimCommand::Build;
  using Upgrade = sim::SimCommand::Upgrade;
  using Specialize = sim::SimCommand::Specialize;
  using Sell = sim::SimCommand::Sell;
  using Rally = sim::SimCommand::Rally;
  using Sling = sim::SimCommand::Sling;
  using Assault = sim::SimCommand::Assault;
  struct PokeToy {
    std::uint8_t toy = 0;
    std::array<float, 2> point{};  // world x and y
  };
  struct Ui {
    data::UiAction action;
  };
  struct Slider {
    data::UiAction action;
    float value = 0;  // 0..1
  };
  // Positions in play-area coordinates (-1..1 across the play area, y up).
  struct PanZoom {
    std::array<float, 2> delta{};
    std::array<float, 2> anchor{};
    float zoom = 1;
  };
  struct MapDrag {
    std::array<float, 2> delta{};
  };
  struct Pointer {
    using Time = std::chrono::steady_clock::time_point;
    Pointer() = default;
    Pointer(std::int64_t pointer, std::array<float, 2> where, std::uint8_t what, std::optional<Time> when = {})
        : id(pointer), pos(where), phase(what), at(when) {}

    std::int64_t id = -1;  // -1 is the mouse
    std::array<float, 2> pos{};
    std::uint8_t phase = 0;  // POINTER_DOWN .. POINTER_CANCEL
    // When the window saw it; none: when it is dispatched. A press is timed
    // by its events, not by the frames that kept them waiting.
    std::optional<Time> at;
  };

  using Body = std::variant<Link, SendToPeer, SurfaceReady, StartMatch, StartCampaignLevel, RestartMatch,
                            LeaveOrQuit, Quit, Send, Plan, Build, Upgrade, Specialize, Sell, Rally, Sling,
                            Assault, PokeToy, Ui, Slider, PanZoom, MapDrag, Pointer>;

  Body body;
  OrderSource source = OrderSource::System;
};

constexpr std::uint8_t POINTER_DOWN = 0;
constexpr std::uint8_t POINTER_MOVE = 1;
constexpr std::uint8_t POINTER_UP = 2;
constexpr std::uint8_t POINTER_CANCEL = 3;

using CommandBatch = std::vector<SimCommand>;

// The match's order inside a command, if it holds one.
std::optional<sim::SimCommand::Body> order_of(const SimCommand::Body& body);

// A command released once the match time of the latest view reaches `at`.
struct TimedStep {
  double at = 0;  // seconds of match time
  SimCommand::Body command;
};

}  // namespace pel::app
