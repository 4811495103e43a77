#pragma once
// Environment variables, read as text.
#include <optional>
#include <string>
#include <string_view>

namespace pel::base {

std::optional<std::string> env(const char* name);
std::string env_or(const char* name, std::string_view fallback);

}  // namespace pel::base
