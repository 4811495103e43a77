/*
 * Reports QuietVoiceLines' language, enabled and paused flags as JSON; active is always 0, since
 * it plays nothing.
 */
#include "audio/voice_lines.hpp"

namespace pel::audio {

base::json::Value QuietVoiceLines::status_json() const {
  base::json::Value v = base::json::Value::object();
  v["active"] = 0;
  v["enabled"] = enabled_;
  v["language"] = std::string(data::language_code(language_));
  v["paused"] = paused_;
  return v;
}

}  // namespace pel::audio
