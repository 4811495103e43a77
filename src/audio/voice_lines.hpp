#pragma once
// What the sound engine asks of the commentator voices. The engine owns one
// implementation; until the commentators are attached, `QuietVoiceLines`
// keeps the flags and says nothing.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/json.hpp"
#include "data/kinds.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::audio {

class Mixer;

class VoiceLines {
 public:
  virtual ~VoiceLines() = default;
  // A change of language or of the enabled flag silences every line.
  virtual void set_language(data::Language language, bool enabled) = 0;
  // A match starts or ends: silence and forget the match.
  virtual void reset_match() = 0;
  // The application is being suspended: silence everything.
  virtual void stop_all() = 0;
  virtual void on_sim_frame(const sim::SimView& view, std::uint8_t local_side) = 0;
  // Once per frame; `bus` is null without an output.
  virtual void update(float dt, Mixer* bus, std::uint8_t local_side) = 0;
  // Lines playing or fading: the engine ducks music and effects under them.
  virtual std::size_t busy_tracks() const = 0;
  virtual bool paused() const = 0;
  // Pausing drops the pending requests and pauses the line players;
  // resuming lets the players go on.
  virtual void set_paused(bool paused) = 0;
  virtual base::json::Value status_json() const = 0;
};

class QuietVoiceLines final : public VoiceLines {
 public:
  explicit QuietVoiceLines(data::Language language) : language_(language) {}
  void set_language(data::Language language, bool enabled) override {
    language_ = language;
    enabled_ = enabled;
  }
  void reset_match() override {}
  void stop_all() override {}
  void on_sim_frame(const sim::SimView&, std::uint8_t) override {}
  void update(float, Mixer*, std::uint8_t) override {}
  std::size_t busy_tracks() const override { return 0; }
  bool paused() const override { return paused_; }
  void set_paused(bool paused) override { paused_ = paused; }
  base::json::Value status_json() const override;

 private:
  data::Language language_;
  bool enabled_ = true;
  bool paused_ = false;
};

}  // namespace pel::audio
