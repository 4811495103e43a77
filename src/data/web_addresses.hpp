#pragma once
// The outside addresses the game names: the maker's site with its privacy
// pages, the game server of online matches, and the IP geolocation service
// the room light may ask. The settings screen shows them and the platform
// layer and the online link open or ask them, so they live in one place.
#include <string>
#include <string_view>

#include "data/kinds.hpp"

namespace pel::data {

constexpr std::string_view GAME_SITE_HOST = "pelmark.games";
constexpr std::string_view GAME_SERVER_HOST = "relay.pelmark.games";
constexpr std::string_view IP_LOCATION_HOST = "ipwho.is";

// The policy page in the player's language.
std::string privacy_page_address(Language language);

}  // namespace pel::data
