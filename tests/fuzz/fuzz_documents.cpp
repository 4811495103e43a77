// The embedded documents' readers, one chosen by the first byte. Built-in
// data that is broken stops the game through base::fatal on purpose, so a
// FatalError is an answer here, not a fault; crashes and sanitizer reports
// are.
#include <exception>
#include <functional>

#include "base/fatal.hpp"
#include "base/json.hpp"
#include "data/bodies.hpp"
#include "data/branch_catalog.hpp"
#include "data/campaign_lessons.hpp"
#include "data/child_poses.hpp"
#include "data/house.hpp"
#include "data/kinds.hpp"
#include "data/library.hpp"
#include "data/localization.hpp"
#include "data/room_layout.hpp"
#include "data/time_zones.hpp"
#include "data/wave_order.hpp"
#include "data/weapon.hpp"
#include "fuzz_input.hpp"
#include "sim/geometry/campaign_fields.hpp"

namespace {

using Reader = std::function<void(std::string_view)>;

const Reader READERS[] = {
    [](std::string_view t) { (void)pel::data::parse_body(t); },
    [](std::string_view t) { (void)pel::data::parse_child_figure(t); },
    [](std::string_view t) { (void)pel::data::specialization::parse_catalog(t); },
    [](std::string_view t) { (void)pel::data::parse_lessons(t); },
    [](std::string_view t) { (void)pel::data::parse_child_contact_poses(t); },
    [](std::string_view t) { (void)pel::data::parse_chair_track(t); },
    [](std::string_view t) { (void)pel::data::parse_house(t); },
    [](std::string_view t) { (void)pel::data::parse_unit_kind(t); },
    [](std::string_view t) { (void)pel::data::parse_tower_kind(t); },
    [](std::string_view t) { (void)pel::data::library_content::parse_catalog(t); },
    [](std::string_view t) { (void)pel::data::parse_translations(t); },
    [](std::string_view t) { (void)pel::data::parse_layout(t); },
    [](std::string_view t) { (void)pel::data::parse_time_zones(t); },
    [](std::string_view t) { (void)pel::data::parse_wave_order(t); },
    [](std::string_view t) { (void)pel::data::parse_weapon_mount_texts(t, "{}"); },
    [](std::string_view t) { (void)pel::sim::parse_campaign_fields(t); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Reader& read = READERS[data[0] % std::size(READERS)];
  try {
    read(pel::fuzz::text(data + 1, size - 1));
  } catch (const std::exception&) {
    // FatalError, a JSON error or a reader's own refusal
  }
  return 0;
}
