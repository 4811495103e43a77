/*
 * Reads a TextTriple from JSON through the shared fixed-length list reader, one string per
 * element.
 */
#include "data/text_triple.hpp"

#include "base/json.hpp"

namespace pel::data {

TextTriple read_text_triple(const nlohmann::json& v) {
  return base::json::read_fixed<std::string, 3>(v, base::json::read_string);
}

}  // namespace pel::data
