#pragma once
// A text in the game's three languages.
#include <array>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace pel::data {

// Russian, English, Chinese; indexed by the language id.
using TextTriple = std::array<std::string, 3>;

// Reads a list of exactly three strings.
TextTriple read_text_triple(const nlohmann::json& v);

}  // namespace pel::data
