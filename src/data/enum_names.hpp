/*
 * Ties each one-byte enum to a name table through an EnumNames specialisation, and from it derives
 * the value count, names, id conversions and an fmt formatter. An id is the value's underlying
 * byte, and its name is the table entry at that index.
 */
#pragma once
// Name tables for the one-byte enums: id = position in the table.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace pel::data {

template <class E>
struct EnumNames;  // specialised with `static constexpr std::array NAMES`

template <class E>
constexpr std::size_t enum_count() {
  return EnumNames<E>::NAMES.size();
}

template <class E>
constexpr std::string_view enum_name(E e) {
  auto i = static_cast<std::size_t>(e);
  // A value outside the table, such as a cast of 200 into a three-name enum, prints as "?" instead
  // of reading past the end.
  return i < enum_count<E>() ? EnumNames<E>::NAMES[i] : std::string_view("?");
}

template <class E>
constexpr std::optional<E> enum_from_id(std::uint8_t id) {
  if (id >= enum_count<E>()) return std::nullopt;
  return static_cast<E>(id);
}

template <class E>
constexpr std::uint8_t enum_id(E e) {
  return static_cast<std::uint8_t>(e);
}

template <class E>
concept NamedEnum = requires { EnumNames<E>::NAMES; };

}  // namespace pel::data

// Any enum with a NAMES table formats in fmt by its name rather than its number.
template <pel::data::NamedEnum E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
  auto format(E e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(pel::data::enum_name(e), ctx);
  }
};
