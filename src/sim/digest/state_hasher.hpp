#ifndef PEL_SIM_INTERNALS
#error "sim/digest/state_hasher.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_DIGEST_STATE_HASHER_HPP
#define PEL_SIM_DIGEST_STATE_HASHER_HPP
// The state digest's hasher: a structured value taken apart into 8-byte
// little-endian words (a type tag before every value, names before records,
// fields and enumerations, lengths before lists and texts), folded with
// 64-bit FNV-1a. Two peers compare the result every 60 ticks, so the word
// stream is a wire format: changing a tag or the quantisation splits every
// peer from every older build.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pel::sim {

// Success, or the reason a digest stopped.
struct [[nodiscard]] DigestResult {
  std::optional<std::string> error;

  bool ok() const { return !error.has_value(); }
  static DigestResult success() { return {}; }
  static DigestResult failure(std::string message) { return {std::move(message)}; }
};

// The 64-bit FNV-1a offset basis: any fixed constant would do, this one is
// well known.
inline constexpr std::uint64_t DIGEST_START = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// FNV_PRIME to the powers 0..8, wrapping like the hash.
inline constexpr std::array<std::uint64_t, 9> PRIME_POWERS = [] {
  std::array<std::uint64_t, 9> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * FNV_PRIME;
  return p;
}();

// A finite double as millionths, halves away from zero, saturated to i64;
// non-finite values keep their bit pattern so that they still hash apart.
std::uint64_t quantise_f64(double v);
// A finite float widened first; non-finite ones as their 32-bit pattern.
std::uint64_t quantise_f32(float v);

// A name written into the code, as a template argument.
template <std::size_t N>
struct Literal {
  char chars[N]{};

  consteval Literal(const char (&s)[N]) { std::copy_n(s, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// A text known when the game is built, folded in one step. XOR with a byte
// changes only the state's lowest byte, by an amount that byte and the
// lowest byte decide, and after a multiplication the lowest byte depends
// only on the lowest byte before it; so a fixed run of bytes takes any state
// s to s * power + add[s & 0xFF].
struct TextStep {
  std::uint64_t power = 1;
  std::array<std::uint64_t, 256> add{};
};

class StateHasher;
template <Literal S>
struct TextStepOf;

class StateHasher {
 public:
  enum Tag : std::uint64_t {
    BOOL = 0x01,
    U8 = 0x06,
    U16 = 0x07,
    U32 = 0x08,
    U64 = 0x09,
    F32 = 0x0B,
    F64 = 0x0C,
    TEXT = 0x14,
    NONE = 0x16,
    SOME = 0x17,
    UNIT_VARIANT = 0x19,
    NEWTYPE_VARIANT = 0x1A,
    LIST = 0x1B,
    GROUP = 0x1C,
    VECTOR = 0x1D,
    RECORD = 0x1F,
    FIELDS_VARIANT = 0x20,
    END_SEQUENCE = 0x21,
    END_RECORD = 0x22,
  };

  std::uint64_t state = DIGEST_START;

  // One word, lowest byte first. A zero byte only multiplies by the prime,
  // so the zero bytes above the highest set one fold into one multiplication
  // by a power of the prime: the same value, a quarter of the steps for the
  // small numbers most words are.
  constexpr void word(std::uint64_t w) {
    const int bytes = (64 - std::countl_zero(w) + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
      state ^= (w >> (8 * i)) & 0xFF;
      state *= FNV_PRIME;
    }
    state *= PRIME_POWERS[8 - bytes];
  }

  void write_bool(bool v) { tagged(BOOL, v ? 1 : 0); }
  void write_u8(std::uint8_t v) { tagged(U8, v); }
  void write_u16(std::uint16_t v) { tagged(U16, v); }
  void write_u32(std::uint32_t v) { tagged(U32, v); }
  void write_u64(std::uint64_t v) { tagged(U64, v); }
  void write_f32(float v) { tagged(F32, quantise_f32(v)); }
  void write_f64(double v) { tagged(F64, quantise_f64(v)); }
  // Texts and names alike: length in bytes, then the bytes eight to a word,
  // the last word padded with zeros.
  constexpr void write_text(std::string_view s) {
    tagged(TEXT, s.size());
    std::size_t i = 0;
    while (i < s.size()) {
      std::uint64_t w = 0;
      for (std::size_t k = 0; k < 8 && i < s.size(); ++k, ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * k);
      word(w);
    }
  }
  // The same words as write_text(S), from a table made at build time.
  template <Literal S>
  void write_text() {
    const TextStep& t = TextStepOf<S>::STEP;
    state = state * t.power + t.add[state & 0xFF];
  }

  void write_none() { word(NONE); }
  void write_some() { word(SOME); }

  void begin_list(std::uint64_t count) { tagged(LIST, count); }
  void end_list() { word(END_SEQUENCE); }
  void begin_group(std::uint64_t count) { tagged(GROUP, count); }
  void end_group() { word(END_SEQUENCE); }
  template <Literal S>
  void begin_vector(std::uint64_t count) {
    write_text<S>();
    tagged(VECTOR, count);
  }
  void end_vector() { word(END_SEQUENCE); }

  template <Literal S>
  void begin_record(std::uint64_t fields) {
    write_text<S>();
    tagged(RECORD, fields);
  }
  template <Literal S>
  void field() {
    write_text<S>();
  }
  void end_record() { word(END_RECORD); }
  // A record around one unnamed value: the name, then the value untagged by
  // anything of its own.
  template <Literal S>
  void newtype_record() {
    write_text<S>();
  }

  template <Literal S>
  void unit_variant(std::uint64_t index) {
    write_text<S>();
    tagged(UNIT_VARIANT, index);
  }
  // The carried value follows.
  template <Literal S>
  void newtype_variant(std::uint64_t index) {
    write_text<S>();
    tagged(NEWTYPE_VARIANT, index);
  }
  template <Literal S>
  void begin_fields_variant(std::uint64_t index, std::uint64_t fields) {
    write_text<S>();
    word(FIELDS_VARIANT);
    word(index);
    word(fields);
  }
  void end_fields_variant() { word(END_RECORD); }

 private:
  constexpr void tagged(std::uint64_t tag, std::uint64_t value) {
    word(tag);
    word(value);
  }
};

// The fold of write_text(s) from every lowest byte: each word multiplies the
// state by the prime eight times over, zero bytes included.
constexpr TextStep text_step(std::string_view s) {
  TextStep t;
  std::size_t words = 2 + (s.size() + 7) / 8;
  for (std::size_t i = 0; i < words; ++i) t.power *= PRIME_POWERS[8];
  for (std::uint64_t low = 0; low < 256; ++low) {
    StateHasher h;
    h.state = low;
    h.write_text(s);
    t.add[low] = h.state - low * t.power;
  }
  return t;
}

template <Literal S>
struct TextStepOf {
  static constexpr TextStep STEP = text_step(S.view());
};

}  // namespace pel::sim

#endif  // PEL_SIM_DIGEST_STATE_HASHER_HPP
