/*
 * Opens the relay on one port: each event loop gets its own TCP listening socket and UDP socket,
 * all sharing the port through SO_REUSEPORT, plus a thread that runs its Worker. start binds every
 * socket and loads TLS before any thread runs, and retries the binding when port 0 was asked for.
 * stop joins the threads and writes the refusals not yet summarized. The destructor calls stop
 * before closing the sockets.
 */
#include "relay_server.hpp"

#include <linux/filter.h>
#include <netinet/in.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "worker.hpp"

namespace pel::relay {
namespace {

// Returns a nonblocking socket bound to the endpoint, or -1 with errno set by the call that
// failed.
int bound_socket(const Endpoint& at, int type) {
  int fd = ::socket(at.family(), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Turning IPV6_V6ONLY off lets an IPv6 socket take IPv4 clients as well.
  if (at.family() == AF_INET6) {
    int zero = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0) {
    // close may overwrite errno, so it is saved and restored for the caller's error text.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The fifth byte of a datagram is the first byte of its session id, which
// names the loop that owns the seat: the kernel hands the datagram to that
// loop's socket (the sockets of the group in binding order).
bool steer_datagrams(int fd) {
  // Loads the byte at offset 4 and returns it, so the kernel picks the socket with that index in
  // the group.
  sock_filter code[] = {
      {BPF_LD | BPF_B | BPF_ABS, 0, 0, 4},
      {BPF_RET | BPF_A, 0, 0, 0},
  };
  sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) == 0;
}

}  // namespace

RelayServer::RelayServer(RelayConfig config)
    : config_(std::move(config)), directory_(config_), refusals_(config_.refusal_summary, Clock::now()) {}

// stop joins the loops first, so no loop still runs once the descriptors are closed.
RelayServer::~RelayServer() {
  stop();
  for (int fd : listen_fds_) ::close(fd);
  for (int fd : datagram_fds_) ::close(fd);
}

std::variant<std::unique_ptr<RelayServer>, std::string> RelayServer::start(RelayConfig config) {
  auto at = parse_endpoint(config.listen);
  if (!at) return fmt::format("not a numeric address with a port: {}", config.listen);
  // hardware_concurrency may report 0, hence the floor of one loop.
  std::size_t workers = config.workers ? config.workers : std::max(1u, std::thread::hardware_concurrency());
  // The session id's first byte names a loop.
  workers = std::min<std::size_t>(workers, 255);

  std::unique_ptr<RelayServer> server(new RelayServer(std::move(config)));
  auto tls = server_context(server->config_.cert_file, server->config_.key_file);
  if (auto* e = std::get_if<std::string>(&tls)) return *e;
  server->tls_ = std::move(std::get<SslCtx>(tls));

  // Port 0 takes the kernel's choice for the first socket; every other
  // socket, datagrams included, must then get the same port.
  for (int attempt = 0;; ++attempt) {
    // Each attempt starts again from the requested endpoint, so a port 0 request gets a fresh
    // choice from the kernel.
    Endpoint e = *at;
    std::string failure;
    auto close_all = [&] {
      for (int fd : server->listen_fds_) ::close(fd);
      for (int fd : server->datagram_fds_) ::close(fd);
      server->listen_fds_.clear();
      server->datagram_fds_.clear();
    };
    for (std::size_t i = 0; i < workers && failure.empty(); ++i) {
      int fd = bound_socket(e, SOCK_STREAM);
      if (fd < 0 || ::listen(fd, 4096) != 0) {
        failure = fmt::format("cannot listen on {}: {}", e.to_string(), os_error_text(errno));
        if (fd >= 0) ::close(fd);
        break;
      }
      server->listen_fds_.push_back(fd);
      // The first socket's real port goes into e, so every later socket, UDP included, binds that
      // same port.
      if (i == 0) {
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        e.set_port(endpoint_of(reinterpret_cast<sockaddr*>(&bound), len).port());
      }
    }
    for (std::size_t i = 0; i < workers && failure.empty(); ++i) {
      int fd = bound_socket(e, SOCK_DGRAM);
      if (fd < 0) {
        failure = fmt::format("cannot bind datagrams to {}: {}", e.to_string(), os_error_text(errno));
        break;
      }
      int size = 4 << 20;
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      server->datagram_fds_.push_back(fd);
    }
    if (failure.empty()) {
      server->endpoint_ = e;
      break;
    }
    close_all();
    // With a fixed port the first failure is final; with port 0, for example when the UDP port is
    // already taken, the server tries 21 times before giving up.
    if (at->port() != 0 || attempt == 20) return failure;
  }
  // A single loop needs no steering. The filter is attached to the first socket and applies to the
  // whole group; when attaching fails, steered_ stays false.
  server->steered_ = workers == 1 || steer_datagrams(server->datagram_fds_[0]);

  for (std::size_t i = 0; i < workers; ++i)
    server->workers_.push_back(std::make_unique<Worker>(*server, static_cast<std::uint32_t>(i), server->listen_fds_[i],
                                                        server->datagram_fds_[i]));
  for (std::size_t i = 0; i < workers; ++i) {
    server->threads_.emplace_back([w = server->workers_[i].get()] { base::run_or_die([w] { w->run(); }); });
    pthread_setname_np(server->threads_.back().native_handle(), fmt::format("relay-loop-{}", i).c_str());
  }
  return server;
}

void RelayServer::stop() {
  // Every loop is asked to stop before any is joined, so the loops wind down together.
  for (auto& w : workers_) w->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  // What was refused since the last summary is not lost with the server.
  refusals_.summarize_now(Clock::now());
}

}  // namespace pel::relay
