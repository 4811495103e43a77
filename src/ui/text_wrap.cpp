/*
 * Breaks text into lines greedily by measured glyph advances, then draws the lines. wrap_text
 * first cuts the text into tokens: words, single whitespace characters, single ideographs and
 * marks. Opening marks are glued to the token after them and closing marks to the inked token
 * before them. It then packs whole tokens into lines and splits only a token wider than a line
 * character by character. The other functions split at line feeds or pick a size and draw each
 * line.
 */
#include "ui/text_wrap.hpp"

#include <cmath>

#include "render/text.hpp"
#include "ui/form_column.hpp"
#include "ui/localization.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {
namespace {

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// The last character of a UTF-8 text (0 when empty).
char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
  std::size_t pos = start;
  return render::next_codepoint(s, pos);
}

// False for an empty text or one made only of wrap whitespace.
bool has_ink(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size())
    if (!is_wrap_whitespace(render::next_codepoint(s, pos))) return true;
  return false;
}

std::string trim_end(std::string s) {
  // Whitespace characters are whole UTF-8 sequences; strip them one by one.
  for (;;) {
    if (s.empty()) return s;
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
    std::size_t pos = start;
    // Stops at a last character that is not whitespace, or when decoding does not end exactly at
    // the string's end; so only whole whitespace sequences are removed.
    if (!is_wrap_whitespace(render::next_codepoint(s, pos)) || pos != s.size()) return s;
    s.resize(start);
  }
}

}  // namespace

bool is_wrap_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_ideographic(char32_t c) { return c >= 0x2E80 && c <= 0x9FFF; }

std::vector<std::string> wrap_text(std::string_view text, float max_width, float size) {
  // Tokens.
  std::vector<std::string> tokens;
  // A token that follows one ending in an opening mark is appended to it, so an opening mark can
  // never end a line: "《" then "书" become the single token "《书".
  auto push_token = [&](std::string t) {
    if (!tokens.empty() && !tokens.back().empty() && in(OPENING_MARKS, last_char(tokens.back())))
      tokens.back() += t;
    else
      tokens.push_back(std::move(t));
  };
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = render::next_codepoint(text, pos);
    std::string_view ch = text.substr(start, pos - start);
    // A closing mark joins the previous token when that token has ink, so it cannot start a line;
    // after whitespace or at the very start it stands alone.
    if (in(CLOSING_MARKS, c)) {
      if (!word.empty()) {
        push_token(std::move(word));
        word.clear();
      }
      if (!tokens.empty() && has_ink(tokens.back()))
        tokens.back() += ch;
      else
        push_token(std::string(ch));
    } else if (is_wrap_whitespace(c) || is_ideographic(c) || in(OPENING_MARKS, c)) {
      if (!word.empty()) {
        push_token(std::move(word));
        word.clear();
      }
      push_token(std::string(ch));
    } else {
      word += ch;
    }
  }
  if (!word.empty()) push_token(std::move(word));

  // Lines. The running width adds advances left to right, the order in which
  // text_width sums them, so it equals the width of the text measured whole.
  const float k = render::text_scale(size);
  auto extended = [&](float from, std::string_view s) {
    std::size_t p = 0;
    while (p < s.size()) from += render::lookup_glyph(render::next_codepoint(s, p)).advance * k;
    return from;
  };
  std::vector<std::string> lines;
  std::string cur;
  float cur_w = 0.0f;
  for (const std::string& token : tokens) {
    // The line ends before a token that would overflow it, but only if the line already holds ink;
    // its trailing whitespace is trimmed.
    if (extended(cur_w, token) > max_width && has_ink(cur)) {
      lines.push_back(trim_end(std::move(cur)));
      cur.clear();
      cur_w = 0.0f;
    }
    std::size_t p = 0;
    while (p < token.size()) {
      std::size_t start = p;
      char32_t c = render::next_codepoint(token, p);
      std::string_view ch = std::string_view(token).substr(start, p - start);
      // Whitespace that would start a line is dropped.
      if (cur.empty() && is_wrap_whitespace(c)) continue;
      float with = cur_w + render::lookup_glyph(c).advance * k;
      // A token too wide on its own is split where its next character overflows; each such line
      // keeps at least one character, and these lines are not trimmed.
      if (!cur.empty() && with > max_width) {
        lines.push_back(std::move(cur));
        cur.clear();
        with = render::lookup_glyph(c).advance * k;
      }
      cur += ch;
      cur_w = with;
    }
  }
  // A last line of nothing but whitespace is dropped.
  if (has_ink(cur)) lines.push_back(trim_end(std::move(cur)));
  return lines;
}

std::vector<std::string> wrap_paragraphs(std::string_view text, float unit) {
  std::vector<std::string> out;
  for (;;) {
    auto at = text.find('\n');
    auto piece = text.substr(0, at);
    // Empty pieces, such as those between two adjacent line feeds, produce no lines, so blank
    // paragraphs vanish.
    if (!piece.empty())
      for (auto& line : wrap_text(piece, 310.0f * unit, 1.8f * unit)) out.push_back(std::move(line));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

float fit_wrapped_text(render::FlatBatch& batch, std::string_view text, const render::PixelRect& box, float W,
                       float H, float unit) {
  std::string_view t = translate(text);
  float u = unit > 0.0f ? unit : 1.0f;
  // Tall boxes (at least 80 units) start at 2.5, others at 1.85, with a pitch of 12 × size units.
  // For example, a 60-unit box with three lines: at 1.85 they take 66.6, at 1.75 they take 63, and
  // at 1.65 they take 59.4, which fits. The floor test comes after rewrapping, so the loop can end
  // near 1.2 with lines still overflowing.
  float size = box.h / u >= 80.0f ? 2.5f : 1.85f;
  auto lines = wrap_text(t, box.w, u * size);
  while (static_cast<float>(lines.size()) * size * 12.0f > box.h / u) {
    size -= 0.1f;
    lines = wrap_text(t, box.w, u * size);
    if (size <= 1.2f) break;
  }
  // The pen's line is the top of the capitals; ideographs (and Й, Ё) reach
  // above it, so the block moves down by as much as the first line's ink
  // rises over a capital's, and starts inside the box in every language.
  float rise = 0.0f;
  if (!lines.empty()) {
    // Positive only when the first line's ink starts higher than a capital H at the same size.
    rise = std::fmax(0.0f, render::text_bounds("H", u * size).min_y - render::text_bounds(lines[0], u * size).min_y);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    batch.boxed_text(lines[i], box.x, box.y + rise + static_cast<float>(i) * size * 12.0f * u, u * size, box, W, H,
                     NEAR_WHITE);
  }
  return size;
}

float text_pieces(render::FlatBatch& batch, std::string_view text, float pen_x, float pen_y, float wrap_width,
                  float unit, float W, float H, const render::Rgba& colour, float size_factor) {
  float size = size_factor * unit;
  for (;;) {
    auto at = text.find('\n');
    auto piece = text.substr(0, at);
    // An empty piece adds 13 units of space; each drawn line advances the pen by 32 units.
    if (piece.empty()) {
      pen_y += 13.0f * unit;
    } else {
      for (const auto& line : wrap_text(piece, wrap_width, size)) {
        batch.boxed_text(line, pen_x, pen_y, size, {pen_x, NAN, wrap_width, NAN}, W, H, colour);
        pen_y += 32.0f * unit;
      }
    }
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return pen_y;
}

void FormColumn::paragraph(std::string_view text, float W, float H, const render::Rgba& colour) {
  // Each line is centred in a 22-unit row, but the pen moves by line_pitch().
  for (const auto& line : wrap_text(translate(text), width, 1.85f * unit)) {
    render::PixelRect row{x, y, width, 22.0f * unit};
    y += line_pitch();
    centred_text(batch, line, row, 1.85f * unit, W, H, colour, /*translate_text=*/false);
  }
}

std::size_t FormColumn::lines_of(std::string_view text) const {
  // Uses the same width and size as paragraph, so the count matches the rows it draws.
  return wrap_text(translate(text), width, 1.85f * unit).size();
}

}  // namespace pel::ui
