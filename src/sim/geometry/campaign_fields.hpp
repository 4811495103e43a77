#pragma once
// The battlefields of every match: entry 0 is the built-in road with its slot
// layout, entries 1..10 the campaign levels' roads and slots.
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/arena.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

inline constexpr std::uint8_t CAMPAIGN_LEVEL_COUNT = 10;

// One record of the campaign fields document.
struct FieldSource {
  std::uint8_t id = 0;
  std::vector<Vec2> road;
  std::vector<Vec2> slots;  // side 0's
};

struct Field {
  std::vector<Vec2> road;  // side 0's gate first
  SlotLayout slots;        // side 1's are side 0's reflected through the centre
};

// Exactly 11 entries, indexed by level.
using FieldTable = std::vector<Field>;

// Reads the document and builds the table; stops with "Поля Blender: <error>"
// or on a record id out of order or a wrong record count.
FieldTable parse_campaign_fields(std::string_view text);

// The built-in field table, built once on first use.
const FieldTable& campaign_fields();

// The field of a level: level 0 is an ordinary match, levels above 10 read
// level 10.
const Field& field_of_level(std::uint8_t level);

}  // namespace pel::sim
