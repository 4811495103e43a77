#pragma once
// Loopback addresses for link tests: each test process uses an address of
// its own, so no process can reach another's link through a reused port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pel::testing {

inline std::string own_loopback() {
  unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string((pid >> 16) & 0xFF) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
         std::to_string(1 + pid % 254);
}

inline sockaddr_in loopback_address(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, own_loopback().c_str(), &a.sin_addr);
  return a;
}

// A port of the test address, held for the link. Closing a probe socket and
// handing its number on leaves a gap in which another test process can take
// the port; a socket bound with SO_REUSEADDR that never listens keeps every
// other process off the number, yet lets the link's own listener (also
// SO_REUSEADDR) bind and listen there, and a connect with nobody listening is
// still refused. The previous test address's hold ends here.
inline int reserve_port(const std::string& host) {
  static int held = -1;
  if (held >= 0) ::close(held);
  held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback_address(0);
  ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr);
  if (::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("no test port");
  socklen_t len = sizeof a;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Points PEL_LOCAL_TEST at a fresh port of `host`, held for this process's
// link; returns the address.
inline std::string use_test_address(const std::string& host = own_loopback()) {
  std::string address = host + ":" + std::to_string(reserve_port(host));
  ::setenv("PEL_LOCAL_TEST", address.c_str(), 1);
  return address;
}

// Points PEL_LOCAL_TEST at port 0 of `host`: a host link listens on a port
// the system picks, which no other process can be holding, and names it in
// its waiting line.
inline void use_host_address(const std::string& host = own_loopback()) {
  ::setenv("PEL_LOCAL_TEST", (host + ":0").c_str(), 1);
}

// The address a host link named in its waiting line within the log `text`;
// empty before the line.
inline std::string hosted_address(const std::string& text) {
  static const std::string WAITING = "Тестовая связь ждёт второго игрока: ";
  const auto at = text.find(WAITING);
  if (at == std::string::npos) return {};
  const auto from = at + WAITING.size();
  const auto end = text.find_first_of("\r\n", from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

inline int port_of(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// A plain socket connected to the test address; -1 when nobody listens.
// A `receive_buffer` above 0 keeps the connection's window that small.
inline int raw_connect(const std::string& address, int receive_buffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a = loopback_address(port_of(address));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace pel::testing
