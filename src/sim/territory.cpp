// Territory: the 40 sectors along the road.
#include "sim/territory.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/saturating.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace {

// Only the middle sectors change hands; the home runs are fixed.
constexpr std::size_t FIRST_OPEN = HOME_SECTORS;
// With 40 sectors and 8 home sectors at each end, the open span runs from sector 8 to 31 (40 - 8 -
// 1 = 31), so update's j - 1 and j + 1 always stay inside 0..39.
constexpr std::size_t LAST_OPEN = SECTOR_COUNT - HOME_SECTORS - 1;

using SectorCounts = std::array<std::array<std::uint16_t, SECTOR_COUNT>, 2>;

void count_up(std::uint16_t& c) { c = base::saturating_add<std::uint16_t>(c, 1); }

// Owning a sector is not enough: both pushing and the front need it to be joined to its home run.
bool held(const Sector& s, std::uint8_t side) { return s.owner == side && s.connected; }

}  // namespace

// Scales the distance to 40 sectors and floors it: s = 50 on a road of total 200 gives sector 10,
// and s equal to total gives 40, which is clamped to 39.
std::size_t sector_of(double s, double total) {
  double v = std::floor(s / total * static_cast<double>(SECTOR_COUNT));
  return static_cast<std::size_t>(std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(v), 0, 39));
}

// For g = 10 on a road of 200 this gives 200 * 10.5 / 40 = 52.5.
double sector_center(std::size_t g, double total) {
  return total * (static_cast<double>(g) + 0.5) / static_cast<double>(SECTOR_COUNT);
}

Territory Territory::start() {
  Territory t;
  t.sectors.resize(SECTOR_COUNT);
  for (std::size_t j = 0; j < SECTOR_COUNT; ++j) {
    Sector& s = t.sectors[j];
    s.owner = j < FIRST_OPEN ? 0 : j > LAST_OPEN ? 1 : 2;
    s.claimant = 2;
    s.progress = 0;
    s.contested = false;
    s.connected = j < FIRST_OPEN || j > LAST_OPEN;
  }
  return t;
}

// Rebuilt from owners alone: each side's run starts at its own end and stops at the first sector
// it does not own, so an owned sector beyond a gap stays unconnected; update never changes a home
// sector's owner.
void Territory::refresh_connected() {
  for (Sector& s : sectors) s.connected = false;
  for (std::size_t j = 0; j < sectors.size() && sectors[j].owner == 0; ++j) sectors[j].connected = true;
  for (std::size_t j = sectors.size(); j > 0 && sectors[j - 1].owner == 1; --j) sectors[j - 1].connected = true;
}

void Territory::update(const std::vector<Unit>& units, const Path& path, double dt) {
  refresh_connected();
  SectorCounts all{};
  SectorCounts fighters{};
  // Only living ground units of sides 0 and 1 are counted, and guards can make a sector contested
  // but never push a capture.
  for (const Unit& u : units) {
    if (!u.alive() || data::flies(u.kind) || u.side > 1) continue;
    std::size_t j = sector_of(u.s, path.total);
    count_up(all[u.side][j]);
    if (!u.guard) count_up(fighters[u.side][j]);
  }
  for (std::size_t j = FIRST_OPEN; j <= LAST_OPEN; ++j) {
    Sector& sec = sectors[j];
    // Owners as they stand now in this pass, connection as at its start.
    bool push0 = fighters[0][j] > 0 && held(sectors[j - 1], 0);
    bool push1 = fighters[1][j] > 0 && held(sectors[j + 1], 1);
    sec.contested = all[0][j] > 0 && all[1][j] > 0;
    // A step happens only when exactly one side pushes, nobody disputes the sector and the pusher
    // does not own it yet; a contested sector keeps its progress and claimant frozen.
    if (push0 != push1 && !sec.contested && sec.owner != (push0 ? 0 : 1)) {
      std::uint8_t side = push0 ? 0 : 1;
      if (sec.claimant == side) {
        double n = static_cast<double>(fighters[side][j]);
        // Extra fighters help up to two extras: one fighter fills a neutral bar in 3 s of dt,
        // three fighters in 3 / 1.24, about 2.4 s, and a fourth adds nothing.
        double crowd = std::min(std::max(n - 1, 0.0), 2.0);
        double seconds = sec.owner == 2 ? CAPTURE_NEUTRAL_SECONDS : CAPTURE_ENEMY_SECONDS;
        sec.progress = std::min(sec.progress + (1 + 0.12 * crowd) * dt / seconds, 1.0);
        if (sec.progress >= 1) {
          sec.owner = side;
          sec.progress = 0;
          sec.claimant = 2;
        }
      } else {
        // The claim changes hands only once the old one has drained.
        sec.progress = std::max(sec.progress - CLAIM_DRAIN_PER_SECOND * dt, 0.0);
        // The claim passes on the tick that progress hits zero, but the new side gains nothing on
        // that tick.
        if (sec.progress == 0) sec.claimant = side;
      }
    } else if (!sec.contested) {
      // With nobody pushing and nobody disputing, a partial claim drains at 0.7 per second, so a
      // full bar is gone in about 1.4 s and the claim is then dropped.
      sec.progress = std::max(sec.progress - CLAIM_DRAIN_PER_SECOND * dt, 0.0);
      if (sec.progress == 0) sec.claimant = 2;
    }
  }
  // Refreshed again so a sector taken this step counts as connected, and an enemy run cut by it
  // loses its far part, before other phases read them.
  refresh_connected();
}

// Side 0 scans up from its gate and side 1 scans down from its own gate for the first sector not
// held; if side 0 holds 0 to 11, the limit is the middle of sector 12. When that sector lies
// outside the open span, as when a side holds every open sector, the move is not limited.
double Territory::front_limit(std::uint8_t side, double current, double proposed, double total) const {
  if (side > 1) return proposed;
  std::size_t n = sectors.size();
  std::size_t g = n;
  if (side == 0) {
    for (std::size_t j = 0; j < n; ++j)
      if (!held(sectors[j], 0)) {
        g = j;
        break;
      }
  } else {
    for (std::size_t j = n; j > 0; --j)
      if (!held(sectors[j - 1], 1)) {
        g = j - 1;
        break;
      }
  }
  if (g < FIRST_OPEN || g > LAST_OPEN) return proposed;
  double f = sector_center(g, total);
  // Written so that a NaN anywhere keeps the proposed value.
  if (side == 0) return current <= f && f < proposed ? f : proposed;
  return current >= f && f > proposed ? f : proposed;
}

// Home sectors count as well, so each side starts with 8.
std::pair<std::uint64_t, std::uint64_t> Territory::connected_counts() const {
  std::pair<std::uint64_t, std::uint64_t> c{0, 0};
  for (const Sector& s : sectors) {
    if (held(s, 0)) c.first += 1;
    if (held(s, 1)) c.second += 1;
  }
  return c;
}

bool Territory::owner_connected_at(std::uint8_t side, const Path& path, double x, double y) const {
  if (side > 1) return false;
  return owner_connected_along(side, path.project(x, y).first, path.total);
}

bool Territory::owner_connected_along(std::uint8_t side, double s, double total) const {
  if (side > 1) return false;
  std::size_t j = sector_of(s, total);
  return j < sectors.size() && held(sectors[j], side);
}

void territory_phase(Sim& sim) {
  // The first lesson runs its captures four times as fast.
  double dt = sim.arena == 1 ? 4 * TICK_SECONDS : TICK_SECONDS;
  sim.territory.update(sim.units, sim.path, dt);
}

}  // namespace pel::sim
