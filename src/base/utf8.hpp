#pragma once
// UTF-8 for text that comes from outside: the environment, a peer, a
// server's reply line. Outside text that fails the check is treated as
// absent; a peer's text shown to the player goes through `safe_text`.
#include <cstddef>
#include <string>
#include <string_view>

namespace pel::base {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool valid_utf8(std::string_view s);

// The text made fit to keep, log and draw: every malformed sequence (its
// longest prefix that could have started a valid one) and every control
// character becomes "?", and at most `max_chars` characters are kept.
std::string safe_text(std::string_view text, std::size_t max_chars);

}  // namespace pel::base
