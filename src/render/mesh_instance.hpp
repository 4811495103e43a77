#pragma once
// The per-instance record of the lit mesh pipelines. Its layout is a GPU
// vertex format (the mesh vertex is `data::MeshVertex`, 40 bytes).
#include <array>

namespace pel::render {

// One drawn copy of a mesh part.
struct MeshInstance {
  // Model-to-world matrix, column-major.
  std::array<std::array<float, 4>, 4> model{};
  // rgb multiplies the vertex colour; a is the fade: exactly 1 opaque, 0 to 1
  // dissolving, negative marks room furniture that may be cut away.
  std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
  // x ink wetness 0 to 1, y stain pattern seed; z and w unused.
  std::array<float, 4> ink{};
};
static_assert(sizeof(MeshInstance) == 96);

}  // namespace pel::render
