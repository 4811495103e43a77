#include "audio/effect_bank.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/voices.hpp"

namespace pel::audio {
namespace {

const EffectBank& bank() {
  static const EffectBank b = [] {
    EffectBank out;
    fill_bank(out);
    return out;
  }();
  return b;
}

TEST(EffectBank, EverySoundAtItsLength) {
  struct Case {
    const char* name;
    std::size_t samples;
  };
  const Case cases[] = {
      {"cat_purr", 339'984},  {"cat_meow", 138'427},  {"rotor", 176'400},    {"ink_launch", 12'348},
      {"ink_impact", 18'522}, {"pellet", 1'543},      {"rocket", 12'348},    {"elastic", 7'056},
      {"assault", 14'553},    {"click", 1'764},       {"no_coins", 7'056},   {"spawn", 5'292},
      {"shot_cannon", 7'497}, {"shot_splash", 4'410}, {"splash_hit", 9'702}, {"glue", 6'174},
      {"beam", 2'205},        {"died", 7'056},        {"leak", 15'435},      {"build", 6'174},
      {"upgrade", 7'938},     {"countdown", 3'969},   {"win", 52'920},       {"lose", 52'920},
  };
  EXPECT_EQ(bank().size(), std::size(cases));
  for (const Case& c : cases) {
    auto it = bank().find(c.name);
    ASSERT_NE(it, bank().end()) << c.name;
    const SampleData& s = *it->second;
    EXPECT_EQ(s.size(), c.samples) << c.name;
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(std::isfinite(s[i])) << c.name;
  }
}

// A wave cut mid-swing clicks: every sound starts and ends at rest, and the
// two parts of a two-part sound meet at rest too (the noise burst of
// "shot_cannon" used to stop near -0.3).
TEST(EffectBank, SoundsStartEndAndJoinAtRest) {
  for (const auto& [name, samples] : bank()) {
    if (name == "cat_purr" || name == "rotor") continue;  // loops: their ends meet each other
    ASSERT_FALSE(samples->empty()) << name;
    EXPECT_LT(std::fabs(samples->front()), 1e-6f) << name;
    EXPECT_LT(std::fabs(samples->back()), 1e-6f) << name;
  }
  struct Join {
    const char* name;
    std::size_t first_part;
  };
  for (const Join& j : {Join{"shot_cannon", 1'323}, Join{"died", 3'528}, Join{"build", 882}, Join{"upgrade", 3'087}}) {
    const auto& s = *bank().at(j.name);
    EXPECT_LT(std::fabs(s[j.first_part - 1]), 1e-6f) << j.name;
    EXPECT_LT(std::fabs(s[j.first_part] - s[j.first_part - 1]), 0.01f) << j.name;
  }
  // The last 5 ms fade: "leak" still sounds a millisecond before its end.
  const auto& leak = *bank().at("leak");
  float before_tail = 0.0f;
  for (std::size_t i = leak.size() - 400; i < leak.size() - 220; ++i) before_tail = std::max(before_tail, std::fabs(leak[i]));
  EXPECT_GT(before_tail, 0.1f);
}

// A hiss that stops within a sample clicks (espeak-ng ended the "сь" of the
// girl's "Да! Мы прорвались!" so: 5 kHz noise, then silence). The rule that
// tools/voicegen/release_stops.py also keeps: wherever a sound's sample steps
// (its high frequencies) fall into 5 ms of quiet, the last millisecond's
// steps are either faint or at most half of what they were 3 ms before, as a
// release leaves them. Returns the sample indexes of the stops.
std::vector<std::size_t> dead_stops(std::span<const float> x, std::uint32_t rate) {
  constexpr float QUIET_STEP = 0.01f;
  constexpr float LOUD_STEP = 0.03f;
  const std::size_t n = x.size();
  const std::size_t ms = rate / 1000;
  const std::size_t quiet = 5 * ms;
  std::vector<float> step(n, 0.0f);
  for (std::size_t i = 1; i < n; ++i) step[i] = std::fabs(x[i] - x[i - 1]);
  auto peak = [&](std::size_t from, std::size_t to) { return *std::max_element(step.begin() + from, step.begin() + to); };
  std::vector<std::size_t> next_loud(n + 1, n);
  for (std::size_t i = n; i-- > 0;) next_loud[i] = step[i] >= QUIET_STEP ? i : next_loud[i + 1];
  std::vector<std::size_t> out;
  for (std::size_t i = 4 * ms; i < n; ++i) {
    if (step[i - 1] < QUIET_STEP || std::min(next_loud[i], n) < std::min(i + quiet, n)) continue;
    const float last = peak(i - ms, i);
    if (last >= LOUD_STEP && last > peak(i - 4 * ms, i - 3 * ms) / 2) out.push_back(i);
  }
  return out;
}

// The rule on a 5 kHz hiss of 50 ms at 0.1 followed by silence: cut dead it
// is found where it stops, faded over 5 ms as every effect ends it is not,
// and a faint one is let be.
TEST(Sounds, TheDeadStopRule) {
  struct Case {
    const char* name;
    float level;
    std::size_t release;  // samples of the half-cosine fade at its end
    bool found;
  };
  for (const Case& c : {Case{"cut dead", 0.1f, 0, true}, Case{"released over 5 ms", 0.1f, 220, false},
                        Case{"faint", 0.01f, 0, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<float> x(44'100 / 10, 0.0f);
    const std::size_t hiss = 44'100 / 20;
    for (std::size_t i = 0; i < hiss; ++i) {
      float v = c.level * std::sin(6.2831855f * 4'900.0f * static_cast<float>(i) / 44'100.0f);
      if (i + c.release >= hiss) v *= 0.5f * (1.0f + std::cos(3.1415927f * static_cast<float>(i + c.release + 1 - hiss) /
                                                                static_cast<float>(c.release)));
      x[i] = v;
    }
    const std::vector<std::size_t> stops = dead_stops(x, 44'100);
    if (c.found) {
      EXPECT_EQ(stops, std::vector<std::size_t>{hiss + 1});  // after the step down to silence
    } else {
      EXPECT_TRUE(stops.empty());
    }
  }
}

// Every sound of the game falls silent through a release: the effects and
// every commentator's clip, in each language and voice.
TEST(Sounds, NoneStopsDead) {
  for (const auto& [name, samples] : bank()) {
    std::vector<float> x(samples->size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = (*samples)[i];
    const std::vector<std::size_t> stops = dead_stops(x, 44'100);
    EXPECT_TRUE(stops.empty()) << name << " stops dead at sample " << stops.front();
  }
  std::size_t clips = 0;
  for (const data::voices::Clip& clip : data::voices::voice_clips()) {
    const std::vector<std::int16_t> pcm = data::voices::clip_samples(clip);
    std::vector<float> x(pcm.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = SampleData::pcm_value(pcm[i]);
    const std::vector<std::size_t> stops = dead_stops(x, clip.rate);
    EXPECT_TRUE(stops.empty()) << clip.id << " " << clip.language << " " << clip.role << " stops dead at "
                               << static_cast<double>(stops.front()) / clip.rate << " s";
    ++clips;
  }
  EXPECT_EQ(clips, 90u);
}

TEST(EffectBank, TheMusicLoopIsTwentySecondsAndOneSample) {
  const auto music = ambient_music();
  ASSERT_EQ(music.size(), 882'001u);
  // The last melody note ends at 19.95 s, inside the buffer: silence after.
  EXPECT_NE(music[static_cast<std::size_t>(19.9 * 44'100)], 0.0f);
  EXPECT_EQ(music[static_cast<std::size_t>(19.96 * 44'100)], 0.0f);
  for (float x : music) ASSERT_TRUE(std::isfinite(x));
}

// Read in blocks of any size, across the loop's end: the same bits as the
// whole loop made at once.
TEST(EffectBank, TheMusicMadeAsItPlaysIsTheLoopToTheBit) {
  const auto music = ambient_music();
  MusicSource source;
  EXPECT_EQ(source.channels(), 1u);
  EXPECT_EQ(source.sample_rate(), 44'100u);
  std::vector<float> block;
  std::size_t at = 0;
  const std::size_t total = music.size() + 50'000;
  const std::size_t sizes[] = {1, 441, 4096, 3, 1000};
  for (std::size_t k = 0; at < total; ++k) {
    block.assign(std::min(sizes[k % std::size(sizes)], total - at), 1.0f);
    ASSERT_EQ(source.read(block), block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
      const float want = music[(at + i) % music.size()];
      ASSERT_EQ(std::memcmp(&block[i], &want, sizeof want), 0)
          << "sample " << at + i << ": " << block[i] << " vs " << want;
    }
    at += block.size();
  }
  EXPECT_EQ(at, total);
}

TEST(EffectBank, TheFirstNoiseState) {
  std::uint32_t state = NOISE_SEED;
  const float w = noise_step(state);
  EXPECT_EQ(state, static_cast<std::uint32_t>(0x12345678u * 1664525u + 1013904223u));
  EXPECT_FLOAT_EQ(w, static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 - 1.0));
  // Noise never goes positive: -1 at the bottom, just below 0 at the top.
  for (std::uint32_t s : {0u, 255u, 0xFFFFFFFFu}) {
    const float v = static_cast<float>(s >> 8) * 5.9604645e-8f - 1.0f;
    EXPECT_LT(v, 0.0f);
    EXPECT_GE(v, -1.0f);
  }
}

TEST(EffectBank, TheFirstPelletSamples) {
  // Recomputed in double precision from the recipe.
  std::uint32_t s = NOISE_SEED;
  double y = 0.0;
  const auto& pellet = *bank().at("pellet");
  for (std::size_t i = 0; i < 300; ++i) {
    s = s * 1664525u + 1013904223u;
    const double w = static_cast<double>(s >> 8) / 16777216.0 - 1.0;
    y += (w - y) * 0.7;
    const double t = static_cast<double>(i) / 44'100.0;
    const double env = t < 0.005 ? t / 0.005 : std::exp(-4.0 * (t - 0.005));
    EXPECT_NEAR(pellet[i], y * env * 0.22, 1e-6) << i;
  }
}

TEST(EffectBank, NoiseSoundsShareOneStateInCreationOrder) {
  std::uint32_t state = NOISE_SEED;
  noise_burst(state, 0.7f, 0.22f, 1'543);
  const auto head = noise_burst(state, 0.9f, 0.7f, 1'323);
  const auto& cannon = *bank().at("shot_cannon");
  for (std::size_t i = 0; i < head.size(); ++i) ASSERT_EQ(cannon[i], head[i]) << i;
  const auto tail = sweep_tone(180, 70, 0.14f, 0.6f, 6'174);
  for (std::size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(cannon[head.size() + i], tail[i]) << i;
}

TEST(EffectBank, MusicGainsByMidiNote) {
  struct Case {
    int midi;
    float frequency;
    float gain;
  };
  const Case cases[] = {{69, 440.0f, 0.055f}, {76, 659.26f, 0.055f}, {77, 698.46f, 0.3f},
                        {55, 196.0f, 0.22f},  {43, 98.0f, 0.22f},    {84, 1046.5f, 0.3f}};
  for (const Case& c : cases) {
    const float f = midi_frequency(c.midi);
    EXPECT_NEAR(f, c.frequency, 0.01f) << c.midi;
    EXPECT_EQ(music_note_gain(f), c.gain) << c.midi;
  }
}

TEST(EffectBank, OverlappingNotesAreSummedAndCutAtTheEnd) {
  const Note both[] = {{659, 0.0f, 0.11f}, {880, 0.10f, 0.18f}};
  const auto assault = synth_notes(both, 0.24f, 0.33f);
  const auto first = render_note(both[0], 0.24f);
  const auto second = render_note(both[1], 0.24f);
  const std::size_t i = 4'500;  // 0.102 s: both sound
  EXPECT_EQ(assault[i], 0.0f + first[i] + second[i - 4'410]);
  // A note longer than the buffer is cut.
  const Note long_note[] = {{440, 0.0f, 1.0f}};
  EXPECT_EQ(synth_notes(long_note, 0.5f, 0.1f).size(), 4'410u);
}

TEST(Recordings, LoopsJoinWithoutAClick) {
  for (const char* name : {"cat_purr", "rotor"}) {
    const auto& s = *bank().at(name);
    float largest_step = 0.0f;
    for (std::size_t i = 1; i < s.size(); ++i) largest_step = std::max(largest_step, std::fabs(s[i] - s[i - 1]));
    EXPECT_LE(std::fabs(s.front() - s.back()), largest_step) << name;
    EXPECT_LT(std::fabs(s.front() - s.back()), 0.01f) << name;
  }
}

TEST(Recordings, AWrongLengthIsBrokenData) {
  const unsigned char bytes[6] = {0, 0, 0, 0x80, 0xFF, 0x7F};
  const Recording three{"test", "", 3};
  const auto read = read_recording(three, bytes);
  EXPECT_EQ(read, (std::vector<std::int16_t>{0, -32768, 32767}));
  const SampleData samples(read);
  EXPECT_EQ(samples[1], -1.0f);
  EXPECT_EQ(samples[2], 32767.0f / 32768.0f);
  // Read in place (an odd last byte is no sample): the same values.
  const SampleData in_place = SampleData::in_place(std::span<const unsigned char>(bytes, 5));
  ASSERT_EQ(in_place.size(), 2u);
  EXPECT_EQ(in_place[1], -1.0f);
  EXPECT_THROW(read_recording(RECORDINGS[0], bytes), base::FatalError);
}

// Kept as recorded, a sound plays the very floats of a decode to f32 (each
// sample over 32768), times its gain.
TEST(Recordings, PlayAsTheirDecodeToFloats) {
  for (const Recording& r : RECORDINGS) {
    const auto bytes = base::asset_bytes(r.asset);
    for (float gain : {1.0f, 0.8f, 1.5f}) {
      BufferSource source(bank().at(std::string(r.name)), 1, 44'100, gain);
      std::vector<float> played(r.samples + 10);
      ASSERT_EQ(source.read(played), r.samples) << r.name;
      for (std::size_t i = 0; i < r.samples; ++i) {
        const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        const float want = static_cast<float>(s) / 32768.0f * gain;
        ASSERT_EQ(std::memcmp(&played[i], &want, sizeof want), 0) << r.name << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace pel::audio
