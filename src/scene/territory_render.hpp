#pragma once
// The territory as drawn: one cell per road sample, the nearest-sample
// (Voronoi) cells clipped to the play rectangle, four cells to a sector.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/arena.hpp"

namespace pel::scene {

inline constexpr std::size_t TERRITORY_CELLS = 160;

struct TerritoryEdge {
  std::array<float, 2> a{}, b{};
  std::uint64_t neighbour = 0;  // always above the owning cell's index
};

struct TerritoryCell {
  std::vector<std::array<float, 2>> polygon;
  std::vector<TerritoryEdge> edges;  // shared edges only, each listed once
  std::uint64_t sector = 0;          // cell index / 4
};

struct Territory {
  std::vector<TerritoryCell> cells;
  std::vector<std::array<float, 2>> samples;
};

// The 160 cells of a road (all in f32).
Territory territory_cells(const sim::Path& road);

}  // namespace pel::scene
