#pragma once
// The text a body stops the program with, for tests of broken documents.
#include <string>

#include "base/fatal.hpp"

namespace pel::data {

// What fatal_message gives when the body did not stop.
inline constexpr const char* NO_STOP = "(no stop)";

std::string fatal_message(auto&& body) {
  try {
    body();
  } catch (const base::FatalError& e) {
    return e.message();
  }
  return NO_STOP;
}

}  // namespace pel::data
