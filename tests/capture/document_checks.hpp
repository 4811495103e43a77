#pragma once
// Shared by the document tests: a document read back under the strict rules.
#include <gtest/gtest.h>

#include <string_view>

#include "base/json.hpp"

namespace pel::capture::testing {

// The text under the strict reader. Written again from the value it must
// come out the same: compact, every object's keys in byte order, numbers
// in our form.
inline base::json::Value read_document(std::string_view text) {
  base::json::Value v;
  try {
    v = base::json::parse(text);
  } catch (const base::json::Error& e) {
    ADD_FAILURE() << e.what() << "\n" << text.substr(0, 2000);
    return nullptr;
  }
  EXPECT_EQ(base::json::write(v), text);
  return v;
}

}  // namespace pel::capture::testing
