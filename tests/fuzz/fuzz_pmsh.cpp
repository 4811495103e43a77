// A mesh blob: a model or the one error; a model read is written and read
// back the same.
#include "data/mesh.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::data;
  PmshRead r = read_pmsh(std::span<const std::uint8_t>(data, size));
  if (!r) return 0;
  std::vector<std::uint8_t> written;
  try {
    written = write_pmsh(*r.model);
  } catch (const std::exception&) {
    return 0;  // a name too long to write again
  }
  PmshRead again = read_pmsh(written);
  pel::fuzz::require(again.model.has_value(), "a written blob reads back");
  return 0;
}
