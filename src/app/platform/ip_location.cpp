// The IP geolocation request through libcurl, opened at the first request
// rather than with the program: it and the libraries it pulls in (TLS,
// LDAP, Kerberos, SSH) cost every start some 20 ms of loading, and most
// runs never ask.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/platform/location.hpp"
#include "app/platform/shared_library.hpp"
#include "base/log.hpp"

namespace pel::app::platform {
namespace {

// The libcurl calls used here, from the library's stable soname.
struct Curl {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  CURLU* (*url)() = nullptr;
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int) = nullptr;
  void (*url_cleanup)(CURLU*) = nullptr;
  void (*free)(void*) = nullptr;
};

Curl open_curl() {
  Curl c;
  LibraryCalls lib("libcurl.so.4");
  lib.take(c.global_init, "curl_global_init");
  lib.take(c.easy_init, "curl_easy_init");
  lib.take(c.easy_setopt, "curl_easy_setopt");
  lib.take(c.easy_perform, "curl_easy_perform");
  lib.take(c.easy_getinfo, "curl_easy_getinfo");
  lib.take(c.easy_cleanup, "curl_easy_cleanup");
  lib.take(c.url, "curl_url");
  lib.take(c.url_set, "curl_url_set");
  lib.take(c.url_get, "curl_url_get");
  lib.take(c.url_cleanup, "curl_url_cleanup");
  lib.take(c.free, "curl_free");
  if (!lib.complete()) return {};
  c.global_init(CURL_GLOBAL_DEFAULT);
  return c;
}

// Null when libcurl is missing: the location is then simply unknown.
const Curl* curl() {
  static const Curl api = open_curl();
  return api.easy_init ? &api : nullptr;
}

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
  void operator()(CURL* c) const { curl()->easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl()->url_cleanup(u); }
};

bool loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
}

// "https" for every address, "http" only for a loopback test server.
std::optional<std::string> allowed_scheme(const Curl& api, const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(api.url());
  if (!url || api.url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> allowed;
  if (api.url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      api.url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view s = scheme;
    if (s == "https") allowed = "https";
    else if (s == "http" && loopback_host(host)) allowed = "http";
  }
  api.free(scheme);
  api.free(host);
  return allowed;
}

}  // namespace

std::optional<std::string> fetch_ip_location(const IpLocationService& service) {
  const Curl* api = curl();
  if (!api) return std::nullopt;
  auto scheme = allowed_scheme(*api, service.address);
  if (!scheme) return std::nullopt;
  std::unique_ptr<CURL, EasyDeleter> easy(api->easy_init());
  if (!easy) return std::nullopt;
  CURL* c = easy.get();

  const long step_ms = std::max<long>(1, static_cast<long>(service.step_timeout.count()));
  const std::string url = service.address + std::string(IP_LOCATION_PATH);
  const std::string agent(IP_LOCATION_USER_AGENT);
  Reply reply;
  bool set = api->easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme->c_str()) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             // A proxy from the environment never sees a loopback request.
             api->easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1") == CURLE_OK &&
             // Resolving and connecting are two steps, the whole request four.
             api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2 * step_ms) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_TIMEOUT_MS, 4 * step_ms) == CURLE_OK &&
             // A silent server is given one step (whole seconds) before we give up.
             api->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (step_ms + 999) / 1000)) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(IP_LOCATION_REPLY_LIMIT)) ==
                 CURLE_OK &&
             api->easy_setopt(c, CURLOPT_WRITEFUNCTION, take_body) == CURLE_OK &&
             api->easy_setopt(c, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
  if (!set) return std::nullopt;
  if (api->easy_perform(c) != CURLE_OK || reply.too_long) return std::nullopt;
  long status = 0;
  if (api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) return std::nullopt;
  return std::move(reply.body);
}

}  // namespace pel::app::platform
