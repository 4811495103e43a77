#pragma once
// Socket-address rules the local test link and the online client share.
#include <sys/socket.h>

#include <string>
#include <string_view>

namespace pel::link {

// A loopback peer: IPv4 127.0.0.0/8, IPv6 ::1, or IPv4 loopback mapped into
// IPv6. Test-only settings are honoured for such peers alone.
bool is_loopback(const sockaddr* address);

// "host:port" or "[v6]:port" into host and port texts, the brackets
// removed. A text with no port ("host", "[v6]", or a bare IPv6 address such
// as "::1", whose colons are its own) takes `default_port`. False for a
// text with no port when there is no default, an empty port, or anything
// but ":port" after a "]".
bool split_host_port(std::string_view text, std::string& host, std::string& port,
                     std::string_view default_port = {});

}  // namespace pel::link
