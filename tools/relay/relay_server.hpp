#pragma once
// The relay server: the listening sockets on one port (TCP for TLS control
// lines and stream frames, UDP for sealed datagrams), the shared directory,
// and one event loop per core.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "directory.hpp"
#include "net.hpp"
#include "refusals.hpp"
#include "relay_config.hpp"

namespace pel::relay {

class Worker;

class RelayServer {
 public:
  // Binds, loads the certificate and starts the loops; the error text when
  // any of it fails.
  static std::variant<std::unique_ptr<RelayServer>, std::string> start(RelayConfig config);
  ~RelayServer();

  // Stops every loop and waits for them.
  void stop();

  const RelayConfig& config() const { return config_; }
  const Endpoint& endpoint() const { return endpoint_; }
  std::size_t worker_count() const { return workers_.size(); }
  // Whether the kernel hands each datagram to the loop its session id names.
  bool datagrams_steered() const { return steered_; }

  Directory& directory() { return directory_; }
  RefusalLog& refusals() { return refusals_; }
  ssl_ctx_st* tls() { return tls_.get(); }
  Worker& worker(std::size_t i) { return *workers_[i]; }
  std::uint64_t next_connection_id() { return next_connection_.fetch_add(1); }

 private:
  explicit RelayServer(RelayConfig config);

  RelayConfig config_;
  Endpoint endpoint_;
  Directory directory_;
  RefusalLog refusals_;
  SslCtx tls_;
  std::vector<int> listen_fds_;
  std::vector<int> datagram_fds_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  bool steered_ = false;
  std::atomic<std::uint64_t> next_connection_{16};
};

}  // namespace pel::relay
