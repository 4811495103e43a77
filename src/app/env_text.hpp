#pragma once
// Environment variables as the shell's switches read them: a value that is
// not valid UTF-8 counts as unset.
#include <optional>
#include <string>
#include <string_view>

namespace pel::app {

std::optional<std::string> env_text(const char* name);

}  // namespace pel::app
