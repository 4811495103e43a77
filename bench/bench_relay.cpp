// Load on pelmark-relay: N rooms of two raw clients on loopback, playing as
// the game does for a while: the host starts a match, the server ticks at
// 30 Hz, every client sends an order a second, a ping to its opponent four
// times a second and its digest every 60 ticks, with keep-alives on both
// paths. Prints the rooms held, messages a second, the forwarding latency of
// the relayed pings (p50, p99), lost tick frames, the server's CPU (user and
// system; a second per room, and per message delivered or sent) and memory
// per room, and the clients' own CPU, which shares the machine. The clients
// run in passes a millisecond apart, as the game's do, a few threads of
// them, each thread's clients on one datagram socket.
// The load clients' own passes (a thousand clients a thread) delay what
// they read by milliseconds, so the forwarding latency is measured by a
// few probe rooms on a thread of their own that wakes as a packet arrives;
// what the load clients see is printed beside it.
//   BM_RelayLoad            every client honest
//   BM_RelayLoadWithGarbage 5% of the clients replaced by ones that send
//                           garbage over and over; the figures are the
//                           honest rooms'.
// PEL_RELAY_ROOMS (2000), PEL_RELAY_SECONDS (60), PEL_RELAY_WORKERS (half
// the cores; the clients take the other half), PEL_RELAY_CLIENT_THREADS and
// PEL_RELAY_PROBE_ROOMS (20, of the rooms) change the run; PEL_RELAY_TCP_ONLY=1 plays every honest client without
// datagrams, as the game does with PEL_ONLINE_TCP_ONLY; PEL_RELAY_SERVER
// names another pelmark-relay to run (an older build, to compare).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "link/relay_wire.hpp"
#include "raw_client.hpp"
#include "throwaway_ca.hpp"

namespace {

using namespace pel;
using Clock = std::chrono::steady_clock;
using link::Packet;
using relay::RawClient;

std::size_t env_count(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && std::atoll(v) > 0 ? static_cast<std::size_t>(std::atoll(v)) : fallback;
}

const Clock::time_point EPOCH = Clock::now();
std::uint64_t micros() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - EPOCH).count());
}

// User and system CPU seconds of a process, all its threads.
struct CpuTimes {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
  CpuTimes operator-(const CpuTimes& o) const { return {user - o.user, system - o.system}; }
};

CpuTimes cpu_of(pid_t pid) {
  std::ifstream f(fmt::format("/proc/{}/stat", pid));
  std::string s((std::istreambuf_iterator<char>(f)), {});
  std::istringstream fields(s.substr(s.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  const auto tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {utime / tick, stime / tick};
}

// Datagrams the machine's UDP sockets dropped for a full receive buffer so
// far (every socket of the machine, from /proc/net/snmp).
std::uint64_t udp_buffer_drops() {
  std::ifstream f("/proc/net/snmp");
  std::string names, values;
  while (std::getline(f, names) && std::getline(f, values)) {
    if (names.rfind("Udp:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "RcvbufErrors") return std::strtoull(value.c_str(), nullptr, 10);
  }
  return 0;
}

// The server as a child process that dies with the benchmark.
struct RelayProcess {
  pid_t pid = -1;
  relay::Endpoint endpoint;

  RelayProcess(const relay::ThrowawayCa& ca, std::size_t rooms, std::size_t workers) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const char* exe = std::getenv("PEL_RELAY_SERVER");
    if (!exe || !*exe) exe = PEL_RELAY_EXE;
    std::vector<std::string> args{exe, "--listen", "127.0.0.1:0", "--cert", ca.cert_file, "--key",
                                  ca.key_file, "--rooms", std::to_string(rooms + 64), "--workers",
                                  std::to_string(workers), "--per-address", "1000000", "--connections", "1000000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::setenv("PEL_LOG", "warn", 1);
      ::execv(exe, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string marker = "listening on ";
    const auto at = line.find(marker);
    if (at == std::string::npos) throw std::runtime_error("the relay did not start: " + line);
    const auto end = line.find(' ', at + marker.size());
    endpoint = *relay::parse_endpoint(line.substr(at + marker.size(), end - at - marker.size()));
  }
  ~RelayProcess() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  // CPU seconds so far, user and system, and the resident memory in bytes.
  CpuTimes cpu() const { return cpu_of(pid); }
  double resident_bytes() const {
    std::ifstream f(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
    return 0;
  }
};

// One honest client and what it has seen.
struct Player {
  std::unique_ptr<RawClient> client;
  Player* opponent = nullptr;
  bool host = false;
  bool started = false;
  std::uint64_t seed = 0;
  std::uint64_t next_tick = 1;
  std::uint64_t lost_ticks = 0;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  Clock::time_point next_ping{};
  Clock::time_point next_order{};
};

// A client that never plays: it connects, misbehaves one way or another
// until the server closes it, and starts again.
struct Vandal {
  std::unique_ptr<RawClient> client;
  std::uint32_t round = 0;
  Clock::time_point next{};
};

struct Shared {
  ssl_ctx_st* tls = nullptr;
  bool datagrams = true;
  relay::Endpoint server;
  std::atomic<bool> all_open{false};
  std::atomic<bool> measuring{false};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> ready_rooms{0};
  std::atomic<std::size_t> failed_rooms{0};
  std::atomic<std::uint64_t> vandal_rounds{0};
};

struct Tally {
  std::vector<std::uint32_t> latency_us;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
  std::uint64_t lost_ticks = 0;
  std::size_t rooms_held = 0;
  std::size_t rooms = 0;
};

std::unique_ptr<RawClient> enter(Shared& shared, link::RelayRequestKind kind, std::string_view code,
                                 bool datagrams = true, relay::SharedDatagrams* shared_socket = nullptr) {
  auto c = RawClient::connect(shared.tls, shared.server);
  if (!std::holds_alternative<std::unique_ptr<RawClient>>(c)) return nullptr;
  auto client = std::move(std::get<0>(c));
  auto reply = client->request(kind, code);
  if (reply.index() != 0) return nullptr;
  auto room = link::interpret_room_reply(std::get<0>(reply));
  if (!std::holds_alternative<link::RoomReply>(room) || !client->start(std::get<link::RoomReply>(room), datagrams, shared_socket))
    return nullptr;
  return client;
}

void send_packet(Player& p, const Packet& packet, bool counted) {
  auto encoded = link::encode_for_relay(packet);
  for (auto& m : std::get<std::vector<std::string>>(encoded)) {
    p.client->send(std::move(m));
    if (counted) ++p.sent;
  }
}

void take_messages(Player& p, Shared& shared, Tally& tally) {
  auto& messages = p.client->messages;
  while (!messages.empty()) {
    link::Metrics metrics;
    auto decoded = link::decode_server_message(messages.front(), metrics);
    messages.pop_front();
    if (shared.measuring) ++p.received;
    auto* packet = std::get_if<Packet>(&decoded);
    if (!packet) continue;
    if (auto* ticks = std::get_if<Packet::Ticks>(&packet->body)) {
      const std::uint64_t tick = ticks->frames[0].tick;
      if (tick != p.next_tick) p.lost_ticks += tick > p.next_tick ? tick - p.next_tick : 1;
      p.next_tick = tick + 1;
      if (tick % 60 == 0) send_packet(p, Packet{Packet::OnlineDigest{p.seed, tick, tick * 31}}, shared.measuring);
    } else if (auto* ping = std::get_if<Packet::Ping>(&packet->body)) {
      if (shared.measuring) tally.latency_us.push_back(static_cast<std::uint32_t>(micros() - ping->value));
    } else if (auto* start = std::get_if<Packet::Start>(&packet->body)) {
      p.seed = start->seed;
      p.started = true;
    }
  }
}

// The packets a round sends: the host's Start once every room is open,
// then the pings and orders as they fall due.
void play_round(std::vector<std::unique_ptr<Player>>& players, Shared& shared, Tally& tally, Clock::time_point now) {
  for (auto& pp : players) {
    Player& p = *pp;
    if (p.client->closed) continue;
    bool wrote = false;
    // Every match starts once every room is open.
    if (p.host && !p.started && p.client->peer_joined && shared.all_open) {
      send_packet(p, Packet{Packet::Start{1, p.seed}}, false);
      p.started = wrote = true;
    }
    if (p.started && now >= p.next_ping) {
      send_packet(p, Packet{Packet::Ping{micros()}}, shared.measuring);
      p.next_ping = now + std::chrono::milliseconds(250);
      wrote = true;
    }
    if (p.started && now >= p.next_order) {
      send_packet(p, Packet{Packet::Order{1, 1, sim::Order{sim::Order::Send{data::UnitKind::Car}}}},
                  shared.measuring);
      p.next_order = now + std::chrono::seconds(1);
      wrote = true;
    }
    if (!wrote) continue;
    p.client->pump();
    take_messages(p, shared, tally);
  }
}

// One thread's rooms, on one epoll loop. The thread's clients share one
// datagram socket, read in batches and handed out by session id, so that
// the clients cost the machine far less than the server they load.
// A probe thread (`probe`) sleeps in epoll on its sockets instead of
// between passes, so that its clients read a packet as it arrives.
void client_thread(Shared& shared, std::size_t rooms, std::uint64_t seed_base, Tally& tally, bool probe) {
  std::vector<std::unique_ptr<Player>> players;
  std::map<link::SessionId, Player*> by_session;
  relay::SharedDatagrams udp;
  if (shared.datagrams) {
    udp.socket = ::socket(shared.server.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (udp.socket < 0 || ::connect(udp.socket, reinterpret_cast<const sockaddr*>(&shared.server.address),
                                    shared.server.length) != 0)
      throw std::runtime_error("datagram socket");
    int size = 4 << 20;
    ::setsockopt(udp.socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // Every datagram waiting, to its client; the clients that got one.
  std::vector<Player*> touched;
  auto read_datagrams = [&] {
    constexpr std::size_t BATCH = 64;
    constexpr std::size_t SLOT = 1536;
    static thread_local std::vector<char> buffers(BATCH * SLOT);
    std::array<mmsghdr, BATCH> headers{};
    std::array<iovec, BATCH> vectors{};
    while (udp.socket >= 0) {
      for (std::size_t i = 0; i < BATCH; ++i) {
        vectors[i] = {buffers.data() + i * SLOT, SLOT};
        headers[i] = {};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::recvmmsg(udp.socket, headers.data(), BATCH, MSG_DONTWAIT, nullptr);
      if (n <= 0) return;
      for (int i = 0; i < n; ++i) {
        const std::string_view d(buffers.data() + i * SLOT, headers[i].msg_len);
        if (d.size() < link::MIN_SEALED_LEN) continue;
        link::SessionId session;
        std::memcpy(session.data(), d.data() + 4, session.size());
        auto it = by_session.find(session);
        if (it == by_session.end() || it->second->client->closed) continue;
        it->second->client->take_datagram(d);
        touched.push_back(it->second);
      }
      if (static_cast<std::size_t>(n) < BATCH) return;
    }
  };
  Clock::time_point serviced = Clock::now();
  for (std::size_t r = 0; r < rooms; ++r) {
    // Opening the rest takes a while: the rooms already open keep reading
    // and sending keep-alives meanwhile, or the server would count them
    // gone.
    if (Clock::now() - serviced > std::chrono::milliseconds(200)) {
      read_datagrams();
      touched.clear();
      for (auto& p : players) {
        p->client->pump();
        take_messages(*p, shared, tally);
      }
      udp.send();
      serviced = Clock::now();
    }
    auto host = enter(shared, link::RelayRequestKind::Host, "-", shared.datagrams, &udp);
    auto guest =
        host ? enter(shared, link::RelayRequestKind::Join, host->room().code, shared.datagrams, &udp) : nullptr;
    if (!host || !guest) {
      ++shared.failed_rooms;
      continue;
    }
    auto a = std::make_unique<Player>();
    auto b = std::make_unique<Player>();
    a->client = std::move(host);
    b->client = std::move(guest);
    a->host = true;
    a->opponent = b.get();
    b->opponent = a.get();
    a->seed = seed_base + r + 1;
    by_session[a->client->room().session] = a.get();
    by_session[b->client->room().session] = b.get();
    players.push_back(std::move(a));
    players.push_back(std::move(b));
    ++shared.ready_rooms;
  }
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < players.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, players[i]->client->stream_fd(), &ev);
  }
  constexpr std::uint64_t TAG_DATAGRAMS = ~std::uint64_t{0};
  if (probe && udp.socket >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = TAG_DATAGRAMS;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, udp.socket, &ev);
  }
  std::vector<epoll_event> events(512);
  Clock::time_point next_round{};
  while (!shared.stop) {
    int n = static_cast<int>(events.size());
    if (probe) {
      n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1);
    } else {
      // Passes a millisecond apart, as the game's client runs its own: what
      // arrives meanwhile wakes nobody, and the server's sends stay as
      // cheap as they are to clients on other machines.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 0);
    }
    read_datagrams();
    for (Player* p : touched) {
      p->client->pump(p->client->datagram_fd());
      take_messages(*p, shared, tally);
    }
    touched.clear();
    while (true) {
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == TAG_DATAGRAMS) continue;
        Player& p = *players[events[i].data.u64];
        p.client->pump(p.client->stream_fd());
        take_messages(p, shared, tally);
      }
      if (n < static_cast<int>(events.size())) break;
      n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 0);
    }
    const Clock::time_point now = Clock::now();
    if (now >= next_round) {
      next_round = now + std::chrono::milliseconds(10);
      play_round(players, shared, tally, now);
    }
    udp.send();
  }
  if (udp.socket >= 0) ::close(udp.socket);
  ::close(ep);
  for (std::size_t i = 0; i < players.size(); i += 2) {
    Player& a = *players[i];
    Player& b = *players[i + 1];
    ++tally.rooms;
    const bool held = !a.client->closed && !b.client->closed && !a.client->bye && !b.client->bye && a.next_tick > 1;
    if (held) ++tally.rooms_held;
    for (Player* p : {&a, &b}) {
      tally.received += p->received;
      tally.sent += p->sent;
      tally.lost_ticks += p->lost_ticks;
    }
  }
}

// The vandals, on a thread of their own so that their blocking handshakes
// never delay an honest client.
void vandal_thread(Shared& shared, std::size_t vandals) {
  std::vector<Vandal> vandal(vandals);
  std::mt19937 random(7);
  while (!shared.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point now = Clock::now();
    for (auto& v : vandal) {
      if (now < v.next) continue;
      if (v.client) v.client->pump();
      if (v.client && !v.client->closed) continue;
      // The server closed the last attempt: start another.
      v.client.reset();
      v.next = now + std::chrono::milliseconds(500 + random() % 1000);
      ++shared.vandal_rounds;
      const std::uint32_t kind = v.round++ % 5;
      if (kind == 0) {
        // Junk where the request line should be.
        auto c = RawClient::connect(shared.tls, shared.server);
        if (auto* ok = std::get_if<0>(&c)) {
          v.client = std::move(*ok);
          relay::set_non_blocking(v.client->stream_fd());
          std::string junk(300, '\0');
          for (auto& ch : junk) ch = static_cast<char>(random());
          v.client->send_stream_bytes(junk);
        }
        continue;
      }
      v.client = enter(shared, link::RelayRequestKind::Host, "-");
      if (!v.client) continue;
      switch (kind) {
        case 1: v.client->send_stream_bytes(std::string("\x08\0\0\0", 4)); break;
        case 2: v.client->send(std::string(1, '\x03') + std::string(40, 'x')); break;
        case 3:
          for (int k = 0; k < 50; ++k) {
            std::string noise(40 + random() % 1100, '\0');
            for (auto& ch : noise) ch = static_cast<char>(random());
            v.client->send_datagram_bytes(noise);
          }
          v.client->send_frame(link::StreamFrameKind::Echo, 1);
          break;
        default: v.client->send(std::string(2000, '\x01')); break;
      }
    }
  }
}

void run_load(benchmark::State& state, double garbage_share) {
  const std::size_t total_rooms = env_count("PEL_RELAY_ROOMS", 2000);
  const std::size_t seconds = env_count("PEL_RELAY_SECONDS", 60);
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  const std::size_t workers = env_count("PEL_RELAY_WORKERS", cores / 2);
  const std::size_t threads = env_count("PEL_RELAY_CLIENT_THREADS", std::max<std::size_t>(1, cores - workers));
  // 5% of the clients are vandals: their rooms are not played.
  const auto vandals = static_cast<std::size_t>(static_cast<double>(2 * total_rooms) * garbage_share);
  const std::size_t rooms = total_rooms - (vandals + 1) / 2;
  const std::size_t probe_rooms = std::min(env_count("PEL_RELAY_PROBE_ROOMS", 20), rooms / 2);
  const std::size_t load_rooms = rooms - probe_rooms;

  ::signal(SIGPIPE, SIG_IGN);
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("pel-relay-bench-{}", ::getpid());
  std::filesystem::create_directories(folder);
  auto ca = relay::make_throwaway_ca(folder.string());
  auto ctx = std::get<relay::SslCtx>(relay::client_context(ca.ca_file));

  for (auto _ : state) {
    RelayProcess server(ca, total_rooms, workers);
    const double idle_memory = server.resident_bytes();
    Shared shared;
    shared.tls = ctx.get();
    shared.datagrams = env_count("PEL_RELAY_TCP_ONLY", 0) == 0;
    shared.server = server.endpoint;
    // The last tally is the probe thread's.
    std::vector<Tally> tallies(threads + 1);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      const std::size_t share = load_rooms / threads + (t < load_rooms % threads ? 1 : 0);
      pool.emplace_back(client_thread, std::ref(shared), share, std::uint64_t{t} << 32, std::ref(tallies[t]), false);
    }
    if (probe_rooms)
      pool.emplace_back(client_thread, std::ref(shared), probe_rooms, std::uint64_t{threads} << 32,
                        std::ref(tallies[threads]), true);
    if (vandals) pool.emplace_back(vandal_thread, std::ref(shared), vandals);
    // Every room opened, then a few seconds to settle before measuring.
    while (shared.ready_rooms + shared.failed_rooms < rooms) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shared.all_open = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const CpuTimes server_before = server.cpu();
    const std::uint64_t drops_before = udp_buffer_drops();
    const CpuTimes clients_before = cpu_of(::getpid());
    const auto start = Clock::now();
    shared.measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    shared.measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const CpuTimes server_cpu = server.cpu() - server_before;
    const std::uint64_t drops = udp_buffer_drops() - drops_before;
    const CpuTimes clients_cpu = cpu_of(::getpid()) - clients_before;
    const double cpu = server_cpu.total();
    const double memory = server.resident_bytes();
    shared.stop = true;
    for (auto& t : pool) t.join();

    Tally all;
    std::vector<std::uint32_t> probe_latency = tallies.back().latency_us;
    std::sort(probe_latency.begin(), probe_latency.end());
    for (auto& t : tallies) {
      if (&t != &tallies.back()) all.latency_us.insert(all.latency_us.end(), t.latency_us.begin(), t.latency_us.end());
      all.received += t.received;
      all.sent += t.sent;
      all.lost_ticks += t.lost_ticks;
      all.rooms += t.rooms;
      all.rooms_held += t.rooms_held;
    }
    std::sort(all.latency_us.begin(), all.latency_us.end());
    auto percentile_of = [](const std::vector<std::uint32_t>& sorted, double q) {
      if (sorted.empty()) return 0.0;
      return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))] / 1000.0;
    };
    auto percentile = [&](double q) { return percentile_of(probe_latency, q); };
    auto load_percentile = [&](double q) { return percentile_of(all.latency_us, q); };
    const double held = static_cast<double>(std::max<std::size_t>(all.rooms_held, 1));
    state.counters["rooms_held"] = static_cast<double>(all.rooms_held);
    state.counters["msgs_per_s"] = static_cast<double>(all.received + all.sent) / elapsed;
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["load_p50_ms"] = load_percentile(0.50);
    state.counters["load_p99_ms"] = load_percentile(0.99);
    state.counters["lost_ticks"] = static_cast<double>(all.lost_ticks);
    state.counters["udp_drops_per_s"] = static_cast<double>(drops) / elapsed;
    const double messages = static_cast<double>(all.received + all.sent);
    state.counters["server_us_per_msg"] = messages > 0 ? cpu / messages * 1e6 : 0.0;
    state.counters["server_cores"] = cpu / elapsed;
    state.counters["client_cores"] = clients_cpu.total() / elapsed;
    std::printf(
        "relay load%s%s: %zu rooms asked, %zu opened, %zu held to the end (%zu connections), %zu server loops, %zu "
        "client threads and a probe thread, %.0f s\n"
        "  messages: %.0f/s delivered to clients, %.0f/s sent by them\n"
        "  forwarding latency of relayed pings, %zu probe rooms: p50 %.2f ms, p99 %.2f ms (%zu samples)\n"
        "  the same as the load clients see it, their own passes added: p50 %.2f ms, p99 %.2f ms (%zu samples)\n"
        "  tick frames lost: %llu; rooms failed to open: %zu; datagrams dropped by full socket buffers: %.0f/s\n"
        "  server: %.2f cores (%.2f user, %.2f system); %.1f us of CPU a second per room; %.2f us of CPU a message\n"
        "  server memory: %.1f MB resident, %.1f KB per room\n"
        "  clients (this process, on the same machine): %.2f cores (%.2f user, %.2f system)\n",
        shared.datagrams ? "" : " (stream only)",
        garbage_share > 0 ? fmt::format(" with {} garbage clients ({} rounds)", vandals, shared.vandal_rounds.load()).c_str()
                          : "",
        total_rooms, all.rooms, all.rooms_held, 2 * all.rooms + vandals, workers, threads, elapsed,
        static_cast<double>(all.received) / elapsed, static_cast<double>(all.sent) / elapsed, probe_rooms,
        percentile(0.50), percentile(0.99), probe_latency.size(), load_percentile(0.50), load_percentile(0.99),
        all.latency_us.size(), static_cast<unsigned long long>(all.lost_ticks),
        shared.failed_rooms.load(), static_cast<double>(drops) / elapsed, cpu / elapsed, server_cpu.user / elapsed, server_cpu.system / elapsed,
        cpu / elapsed / held * 1e6, messages > 0 ? cpu / messages * 1e6 : 0.0, memory / 1e6,
        (memory - idle_memory) / held / 1e3, clients_cpu.total() / elapsed, clients_cpu.user / elapsed,
        clients_cpu.system / elapsed);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
}

// The cipher work of one small datagram each way, as the server does it for
// every tick and every acknowledgement.
void BM_SealDatagram(benchmark::State& state) {
  link::DatagramKeys keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::uint8_t>(i * 7 + 1);
  link::SecureDatagram server(keys, true);
  const link::SessionId session{1, 2, 3};
  const std::string fragment = link::build_fragment(session, link::DatagramKind::Data, 1, 0, 1, std::string(40, 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(server.seal(session, fragment));
}

void BM_OpenDatagram(benchmark::State& state) {
  link::DatagramKeys keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::uint8_t>(i * 7 + 1);
  link::SecureDatagram client(keys, false);
  link::SecureDatagram server(keys, true);
  const link::SessionId session{1, 2, 3};
  const std::string ack = link::build_fragment(session, link::DatagramKind::Ack, 1, 0, 0);
  std::vector<std::string> sealed;
  for (int i = 0; i < 1 << 16; ++i) sealed.push_back(*client.seal(session, ack));
  std::size_t at = 0;
  for (auto _ : state) {
    // Every counter once: past the last, a fresh opener takes them again.
    if (at == sealed.size()) {
      state.PauseTiming();
      server = link::SecureDatagram(keys, true);
      at = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(server.open(session, sealed[at++]));
  }
}

BENCHMARK(BM_SealDatagram);
BENCHMARK(BM_OpenDatagram);

void BM_RelayLoad(benchmark::State& state) { run_load(state, 0.0); }
void BM_RelayLoadWithGarbage(benchmark::State& state) { run_load(state, 0.05); }

BENCHMARK(BM_RelayLoad)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RelayLoadWithGarbage)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
