/*
 * Checks the built-in voice clip table against the voice block, the lookup by line, language and
 * side, and the reader's refusal of clips that fall outside a block. Clips index a shared byte
 * block at two bytes per frame, and each clip must fit inside the block without its sums wrapping.
 * The reader accepts a clip as an object or as a positional array. On bad input it stops with a
 * FatalError whose message starts with a fixed prefix.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/voices.hpp"

using namespace pel::data::voices;
using pel::base::FatalError;

namespace {

// The 15 line ids in table order; each one covers six clips, three languages times two roles.
const std::array<const char*, 15> LINE_IDS{"ready",   "ready_reply", "order", "order_alt", "build",
                                           "upgrade", "assault",     "sling", "threat",    "relief",
                                           "hurt",    "score",       "win",   "lose",      "rival"};

// Returns the stop message, or an empty string when the text reads without stopping.
std::string voices_stop_message(std::string_view text, std::size_t block_size) {
  try {
    parse_voice_clips(text, block_size);
  } catch (const FatalError& e) {
    return e.message();
  }
  return "";
}

}  // namespace

TEST(VoiceClips, BuiltInTableCoversEveryLineInOrderBackToBack) {
  const auto& clips = voice_clips();
  ASSERT_EQ(clips.size(), 90u);
  const std::array<const char*, 3> languages{"ru", "en", "zh-Hans"};
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const Clip& c = clips[i];
    // For example, clip 7 is ready_reply (7 / 6 = 1), ru (7 / 2 = 3, 3 % 3 = 0) and orange (odd).
    EXPECT_EQ(c.id, LINE_IDS[i / 6]) << i;
    EXPECT_EQ(c.language, languages[i / 2 % 3]) << i;
    EXPECT_EQ(c.role, i % 2 ? "orange" : "blue") << i;
    EXPECT_EQ(c.rate, 24000u) << i;
    EXPECT_EQ(c.offset, next) << i;
    EXPECT_GT(c.frames, 24000u / 4) << i;  // no clip trimmed away to nothing
    // Clips sit back to back at two bytes per frame, so the last one ends at the block's size.
    next = c.offset + 2 * c.frames;
  }
  EXPECT_EQ(next, voice_block().size());
  EXPECT_EQ(clips.back().id, "rival");

  auto text = pel::base::asset_text("data/voice_clips.json");
  ASSERT_TRUE(text.ends_with("]\r\n"));
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    ASSERT_EQ(text[i - 1], '\r') << "line end at byte " << i;
}

TEST(VoiceClips, FindingALine) {
  const auto& clips = voice_clips();
  // Language 1 is en, and side 0 picks the blue clip, index 2.
  EXPECT_EQ(find_clip("ready", 1, 0), &clips[2]);
  // Any nonzero side picks the orange clip.
  for (std::uint8_t side : std::array<std::uint8_t, 3>{1, 7, 255}) {
    const Clip* c = find_clip("ready", 1, side);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, &clips[3]);
    EXPECT_EQ(c->role, "orange");
  }
  const Clip* zh = find_clip("rival", 2, 1);
  ASSERT_EQ(zh, &clips.back());
  EXPECT_EQ(clip_samples(*zh).size(), zh->frames);
  EXPECT_EQ(find_clip("cheer", 0, 0), nullptr);
  // Language 3 lies past zh-Hans, so there is no clip.
  EXPECT_EQ(find_clip("ready", 3, 0), nullptr);
}

TEST(VoiceClips, ClipsOutsideTheBlockAreRefused) {
  const std::string head = "повреждён словарь речи: ";
  auto clip = [](const std::string& offset, const std::string& frames) {
    return R"([{"id":"win","language":"en","role":"blue","rate":24000,"offset":)" + offset +
           R"(,"frames":)" + frames + "}]";
  };
  // In a 100-byte block, 50 frames from offset 0 end exactly at 100 and fit; 0 frames at offset
  // 100 fit too.
  EXPECT_EQ(parse_voice_clips(clip("0", "50"), 100).at(0).frames, 50u);
  EXPECT_EQ(parse_voice_clips(clip("100", "0"), 100).size(), 1u);
  // Past the end, and sizes whose sum would wrap around.
  for (auto [offset, frames] : {std::pair{"2", "50"}, std::pair{"101", "0"},
                                std::pair{"0", "9223372036854775808"},
                                std::pair{"18446744073709551615", "1"}}) {
    // Each case stops with the clip's index, id, language and role. 2 plus 100 bytes overruns the
    // block, and 101 starts past its end. 2^63 frames wrap to zero once doubled, and the largest
    // offset plus 2 wraps.
    auto message = voices_stop_message(clip(offset, frames), 100);
    EXPECT_TRUE(message.starts_with(head + "клип 0 (win, en, blue)")) << message;
  }
  const std::string malformed[] = {
      R"({"id":"win"})", R"([{"id":"win"}])", clip("-2", "1"), clip("1.5", "1"),
      R"([{"id":"a","id":"b","language":"en","role":"blue","offset":0,"frames":0,"rate":1}])"};
  // Refused: a lone object, a clip missing members, a negative or fractional offset, and a
  // repeated key.
  for (const auto& bad : malformed)
    EXPECT_TRUE(voices_stop_message(bad, 100).starts_with(head)) << bad;
  // Unknown production keys are skipped; the array form reads too.
  auto both = parse_voice_clips(
      R"([{"id":"a","language":"ru","role":"blue","offset":0,"frames":1,"rate":24000,"peak":0.9,"text":"x"},
          ["b","ru","orange",2,1,24000]])",
      4);
  // In a 4-byte block, the array clip at offset 2 with 1 frame ends exactly at 4.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].role, "orange");

  Clip outside{"win", "en", "blue", 98, 2, 24000};
  std::array<unsigned char, 100> block{};
  // Offset 98 plus 2 frames of 2 bytes is 102, past 100, so no bytes come back; with one frame the
  // clip ends at 100 and gives 2 bytes.
  EXPECT_TRUE(clip_bytes(outside, block).empty());
  outside.frames = 1;
  EXPECT_EQ(clip_bytes(outside, block).size(), 2u);
  Clip huge{"win", "en", "blue", 0, ~0ull, 24000};
  // A frame count of all ones gives no samples.
  EXPECT_TRUE(clip_samples(huge).empty());
}
