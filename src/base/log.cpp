/*
 * Sets up spdlog loggers whose levels come from the PEL_LOG directives. One Registry behind one
 * mutex holds the parsed directives, a single stderr sink and every logger by target name. logger
 * hands out the cached logger or makes one on the shared sink; init_logging rereads the
 * environment and rebinds every existing logger to a fresh sink and level, so loggers made before
 * it follow its settings too.
 */
#include "base/log.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

#include "base/env.hpp"

namespace pel::base {
namespace {

// Matches case-insensitively, e.g. "WARN" gives warn; any other name, "critical" among them, gives
// nullopt.
std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> NAMES[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},   {"warn", spdlog::level::warn},
      {"error", spdlog::level::err},   {"off", spdlog::level::off},
  };
  for (auto [n, l] : NAMES) {
    if (name.size() == n.size() &&
        std::equal(n.begin(), n.end(), name.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
      return l;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct Registry {
  std::mutex mutex;
  LogDirectives directives{{{"", spdlog::level::info}}};
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  void make_sink(spdlog::color_mode mode) {
    sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    sink->set_pattern("[%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n] %v");
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// A rule covers a target equal to it or continuing it after "::", so "net" covers "net::link" but
// not "network". The longest covering rule wins, a later one on ties; an empty-target rule sets
// the level only while no named rule has matched, so it acts as the default.
spdlog::level::level_enum LogDirectives::level_for(std::string_view target) const {
  auto level = spdlog::level::info;
  std::size_t best = 0;
  bool have = false;
  for (const auto& rule : rules) {
    if (rule.target.empty()) {
      if (!have) level = rule.level;
      continue;
    }
    bool covers = target == rule.target ||
                  (target.size() > rule.target.size() && target.starts_with(rule.target) &&
                   target.substr(rule.target.size()).starts_with("::"));
    if (covers && rule.target.size() >= best) {
      best = rule.target.size();
      level = rule.level;
      have = true;
    }
  }
  return level;
}

// Comma-separated items: a bare level sets the default (the last such wins), a bare name enables
// trace for it, and target=level adds a rule, dropped if the level is unknown. e.g.
// "warn,net=debug,render" gives net at debug, render at trace and default warn.
LogDirectives parse_log_directives(std::string_view text) {
  LogDirectives out;
  std::optional<spdlog::level::level_enum> default_level;
  while (!text.empty()) {
    auto comma = text.find(',');
    auto item = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto l = level_named(item)) {
        default_level = *l;
      } else {
        // A bare module name enables everything for it, as usual for such filters.
        out.rules.push_back({std::string(item), spdlog::level::trace});
      }
      continue;
    }
    auto target = trim(item.substr(0, eq));
    if (auto l = level_named(trim(item.substr(eq + 1)))) out.rules.push_back({std::string(target), *l});
  }
  out.rules.push_back({"", default_level.value_or(spdlog::level::info)});
  return out;
}

void init_logging() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.directives = parse_log_directives(env_or("PEL_LOG", "info"));
  auto style = env_or("PEL_LOG_STYLE", "auto");
  auto mode = style == "always" ? spdlog::color_mode::always
              : style == "never" ? spdlog::color_mode::never
                                 : spdlog::color_mode::automatic;
  r.make_sink(mode);
  for (auto& [name, log] : r.loggers) {
    // Existing loggers are rebound in place, so loggers handed out earlier see the new sink and
    // level.
    log->sinks().assign(1, r.sink);
    log->set_level(r.directives.level_for(name));
  }
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  if (!r.sink) r.make_sink(spdlog::color_mode::automatic);
  auto log = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  log->set_level(r.directives.level_for(target));
  // Warnings and worse are flushed as soon as they are logged.
  log->flush_on(spdlog::level::warn);
  r.loggers.emplace(std::string(target), log);
  return log;
}

}  // namespace pel::base
