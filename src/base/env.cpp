/*
 * Reads environment variables into owned strings: an unset variable gives nullopt, or the given
 * fallback.
 */
#include "base/env.hpp"

#include <cstdlib>

namespace pel::base {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string env_or(const char* name, std::string_view fallback) {
  auto v = env(name);
  // A variable that is set but empty returns empty text, not the fallback.
  return v ? *v : std::string(fallback);
}

}  // namespace pel::base
