// A skinned model blob: a model or the one error; a model read is written
// and read back, and any clip sampled at any time gives one palette entry
// a bone.
#include <cstring>

#include "fuzz_input.hpp"
#include "render/character.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::render;
  SkinRead r = read_skin_model(std::span<const std::uint8_t>(data, size));
  if (!r) return 0;
  std::vector<std::uint8_t> written = write_skin_model(*r.model);
  SkinRead again = read_skin_model(written);
  pel::fuzz::require(again.model.has_value(), "a written blob reads back");
  const auto& a = r.model->vertices;
  const auto& b = again.model->vertices;
  pel::fuzz::require(
      a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(SkinVertex)) == 0),
      "vertices survive byte for byte");
  Pose pose;
  std::vector<Mat4> globals, palette;
  for (const SkinClip& c : r.model->clips) {
    for (float t : {-1.5f, 0.0f, 0.4f, c.duration, 1e9f}) {
      r.model->sample(c.name, t, pose);
      r.model->palette(pose, globals, palette);
      r.model->twist_upper_body(globals, palette, 0.3f);
      pel::fuzz::require(palette.size() == r.model->bones.size(), "one palette entry a bone");
    }
  }
  return 0;
}
