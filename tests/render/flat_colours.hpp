#pragma once
// Colours the flat batch tests draw with.
#include "render/flat_batch.hpp"

namespace pel::testing {

inline constexpr render::Rgba WHITE{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace pel::testing
