/*
 * Builds the audio graph and turns game events into its gains. The constructor opens the device
 * when asked and warns and runs silent when that fails. With output, it builds a master mixer with
 * music, effects and voices buses, each behind a smoothed gain. The root is Mastering over the
 * smoothed master and goes either to the device or, for offline output, to render. Settings are
 * kept as 0..1 volumes, and update_bus_gains recomputes every bus target from them. It must run
 * again whenever the settings, the suspend state or the busy voice tracks change.
 */
#include "audio/audio_engine.hpp"

#include <algorithm>
#include <cmath>

#include "audio/audio_device.hpp"
#include "base/log.hpp"

namespace pel::audio {

namespace {

auto& log() {
  static const auto logger = base::logger("pelmark::audio");
  return logger;
}

// A setting of 0..100 becomes a linear gain: 80 gives 0.8.
float volume_of(std::uint8_t setting) { return static_cast<float>(setting) / 100.0f; }

bool voices_enabled(const AudioSettings& s) { return s.voices != 0 && s.master != 0; }

}  // namespace

AudioEngine::AudioEngine(const AudioSettings& settings, AudioOutput output) {
  // AudioOutput::None means no output from the start; Device can still fall back to none below.
  bool have_output = output != AudioOutput::None;
  if (output == AudioOutput::Device) {
    std::string error;
    device_ = AudioDevice::open(error);
    if (!device_) {
      log()->warn("Аудио недоступно ({}) — игра идёт без звука", error);
      have_output = false;
    }
  }

  master_volume_ = volume_of(settings.master);
  music_volume_ = volume_of(settings.music);
  sfx_volume_ = volume_of(settings.sfx);
  voices_volume_ = volume_of(settings.voices);
  language_ = settings.language;
  master_gain_.set(master_volume_);
  // The music gain starts at zero; update_bus_gains sets its real target once the graph is built.
  music_gain_.set(0.0f);
  effects_gain_.set(sfx_volume_);
  voices_gain_.set(voices_volume_);

  SourcePtr root;
  if (have_output) {
    master_mixer_.emplace(MIX_CHANNELS, MIX_RATE, reclaimer_);
    music_bus_.emplace(add_bus(*master_mixer_, music_gain_));
    effects_bus_.emplace(add_bus(*master_mixer_, effects_gain_));
    voices_bus_.emplace(add_bus(*master_mixer_, voices_gain_));
    root = std::make_unique<Mastering>(
        std::make_unique<SmoothGain>(master_mixer_->source(), master_gain_, MASTER_SMOOTHING));
  }

  // Voice lines exist even without output, so language and settings calls still work.
  voices_ = std::make_unique<QuietVoiceLines>(settings.language);
  players_.reserve(EFFECT_LIMIT);
  voices_->set_language(settings.language, voices_enabled(settings));
  // Without output, nothing after this point is built: no bank, no loops and no root.
  if (!have_output) return;

  fill_bank(bank_);
  update_bus_gains();
  music_bus_->add(std::make_unique<MusicSource>());
  start_loops();

  if (device_) {
    device_->start(std::move(root));
  } else {
    offline_root_ = std::move(root);
  }
}

AudioEngine::~AudioEngine() {
  // The device first: once it is closed nothing pulls the graph any more.
  device_.reset();
  offline_root_.reset();
  players_.clear();
  purr_player_.reset();
  rotor_player_.reset();
  voices_.reset();
  // The reclaimer is collected last, after every owner above has been dropped.
  reclaimer_->collect();
}

Mixer AudioEngine::add_bus(Mixer& master, const GainControl& control) {
  Mixer bus(master.channels(), master.sample_rate(), reclaimer_);
  // Each bus starts with a silence source and feeds the master through its own smoothed gain, read
  // from `control`.
  bus.add(std::make_unique<SilenceSource>(master.channels(), master.sample_rate()));
  master.add(std::make_unique<SmoothGain>(bus.source(), control, BUS_SMOOTHING));
  return bus;
}

void AudioEngine::start_loops() {
  // A loop is created only when its sample is in the bank. Its level comes from purr_gain_ or
  // rotor_gain_, and the rotor also pans.
  if (auto it = bank_.find("cat_purr"); it != bank_.end()) {
    purr_player_.emplace(*effects_bus_);
    purr_player_->append(std::make_unique<SmoothGain>(
        std::make_unique<BufferSource>(it->second, 1, MIX_RATE, 1.0f, true), purr_gain_, PURR_SMOOTHING));
  }
  if (auto it = bank_.find("rotor"); it != bank_.end()) {
    rotor_player_.emplace(*effects_bus_);
    rotor_player_->append(std::make_unique<SmoothGain>(
        std::make_unique<StereoPan>(std::make_unique<BufferSource>(it->second, 1, MIX_RATE, 1.0f, true), rotor_pan_),
        rotor_gain_, ROTOR_SMOOTHING));
  }
}

// ---------------------------------------------------------------- settings and buses

void AudioEngine::apply_settings(const AudioSettings& settings) {
  master_volume_ = volume_of(settings.master);
  music_volume_ = volume_of(settings.music);
  sfx_volume_ = volume_of(settings.sfx);
  voices_volume_ = volume_of(settings.voices);
  language_ = settings.language;
  voices_->set_language(settings.language, voices_enabled(settings));
  update_bus_gains();
}

void AudioEngine::update_bus_gains() {
  const std::size_t n = voices_->busy_tracks();
  float music_factor = 1.0f;
  float effects_factor = 1.0f;
  // Ducking by busy voice tracks: one voice takes music to 34% and effects to 72%; two or more
  // take them to 22% and 50%.
  if (n == 1) {
    music_factor = 0.34f;
    effects_factor = 0.72f;
  } else if (n >= 2) {
    music_factor = 0.22f;
    effects_factor = 0.5f;
  }
  // Suspending silences only the master, so each bus keeps its target.
  master_gain_.set(suspended_ ? 0.0f : master_volume_);
  music_gain_.set(music_factor * music_volume_ * 0.5f);
  effects_gain_.set(effects_factor * sfx_volume_);
  // Example: voices 100 with two busy tracks gives 1/sqrt(2), about 0.71; zero busy tracks divide
  // by sqrt(1).
  voices_gain_.set(voices_volume_ / std::sqrt(static_cast<float>(std::max<std::size_t>(n, 1))));
}

BusTargets AudioEngine::bus_targets() const {
  return {master_gain_.get(), music_gain_.get(), effects_gain_.get(), voices_gain_.get()};
}

void AudioEngine::stop_all() {
  // Silences both loops, forgets the match's voice state and players, then recomputes the gains
  // because the busy voice count may have dropped.
  cat_purr_ = false;
  purr_gain_.set(0.0f);
  rotor_count_ = 0;
  meow_count_ = 0;
  rotor_gain_.set(0.0f);
  voices_->reset_match();
  for (Player& p : players_) p.stop();
  players_.clear();
  last_start_.clear();
  update_bus_gains();
  collect();
}

void AudioEngine::attach_voices(std::unique_ptr<VoiceLines> voices) {
  if (!voices) return;
  voices_ = std::move(voices);
  // Same enabled test as voices_enabled, taken from the stored volumes.
  voices_->set_language(language_, voices_volume_ != 0.0f && master_volume_ != 0.0f);
}

// ---------------------------------------------------------------- application hooks

void AudioEngine::begin_match() {
  stop_all();
  countdown_mark_ = 3;
  result_heard_ = false;
}

void AudioEngine::set_cat_distance(float metres) {
  // Non-finite distances are ignored, and closer than 0.2 m counts as 0.2: 0.05 becomes 0.2.
  if (std::isfinite(metres)) cat_distance_ = std::max(metres, 0.2f);
}

void AudioEngine::suspend() {
  suspended_ = true;
  // Voices are stopped, not paused; resume restores only the master gain.
  voices_->stop_all();
  update_bus_gains();
}

void AudioEngine::resume() {
  suspended_ = false;
  update_bus_gains();
}

// ---------------------------------------------------------------- offline output

std::size_t AudioEngine::render(std::span<float> out) {
  if (!offline_root_) {
    // Without an offline root, render still fills the whole span with silence and reports it all
    // as written.
    std::fill(out.begin(), out.end(), 0.0f);
    return out.size();
  }
  return offline_root_->read(out);
}

void AudioEngine::collect() { reclaimer_->collect(); }

std::size_t AudioEngine::effects_sounding() const {
  // A player counts as sounding while it is not empty.
  return static_cast<std::size_t>(
      std::count_if(players_.begin(), players_.end(), [](const Player& p) { return !p.empty(); }));
}

}  // namespace pel::audio
