// The engine's section of the application state document.
#include "audio/audio_engine.hpp"

namespace pel::audio {

namespace {
// Widens the float to double for the JSON number; the widening is exact, so no digits change.
base::json::Value f32_number(float v) { return base::json::number(static_cast<double>(v)); }
}  // namespace

base::json::Value AudioEngine::status_json() const {
  using base::json::Value;
  Value v = Value::object();
  // Counts the purr and rotor loops that exist, so the value is 0, 1 or 2; a paused loop still
  // counts.
  const std::uint64_t loops = (purr_player_ ? 1u : 0u) + (rotor_player_ ? 1u : 0u);
  v["ambient_tracks"] = loops;
  Value buses = Value::object();
  // These are the targets the main thread last wrote, not the gains the audio thread has glided to
  // so far; the master target is not reported.
  buses["effects"] = f32_number(effects_gain_.get());
  buses["music"] = f32_number(music_gain_.get());
  buses["voices"] = f32_number(voices_gain_.get());
  v["bus_targets"] = std::move(buses);
  v["cat_distance_metres"] = f32_number(cat_distance_);
  v["cat_purr"] = cat_purr_;
  v["effect_limit"] = static_cast<std::uint64_t>(EFFECT_LIMIT);
  v["effects"] = static_cast<std::uint64_t>(effects_sounding());
  v["lookahead_frames"] = static_cast<std::uint64_t>(Mastering::LOOKAHEAD_FRAMES);
  v["master_ceiling"] = f32_number(Mastering::MASTER_CEILING);
  v["output"] = has_output();
  v["rotor_count"] = rotor_count_;
  v["rotor_gain"] = f32_number(rotor_gain_.get());
  v["rotor_limit"] = f32_number(ROTOR_LIMIT);
  v["rotor_tracks"] = static_cast<std::uint64_t>(rotor_player_ ? 1 : 0);
  v["voices"] = voices_->status_json();
  return v;
}

}  // namespace pel::audio
