// Strict JSON: any text is read or refused with an error; what is read is
// written and read back to the same value.
#include "base/json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = pel::base::json;
  json::Value v;
  try {
    v = json::parse(pel::fuzz::text(data, size));
  } catch (const json::Error&) {
    return 0;
  }
  std::string written = json::write(v);
  json::Value again = json::parse(written);
  pel::fuzz::require(json::write(again) == written, "written JSON reads back to the same text");
  return 0;
}
