/*
 * Loads the commentators' clip table, checks every clip against the sample block, and looks up and
 * decodes clips. voice_clips parses the JSON asset once through a OnceCell, passing the size of
 * voice_block, so a clip lying outside the block calls base::fatal instead of entering the table.
 * find_clip scans the table by line id, language code and role. clip_bytes and clip_samples cut a
 * clip out of the block and decode its 16-bit little-endian samples.
 */
#include "data/voices.hpp"

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/little_endian.hpp"
#include "base/once_cell.hpp"
#include "data/kinds.hpp"

namespace pel::data::voices {
namespace json = base::json;
namespace {

constexpr const char* FAILURE = "повреждён словарь речи";
constexpr const char* BLOCK_PATH = "voices/voice_clips.pcm";

Clip read_clip(const json::Value& v) {
  json::Fields f(v, {"id", "language", "role", "offset", "frames", "rate"}, "struct Clip");
  Clip c;
  c.id = json::read_string(f[0]);
  c.language = json::read_string(f[1]);
  c.role = json::read_string(f[2]);
  c.offset = json::read_int<std::uint64_t>(f[3]);
  c.frames = json::read_int<std::uint64_t>(f[4]);
  c.rate = json::read_int<std::uint32_t>(f[5]);
  return c;
}

// Written so that no sum can wrap around.
bool fits(const Clip& c, std::size_t block_size) {
  // For a 100-byte block, offset 96 leaves 4 bytes and allows at most 2 frames. Offset 100 allows
  // none, and an offset past 100 fails before the subtraction.
  return c.offset <= block_size && c.frames <= (block_size - c.offset) / 2;
}

}  // namespace

std::vector<Clip> parse_voice_clips(std::string_view text, std::size_t block_size) {
  std::vector<Clip> clips;
  try {
    clips = json::read_list<Clip>(json::parse(text), read_clip);
  } catch (const json::Error& e) {
    base::fatal(std::string(FAILURE) + ": " + e.what());
  }
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& c = clips[i];
    if (!fits(c, block_size))
      base::fatal(std::string(FAILURE) + ": клип " + std::to_string(i) + " (" + c.id + ", " + c.language + ", " +
                  c.role + ") выходит за блок сэмплов: смещение " + std::to_string(c.offset) + ", кадров " +
                  std::to_string(c.frames) + ", размер блока " + std::to_string(block_size));
  }
  return clips;
}

std::span<const unsigned char> voice_block() { return base::asset_bytes(BLOCK_PATH); }

const std::vector<Clip>& voice_clips() {
  static base::OnceCell<std::vector<Clip>> cell;
  return cell.get([] { return parse_voice_clips(base::asset_text("data/voice_clips.json"), voice_block().size()); });
}

const Clip* find_clip(const std::vector<Clip>& clips, std::string_view line_id, std::uint8_t language,
                      std::uint8_t side) {
  if (language >= LANGUAGE_CODES.size()) return nullptr;
  std::string_view code = LANGUAGE_CODES[language];
  std::string_view role = side == 0 ? "blue" : "orange";
  // The first match wins; later duplicates of the same line, language and role are never returned.
  for (const Clip& c : clips)
    if (c.id == line_id && c.language == code && c.role == role) return &c;
  return nullptr;
}

const Clip* find_clip(std::string_view line_id, std::uint8_t language, std::uint8_t side) {
  return find_clip(voice_clips(), line_id, language, side);
}

std::span<const unsigned char> clip_bytes(const Clip& clip, std::span<const unsigned char> block) {
  // Checked again because the clip and the block are passed in separately and need not come from
  // the same parse.
  if (!fits(clip, block.size())) return {};
  return block.subspan(static_cast<std::size_t>(clip.offset), static_cast<std::size_t>(clip.frames * 2));
}

std::vector<std::int16_t> clip_samples(const Clip& clip) {
  auto bytes = clip_bytes(clip, voice_block());
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = base::load_le_i16(bytes.data() + 2 * i);
  return out;
}

}  // namespace pel::data::voices
