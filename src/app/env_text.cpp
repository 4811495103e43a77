/*
 * Reads an environment variable through the base helper and returns nothing when its value is not
 * valid UTF-8.
 */
#include "app/env_text.hpp"

#include <cstdint>

#include "base/env.hpp"
#include "base/utf8.hpp"

namespace pel::app {

std::optional<std::string> env_text(const char* name) {
  std::optional<std::string> v = base::env(name);
  if (v && !base::valid_utf8(*v)) return std::nullopt;
  return v;
}

}  // namespace pel::app
