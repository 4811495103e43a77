#pragma once
// Line breaking for Russian, English and Chinese: greedy lines of whole
// tokens measured with the real glyph advances; Chinese breaks between any
// two ideographs, but never before a closing mark or after an opening one.
#include <string>
#include <string_view>
#include <vector>

#include "render/flat_batch.hpp"

namespace pel::ui {

struct FormColumn;

// Never begin a line.
constexpr std::u32string_view CLOSING_MARKS = U"，。！？；：、）》」』】〉”";
// Never end a line.
constexpr std::u32string_view OPENING_MARKS = U"（《「『【〈“";

bool is_wrap_whitespace(char32_t c);
bool is_ideographic(char32_t c);

// One paragraph as lines no wider than `max_width` pixels at text `size`. A
// line feed is plain whitespace here: callers split paragraphs.
std::vector<std::string> wrap_text(std::string_view text, float max_width, float size);

// Every line-feed-separated piece wrapped at 310 x unit, size 1.8 x unit.
std::vector<std::string> wrap_paragraphs(std::string_view text, float unit);

// Draws the translated text wrapped into the box, shrinking it until the
// lines fit (or the size reaches its floor); returns the size used, in units.
float fit_wrapped_text(render::FlatBatch& batch, std::string_view text, const render::PixelRect& box, float W,
                       float H, float unit);

// Paragraphs (split at every line feed, untranslated): an empty one adds
// 13 x unit, every drawn line 32 x unit. Returns the pen y after the last.
float text_pieces(render::FlatBatch& batch, std::string_view text, float pen_x, float pen_y, float wrap_width,
                  float unit, float W, float H, const render::Rgba& colour, float size_factor);

}  // namespace pel::ui
