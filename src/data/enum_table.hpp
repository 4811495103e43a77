#pragma once
// Tables with one entry for each value of a named enum, in id order: a list
// of any other length does not compile, so a value added to the enum (and
// its NAMES) stops the build at every table that has no entry for it.
#include <array>
#include <cstddef>

#include "data/enum_names.hpp"

namespace pel::data {

// Exactly N entries, for tables keyed by a list rather than by an enum's
// ids; a brace list of any other length does not compile, where a plain
// std::array would fill the missing entries with zeros.
template <std::size_t N, class T, std::size_t M>
constexpr std::array<T, N> exactly(const T (&entries)[M]) {
  static_assert(M == N, "one entry for each place of the table");
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = entries[i];
  return out;
}

// T is deduced from the entries or given: per_value<UnitKind, float>({...}).
template <class E, class T, std::size_t N>
constexpr std::array<T, N> per_value(const T (&entries)[N]) {
  static_assert(N == enum_count<E>(), "one entry for each value of the enum");
  return exactly<N>(entries);
}

}  // namespace pel::data
