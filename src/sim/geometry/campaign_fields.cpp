/*
 * Loads the level fields once from a JSON asset. Entry 0 is the built-in road and slot layout, and
 * entries 1 onward come from the file's records in id order. Side 1's slots are side 0's slots
 * mirrored through the origin. Any parse error, gap in the ids or wrong total stops the program.
 */
#include "sim/geometry/campaign_fields.hpp"

#include <algorithm>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::sim {

namespace json = base::json;

namespace {

constexpr const char* FIELDS_FAILURE = "Поля Blender";

Vec2 read_point(const json::Value& v) { return json::read_f64s<2>(v); }

FieldSource read_source(const json::Value& v) {
  // Each record must have exactly these three keys, read by position.
  json::Fields f(v, {"id", "road", "slots"}, "struct Source");
  FieldSource s;
  s.id = json::read_int<std::uint8_t>(f[0]);
  s.road = json::read_list<Vec2>(f[1], read_point);
  s.slots = json::read_list<Vec2>(f[2], read_point);
  return s;
}

std::vector<Vec2> reflected(const std::vector<Vec2>& points) {
  std::vector<Vec2> out;
  out.reserve(points.size());
  // Negating both coordinates mirrors a point through the origin, so (3, -2) becomes (-3, 2).
  for (const Vec2& p : points) out.push_back({-p[0], -p[1]});
  return out;
}

}  // namespace

FieldTable parse_campaign_fields(std::string_view text) {
  std::vector<FieldSource> sources;
  try {
    sources = json::read_document(text, [](const json::Value& v) { return json::read_list<FieldSource>(v, read_source); });
  } catch (const json::Error& e) {
    base::fatal(std::string(FIELDS_FAILURE) + ": " + e.what());
  }
  FieldTable table;
  table.push_back({builtin_road(), tower_slot_layout()});
  // Ids must equal their 1-based position, so the third record must carry id 3.
  for (std::size_t k = 1; k <= sources.size(); ++k) {
    FieldSource& s = sources[k - 1];
    if (s.id != k)
      base::fatal(std::string(FIELDS_FAILURE) + ": запись " + std::to_string(k) + " имеет id " + std::to_string(s.id) +
                  ", ожидался " + std::to_string(k));
    Field f;
    // The mirror is taken before the move, which would otherwise leave s.slots empty.
    f.slots[1] = reflected(s.slots);
    f.slots[0] = std::move(s.slots);
    f.road = std::move(s.road);
    table.push_back(std::move(f));
  }
  // The built-in entry counts toward the total, hence the +1.
  if (table.size() != CAMPAIGN_LEVEL_COUNT + 1u)
    base::fatal(std::string(FIELDS_FAILURE) + ": полей " + std::to_string(table.size()) + ", ожидалось " +
                std::to_string(CAMPAIGN_LEVEL_COUNT + 1));
  return table;
}

const FieldTable& campaign_fields() {
  static base::OnceCell<FieldTable> cell;
  // The asset is parsed on first use and shared after that.
  return cell.get([] { return parse_campaign_fields(base::asset_text("data/campaign_fields.json")); });
}

const Field& field_of_level(std::uint8_t level) {
  // Levels past the count clamp to the last field, and level 0 is the built-in road.
  return campaign_fields()[std::min<std::uint8_t>(level, CAMPAIGN_LEVEL_COUNT)];
}

}  // namespace pel::sim
