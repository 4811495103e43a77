/*
 * Builds the privacy page address from the site host, taking the English or Chinese path for those
 * languages and the default path otherwise.
 */
#include "data/web_addresses.hpp"

namespace pel::data {

std::string privacy_page_address(Language language) {
  std::string_view path = "/privacy.html";
  if (language == Language::En) path = "/en/privacy.html";
  else if (language == Language::Zh) path = "/zh/privacy.html";
  return "https://" + std::string(GAME_SITE_HOST) + std::string(path);
}

}  // namespace pel::data
