#pragma once
// The GLSL 330 modules under src/render/shaders/, built into the binary.
#include <string_view>

namespace pel::render {

// The text of module `name` ("mesh" for shaders/mesh.glsl); empty when there
// is no such module.
std::string_view shader_source(std::string_view name);

}  // namespace pel::render
