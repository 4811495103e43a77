#pragma once
// Socket-address rules the local test link and the online client share.
#include <sys/socket.h>

#include <string>
#include <string_view>

namespace pel::link {

// A loopback peer: IPv4 127.0.0.0/8, IPv6 ::1, or IPv4 loopback mapped into
// IPv6. Test-only settings are honoured for such peers alone.
bool is_loopback(const sockaddr* address);

// "host:port" or "[v6]:port" into host and port texts, split at the last
// colon, the brackets removed. False without a colon or with an empty port.
bool split_host_port(std::string_view text, std::string& host, std::string& port);

}  // namespace pel::link
