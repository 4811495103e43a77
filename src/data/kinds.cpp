#include "data/kinds.hpp"

#include "base/json.hpp"

namespace pel::data {
namespace json = base::json;
namespace {

// Names every unit kind: the switch warning stops the build at a kind added
// to the enum and not here, the assert below at one named here and not in
// NAMES; the tables made by per_value then stop it until each has its entry.
constexpr bool named_unit_kind(UnitKind k) {
  switch (k) {
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Squad:
    case UnitKind::Plane:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
    case UnitKind::Guard:
    case UnitKind::Helicopter: return true;
  }
  return false;
}
constexpr std::size_t UNIT_KINDS = enum_count<UnitKind>();
static_assert(named_unit_kind(static_cast<UnitKind>(UNIT_KINDS - 1)) &&
                  !named_unit_kind(static_cast<UnitKind>(UNIT_KINDS)),
              "EnumNames<UnitKind>::NAMES names every unit kind");

template <class E>
E variant_named(std::string_view name) {
  return static_cast<E>(json::variant_index(name, EnumNames<E>::NAMES));
}

template <class E>
E read_kind(const json::Value& v) {
  if (v.is_string()) return variant_named<E>(v.get_ref<const std::string&>());
  if (v.is_object()) {
    if (v.size() != 1) json::fail("invalid type: map, expected a single-member map naming the variant");
    auto it = v.begin();
    E e = variant_named<E>(it.key());
    if (!it.value().is_null()) json::fail("invalid type: " + json::describe(it.value()) + ", expected unit variant");
    return e;
  }
  json::fail("invalid type: " + json::describe(v) + ", expected enum");
}

}  // namespace

std::optional<Language> language_from_code(std::string_view code) {
  for (std::size_t i = 0; i < LANGUAGE_CODES.size(); ++i)
    if (LANGUAGE_CODES[i] == code) return static_cast<Language>(i);
  return std::nullopt;
}

UnitKind read_unit_kind(const json::Value& v) { return read_kind<UnitKind>(v); }
TowerKind read_tower_kind(const json::Value& v) { return read_kind<TowerKind>(v); }
UnitKind parse_unit_kind(std::string_view text) { return read_unit_kind(json::parse(text)); }
TowerKind parse_tower_kind(std::string_view text) { return read_tower_kind(json::parse(text)); }
json::Value to_json_value(UnitKind k) { return std::string(enum_name(k)); }
json::Value to_json_value(TowerKind k) { return std::string(enum_name(k)); }
std::string write_json(UnitKind k) { return json::quote(enum_name(k)); }
std::string write_json(TowerKind k) { return json::quote(enum_name(k)); }

}  // namespace pel::data
