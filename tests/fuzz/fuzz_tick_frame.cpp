// A tick frame from the tick authority: read or refused; what is read
// survives its own writer.
#include "base/json.hpp"
#include "fuzz_input.hpp"
#include "link/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = pel::base::json;
  using pel::link::TickFrame;
  TickFrame f;
  try {
    f = pel::link::read_tick_frame(json::parse(pel::fuzz::text(data, size)));
  } catch (const json::Error&) {
    return 0;
  }
  (void)f.to_string();
  std::string written;
  f.write_json(written);
  pel::fuzz::require(pel::link::read_tick_frame(json::parse(written)) == f, "a tick frame reads back from its JSON");
  return 0;
}
