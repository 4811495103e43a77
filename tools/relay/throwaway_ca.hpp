#pragma once
// A certificate authority made for one run of a test or benchmark, and a
// server certificate it signed for the loopback addresses. Nothing of it is
// kept: the keys live in files of a scratch folder.
#include <string>

namespace pel::relay {

struct ThrowawayCa {
  std::string ca_file;    // the authority's certificate, for the clients
  std::string cert_file;  // the server's certificate
  std::string key_file;   // the server's key
};

// The names a server certificate is made for unless a test asks for others.
inline constexpr const char* LOOPBACK_NAMES = "IP:127.0.0.1,IP:::1,DNS:localhost";

// Writes ca.pem, server.pem and server.key into `folder`, the server's
// certificate for `server_names` (subject alternative names in OpenSSL's
// form); throws std::runtime_error when OpenSSL fails.
ThrowawayCa make_throwaway_ca(const std::string& folder, const std::string& server_names = LOOPBACK_NAMES);

}  // namespace pel::relay
