/*
 * Checks how a directive string, made of target=level entries and a bare default level, resolves
 * to a level for a given module name.
 */
#include <gtest/gtest.h>

#include "base/log.hpp"

using pel::base::parse_log_directives;
namespace lv = spdlog::level;

TEST(LogDirectives, TargetsAndDefault) {
  auto d = parse_log_directives("pelmark::sim_thread=debug,warn");
  EXPECT_EQ(d.level_for("pelmark::sim_thread"), lv::debug);
  EXPECT_EQ(d.level_for("pelmark::app"), lv::warn);
  EXPECT_EQ(d.level_for("pelmark"), lv::warn);

  auto p = parse_log_directives("pelmark=error,pelmark::gpu=trace");
  EXPECT_EQ(p.level_for("pelmark::app"), lv::err);  // a parent module covers its children
  EXPECT_EQ(p.level_for("pelmark::gpu"), lv::trace);
  EXPECT_EQ(p.level_for("pelmarkish"), lv::info);   // a name prefix is not a module

  // An empty string or an unknown level name leaves the level at info.
  EXPECT_EQ(parse_log_directives("").level_for("pelmark"), lv::info);
  EXPECT_EQ(parse_log_directives("pelmark=loud").level_for("pelmark"), lv::info);
}
