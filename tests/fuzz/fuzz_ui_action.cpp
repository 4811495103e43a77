// The text form of interface actions, as scripted runs and PEL_SHOT_ACTIONS
// give it: whatever reads must write back to the same text.
#include "data/ui_action.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = pel::fuzz::text(data, size);
  if (auto action = pel::data::parse_ui_action(text)) {
    pel::fuzz::require(pel::data::parse_ui_action(pel::data::to_string(*action)) == action, "text form round trip");
  }
  return 0;
}
