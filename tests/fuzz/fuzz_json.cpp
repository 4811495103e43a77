// Strict JSON: any text is read or refused with an error; what is read is
// written and read back to the same value. A text the sorted-value check
// takes is one the strict reader takes too, and its written form, whose keys
// are sorted, always passes the check.
#include "base/json.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = pel::base::json;
  std::string_view text = pel::fuzz::text(data, size);
  bool sorted = json::is_sorted_value(text);
  json::Value v;
  try {
    v = json::parse(text);
  } catch (const json::Error&) {
    pel::fuzz::require(!sorted, "a sorted value is a strict one");
    return 0;
  }
  std::string written = json::write(v);
  json::Value again = json::parse(written);
  pel::fuzz::require(json::write(again) == written, "written JSON reads back to the same text");
  pel::fuzz::require(json::is_sorted_value(written), "written JSON has its keys in order");
  return 0;
}
