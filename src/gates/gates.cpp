#include "gates/campaign_gate.hpp"
#include "gates/fixtures.hpp"

namespace pel::gates {

namespace {
constexpr double FIXTURE_COINS = 100000.0;
}

CampaignGate CampaignGate::from_env() { return {}; }

sim::Sim specialization_fixture(std::uint64_t seed) {
  sim::Sim s = sim::Sim::create(seed);
  s.ai_enabled = false;
  s.coins = {FIXTURE_COINS, FIXTURE_COINS};
  return s;
}

}  // namespace pel::gates
