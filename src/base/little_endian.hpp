#pragma once
// Numbers as bytes, lowest byte first: the one byte order of everything the
// game writes or sends (meshes, skins, textures, events, the rules
// fingerprint, the link's frames and datagrams). Floats go by their bits.
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pel::base {

// Appends the bytes of `v` to a byte container (std::string or a vector of
// char-sized bytes).
template <std::unsigned_integral T, class Bytes>
void append_le(Bytes& out, T v) {
  using Byte = typename Bytes::value_type;
  static_assert(sizeof(Byte) == 1);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<Byte>(static_cast<std::uint8_t>(v >> (8 * i))));
}

// Writes the bytes of `v` to p[0 .. sizeof(T)).
template <std::unsigned_integral T, class Byte>
void store_le(Byte* p, T v) {
  static_assert(sizeof(Byte) == 1);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<Byte>(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The number in p[0 .. sizeof(T)).
template <std::unsigned_integral T, class Byte>
T load_le(const Byte* p) {
  static_assert(sizeof(Byte) == 1);
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    v |= static_cast<T>(static_cast<T>(static_cast<std::uint8_t>(p[i])) << (8 * i));
  return v;
}

// The signed 16-bit sample in p[0 .. 2), as recordings and voice clips store them.
template <class Byte>
std::int16_t load_le_i16(const Byte* p) {
  return static_cast<std::int16_t>(load_le<std::uint16_t>(p));
}

// A growing buffer of numbers in that order, for the file writers.
struct ByteWriter {
  std::vector<std::uint8_t> out;

  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) { append_le(out, v); }
  void u32(std::uint32_t v) { append_le(out, v); }
  void u64(std::uint64_t v) { append_le(out, v); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  template <std::size_t N>
  void f32s(const std::array<float, N>& a) {
    for (float x : a) f32(x);
  }
};

}  // namespace pel::base
