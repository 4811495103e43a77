#pragma once
// The relay server for a test, on a free loopback port, with certificates
// made for the run: pelmark-relay as a process of its own, or the server in
// the test's own process.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/relay_wire.hpp"
#include "raw_client.hpp"
#include "relay_server.hpp"
#include "scratch_folder.hpp"
#include "throwaway_ca.hpp"

namespace pel::testing {

using namespace std::chrono_literals;

// How long a test waits for what it checks on a busy machine.
inline constexpr auto RELAY_WAIT = 30s;

// The players' side of a relay under test: its address, the throw-away
// authority its certificate comes from, and raw clients that speak to it.
class RelayClients {
 public:
  // From `from` (another loopback address, port 0) when given.
  std::unique_ptr<relay::RawClient> connect(const std::optional<relay::Endpoint>& from = {}) {
    auto c = relay::RawClient::connect(tls_.get(), endpoint_, from);
    if (auto* e = std::get_if<std::string>(&c)) throw std::runtime_error("connect: " + *e);
    return std::move(std::get<0>(c));
  }

  // A client in a room, started; fails the test when the reply is no room.
  std::unique_ptr<relay::RawClient> enter(link::RelayRequestKind kind, std::string_view code = "-",
                                          bool datagrams = true, std::string_view version = "0.16.15",
                                          std::uint64_t rules = 7) {
    return enter_from({}, kind, code, datagrams, version, rules);
  }
  std::unique_ptr<relay::RawClient> enter_from(const std::optional<relay::Endpoint>& from, link::RelayRequestKind kind,
                                               std::string_view code = "-", bool datagrams = true,
                                               std::string_view version = "0.16.15", std::uint64_t rules = 7) {
    auto c = connect(from);
    auto reply = c->request(kind, code, version, rules);
    EXPECT_EQ(reply.index(), 0u) << std::get<1>(reply);
    auto room = link::interpret_room_reply(std::get<0>(reply));
    if (!std::holds_alternative<link::RoomReply>(room)) throw std::runtime_error("no room: " + std::get<0>(reply));
    EXPECT_TRUE(c->start(std::get<link::RoomReply>(room), datagrams));
    return c;
  }

  // The one reply line to a request.
  std::string ask(link::RelayRequestKind kind, std::string_view field = "-", std::string_view version = "0.16.15") {
    return ask_from({}, kind, field, version);
  }
  std::string ask_from(const std::optional<relay::Endpoint>& from, link::RelayRequestKind kind,
                       std::string_view field = "-", std::string_view version = "0.16.15") {
    auto c = connect(from);
    auto reply = c->request(kind, field, version);
    return reply.index() == 0 ? std::get<0>(reply) : "(" + std::get<1>(reply) + ")";
  }

  ssl_ctx_st* tls() { return tls_.get(); }
  const relay::Endpoint& endpoint() const { return endpoint_; }
  // "127.0.0.1:PORT", as the game's PEL_ONLINE_SERVER names it.
  std::string address() const { return endpoint_.to_string(); }
  const std::string& ca_file() const { return ca_.ca_file; }

 protected:
  explicit RelayClients(const std::string& cert_names) {
    // A write to a connection the server closed is an error, not the end.
    ::signal(SIGPIPE, SIG_IGN);
    ca_ = relay::make_throwaway_ca(folder_.path().string(), cert_names);
    auto ctx = relay::client_context(ca_.ca_file);
    tls_ = std::move(std::get<relay::SslCtx>(ctx));
  }

  ScratchFolder folder_;
  relay::ThrowawayCa ca_;
  relay::SslCtx tls_;
  relay::Endpoint endpoint_;
};

// pelmark-relay itself.
class RelayProcess : public RelayClients {
 public:
  // `extra` flags for the server; `cert_names` the names its certificate is
  // made for.
  explicit RelayProcess(std::vector<std::string> extra = {}, const std::string& cert_names = relay::LOOPBACK_NAMES)
      : RelayClients(cert_names) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{PEL_RELAY_EXE, "--listen", "127.0.0.1:0", "--cert", ca_.cert_file, "--key",
                                  ca_.key_file,  "--workers", "2",         "--grace", "5"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      // The server ends with the test, however the test ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execv(PEL_RELAY_EXE, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];

    // "pelmark-relay listening on 127.0.0.1:PORT with ..."
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + RELAY_WAIT;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char b[256];
      ssize_t n = ::read(out_, b, sizeof b);
      if (n <= 0) break;
      line.append(b, static_cast<std::size_t>(n));
    }
    const std::string marker = "listening on ";
    const auto at = line.find(marker);
    if (at == std::string::npos) throw std::runtime_error("the relay did not start: " + line);
    const auto end = line.find(' ', at + marker.size());
    endpoint_ = *relay::parse_endpoint(line.substr(at + marker.size(), end - at - marker.size()));
  }
  ~RelayProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  bool alive() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Stops the server (SIGSTOP) or lets it go on (SIGCONT): what arrives
  // meanwhile waits for it in its sockets.
  void signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The relay server in the test's own process, on loopback with a port of
// its own, so that a LogCapture reads what it logs.
class RelayInProcess : public RelayClients {
 public:
  // The config's address and certificate are the test's.
  explicit RelayInProcess(relay::RelayConfig config) : RelayClients(relay::LOOPBACK_NAMES) {
    config.listen = "127.0.0.1:0";
    config.cert_file = ca_.cert_file;
    config.key_file = ca_.key_file;
    if (config.workers == 0) config.workers = 2;
    auto started = relay::RelayServer::start(std::move(config));
    if (auto* e = std::get_if<std::string>(&started)) throw std::runtime_error("the relay did not start: " + *e);
    server_ = std::move(std::get<std::unique_ptr<relay::RelayServer>>(started));
    endpoint_ = server_->endpoint();
  }

  relay::RelayServer& server() { return *server_; }

 private:
  std::unique_ptr<relay::RelayServer> server_;
};

}  // namespace pel::testing
