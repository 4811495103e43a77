// The IP geolocation request through libcurl.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/platform/location.hpp"

namespace pel::app::platform {
namespace {

struct Reply {
  std::string body;
  bool too_long = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* reply = static_cast<Reply*>(user);
  const std::size_t bytes = size * count;
  if (reply->body.size() + bytes > IP_LOCATION_REPLY_LIMIT) {
    reply->too_long = true;
    return 0;  // aborts the transfer
  }
  reply->body.append(data, bytes);
  return bytes;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

bool loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
}

// "https" for every address, "http" only for a loopback test server.
std::optional<std::string> allowed_scheme(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> allowed;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view s = scheme;
    if (s == "https") allowed = "https";
    else if (s == "http" && loopback_host(host)) allowed = "http";
  }
  curl_free(scheme);
  curl_free(host);
  return allowed;
}

}  // namespace

std::optional<std::string> fetch_ip_location(const IpLocationService& service) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  auto scheme = allowed_scheme(service.address);
  if (!scheme) return std::nullopt;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::nullopt;
  CURL* c = easy.get();

  const long step_ms = std::max<long>(1, static_cast<long>(service.step_timeout.count()));
  const std::string url = service.address + std::string(IP_LOCATION_PATH);
  const std::string agent(IP_LOCATION_USER_AGENT);
  Reply reply;
  bool set = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme->c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             // A proxy from the environment never sees a loopback request.
             curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") == CURLE_OK &&
             // Resolving and connecting are two steps, the whole request four.
             curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2 * step_ms) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 4 * step_ms) == CURLE_OK &&
             // A silent server is given one step (whole seconds) before we give up.
             curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (step_ms + 999) / 1000)) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(IP_LOCATION_REPLY_LIMIT)) ==
                 CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
  if (!set) return std::nullopt;
  if (curl_easy_perform(c) != CURLE_OK || reply.too_long) return std::nullopt;
  long status = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) return std::nullopt;
  return std::move(reply.body);
}

}  // namespace pel::app::platform
