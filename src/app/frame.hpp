#pragma once
// The frame driver's pieces that stand on their own: per-frame limits, the
// countdown announcer, the STATE line, the exit watchdog's deadline.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/view.hpp"

namespace pel::app {

// Every animation and timer moves by at most this per frame.
constexpr float MAX_FRAME_STEP = 0.1F;
// A campaign run's script clock moves by this much in each frame in which it
// moves at all, so that its match, its lessons and its player meet the same
// ticks on any machine.
constexpr float CAMPAIGN_FRAME_STEP = 1.0F / 30.0F;
// Seconds of a scripted run's clock between its GATE_CLOCK lines.
constexpr float CLOCK_LINE_EVERY = 10.0F;
constexpr float COUNTDOWN_GAIN = 0.6F;
constexpr float RESULT_GAIN = 0.9F;
constexpr float DRAW_GAIN = 0.5F;
constexpr float MIN_LISTENER_DISTANCE = 0.2F;
// The exit status of a scripted run that the watchdog ended while its script
// still had steps to run: the run never got to its end, a failure.
constexpr int SCRIPT_CUT_SHORT_STATUS = 3;

// Whether the countdown's whole second is new and worth announcing; moves
// `last` along when it is.
bool countdown_step(std::int32_t& last, float countdown_seconds);

// "STATE t=12.5 coins=(120/80) lives=(20/20) units=(3/4) towers=(1/2)".
std::string state_line(const sim::SimView& view);

// The clock model's second, minute and hour hands (radians) at `seconds`
// into the day.
std::array<float, 3> clock_hands(double seconds);

// The 3D quality drawn: the setting's 1..3, or for auto 1 on a weak GPU and
// 3 otherwise.
std::uint8_t effective_quality(std::uint8_t setting, bool weak_gpu);

// Where the sound listener is measured from: the cat's resting place in
// world units.
std::array<float, 3> listener_point();

// PEL_EXIT_AFTER's seconds. Anything but a finite number counts as unset:
// NaN would never be reached, and infinity would block the scripted-run
// default as well.
std::optional<float> parse_exit_after(std::optional<std::string_view> text);

}  // namespace pel::app
