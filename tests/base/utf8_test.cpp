#include <gtest/gtest.h>

#include <string>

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

TEST(SafeText, BadSequencesControlsAndLength) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {
      {"Второй игрок", 100, "Второй игрок"},
      {"中文 ok", 100, "中文 ok"},
      {"a\xff" "b", 100, "a?b"},                  // a byte that never starts a character
      {"a\xd0", 100, "a?"},                       // cut at the end
      {"\xe4\xb8z", 100, "?z"},                   // one "?" for the broken prefix
      {"\xc0\xaf", 100, "??"},                    // overlong lead, stray continuation
      {"\xed\xa0\x80", 100, "???"},               // a surrogate
      {"\xf4\x90\x80\x80", 100, "????"},          // above U+10FFFF
      {"line\nbreak\t\x7f", 100, "line?break??"},  // controls
      {"\xc2\x85x", 100, "?x"},                   // a C1 control
      {"abcdef", 3, "abc"},
      {"жжжж", 2, "жж"},                          // characters, not bytes
      {"\xff\xff\xff", 2, "??"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_text(c.in, c.limit), c.out) << c.in;
}

}  // namespace
}  // namespace pel::base
