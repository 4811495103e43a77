/*
 * Checks that 16-, 32- and 64-bit values are laid out lowest byte first, whether appended to a
 * byte vector or a string or stored into a raw buffer, and that loading from the string gives the
 * value back. It also checks that ByteWriter appends its fields in call order, with each float
 * written as its bit pattern.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/little_endian.hpp"

using namespace pel::base;

namespace {

// Copies a string's chars into bytes, so that what append_le put in the string can be compared
// with the expected byte list.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(LittleEndian, LowestByteFirstIntoEveryBuffer) {
  struct Case {
    std::uint64_t value;
    int width;
    std::vector<std::uint8_t> bytes;
  };
  // The width picks the unsigned type the value is cast to before each call, so 0xFF80 at width 2
  // comes out as 0x80 and then 0xFF.
  const Case cases[] = {
      {0x0102, 2, {0x02, 0x01}},
      {0xFF80, 2, {0x80, 0xFF}},
      {0xA1B2C3D4, 4, {0xD4, 0xC3, 0xB2, 0xA1}},
      {0x8000000000000001, 8, {0x01, 0, 0, 0, 0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> vec;
    std::string text;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(c.width));
    if (c.width == 2) {
      append_le(vec, static_cast<std::uint16_t>(c.value));
      append_le(text, static_cast<std::uint16_t>(c.value));
      store_le(stored.data(), static_cast<std::uint16_t>(c.value));
      EXPECT_EQ(load_le<std::uint16_t>(text.data()), c.value);
    } else if (c.width == 4) {
      append_le(vec, static_cast<std::uint32_t>(c.value));
      append_le(text, static_cast<std::uint32_t>(c.value));
      store_le(stored.data(), static_cast<std::uint32_t>(c.value));
      EXPECT_EQ(load_le<std::uint32_t>(text.data()), c.value);
    } else {
      append_le(vec, c.value);
      append_le(text, c.value);
      store_le(stored.data(), c.value);
      EXPECT_EQ(load_le<std::uint64_t>(text.data()), c.value);
    }
    EXPECT_EQ(vec, c.bytes) << c.value;
    EXPECT_EQ(bytes_of(text), c.bytes) << c.value;
    EXPECT_EQ(stored, c.bytes) << c.value;
  }
}

TEST(LittleEndian, WriterKeepsFloatBitsAndOrder) {
  ByteWriter w;
  w.u8(7);
  w.f32(-1.5f);  // 0xBFC00000
  w.f64(2.0);    // 0x4000000000000000
  w.f32s(std::array<float, 2>{0.0f, 1.0f});
  const std::vector<std::uint8_t> expected{7,    0x00, 0x00, 0xC0, 0xBF, 0, 0, 0, 0, 0, 0, 0,
                                           0x40, 0,    0,    0,    0,    0, 0, 0x80, 0x3F};
  // u8 takes one byte, f32 four and f64 eight, with nothing between them: the f64 starts at index
  // 5, and the two-float array starts at index 13, giving 21 bytes in all.
  EXPECT_EQ(w.out, expected);
}
