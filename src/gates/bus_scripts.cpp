// The bus test and the passive match.
#include <array>

#include "gates/scripts.hpp"

namespace pel::gates {

namespace {

using data::UiActionId;
using enum data::UiActionId;

// The unit buttons in the order the bus test presses them.
constexpr std::array<UiActionId, 7> ROTATION{UnitCar, UnitSquad, UnitTank, UnitPlane, UnitSniper, UnitAntiAir,
                                             UnitHelicopter};

struct TowerRow {
  float at;
  UiActionId kind;
  std::uint8_t slot;
};
constexpr std::array<TowerRow, 7> TOWERS{{{6.5F, BuildGlue, 1},
                                          {16.0F, BuildSplash, 5},
                                          {28.0F, BuildCannon, 2},
                                          {40.0F, BuildBeam, 3},
                                          {55.0F, BuildSplash, 7},
                                          {70.0F, BuildGlue, 6},
                                          {85.0F, BuildCannon, 4}}};

struct UpgradeRow {
  float at;
  std::uint8_t slot;
};
constexpr std::array<UpgradeRow, 6> UPGRADES{{{12.0F, 0}, {35.0F, 0}, {50.0F, 1}, {65.0F, 5}, {80.0F, 2}, {100.0F, 3}}};

// The early rotation: one unit every 7 s, two at every third.
constexpr int EARLY_SENDS = 42;
// The late rotation: one unit every 1.7 s from 300 s until 840 s.
constexpr float LATE_START = 300.0F;
constexpr float LATE_STEP = 1.7F;
constexpr float LATE_END = 840.0F;

}  // namespace

GateScript bus_test_script(std::string out_dir) {
  StepList s;
  // Fixed opening.
  s.ui(0.3F, MenuPlay);
  s.capture(4.0F, "bustest_1_units");
  s.ui(5.0F, BuildToggle);
  s.ui(5.3F, BuildCannon);
  s.capture(5.6F, "bustest_2_build_mode");
  s.ui(5.9F, Slot, 0);
  s.ui(8.0F, Slot, 0);
  s.capture(8.3F, "bustest_3_selected");
  s.ui(8.6F, TowerUpgrade);
  // Early rotation.
  for (int k = 0; k < EARLY_SENDS; ++k) {
    float at = static_cast<float>(4 + 7 * k);
    s.ui(at, ROTATION[static_cast<std::size_t>(k % 7)]);
    if (k % 3 == 2) s.ui(at + 0.4F, ROTATION[static_cast<std::size_t>((k + 1) % 7)]);
  }
  // Towers.
  for (const TowerRow& t : TOWERS) {
    s.ui(t.at, BuildToggle);
    s.ui(t.at + 0.3F, t.kind);
    s.ui(t.at + 0.6F, Slot, t.slot);
  }
  // Upgrades.
  for (const UpgradeRow& u : UPGRADES) {
    s.ui(u.at, Slot, u.slot);
    s.ui(u.at + 0.3F, TowerUpgrade);
  }
  // Late rotation, its times summed in f32: the last one is 838.9039 s.
  std::size_t n = 0;
  for (float g = LATE_START; g < LATE_END; g += LATE_STEP, ++n) s.ui(g, ROTATION[n % ROTATION.size()]);
  // Captures and the rest.
  s.capture(10.5F, "bustest_4_defense");
  s.add(20.0F, action::Finish{});
  s.capture(45.0F, "bustest_5_midgame");
  s.ui(110.0F, BuildCancel);
  s.capture(120.0F, "bustest_6_late");
  s.capture(240.0F, "bustest_7_army");
  s.capture(360.0F, "bustest_8_army");
  s.capture(600.0F, "bustest_9_army");
  return std::move(s).finish(std::move(out_dir));
}

GateScript passive_script(std::string out_dir) {
  StepList s;
  s.ui(0.3F, MenuPlay);
  s.add(90.0F, action::Finish{});
  return std::move(s).finish(std::move(out_dir));
}

}  // namespace pel::gates
