#pragma once
// UTF-8 checks for text that comes from outside: the environment, a peer, a
// server's reply line. Outside text that fails is treated as absent.
#include <string_view>

namespace pel::base {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool valid_utf8(std::string_view s);

}  // namespace pel::base
