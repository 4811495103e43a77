#pragma once
// The campaign gate's per-frame phase machine; idle until its script is set.
namespace pel::gates {

struct CampaignGate {
  bool active = false;

  static CampaignGate from_env();
};

}  // namespace pel::gates
