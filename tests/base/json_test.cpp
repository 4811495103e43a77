/*
 * Tests the strict reader and writer in pel::base::json. parse must refuse duplicate members,
 * trailing text, nesting of 128 and number overflow, and every error message must end in " at line
 * N column M". read_int, read_f64, read_f64s and Fields accept only values of exactly the asked
 * form. write prints keys and numbers in a fixed form, and a public conformance suite is run when
 * its files are present.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.hpp"

namespace json = pel::base::json;

namespace {

// Returns the parse error's message, or an empty string when the text parses, so a test can tell
// refusal from acceptance.
std::string error_of(std::string_view text) {
  try {
    json::parse(text);
  } catch (const json::Error& e) {
    return e.what();
  }
  return "";
}

// depth opening brackets then as many closing ones, e.g. nested(2) is "[[]]"; 128 is refused and
// 127 accepted, so the limit lies between them.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(StrictJson, RefusesWhatTheRulesRefuse) {
  struct Case {
    std::string text;
    std::string needle;
  } cases[] = {
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column"},
      {"{\"a\":1}\r\n {\"b\":2}", "line 2"},
      {"{\"a\":1} x", "line 1"},
      {nested(128), "recursion limit"},
      {"[1,]", "unexpected ']'; expected '[', '{', or a literal at line 1 column 4"},
      {"", "unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"3e1000", "number overflow parsing '3e1000' at line 1 column 6"},
      {"{\n  \"a\": -3e1000\n}", "number overflow parsing '-3e1000' at line 2 column 14"},
      {"[1, tru]", "invalid literal"},
      {"[1, tru]", "at line 1 column 8"},
  };
  // Each needle is looked for as a substring; the failure output shows at most the first 40
  // characters of the input, which keeps the 256-character nesting case short.
  for (const auto& c : cases) {
    auto err = error_of(c.text);
    EXPECT_NE(err.find(c.needle), std::string::npos) << c.text.substr(0, 40) << " -> " << err;
  }
}

// One form for every error, the library's and ours: the message, then the
// place, and never the library's own "parse error at line 1, column 4".
TEST(StrictJson, EveryErrorEndsWithItsPlaceInOneForm) {
  // The inputs mix errors the underlying library finds with the strict rules' own, such as the
  // duplicate and the overflow; none may show the library's wording.
  for (std::string_view bad : {"[1,]", "", "3e1000", "[1e999]", "{\"a\":1,\"a\":2}", "[\"\\x\"]", "[1 2]", "{\"a\" 1}",
                               "[1, 2", "nul", "\"\x01\"", "[1]x", "\"abc"}) {
    std::string err = error_of(bad);
    SCOPED_TRACE(std::string(bad));
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find("parse error"), std::string::npos) << err;
    EXPECT_EQ(err.find("[json.exception"), std::string::npos) << err;
    // rfind takes the last " at line ", so a message whose own text contains the phrase is still
    // judged by its ending.
    auto at = err.rfind(" at line ");
    ASSERT_NE(at, std::string::npos) << err;
    std::istringstream rest(err.substr(at));
    std::string a, line_word, column_word;
    int line = 0, column = 0;
    // Reads "at", "line", N, "column", M in turn; the eof check then requires that nothing follows
    // the column. Column 0 is allowed, as the empty input reports it.
    rest >> a >> line_word >> line >> column_word >> column;
    EXPECT_EQ(line_word, "line") << err;
    EXPECT_EQ(column_word, "column") << err;
    EXPECT_GE(line, 1) << err;
    EXPECT_GE(column, 0) << err;
    EXPECT_TRUE(rest.eof() || rest.peek() == EOF) << err;
  }
}

TEST(StrictJson, DuplicateErrorNamesItsLine) {
  auto err = error_of("{\n  \"x\": 1,\n  \"x\": 2\n}");
  EXPECT_NE(err.find("duplicate field `x` at line 3"), std::string::npos) << err;
}

TEST(StrictJson, AcceptsDepth127AndSurroundingSpace) {
  EXPECT_NO_THROW(json::parse(nested(127)));
  EXPECT_EQ(json::parse(" \r\n\t{\"a\":[1,2]}  \n").at("a").size(), 2u);
}

TEST(StrictJson, IntegerFieldsRefuseOtherForms) {
  // read_int refuses anything but an integer literal within the target range: 2.0 and 1e2 though
  // integral, quoted digits, true, null, and 256 and -1 outside uint8.
  for (std::string_view bad : {"2.0", "1e2", "\"3\"", "true", "null", "256", "-1"}) {
    auto v = json::parse(bad);
    EXPECT_THROW(json::read_int<std::uint8_t>(v), json::Error) << bad;
  }
  EXPECT_EQ(json::read_int<std::uint8_t>(json::parse("255")), 255);
  EXPECT_EQ(json::read_int<std::int32_t>(json::parse("-7")), -7);
  // Boundaries of the widest types: uint64 max reads and one more is refused; int64 min reads.
  EXPECT_EQ(json::read_int<std::uint64_t>(json::parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_THROW(json::read_int<std::uint64_t>(json::parse("18446744073709551616")), json::Error);
  EXPECT_EQ(json::read_int<std::int64_t>(json::parse("-9223372036854775808")), INT64_MIN);
  // read_f64, by contrast, accepts an integer literal.
  EXPECT_DOUBLE_EQ(json::read_f64(json::parse("3")), 3.0);
}

TEST(StrictJson, RecordsReadFromObjectOrArray) {
  auto read = [](std::string_view text) {
    auto v = json::parse(text);
    // Fields takes the value, the ordered field names and a type name. An object is matched by
    // name in any order with unknown members such as zzz skipped; an array by position, and it
    // must hold exactly two entries. Either form answers both f[0] and f["b"].
    json::Fields f(v, {"a", "b"}, "struct Pair");
    return std::pair{json::read_int<int>(f[0]), json::read_string(f["b"])};
  };
  EXPECT_EQ(read(R"({"b":"x","zzz":[1,{"q":null}],"a":4})"), (std::pair{4, std::string("x")}));
  EXPECT_EQ(read(R"([4,"x"])"), (std::pair{4, std::string("x")}));
  EXPECT_THROW(read(R"({"a":4})"), json::Error);
  EXPECT_THROW(read(R"([4])"), json::Error);
  EXPECT_THROW(read(R"([4,"x",5])"), json::Error);
  try {
    read(R"({"a":4})");
  } catch (const json::Error& e) {
    // A missing field reports just its name, with no place appended; this line is reached only
    // because the read throws, as the earlier check requires.
    EXPECT_STREQ(e.what(), "missing field `b`");
  }
}

TEST(StrictJson, FixedArraysHaveExactlyTheirSize) {
  EXPECT_EQ(json::read_f64s<3>(json::parse("[1, 2.5, -3]"))[1], 2.5);
  EXPECT_THROW(json::read_f64s<3>(json::parse("[1, 2]")), json::Error);
  EXPECT_THROW(json::read_f64s<3>(json::parse("[1, 2, 3, 4]")), json::Error);
}

TEST(StrictJson, WriterUsesOurNumbersAndNull) {
  // The expected text shows keys written in sorted order, 0.1f as the shortest decimal of its
  // double value, 1e-7 in exponent form, NaN as null, 2.0 with its point and the integer -3
  // without one.
  json::Value v = {{"b", 1e-7}, {"a", 0.1f}, {"c", json::number(std::nan(""))}, {"d", 2.0}, {"e", -3}};
  EXPECT_EQ(json::write(v), R"({"a":0.10000000149011612,"b":1e-7,"c":null,"d":2.0,"e":-3})");
  // Invalid UTF-8 in a string must not make write throw; what it writes is not checked.
  json::Value bad = std::string("a\xff");
  EXPECT_NO_THROW(json::write(bad));
}

// The public conformance suite: every valid input reads (duplicates aside),
// every invalid one is refused with an error, and none crashes.
TEST(StrictJson, ConformanceSuite) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(PEL_TESTDATA_DIR) / "json-test-suite";
  // Skipped rather than failed when the suite's files are absent.
  if (!fs::exists(dir)) GTEST_SKIP() << "no suite at " << dir;
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    auto name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    bool ok = true;
    // An input counts as accepted only when it both parses and writes back without an error.
    try {
      auto v = json::parse(text);
      (void)json::write(v);
    } catch (const json::Error&) {
      ok = false;
    }
    // Our rules refuse a member given twice, which the suite allows.
    if (name.starts_with("y_object_duplicated_key")) {
      EXPECT_FALSE(ok) << name;
    } else if (name.starts_with("y_")) {
      EXPECT_TRUE(ok) << name;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(ok) << name;
    }
    ++checked;
  }
  // Guards against a wrong or nearly empty directory passing with few files checked.
  EXPECT_GT(checked, 100);
}
