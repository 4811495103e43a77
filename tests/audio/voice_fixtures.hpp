/*
 * Provides the clip tables and sim views that the voice tests share. ClipSet stores each clip as
 * constant 16-bit samples in one byte block and indexes the clips by offset, while view_at and
 * unit fill in only the fields the tests read.
 */
#pragma once
// Clip tables and match views the voice tests share.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "audio/voices.hpp"
#include "sim/view.hpp"

namespace pel::audio::voice_testing {

using data::voices::Clip;
using sim::SimView;

constexpr std::uint32_t RATE = 24000;

// A clip table of our own: every line in English for both voices, with
// lengths chosen per test.
struct ClipSet {
  std::vector<Clip> clips;
  std::vector<unsigned char> block;

  // Appends seconds × RATE frames, rounded, each holding the level as two little-endian bytes; 0.5
  // s gives 12,000 frames and 24,000 bytes. Side 0 gets role "blue" and any other side gets
  // "orange".
  void add(const std::string& id, std::uint8_t side, double seconds, std::int16_t level = 16384,
           const char* language = "en") {
    Clip c;
    c.id = id;
    c.language = language;
    c.role = side == 0 ? "blue" : "orange";
    // The offset is the block's size before this clip's bytes are appended.
    c.offset = block.size();
    c.frames = static_cast<std::uint64_t>(std::llround(seconds * RATE));
    c.rate = RATE;
    for (std::uint64_t i = 0; i < c.frames; ++i) {
      block.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(level) & 0xff));
      block.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(level) >> 8));
    }
    clips.push_back(std::move(c));
  }
  // Fifteen ids for each of the two sides make thirty clips, all of the same length.
  static ClipSet all_lines(double seconds = 1.0) {
    ClipSet set;
    for (const char* id : {"ready", "ready_reply", "order", "order_alt", "build", "upgrade", "assault", "rival",
                           "sling", "score", "threat", "relief", "hurt", "win", "lose"})
      for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) set.add(id, side, seconds);
    return set;
  }
  // The table holds the address of clips, so the ClipSet must outlive any Voices built from it.
  VoiceClipTable table() const { return {&clips, block}; }
};

inline SimView view_at(std::uint64_t tick, double t) {
  SimView v;
  v.tick = tick;
  v.t = t;
  // Both sides start at 30 lives; a test that needs a loss of lives sets them itself.
  v.lives = {30, 30};
  return v;
}

inline sim::UnitView unit(std::uint8_t side, float progress) {
  sim::UnitView u;
  u.side = side;
  u.progress = progress;
  return u;
}

}  // namespace pel::audio::voice_testing
