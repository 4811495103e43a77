#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace pel::base {

namespace {

// The length of the well-formed character at `pos`, or 0 with `bad` set to
// the bytes a malformed sequence spans there (at least one).
std::size_t character_at(std::string_view text, std::size_t pos, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  std::size_t more = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    bad = 1;  // a stray continuation, an overlong lead, or F5..FF
    return 0;
  }
  for (std::size_t k = 0; k < more; ++k) {
    std::size_t i = pos + 1 + k;
    unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    if (i >= text.size() || byte(i) < min || byte(i) > max) {
      bad = 1 + k;  // the byte that broke it starts the next character
      return 0;
    }
  }
  return 1 + more;
}

bool is_control(std::string_view ch) {
  auto b0 = static_cast<unsigned char>(ch[0]);
  if (b0 < 0x20 || b0 == 0x7F) return true;
  // C1 controls, U+0080..U+009F.
  return ch.size() == 2 && b0 == 0xC2 && static_cast<unsigned char>(ch[1]) < 0xA0;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  std::size_t bad = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t len = character_at(s, pos, bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string safe_text(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(std::min(text.size(), max_chars * 4));
  std::size_t pos = 0;
  for (std::size_t kept = 0; pos < text.size() && kept < max_chars; ++kept) {
    std::size_t bad = 0;
    std::size_t len = character_at(text, pos, bad);
    if (len == 0) {
      out += '?';
      pos += bad;
      continue;
    }
    std::string_view ch = text.substr(pos, len);
    if (is_control(ch)) {
      out += '?';
    } else {
      out += ch;
    }
    pos += len;
  }
  return out;
}

}  // namespace pel::base
