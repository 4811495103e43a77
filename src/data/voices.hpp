#pragma once
// The commentators' recorded lines: a table of clips and the one block of
// 16-bit little-endian mono samples they point into.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel::data::voices {

struct Clip {
  std::string id;        // line id, e.g. "ready"
  std::string language;  // "ru", "en" or "zh-Hans"
  std::string role;      // "blue" speaks for side 0, "orange" for side 1
  std::uint64_t offset = 0;  // byte offset of the first sample in the block
  std::uint64_t frames = 0;  // samples (one channel)
  std::uint32_t rate = 0;    // samples per second
};

// Reads the clip table; a clip that does not lie inside a block of
// `block_size` bytes is refused too. Failures stop with "повреждён словарь речи".
std::vector<Clip> parse_voice_clips(std::string_view text, std::size_t block_size);

// The built-in sample block and clip table (loaded on first use).
std::span<const unsigned char> voice_block();
const std::vector<Clip>& voice_clips();

// The first clip of the line for a language id (0 ru, 1 en, 2 zh-Hans) and a
// side (0 "blue", any other "orange"); null when there is none.
const Clip* find_clip(const std::vector<Clip>& clips, std::string_view line_id, std::uint8_t language,
                      std::uint8_t side);
const Clip* find_clip(std::string_view line_id, std::uint8_t language, std::uint8_t side);

// The clip's bytes within `block`; empty when the clip does not fit in it.
std::span<const unsigned char> clip_bytes(const Clip& clip, std::span<const unsigned char> block);
// The clip's samples from the built-in block (empty when it does not fit).
std::vector<std::int16_t> clip_samples(const Clip& clip);

}  // namespace pel::data::voices
