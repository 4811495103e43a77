/*
 * Gives CampaignGate::from_env, which returns a default-built CampaignGate without reading
 * anything.
 */
#include "gates/campaign_gate.hpp"

namespace pel::gates {

CampaignGate CampaignGate::from_env() { return {}; }

}  // namespace pel::gates
