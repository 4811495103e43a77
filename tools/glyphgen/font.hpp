#pragma once
// One TrueType font at a fixed em size (stb_truetype behind it).
#include <cstdint>
#include <memory>
#include <vector>

namespace pel::glyphgen {

struct RenderedGlyph {
  float advance = 0.0f;
  int x0 = 0, y0 = 0;  // box from the pen on the baseline, y down
  int w = 0, h = 0;
  std::vector<unsigned char> coverage;  // w x h
};

class Font {
 public:
  Font(const char* path, float em_pixels);
  ~Font();
  bool has(std::uint32_t codepoint) const;
  RenderedGlyph render(std::uint32_t codepoint) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pel::glyphgen
