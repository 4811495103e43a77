/*
 * Classifies a socket address as loopback and splits a "host:port" text into its host and port;
 * the two functions share no state and are independent of each other.
 */
#include "link/net_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace pel::link {

bool is_loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    // The stored address is in network byte order; after ntohl the top byte is the first octet, so
    // any 127.x.y.z matches.
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    // In a v4-mapped address (::ffff:a.b.c.d), byte 12 holds the IPv4 first octet.
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

bool split_host_port(std::string_view text, std::string& host, std::string& port, std::string_view default_port) {
  std::string_view h = text;
  std::string_view p = default_port;
  // Example: "[::1]:9000" gives host "::1" and port "9000", "[::1]" keeps the default port, and
  // "[::1]x" or "[::1]:" fails.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    h = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      p = rest.substr(1);
    }
  } else if (const auto colon = text.find(':'); colon != std::string_view::npos && text.rfind(':') == colon) {
    // One colon: a name or an IPv4 address with its port. More than one and
    // no brackets: an IPv6 address alone.
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  host = std::string(h);
  port = std::string(p);
  return !port.empty();
}

}  // namespace pel::link
