#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace pel::base {
namespace {

TEST(Utf8, WellFormedOnly) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("1"));
  EXPECT_TRUE(valid_utf8("Пелмарки 猫"));
  EXPECT_TRUE(valid_utf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(valid_utf8("\xFF"));
  EXPECT_FALSE(valid_utf8("\xD0"));          // cut short
  EXPECT_FALSE(valid_utf8("\xC0\xB1"));      // overlong "1"
  EXPECT_FALSE(valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(valid_utf8("\xF4\x90\x80\x80"));
}

}  // namespace
}  // namespace pel::base
