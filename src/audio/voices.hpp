#pragma once
// The two commentators: side 0 speaks with the "blue" voice, side 1 with the
// "orange" one. Lines are requested by id through an event table of groups,
// priorities, cooldowns and lifetimes, scheduled by the AudioDirector and
// played from the embedded clips on the sound engine's voices bus, slightly
// panned by side. `on_sim_frame` decides from each match view which lines a
// side asks for.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_director.hpp"
#include "audio/dynamics.hpp"
#include "audio/voice_lines.hpp"
#include "data/kinds.hpp"
#include "data/voices.hpp"

namespace pel::audio {

// ---------------------------------------------------------------------------
// What the voices need of the sound engine

// One playing line; dropping it stops the line at once.
class LinePlayer {
 public:
  virtual ~LinePlayer() = default;
  virtual void pause() = 0;
  virtual void play() = 0;
};

// A line as the bus gets it: the clip's mono samples and the gains that
// place it left and right. It becomes interleaved stereo only as it is read:
// a quarter of the memory of the line decoded to stereo floats.
struct VoiceLine {
  std::vector<std::int16_t> mono;
  std::array<float, 2> pan{};  // left, right
  std::uint32_t rate = 0;

  // Interleaved stereo samples: two a frame.
  std::size_t stereo_size() const { return mono.size() * 2; }
  // Stereo sample k: the clip's sample k / 2 times the gain of its side.
  float stereo(std::size_t k) const { return SampleData::pcm_value(mono[k / 2]) * pan[k % 2]; }
};

// The voices bus: plays a line at its own rate (the bus converts to its
// format) through a gain that glides toward `volume` with a 25 ms time
// constant. The engine's bus is a Mixer (`MixerVoiceBus`); tests use a
// stand-in.
class VoiceBus {
 public:
  virtual ~VoiceBus() = default;
  virtual std::unique_ptr<LinePlayer> start_line(VoiceLine line, GainControl volume) = 0;
};

// A new player on the mixer for each line.
class MixerVoiceBus final : public VoiceBus {
 public:
  explicit MixerVoiceBus(Mixer& mixer) : mixer_(mixer) {}
  std::unique_ptr<LinePlayer> start_line(VoiceLine line, GainControl volume) override;

 private:
  Mixer& mixer_;
};

// ---------------------------------------------------------------------------
// Lines

struct VoiceLineRule {
  std::string_view id;
  std::string_view group;
  std::uint8_t priority;
  double cooldown;  // seconds
  double lifetime;  // seconds a request may wait beyond its delay
  std::uint8_t interrupt;
};

// The event table row of a line id; an id not listed gets the "order" row.
const VoiceLineRule& voice_line_rule(std::string_view id);

// Gain of the left and right channel for a pan position p (-1 left .. +1 right).
std::array<float, 2> voice_pan_gains(float p);
// The local side's line sits left of centre, the other side's right.
constexpr float LOCAL_PAN = -0.1f;
constexpr float LOCAL_VOLUME = 1.0f;
constexpr float OTHER_VOLUME = 0.86f;

// The recorded lines: a clip table and the sample block it points into.
struct VoiceClipTable {
  const std::vector<data::voices::Clip>* clips = nullptr;  // null: the built-in table
  std::span<const unsigned char> block;
};

// The sound engine's commentators: `AudioEngine::attach_voices` takes one.
class Voices final : public VoiceLines {
 public:
  static constexpr std::size_t TRACKS = 2;
  static constexpr std::uint8_t START_LIVES = 30;

  explicit Voices(data::Language language, VoiceClipTable clips = {});

  // Asks for a line of `side`; nothing when disabled or when the line has no
  // clip in the current language.
  void say(std::uint8_t side, std::string_view id, double delay, std::optional<std::uint64_t> conversation);
  // Once per frame: advances the director and carries out its actions on the
  // bus (null without an output, when only the start lines are logged).
  void update(float dt, Mixer* bus, std::uint8_t local_side) override;
  void update_lines(float dt, VoiceBus* bus, std::uint8_t local_side);
  // The match triggers: lines asked for by one new view.
  void on_sim_frame(const sim::SimView& view, std::uint8_t local_side) override;

  void set_language(data::Language language, bool enabled) override;
  // The application is suspended: silence and forget every line.
  void stop_all() override;
  // A match starts or ends: as stop_all, and forget the match.
  void reset_match() override;

  std::size_t busy_tracks() const override { return director_.busy_tracks(); }
  // Set by the sound engine outside a match, in the pause menu and while
  // minimised: pending lines go and the players hold.
  bool paused() const override { return paused_; }
  void set_paused(bool paused) override;

  base::json::Value status_json() const override;

  // Seconds before a reply to `side`'s line `id` may start: 0.3 s before the
  // line ends, never sooner than 0.85 s; 1.2 s when there is no clip.
  double reply_delay(std::uint8_t side, std::string_view id) const;

  AudioDirector& director() { return director_; }
  const AudioDirector& director() const { return director_; }
  data::Language language() const { return language_; }
  bool enabled() const { return enabled_; }
  bool running() const { return running_; }
  bool ended() const { return ended_; }
  const std::array<bool, 2>& threat() const { return threat_; }
  std::uint64_t conversation_seq() const { return conversation_seq_; }
  float volume(std::size_t track) const { return volumes_[track].get(); }
  bool has_player(std::size_t track) const { return players_[track] != nullptr; }

 private:
  void start_line(const VoiceAction& action, VoiceBus* bus, std::uint8_t local_side);
  void drop_players();
  const data::voices::Clip* find_clip(std::uint8_t side, std::string_view id) const;

  VoiceClipTable clips_;
  bool running_ = false;
  std::uint64_t last_tick_ = 0;
  AudioDirector director_{TRACKS};
  std::array<std::unique_ptr<LinePlayer>, TRACKS> players_;
  std::array<GainControl, TRACKS> volumes_{GainControl(1.0f), GainControl(1.0f)};
  std::array<std::uint32_t, 2> seen_slings_{};
  std::array<std::uint32_t, 2> seen_leaked_{};
  std::uint64_t conversation_seq_ = 0;
  std::uint64_t order_count_ = 0;
  std::array<bool, 2> threat_{};
  std::array<std::uint8_t, 2> seen_lives_{START_LIVES, START_LIVES};
  bool enabled_ = true;
  bool paused_ = false;
  bool ended_ = false;
  data::Language language_ = data::Language::Ru;
};

}  // namespace pel::audio
