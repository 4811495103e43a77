#pragma once
// The 40 road sectors that the sides capture.
#include <cstdint>
#include <utility>
#include <vector>

namespace pel::sim {

struct Path;
struct Unit;

inline constexpr std::size_t SECTOR_COUNT = 40;
// Sectors at each end that stay their gate's side's home ground for good.
inline constexpr std::size_t HOME_SECTORS = 8;

// Seconds a lone fighter needs to take a neutral sector, and one of the enemy.
inline constexpr double CAPTURE_NEUTRAL_SECONDS = 3.0;
inline constexpr double CAPTURE_ENEMY_SECONDS = 4.5;
// Progress an abandoned or disputed claim loses per second.
inline constexpr double CLAIM_DRAIN_PER_SECOND = 0.7;

struct Sector {
  std::uint8_t owner = 2;     // 0, 1, or 2 = neutral
  std::uint8_t claimant = 2;  // side whose capture is in progress, 2 = none
  double progress = 0;        // 0..1
  bool contested = false;
  bool connected = false;

  friend bool operator==(const Sector&, const Sector&) = default;
};

// The sector of a road distance: negative or NaN gives 0, beyond the road 39.
std::size_t sector_of(double s, double total);
// Road distance of the middle of sector g.
double sector_center(std::size_t g, double total);

struct Territory {
  std::vector<Sector> sectors;  // exactly 40, sector 0 at side 0's gate

  // Sectors 0-7 are side 0's home, 32-39 side 1's; the rest start neutral.
  static Territory start();

  // Owned sectors that join a home run without a gap are connected.
  void refresh_connected();
  // One capture step by the fighters standing on the road.
  void update(const std::vector<Unit>& units, const Path& path, double dt);
  // The proposed road distance, held at the middle of the first sector ahead
  // that the side does not hold connected. A unit already past it is not
  // pulled back.
  double front_limit(std::uint8_t side, double current, double proposed, double total) const;
  // Sectors that side 0 and side 1 own and hold connected.
  std::pair<std::uint64_t, std::uint64_t> connected_counts() const;
  // Whether the point's road sector is the side's and connected.
  bool owner_connected_at(std::uint8_t side, const Path& path, double x, double y) const;
  // The same for a point whose road distance is known.
  bool owner_connected_along(std::uint8_t side, double s, double total) const;

  friend bool operator==(const Territory&, const Territory&) = default;
};

}  // namespace pel::sim
