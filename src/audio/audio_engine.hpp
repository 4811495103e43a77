#pragma once
// The sound engine: three buses (music, effects, voices) into a master stage
// on the default output device, the effect bank, the battle sounds, the two
// ambient loops and the commentator voices. Every operation runs on the main
// thread; the device pulls samples on its own thread.
//
// Without a device (a failed open) the engine still keeps all its state and
// the game goes on silently. `AudioOutput::Offline` builds the whole graph
// without a device and lets the caller pull it with `render` (tests, bench).
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dynamics.hpp"
#include "audio/effect_bank.hpp"
#include "audio/mixer.hpp"
#include "audio/voice_lines.hpp"
#include "base/json.hpp"
#include "data/kinds.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::audio {

class AudioDevice;

// The settings the engine reads: the four volumes 0..100 and the language.
struct AudioSettings {
  std::uint8_t master = 90;
  std::uint8_t music = 55;
  std::uint8_t sfx = 80;
  std::uint8_t voices = 90;
  data::Language language = data::Language::Ru;
};

enum class AudioOutput : std::uint8_t {
  Device,   // the system's default output
  Offline,  // the graph without a device, pulled by `render`
  None,     // no output at all, as after a failed open
};

struct BusTargets {
  float master = 0;
  float music = 0;
  float effects = 0;
  float voices = 0;
};

class AudioEngine {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t EFFECT_LIMIT = 16;
  static constexpr float ROTOR_LIMIT = 0.38f;
  // A repeat of one sound closer than this is dropped, seconds.
  static constexpr float REPEAT_GAP = 0.04f;
  static constexpr float START_CAT_DISTANCE = 4.0f;

  explicit AudioEngine(const AudioSettings& settings, AudioOutput output = AudioOutput::Device);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // ---- settings and buses
  // Takes over the four volumes and the language (also what a volume slider
  // does after storing its value).
  void apply_settings(const AudioSettings& settings);
  // Recomputes the master and bus targets, ducking under voice lines.
  void update_bus_gains();
  // Silences everything that belongs to a match (start, end, leaving).
  void stop_all();
  BusTargets bus_targets() const;

  // ---- battle sounds and playback
  void play_effect(std::string_view name, float gain);
  void on_sim_frame(const sim::SimView& view, std::uint8_t local_side);
  void update_ambience(float dt, bool in_match, bool paused, std::uint8_t local_side);

  // ---- hooks of the application shell
  // A match starts (locally or over the network): stop_all, and the countdown
  // is remembered at 3 so a 3 s countdown sounds at 2 and 1.
  void begin_match();
  // Back to the menu, or a match-ending menu action.
  void end_match() { stop_all(); }
  // For each new view: the countdown ticks before the start and the result
  // sound when the view first carries a result.
  void on_match_cues(const sim::SimView& view, std::uint8_t local_side);
  // A completed tap on the play area.
  void tap_click() { play_effect("click", 0.5f); }
  // The listener's distance to the cat, metres; kept at least 0.2, a value
  // that is not finite is ignored.
  void set_cat_distance(float metres);
  // Minimise and restore of the application.
  void suspend();
  void resume();

  // ---- the audio status section of the state document
  base::json::Value status_json() const;

  // ---- reading
  bool has_output() const { return music_bus_.has_value(); }
  const EffectBank& bank() const { return bank_; }
  VoiceLines& voices() { return *voices_; }
  const VoiceLines& voices() const { return *voices_; }
  // Replaces the commentator voices; they are told the current language.
  void attach_voices(std::unique_ptr<VoiceLines> voices);
  Mixer* voices_bus() { return voices_bus_ ? &*voices_bus_ : nullptr; }
  Mixer* effects_bus() { return effects_bus_ ? &*effects_bus_ : nullptr; }
  float purr_target() const { return purr_gain_.get(); }
  float rotor_target() const { return rotor_gain_.get(); }
  float rotor_pan() const { return rotor_pan_.get(); }
  std::uint64_t rotor_count() const { return rotor_count_; }
  float cat_distance() const { return cat_distance_; }
  bool cat_purr() const { return cat_purr_; }
  bool suspended() const { return suspended_; }
  std::uint32_t meow_count() const { return meow_count_; }
  std::uint32_t beam_count() const { return beam_counter_.load(std::memory_order_relaxed); }
  // Effect players whose sound has not finished.
  std::size_t effects_sounding() const;
  std::size_t effect_players() const { return players_.size(); }
  bool purr_paused() const { return purr_player_ && purr_player_->is_paused(); }
  bool rotor_paused() const { return rotor_player_ && rotor_player_->is_paused(); }
  const AudioDevice* device() const { return device_.get(); }

  // ---- offline output
  // Pulls the mastered stereo stream; only with AudioOutput::Offline (else
  // writes silence). Returns the samples written.
  std::size_t render(std::span<float> out);
  // Frees the sources the graph has finished with (main thread).
  void collect();
  // Where play_effect reads the time; tests move it by hand.
  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  Mixer add_bus(Mixer& master, const GainControl& control);
  void start_loops();

  std::shared_ptr<Reclaimer> reclaimer_ = std::make_shared<Reclaimer>();
  std::unique_ptr<VoiceLines> voices_;
  std::optional<Mixer> master_mixer_;
  std::optional<Mixer> music_bus_;
  std::optional<Mixer> effects_bus_;
  std::optional<Mixer> voices_bus_;
  EffectBank bank_;
  std::map<std::string, Clock::time_point, std::less<>> last_start_;
  std::vector<Player> players_;
  std::optional<Player> purr_player_;
  std::optional<Player> rotor_player_;
  GainControl master_gain_;
  GainControl music_gain_;
  GainControl effects_gain_;
  GainControl voices_gain_;
  GainControl purr_gain_{0.0f};
  GainControl rotor_gain_{0.0f};
  GainControl rotor_pan_{0.5f};
  std::uint64_t rotor_count_ = 0;
  float cat_distance_ = START_CAT_DISTANCE;
  std::uint32_t meow_count_ = 0;
  std::atomic<std::uint32_t> beam_counter_{0};
  float master_volume_ = 0;
  float music_volume_ = 0;
  float sfx_volume_ = 0;
  float voices_volume_ = 0;
  data::Language language_ = data::Language::Ru;
  bool cat_purr_ = false;
  bool suspended_ = false;
  // The application shell's cues.
  int countdown_mark_ = 3;
  bool result_heard_ = false;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  // The graph's end: held here offline, by the device otherwise. Declared
  // last so the device closes before anything it pulls goes away.
  SourcePtr offline_root_;
  std::unique_ptr<AudioDevice> device_;
};

}  // namespace pel::audio
