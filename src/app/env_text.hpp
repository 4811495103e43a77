#pragma once
// Environment variables as the shell's switches read them: a value that is
// not valid UTF-8 counts as unset.
#include <optional>
#include <string>
#include <string_view>

namespace pel::app {

bool valid_utf8(std::string_view text);
std::optional<std::string> env_text(const char* name);

}  // namespace pel::app
