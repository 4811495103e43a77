#pragma once
// The 40 road sectors that the sides capture.
#include <cstdint>
#include <vector>

namespace pel::sim {

inline constexpr std::size_t SECTOR_COUNT = 40;

struct Sector {
  std::uint8_t owner = 2;     // 0, 1, or 2 = neutral
  std::uint8_t claimant = 2;  // side whose capture is in progress, 2 = none
  double progress = 0;        // 0..1
  bool contested = false;
  bool connected = false;

  friend bool operator==(const Sector&, const Sector&) = default;
};

struct Territory {
  std::vector<Sector> sectors;  // exactly 40, sector 0 at side 0's gate

  // Sectors 0-7 are side 0's home, 32-39 side 1's; the rest start neutral.
  static Territory start();

  friend bool operator==(const Territory&, const Territory&) = default;
};

}  // namespace pel::sim
