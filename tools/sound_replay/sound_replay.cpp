/*
 * Renders a scripted busy match through the offline audio engine and folds every rendered sample
 * into one hash. The engine's clock is a lambda over a tick counter that the per-tick callback
 * advances, so sound timing follows the match, not the wall. On each step of run_match, the view
 * goes to the engine, ambience advances by one tick of time, and one tick of stereo frames is
 * rendered into a zeroed block, hashed and scanned for the peak.
 */
#include "sound_replay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/source.hpp"
#include "audio/voices.hpp"
#include "runner.hpp"
#include "sim/view.hpp"

namespace pel::sound_replay {
namespace {

constexpr std::uint32_t TICKS_PER_SECOND = 30;
// MIX_RATE must be a multiple of 30 so that each tick renders a whole number of frames; the
// static_assert stops the build otherwise.
constexpr std::uint32_t FRAMES_PER_TICK = audio::MIX_RATE / TICKS_PER_SECOND;
static_assert(FRAMES_PER_TICK * TICKS_PER_SECOND == audio::MIX_RATE);
constexpr float TICK_SECONDS = 1.0f / TICKS_PER_SECOND;
constexpr std::uint8_t LOCAL_SIDE = 0;

constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// FNV-1a: each byte of each float's in-memory form is XORed in and then multiplied by the prime,
// so the hash depends on the host's float byte order.
void mix_into(std::uint64_t& hash, const std::vector<float>& block) {
  for (float v : block) {
    unsigned char bytes[sizeof(float)];
    std::memcpy(bytes, &v, sizeof v);
    for (unsigned char b : bytes) hash = (hash ^ b) * FNV_PRIME;
  }
}

}  // namespace

Result replay(const Options& options) {
  using Clock = audio::AudioEngine::Clock;
  const audio::AudioSettings settings;
  audio::AudioEngine engine(settings, audio::AudioOutput::Offline);
  // The commentators, as the game's start attaches them.
  engine.attach_voices(std::make_unique<audio::Voices>(settings.language));
  std::uint64_t tick = 0;
  // Repeats of one sound are spaced by the match clock, not the wall's.
  engine.set_clock([&tick] {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(tick) / TICKS_PER_SECOND)));
  });
  // A match starts with everything silenced.
  engine.stop_all();

  sim::Sim sim = sim_runner::busy_match(options.seed);
  const std::uint64_t play_ticks = std::uint64_t{options.seconds} * TICKS_PER_SECOND;
  const auto orders = sim_runner::busy_orders(sim, play_ticks);

  Result r;
  r.hash = FNV_OFFSET;
  // Two floats per frame: interleaved left and right.
  std::vector<float> block(std::size_t{FRAMES_PER_TICK} * 2);
  sim_runner::run_match(sim, orders, play_ticks, [&](sim::Sim& s) {
    const sim::SimView view = s.view();
    engine.on_sim_frame(view, LOCAL_SIDE);
    engine.update_ambience(TICK_SECONDS, true, false, LOCAL_SIDE);
    // Zeroed before every render so nothing from the previous tick stays in the block.
    std::fill(block.begin(), block.end(), 0.0f);
    engine.render(block);
    mix_into(r.hash, block);
    for (float v : block) r.peak = std::max(r.peak, std::fabs(v));
    r.samples += block.size();
    ++tick;
  });
  r.ticks = tick;
  return r;
}

}  // namespace pel::sound_replay
