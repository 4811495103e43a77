#pragma once
// Console logging per target ("pelmark", "pelmark::app", ...). The filter
// comes from PEL_LOG as target=level directives (a bare level sets the
// default, info when absent); PEL_LOG_STYLE is auto, always or never.
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace pel::base {

// Reads PEL_LOG and PEL_LOG_STYLE. Safe to call more than once; loggers made
// before the call are re-levelled.
void init_logging();

// The logger for a target, made on first use with the level the directives
// give it. Thread-safe.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

struct LogDirectives {
  struct Rule {
    std::string target;  // empty for the default
    spdlog::level::level_enum level;
  };
  std::vector<Rule> rules;
  // The level for `target`: the longest directive naming the target or a
  // parent module of it (pelmark covers pelmark::app), else the default.
  spdlog::level::level_enum level_for(std::string_view target) const;
};

// Parses "pelmark::sim_thread=debug,info"; unknown level names are skipped.
LogDirectives parse_log_directives(std::string_view text);

}  // namespace pel::base
