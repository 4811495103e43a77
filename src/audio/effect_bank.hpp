#pragma once
// Every effect sound, held in memory and played by name: five recordings
// built into the program (played in place as recorded, s16) and nineteen sounds
// synthesised at start-up from four small generators (f32), plus twenty
// seconds of ambient music, synthesised as it plays. All mono at 44,100 Hz,
// all arithmetic single precision. Each generated piece fades out over its
// last 5 ms, so that no sound ends, or joins the next piece, mid-wave.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/source.hpp"

namespace pel::audio {

// Sound name to samples; inserting a name again replaces its samples.
using EffectBank = std::map<std::string, Samples, std::less<>>;

struct Note {
  float frequency = 0;  // Hz
  float start = 0;      // seconds
  float length = 0;     // seconds
};

// The state every noise sound of one synthesis run continues from.
inline constexpr std::uint32_t NOISE_SEED = 0x12345678;
// The music loop: twenty seconds and one sample.
inline constexpr std::size_t MUSIC_SAMPLES = 882'001;

struct Recording {
  std::string_view name;
  std::string_view asset;  // raw s16le mono 44,100 Hz under assets/
  std::size_t samples;
};
inline constexpr Recording RECORDINGS[] = {
    {"cat_purr", "sounds/cat_purr.raw", 339'984},    {"cat_meow", "sounds/cat_meow.raw", 138'427},
    {"rotor", "sounds/rotor.raw", 176'400},          {"ink_launch", "sounds/ink_launch.raw", 12'348},
    {"ink_impact", "sounds/ink_impact.raw", 18'522},
};

std::vector<float> blip(float frequency, float gain, std::size_t count);
std::vector<float> sweep_tone(float f0, float f1, float sweep_time, float gain, std::size_t count);
// Advances `state` by `count` draws.
std::vector<float> noise_burst(std::uint32_t& state, float coefficient, float gain, std::size_t count);
std::vector<float> render_note(const Note& note, float gain);
std::vector<float> synth_notes(std::span<const Note> notes, float gain, float duration);

// One draw of the shared noise: advances `state`, returns a value in [-1, 0).
float noise_step(std::uint32_t& state);
float midi_frequency(int midi_note);
// The music's gain for a note of frequency f.
float music_note_gain(float frequency);
// The music's notes in the order their samples are summed.
std::vector<Note> music_notes();
// The whole music loop at once (MUSIC_SAMPLES).
std::vector<float> ambient_music();

// The music loop, endlessly, made as it is read: every sample equal to
// ambient_music()'s, without its 3.5 MB held in memory. About 5 ms of CPU a
// second of sound.
class MusicSource final : public Source {
 public:
  MusicSource();
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return MIX_RATE; }
  std::size_t read(std::span<float> out) override;

 private:
  struct Voice {
    Note note;
    float gain;
    std::size_t start;   // first sample in the loop
    std::size_t end;     // past the last, cut at the loop's end
    std::size_t length;  // the note's own length, its tail's reference
  };
  std::vector<Voice> notes_;
  std::vector<const Voice*> sounding_;
  std::size_t position_ = 0;
};

// Samples of a raw recording; the wrong length for its table entry stops the
// program (the built-in data is broken).
std::vector<std::int16_t> read_recording(const Recording& recording, std::span<const unsigned char> bytes);

// The recordings, then the synthesised sounds in their creation order.
void fill_bank(EffectBank& bank);

}  // namespace pel::audio
