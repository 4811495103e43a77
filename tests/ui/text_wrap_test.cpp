#include <gtest/gtest.h>

#include <algorithm>

#include "render/text.hpp"
#include "ui/form_column.hpp"
#include "ui/text_wrap.hpp"

using namespace pel::ui;
using pel::render::FlatBatch;
using pel::render::text_width;

namespace {
using Lines = std::vector<std::string>;
constexpr float SIZE = 2.0f;
float w(std::string_view s) { return text_width(s, SIZE); }
}  // namespace

TEST(TextWrap, Cases) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    Lines lines;
  };
  const Case cases[] = {
      {"empty", "", 100, {}},
      {"spaces", "    ", 100, {}},
      {"fits", "one two", w("one two"), {"one two"}},  // exactly as wide fits
      {"one word per line", "hello world", std::max(w("hello "), w("world")), {"hello", "world"}},
      {"line feed is whitespace", "hello\nworld", std::max(w("hello "), w("world")), {"hello", "world"}},
      // Ideographs break anywhere; "，" stays with the ideograph before it.
      {"chinese", "你好，世界", w("你好，"), {"你好，", "世界"}},
      {"no line starts with a closing mark", "你好。", w("你好"), {"你", "好。"}},
      // "（" goes to the next line together with what follows.
      {"opening mark glued", "你好（世界）", w("你好（"), {"你好", "（世", "界）"}},
      {"book title mark", "好《书》", w("《书》"), {"好", "《书》"}},
      // After a space a closing mark is a token of its own and may start a line.
      {"closing after space", "ab ，", w("ab "), {"ab", "，"}},
      // A word wider than the line is cut between characters; its last piece
      // goes on with the following tokens.
      {"long word", "abcdefghij xy", w("abcd"), {"abcd", "efgh", "ij xy"}},
      {"long word then a long word", "abcdefghij abcdefgh", w("abcd"), {"abcd", "efgh", "ij", "abcd", "efgh"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_text(c.text, c.width, SIZE), c.lines) << c.name;
  // Every line fits unless a single character is wider than the line.
  for (const auto& line : wrap_text("Штурмовики берут числом, танк прикрывает отряд", 120, SIZE))
    EXPECT_LE(w(line), 120.0f) << line;
}

TEST(TextWrap, Paragraphs) {
  const float unit = 1.0f;
  auto lines = wrap_paragraphs("a\n\nb\n", unit);
  EXPECT_EQ(lines, (Lines{"a", "b"}));
}

TEST(TextWrap, TextPiecesAdvanceThePen) {
  FlatBatch b;
  float unit = 2.0f;
  float end = text_pieces(b, "a\n\nb", 10, 100, 500, unit, 540, 960, {1, 1, 1, 1}, 2.0f);
  EXPECT_FLOAT_EQ(end, 100 + 77 * unit);
  EXPECT_EQ(b.vertices.size(), 12u);
  FlatBatch c;
  EXPECT_FLOAT_EQ(text_pieces(c, "a\n", 0, 0, 500, 1, 540, 960, {1, 1, 1, 1}, 2.0f), 32 + 13);
}

TEST(TextWrap, FitWrappedStartSize) {
  FlatBatch b;
  const float unit = 1.0f;
  EXPECT_FLOAT_EQ(fit_wrapped_text(b, "Пуск", {0, 0, 500, 79}, 540, 960, unit), 1.85f);
  EXPECT_FLOAT_EQ(fit_wrapped_text(b, "Пуск", {0, 0, 500, 80}, 540, 960, unit), 2.5f);
  // A long text in a low box shrinks, but not below its floor.
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "слово ";
  float size = fit_wrapped_text(b, long_text, {0, 0, 100, 30}, 540, 960, unit);
  EXPECT_LT(size, 1.85f);
  EXPECT_GT(size, 1.1f);
}

TEST(TextWrap, FormParagraphAdvancesTheColumn) {
  FormColumn col;
  col.x = 20;
  col.y = 100;
  col.width = 500;
  col.unit = 1;
  col.gap = 4;
  col.paragraph("Пуск", 540, 960, {1, 1, 1, 1});
  EXPECT_FLOAT_EQ(col.y, 100 + 22 + 4);
  EXPECT_FALSE(col.batch.vertices.empty());
}
