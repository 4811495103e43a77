/*
 * Writes the net trace's log lines. Each public writer first asks tracing(), which combines the
 * once-read PEL_NET_TRACE switch with the logger's info level, and only then formats a single line
 * and passes it to write_line, which adds the "NET_TRACE" prefix. Texts that come from elsewhere
 * go through one_line, so every record stays on one line. Floats use the trace_text forms that the
 * tests also use, so both logs print numbers alike.
 */
#include "link/net_trace.hpp"

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/number_text.hpp"
#include "base/once_cell.hpp"
#include "data/enum_names.hpp"
#include "link/link_status.hpp"
#include "link/local_link.hpp"
#include "link/protocol.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/sim.hpp"
#include "sim/state_digest.hpp"

namespace pel::link {
namespace {

// Cached: every line would otherwise look the logger up under the log
// registry's lock.
spdlog::logger& trace_logger() {
  static const std::shared_ptr<spdlog::logger> LOGGER = base::logger("pelmark::net_trace");
  return *LOGGER;
}

// Whether a line would be written at all; nothing is formatted otherwise.
bool tracing() { return net_trace_enabled() && trace_logger().should_log(spdlog::level::info); }

void write_line(std::string_view text) { trace_logger().info("NET_TRACE {}", text); }

// A text that came from elsewhere (a server's reply, a failure text) stays on
// its one line: control characters are written as escapes.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Only bytes below 0x20 and DEL are escaped; bytes 0x80 and up pass through unchanged, so
    // UTF-8 text is kept as it came.
    if (c < 0x20 || c == 0x7f) {
      std::string quoted = quoted_text(std::string_view(&ch, 1));
      // Only what quoted_text puts between its first and last character is kept, so the escape
      // enters the line without the outer characters quoted_text adds.
      out.append(quoted, 1, quoted.size() - 2);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string_view direction_word(TraceDirection d) {
  switch (d) {
    case TraceDirection::SendUi: return "SEND_UI";
    case TraceDirection::RecvUi: return "RECV_UI";
    case TraceDirection::SendTransport: return "SEND_TRANSPORT";
  }
  // Reached only for a value outside the three enumerators, such as one cast from a bad byte.
  return "?";
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

std::string orders_text(const TickFrame& frame) {
  // A frame without orders gives "[]"; otherwise its pairs are joined by ", ".
  std::string out = "[";
  for (std::size_t i = 0; i < frame.orders.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("({}, {})", frame.orders[i].first, frame.orders[i].second.to_string());
  }
  out += ']';
  return out;
}

// The label is the state digest's for such vectors.
std::string vector_text(const sim::Vec2& v) {
  return "DVec2(" + trace_text::element(v[0]) + ", " + trace_text::element(v[1]) + ")";
}

std::string territory_text(const sim::Territory& territory) {
  std::string out = "[";
  for (std::size_t i = 0; i < territory.sectors.size(); ++i) {
    const sim::Sector& s = territory.sectors[i];
    if (i) out += ", ";
    // Each sector becomes a five-field tuple; progress uses element, so it always shows a
    // fraction.
    out += fmt::format("({}, {}, {}, {}, {})", s.owner, s.claimant, trace_text::element(s.progress),
                       bool_text(s.contested), bool_text(s.connected));
  }
  out += ']';
  return out;
}

void write_unit(const sim::Sim& sim, const sim::Unit& u) {
  write_line(fmt::format("SIM_UNIT tick={} id={} side={} kind={} s={} hp={} lateral={} avoid={} anim={} aim={}",
                         sim.tick, u.id, u.side, data::enum_name(u.kind), trace_text::field(u.s),
                         trace_text::field(u.hp), trace_text::field(u.lateral), vector_text(u.avoid),
                         trace_text::field(u.anim), trace_text::field(u.rocket_aim)));
}

std::string strip_whole(std::string text) {
  // Example: "3.0" becomes "3", "10.0" becomes "10", and "-2.5" is kept; only a trailing ".0" is
  // cut.
  if (text.size() >= 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

namespace trace_text {

std::string field(double v) { return strip_whole(base::format_f64(v)); }
std::string field(float v) { return strip_whole(base::format_f32_shortest(v)); }
std::string element(double v) { return base::format_f64(v); }

// Chosen at compile time; every build that is neither Windows nor Apple reports linux.
std::string_view platform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

// The first matching macro wins; riscv and powerpc also need their 64-bit or little-endian macro,
// or the build reports unknown.
std::string_view arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "powerpc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

}  // namespace trace_text

// Any other value, including "true", "0" or "1 " with a space, leaves the trace off, as does an
// unset variable.
bool net_trace_switch(std::optional<std::string_view> value) { return value && *value == "1"; }

bool net_trace_enabled() {
  static base::OnceCell<bool> enabled;
  return enabled.get([] {
    // An unset variable becomes nullopt, which the switch treats as off.
    std::optional<std::string> value = base::env("PEL_NET_TRACE");
    return net_trace_switch(value ? std::optional<std::string_view>(*value) : std::nullopt);
  });
}

void net_trace_packet(TraceDirection direction, const Packet& packet) {
  if (!tracing()) return;
  std::string_view word = direction_word(direction);
  // Every packet except Ticks is one line from its to_string; Ticks are split by frame so that
  // idle ticks add nothing.
  const auto* ticks = std::get_if<Packet::Ticks>(&packet.body);
  if (!ticks) {
    write_line(fmt::format("{} packet={}", word, packet.to_string()));
    return;
  }
  for (const TickFrame& frame : ticks->frames) {
    // Example: ticks 0 to 4, 60 and 120 are always written, and tick 61 only when it carries
    // orders.
    bool notable = frame.tick < 5 || frame.tick % 60 == 0 || !frame.orders.empty();
    if (!notable) continue;
    // first and last are both this frame's tick, because each line covers a single frame.
    write_line(fmt::format("{} ticks session={} first={} last={} orders={}", word, ticks->session, frame.tick,
                           frame.tick, orders_text(frame)));
  }
}

void trace_sim_state(const sim::Sim& sim) {
  // The switch and the tick before the digest, which walks the whole match.
  if (!net_trace_enabled() || sim.tick % 60 != 0) return;
  // The level is checked last; with the logger set above info, nothing is digested or written.
  if (!trace_logger().should_log(spdlog::level::info)) return;
  write_line(fmt::format(
      "SIM tick={} digest={} lives=[{}, {}] coins=[{}, {}] income=[{}, {}] rng={} sling_rng={} units={} "
      "pending={} cat={} cat_rng={} cat_pos={} territory={}",
      sim.tick, sim::checked_digest(sim), sim.lives[0], sim.lives[1], trace_text::element(sim.coins[0]),
      trace_text::element(sim.coins[1]), trace_text::element(sim.army_income[0]),
      trace_text::element(sim.army_income[1]), sim.rng.x, sim.sling_rng.x, sim.units.size(), sim.deployments.size(),
      data::enum_name(sim.cat.phase), sim.cat.rng.x, vector_text(sim.cat.position), territory_text(sim.territory)));
  // Units and pending deployments share one line form, each tagged with the current tick.
  for (const sim::Unit& u : sim.units) write_unit(sim, u);
  for (const sim::Unit& u : sim.deployments) write_unit(sim, u);
}

void trace_close(const CloseTrace& line) {
  if (!tracing()) return;
  write_line(fmt::format("CLOSE notify={} host={} online={} running={} session={} tick={}", bool_text(line.notify),
                         bool_text(line.host), bool_text(line.online), bool_text(line.running), line.session,
                         line.tick));
}

void trace_error(const ErrorTrace& line) {
  if (!tracing()) return;
  Metrics none;
  // A null metrics pointer prints a default-constructed Metrics, so the line has the same fields
  // either way.
  const Metrics& metrics = line.metrics ? *line.metrics : none;
  // The reason comes last and passes through one_line, so a multi-line failure text still makes
  // one record.
  write_line(fmt::format("ERROR host={} side={} session={} seed={} tick={} metrics={} reason={}",
                         bool_text(line.host), line.side, line.session, line.seed, line.tick, metrics.to_string(),
                         one_line(line.reason)));
}

void trace_open(const RoomMode& mode) {
  if (!tracing()) return;
  // Builds that differ in version or rules fingerprint show it on this line.
  write_line(fmt::format("OPEN platform={} arch={} mode={} version={} rules={}", trace_text::platform(),
                         trace_text::arch(), mode.to_string(), GAME_VERSION, sim::builtin_rules_fingerprint()));
}

void trace_transport_end(bool canceled, const std::optional<std::string>& error) {
  if (!tracing()) return;
  // Success prints Ok(()), and an error prints Err( with quoted_text of its text inside it.
  std::string result = error ? "Err(" + quoted_text(*error) + ")" : "Ok(())";
  write_line(fmt::format("TRANSPORT_END canceled={} result={}", bool_text(canceled), result));
}

void trace_room(std::string_view code, std::string_view assigned_side) {
  if (!tracing()) return;
  // Both fields are written as the server sent them, made single-line first.
  write_line(fmt::format("ROOM code={} assigned_side={}", one_line(code), one_line(assigned_side)));
}

void trace_metrics(const MetricsTrace& line) {
  if (!tracing()) return;
  Metrics none;
  // As in trace_error, missing metrics print as default values.
  const Metrics& metrics = line.metrics ? *line.metrics : none;
  write_line(fmt::format("METRICS elapsed_ms={} connected={} last_alive_ms={} seq={} metrics={}", line.elapsed_ms,
                         bool_text(line.connected), line.last_alive_ms, line.seq, metrics.to_string()));
}

void trace_relay_desync(std::uint64_t elapsed_ms, std::uint64_t checked_tick) {
  if (!tracing()) return;
  write_line(fmt::format("RELAY_DESYNC elapsed_ms={} checked_tick={}", elapsed_ms, checked_tick));
}

void trace_relay_left(const RelayLeftTrace& line) {
  if (!tracing()) return;
  write_line(fmt::format("RELAY_LEFT seq={} body_len={} elapsed_ms={} pending={}", line.seq, line.body_len,
                         line.elapsed_ms, line.pending));
}

}  // namespace pel::link
