#pragma once
// The part names of a model, in order, for the model and mesh tests.
#include <string>
#include <vector>

#include "data/mesh.hpp"

namespace pel::data {

inline std::vector<std::string> part_names(const Model& m) {
  std::vector<std::string> out;
  for (const auto& p : m.parts) out.push_back(p.name);
  return out;
}

}  // namespace pel::data
