#pragma once
// Tables with one entry for each value of a named enum, in id order: a list
// of any other length does not compile, so a value added to the enum (and
// its NAMES) stops the build at every table that has no entry for it.
#include <array>
#include <cstddef>

#include "data/enum_names.hpp"

namespace pel::data {

// T is deduced from the entries or given: per_value<UnitKind, float>({...}).
template <class E, class T, std::size_t N>
constexpr std::array<T, N> per_value(const T (&entries)[N]) {
  static_assert(N == enum_count<E>(), "one entry for each value of the enum");
  std::array<T, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = entries[i];
  return out;
}

}  // namespace pel::data
