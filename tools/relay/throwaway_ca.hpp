#pragma once
// A certificate authority made for one run of a test or benchmark, and a
// server certificate it signed for the loopback addresses. Nothing of it is
// kept: the keys live in files of a scratch folder.
#include <string>

namespace pel::relay {

struct ThrowawayCa {
  std::string ca_file;    // the authority's certificate, for the clients
  std::string cert_file;  // the server's certificate (127.0.0.1, ::1, localhost)
  std::string key_file;   // the server's key
};

// Writes ca.pem, server.pem and server.key into `folder`; throws
// std::runtime_error when OpenSSL fails.
ThrowawayCa make_throwaway_ca(const std::string& folder);

}  // namespace pel::relay
