// pelmark-test-ca FOLDER: a throw-away certificate authority and a loopback
// server certificate for the networked runs of the scripted-run harness,
// made as the relay's own tests make theirs. Prints the three file paths as
// one JSON line: {"ca":..,"cert":..,"key":..}. Nothing is kept beyond the
// folder, which the harness deletes.
#include <cstdio>
#include <exception>
#include <string>

#include "base/json_writer.hpp"
#include "throwaway_ca.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelmark-test-ca FOLDER\n");
    return 2;
  }
  try {
    const pel::relay::ThrowawayCa ca = pel::relay::make_throwaway_ca(argv[1]);
    std::string out;
    pel::base::json::Writer w(out);
    w.begin_object().key("ca").string(ca.ca_file).key("cert").string(ca.cert_file).key("key").string(ca.key_file);
    w.end_object();
    std::printf("%s\n", out.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pelmark-test-ca: %s\n", error.what());
    return 1;
  }
  return 0;
}
