// The settings file: any text gives settings or the one read error; the
// settings written read back the same.
#include "app/settings.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pel::app::SettingsRead r = pel::app::read_settings_text(pel::fuzz::text(data, size));
  if (!r.settings) return 0;
  pel::app::SettingsRead again = pel::app::read_settings_text(pel::app::settings_text(*r.settings));
  pel::fuzz::require(again.settings && *again.settings == *r.settings, "settings read back from their text");
  return 0;
}
