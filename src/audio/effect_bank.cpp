/*
 * Synthesises the effect sounds and the music loop at 44,100 Hz mono, and fills the effect bank.
 * Four generators (blip, sweep_tone, noise_burst and the note renderer) each shape a waveform with
 * the shared attack-then-decay envelope and end with fade_tail. fill_bank stores the recordings as
 * they are, then runs the generators in a fixed order that threads one noise state through every
 * noise sound. The music is made in two ways: ambient_music renders the whole loop at once, and
 * MusicSource::read recomputes the same samples on demand from precomputed voices, summing and
 * rounding in the same order.
 */
#include "audio/effect_bank.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/little_endian.hpp"
#include "data/maths.hpp"

namespace pel::audio {

namespace {

constexpr float RATE = 44'100.0f;
constexpr float TWO_PI = data::TAU;
constexpr float FOUR_PI = 2 * data::TAU;
constexpr float BLIP_ATTACK = 0.01f;
constexpr float NOISE_ATTACK = 0.005f;
constexpr float NOTE_ATTACK = 0.006f;
// Every generated piece ends on a short fade: the envelopes are still well
// above zero at a piece's last sample (a quarter of the peak for "leak"), and
// a wave cut there clicks, at the end of a sound as at a join of two.
constexpr std::size_t TAIL_SAMPLES = 220;  // 5 ms

// Linear rise from 0 to 1 over `attack` seconds, then exponential decay from 1 at rate 4 per
// second. With attack 0.01, t = 0.005 gives 0.5 and t = 0.26 gives exp(-1), about 0.37.
float envelope(float t, float attack) {
  if (t < attack) return t / attack;
  return std::exp(-4.0f * (t - attack));
}

float sample_time(std::size_t i) { return static_cast<float>(i) / RATE; }

// fade_tail's factor for sample i of the last n.
float tail_factor(std::size_t i, std::size_t n) {
  // x runs from 1/n to 1, so the factor starts just under 1 and the last sample (x = 1, cos π =
  // -1) gets 0. With n = 220, i = 109 gives x = 0.5 and a factor of 0.5.
  const float x = static_cast<float>(i + 1) / static_cast<float>(n);
  return 0.5f * (1.0f + std::cos(data::PI * x));
}

// A half cosine over the last samples, reaching zero at the very last one.
void fade_tail(std::vector<float>& samples) {
  // A buffer shorter than TAIL_SAMPLES fades over its whole length; an empty one is left alone,
  // since n is 0.
  const std::size_t n = std::min(samples.size(), TAIL_SAMPLES);
  const std::size_t from = samples.size() - n;
  for (std::size_t i = 0; i < n; ++i) samples[from + i] *= tail_factor(i, n);
}

// Sample j of a note, before its tail fades.
float note_sample(const Note& note, float gain, std::size_t j) {
  const float f = note.frequency;
  const float t = sample_time(j);
  // A linear fade on top of the envelope, down to 0.15 at t = length; max keeps it from going
  // negative. The wave is the fundamental plus its octave at a quarter of the amplitude.
  const float fade = std::max(0.0f, 1.0f - 0.85f * t / note.length);
  return fade * envelope(t, NOTE_ATTACK) * (std::sin(TWO_PI * f * t) + 0.25f * std::sin(FOUR_PI * f * t)) * gain;
}

// Time to a sample count or index: floor, 0 for a negative value.
std::size_t samples_in(float seconds) {
  // For example, 0.33 s gives 14,553 samples. The negated test also sends NaN to 0, since every
  // comparison with NaN is false.
  const float n = std::floor(seconds * RATE);
  if (!(n > 0.0f)) return 0;
  return static_cast<std::size_t>(n);
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void add_into(std::vector<float>& into, std::size_t from, const std::vector<float>& samples) {
  // Adds samples in from index `from`; anything that would land past the end of `into` is dropped,
  // so `into` never grows.
  for (std::size_t j = 0; j < samples.size() && from + j < into.size(); ++j) into[from + j] += samples[j];
}

// A melody note's place in the music: bar number, beat within the bar, and MIDI note number.
struct MelodyNote {
  int bar;
  float beat;
  int midi;
};

// One four-note chord per bar, as MIDI note numbers: element 0 is the bass root and elements 1 to
// 3 are the held chord tones (see music_notes).
constexpr int CHORDS[8][4] = {{48, 60, 64, 67}, {43, 59, 62, 67}, {45, 57, 60, 64}, {41, 57, 60, 65},
                              {48, 60, 64, 67}, {43, 59, 62, 67}, {41, 57, 60, 65}, {48, 60, 64, 67}};

constexpr MelodyNote MELODY[] = {
    {0, 0, 76}, {0, 1, 79}, {0, 1.5f, 81}, {0, 2, 79}, {0, 3, 76},  //
    {1, 0, 74}, {1, 1, 76}, {1, 1.5f, 74}, {1, 2, 72}, {1, 3, 74},  //
    {2, 0, 69}, {2, 1, 72}, {2, 2, 76},    {2, 3, 74},              //
    {3, 0, 72}, {3, 2, 76},                                         //
    {4, 0, 79}, {4, 1, 81}, {4, 2, 84},    {4, 3, 81},              //
    {5, 0, 79}, {5, 1, 76}, {5, 2, 79},                             //
    {6, 0, 77}, {6, 1, 76}, {6, 2, 74},    {6, 3, 72},              //
    {7, 0, 72}, {7, 2, 79}, {7, 3, 84},
};

// Wraps a finished vector as the immutable shared sample data the bank stores.
Samples shared(std::vector<float> samples) { return std::make_shared<const SampleData>(std::move(samples)); }

}  // namespace

std::vector<float> blip(float frequency, float gain, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float t = sample_time(i);
    out[i] = std::sin(TWO_PI * frequency * t) * envelope(t, BLIP_ATTACK) * gain;
  }
  fade_tail(out);
  return out;
}

std::vector<float> sweep_tone(float f0, float f1, float sweep_time, float gain, std::size_t count) {
  std::vector<float> out(count);
  float phase = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float t = sample_time(i);
    // The phase sums the instantaneous frequency, which starts at f0, reaches f1 at t = sweep_time
    // and keeps the same slope after that. For example, elastic (650 to 170 Hz over 0.16 s) is at
    // 410 Hz at t = 0.08 s.
    phase = phase + TWO_PI * (f0 + (f1 - f0) * t / sweep_time) / RATE;
    out[i] = std::sin(phase) * envelope(t, BLIP_ATTACK) * gain;
  }
  fade_tail(out);
  return out;
}

float noise_step(std::uint32_t& state) {
  // A linear congruential step modulo 2^32, through unsigned wraparound; the top 24 bits become
  // the sample.
  state = state * 1664525u + 1013904223u;
  // (s >> 8) / 2^24 - 1 lies in [-1, 0): the noise is never positive.
  return static_cast<float>(state >> 8) * 5.9604645e-8f - 1.0f;
}

std::vector<float> noise_burst(std::uint32_t& state, float coefficient, float gain, std::size_t count) {
  std::vector<float> out(count);
  float y = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    const float w = noise_step(state);
    // A one-pole low-pass: coefficient 1 passes the raw noise and smaller values smooth it.
    // Because y starts at 0 and every w is negative, y never rises above 0.
    y = y + (w - y) * coefficient;
    out[i] = y * envelope(sample_time(i), NOISE_ATTACK) * gain;
  }
  fade_tail(out);
  return out;
}

std::vector<float> render_note(const Note& note, float gain) {
  // A zero or negative length gives an empty buffer, which fade_tail leaves empty.
  const std::size_t m = samples_in(note.length);
  std::vector<float> out(m);
  for (std::size_t j = 0; j < m; ++j) out[j] = note_sample(note, gain, j);
  fade_tail(out);
  return out;
}

std::vector<float> synth_notes(std::span<const Note> notes, float gain, float duration) {
  // The output length comes from `duration`, not from the notes. Each note is rendered and faded
  // on its own, then mixed in at its own start.
  std::vector<float> out(samples_in(duration), 0.0f);
  for (const Note& note : notes) add_into(out, samples_in(note.start), render_note(note, gain));
  // A note running past the end is cut there.
  fade_tail(out);
  return out;
}

// Equal temperament with note 69 at 440 Hz: 81 gives 880 Hz and 48 about 130.8 Hz.
float midi_frequency(int midi_note) { return 440.0f * std::pow(2.0f, static_cast<float>(midi_note - 69) / 12.0f); }

// Three bands: note 48 (about 130.8 Hz) gets 0.22, note 79 (about 784 Hz) gets 0.3, and anything
// from 200 to 660 Hz, such as note 64 (about 329.6 Hz), gets 0.055.
float music_note_gain(float frequency) {
  if (frequency > 660.0f) return 0.3f;
  if (frequency < 200.0f) return 0.22f;
  return 0.055f;
}

std::vector<Note> music_notes() {
  std::vector<Note> notes;
  notes.reserve(70);
  for (int k = 0; k < 8; ++k) {
    const auto& c = CHORDS[k];
    // Each bar lasts 2.5 s. The bass root sounds at its start and its fifth (root + 7) at 1.25 s,
    // each 1.1875 s long, and the three chord tones are held 2.45 s from the start. Eight bars of
    // 5 notes plus the 30 melody notes make the 70 reserved.
    const float at = 2.5f * static_cast<float>(k);
    notes.push_back({midi_frequency(c[0]), at, 1.1875f});
    notes.push_back({midi_frequency(c[0] + 7), at + 1.25f, 1.1875f});
    for (int i = 1; i < 4; ++i) notes.push_back({midi_frequency(c[i]), at, 2.45f});
  }
  for (const MelodyNote& m : MELODY)
    notes.push_back({midi_frequency(m.midi), 2.5f * static_cast<float>(m.bar) + 0.625f * m.beat, 0.575f});
  return notes;
}

std::vector<float> ambient_music() {
  const std::vector<Note> notes = music_notes();
  std::vector<float> music(MUSIC_SAMPLES, 0.0f);
  for (const Note& note : notes) {
    // Each note is rendered from time 0 with its own length as the duration, so synth_notes fades
    // the same last samples that render_note already faded. add_into then puts it at its start and
    // drops anything past MUSIC_SAMPLES.
    const Note alone{note.frequency, 0.0f, note.length};
    add_into(music, samples_in(note.start),
             synth_notes(std::span<const Note>(&alone, 1), music_note_gain(note.frequency), note.length));
  }
  return music;
}

MusicSource::MusicSource() {
  for (const Note& note : music_notes()) {
    const std::size_t start = samples_in(note.start);
    const std::size_t length = samples_in(note.length);
    // ambient_music's add_into drops what falls past the loop's end.
    if (start >= MUSIC_SAMPLES || length == 0) continue;
    // Voices keep music_notes' order, which is the order ambient_music sums them in. `end` is
    // clipped to the loop but `length` is not, so the tail fade falls where the full render puts
    // it.
    notes_.push_back({note, music_note_gain(note.frequency), start, std::min(start + length, MUSIC_SAMPLES), length});
  }
  sounding_.reserve(notes_.size());
}

std::size_t MusicSource::read(std::span<float> out) {
  std::size_t written = 0;
  while (written < out.size()) {
    // Wraps to the loop's start; the loop never ends, so read always fills `out`.
    if (position_ >= MUSIC_SAMPLES) position_ = 0;
    const std::size_t n = std::min(out.size() - written, MUSIC_SAMPLES - position_);
    const std::size_t end = position_ + n;
    // The notes sounding in this stretch, in the loop's note order: each
    // sample adds them up in the order ambient_music does.
    sounding_.clear();
    // Filtering once per stretch keeps the per-sample loop down to the voices that overlap it; the
    // list is rebuilt in place, in capacity reserved by the constructor.
    for (const Voice& v : notes_)
      if (v.start < end && v.end > position_) sounding_.push_back(&v);
    for (std::size_t i = position_; i < end; ++i) {
      float sum = 0.0f;
      for (const Voice* v : sounding_) {
        if (i < v->start || i >= v->end) continue;
        const std::size_t j = i - v->start;
        float x = note_sample(v->note, v->gain, j);
        // The tail fades twice, as render_note and then synth_notes fade it.
        const std::size_t tail = std::min(v->length, TAIL_SAMPLES);
        // These are the same tail indices as the two fade_tail calls over a buffer of `length`
        // samples. Multiplying by w twice, rather than once by w*w, repeats their two separate
        // roundings.
        if (j >= v->length - tail) {
          const float w = tail_factor(j - (v->length - tail), tail);
          x *= w;
          x *= w;
        }
        sum += x;
      }
      out[written + i - position_] = sum;
    }
    position_ = end;
    written += n;
  }
  return written;
}

std::vector<std::int16_t> read_recording(const Recording& recording, std::span<const unsigned char> bytes) {
  if (bytes.size() != recording.samples * 2)
    base::fatal("повреждена запись звука " + std::string(recording.name) + ": " + std::to_string(bytes.size()) +
                " байт вместо " + std::to_string(recording.samples * 2));
  std::vector<std::int16_t> out(recording.samples);
  for (std::size_t i = 0; i < recording.samples; ++i)
    out[i] = base::load_le_i16(bytes.data() + 2 * i);
  return out;
}

// Sample counts are durations at 44,100 Hz: 12,348 is 0.28 s and 7,056 is 0.16 s. Where a sweep's
// count matches its sweep_time, as in every sweep here, the tone ends at f1.
void fill_bank(EffectBank& bank) {
  auto put = [&](std::string_view name, std::vector<float> samples) {
    bank.insert_or_assign(std::string(name), shared(std::move(samples)));
  };
  for (const Recording& r : RECORDINGS) {
    // Played from the program's own bytes, not copied: the pages a sound
    // has not played yet are never read in.
    auto bytes = base::asset_bytes(r.asset);
    if (bytes.size() != r.samples * 2) read_recording(r, bytes);  // stops with the damage named
    // The recording's bytes go to SampleData::in_place as they are, not decoded into a vector.
    // read_recording above is reached only on a size mismatch.
    bank.insert_or_assign(std::string(r.name), std::make_shared<const SampleData>(SampleData::in_place(bytes)));
  }

  // Order matters: `noise` runs through the noise bursts in call order, so moving or adding a
  // noise call changes every noise sound after it.
  std::uint32_t noise = NOISE_SEED;
  put("pellet", noise_burst(noise, 0.7f, 0.22f, 1'543));
  put("rocket", sweep_tone(220, 1500, 0.28f, 0.18f, 12'348));
  put("elastic", sweep_tone(650, 170, 0.16f, 0.34f, 7'056));
  // Two notes that overlap by 0.01 s, in a 0.33 s buffer; the second ends at 0.28 s, which leaves
  // 0.05 s of silence.
  const Note assault[] = {{659, 0.0f, 0.11f}, {880, 0.10f, 0.18f}};
  put("assault", synth_notes(assault, 0.24f, 0.33f));
  put("click", blip(950, 0.5f, 1'764));
  put("no_coins", sweep_tone(260, 160, 0.16f, 0.5f, 7'056));
  put("spawn", sweep_tone(520, 240, 0.12f, 0.45f, 5'292));
  {
    auto head = noise_burst(noise, 0.9f, 0.7f, 1'323);
    // The two pieces each carry their own 5 ms fade, so the join falls to 0 just before the tone
    // starts from 0.
    put("shot_cannon", joined(std::move(head), sweep_tone(180, 70, 0.14f, 0.6f, 6'174)));
  }
  put("shot_splash", sweep_tone(420, 160, 0.1f, 0.5f, 4'410));
  put("splash_hit", noise_burst(noise, 0.25f, 0.55f, 9'702));
  put("glue", sweep_tone(560, 300, 0.14f, 0.4f, 6'174));
  put("beam", blip(1500, 0.22f, 2'205));
  {
    auto head = noise_burst(noise, 0.8f, 0.5f, 3'528);
    put("died", joined(std::move(head), blip(300, 0.3f, 3'528)));
  }
  put("leak", sweep_tone(430, 160, 0.35f, 0.6f, 15'435));
  {
    auto head = noise_burst(noise, 0.9f, 0.4f, 882);
    put("build", joined(std::move(head), sweep_tone(120, 60, 0.12f, 0.7f, 5'292)));
  }
  put("upgrade", joined(blip(660, 0.4f, 3'087), blip(990, 0.4f, 4'851)));
  put("countdown", blip(880, 0.45f, 3'969));
  const Note win[] = {{523, 0.0f, 0.22f}, {659, 0.16f, 0.22f}, {784, 0.32f, 0.26f}, {1047, 0.5f, 0.5f}};
  put("win", synth_notes(win, 0.5f, 1.2f));
  const Note lose[] = {{392, 0.0f, 0.3f}, {330, 0.25f, 0.3f}, {262, 0.5f, 0.55f}};
  put("lose", synth_notes(lose, 0.5f, 1.2f));
}

}  // namespace pel::audio
