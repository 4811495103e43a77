#pragma once
// How each record of the match state feeds the digest: its fields in
// declaration order, each with its own encoding. Sim::digest walks the whole
// match through these; the event list and the order receipts stay out, so
// two peers may differ in them without a mismatch.
#include <cstdint>
#include <optional>
#include <utility>

// The records below are the simulation's own; they are read here for the
// complete types the match holds, and stay closed to direct includes.
#pragma push_macro("PEL_SIM_INTERNALS")
#undef PEL_SIM_INTERNALS
#define PEL_SIM_INTERNALS 1
#include "sim/digest/state_hasher.hpp"
#pragma pop_macro("PEL_SIM_INTERNALS")

namespace pel::data {
enum class UnitKind : std::uint8_t;
enum class TowerKind : std::uint8_t;
enum class Phase : std::uint8_t;
enum class Difficulty : std::uint8_t;
struct WaveOrder;
}  // namespace pel::data

namespace pel::sim {

struct Stats;
struct AttackPlan;
struct PaintField;
struct Territory;
struct Sector;
struct Cat;
struct Jump;
struct Rng;
struct Path;
struct Unit;
struct UnitEffects;
struct GuardDuty;
struct BranchState;
struct Tower;
struct QueuedWave;
struct Projectile;
struct BranchShot;
struct SlingCast;
struct Assault;
struct Order;
struct Sim;
enum class ProjectileKind : std::uint8_t;
using data::Difficulty;

void digest(const Stats& v, StateHasher& h);
void digest(const AttackPlan& v, StateHasher& h);
void digest(const PaintField& v, StateHasher& h);
void digest(const Territory& v, StateHasher& h);
void digest(const Sector& v, StateHasher& h);
void digest(const Cat& v, StateHasher& h);
void digest(const Jump& v, StateHasher& h);
void digest(data::Phase v, StateHasher& h);
void digest(const Rng& v, StateHasher& h);
void digest(const Path& v, StateHasher& h);
void digest(const Unit& v, StateHasher& h);
void digest(const UnitEffects& v, StateHasher& h);
void digest(const GuardDuty& v, StateHasher& h);
void digest(const BranchState& v, StateHasher& h);
void digest(const Tower& v, StateHasher& h);
void digest(const QueuedWave& v, StateHasher& h);
void digest(const Projectile& v, StateHasher& h);
void digest(const BranchShot& v, StateHasher& h);
void digest(ProjectileKind v, StateHasher& h);
void digest(const SlingCast& v, StateHasher& h);
void digest(const Assault& v, StateHasher& h);
void digest(Difficulty v, StateHasher& h);
void digest(data::UnitKind v, StateHasher& h);
void digest(data::TowerKind v, StateHasher& h);
void digest(const Order& v, StateHasher& h);
void digest(const data::WaveOrder& v, StateHasher& h);

// The digest of a whole match as the simulation thread takes it every 60
// ticks: a fresh hasher, Sim::digest, the final state. A digest error is a
// broken invariant and stops the program.
std::uint64_t checked_digest(const Sim& sim);

}  // namespace pel::sim
