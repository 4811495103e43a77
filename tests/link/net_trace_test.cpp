/*
 * Tests the NET_TRACE desync log, which is switched on for the whole process before any trace call
 * can read the switch. Captured log lines are filtered by prefix through `trace_lines`, and
 * `frames` builds the tick frames that `FrameReplay` or a `SimThread` driven by `ManualTime` run
 * through a sim. The remaining tests call the trace writers directly and compare their exact text,
 * including the escaping of line breaks and quotes and how floats are printed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "link/link_status.hpp"
#include "link/manual_time.hpp"
#include "link/net_trace.hpp"
#include "link/protocol.hpp"
#include "link/sim_thread.hpp"
#include "link/sim_orders.hpp"
#include "log_capture.hpp"
#include "sim/sim.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/state_digest.hpp"

namespace data = pel::data;
namespace sim = pel::sim;
using namespace pel::link;
using pel::testing::LogCapture;
using pel::testing::ManualTime;

namespace {

// The switch is read once per process: on for the whole of this program, as
// a player debugging a desync would run it.
const bool TRACE_SWITCHED_ON = [] { return ::setenv("PEL_NET_TRACE", "1", 1) == 0; }();

// Keeps lines starting with "NET_TRACE " plus `kind`. An empty kind keeps every trace line, and
// passing "SIM " with its trailing space keeps state lines while excluding SIM_UNIT lines.
std::vector<std::string> trace_lines(const LogCapture& log, std::string_view kind = "") {
  std::vector<std::string> out;
  for (const std::string& line : log.lines())
    if (line.starts_with("NET_TRACE " + std::string(kind))) out.push_back(line);
  return out;
}

using pel::testing::send_order;

// Frames of ticks first..last on `s`, each with the orders given for it.
FrameBatch frames(const sim::Sim& s, std::uint64_t last,
                  std::map<std::uint64_t, std::vector<std::pair<std::uint8_t, sim::Order>>> orders = {}) {
  FrameBatch out;
  // Frames begin one past the sim's current tick, so repeated calls continue where the last replay
  // stopped. For example, a sim at tick 178 with last 181 yields ticks 179, 180 and 181; if last
  // is not above s.tick the batch is empty.
  for (std::uint64_t t = s.tick + 1; t <= last; ++t) {
    TickFrame f;
    f.tick = t;
    // Ticks missing from the map keep an empty order list.
    if (auto it = orders.find(t); it != orders.end()) f.orders = it->second;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

TEST(NetTrace, IsOnOnlyForExactlyOne) {
  EXPECT_TRUE(TRACE_SWITCHED_ON);
  EXPECT_TRUE(net_trace_enabled());
  EXPECT_TRUE(net_trace_switch("1"));
  // Only the exact text "1" turns tracing on; padding, other truthy words, the empty string and an
  // unset variable all leave it off.
  for (const char* value : {"true", "01", " 1", "1 ", "", "0", "yes"}) EXPECT_FALSE(net_trace_switch(value)) << value;
  EXPECT_FALSE(net_trace_switch(std::nullopt));
}

TEST(NetTrace, AFollowerWritesTheStateAndItsUnitsOnEvery60thTickOnly) {
  sim::Sim s = sim::Sim::create(9);
  // With the AI off, units on the field come only from the orders given here.
  s.ai_enabled = false;
  FrameReplay replay;
  // Squads of both sides on the road by tick 180, and a fresh one waiting.
  auto early = frames(s, 178, {{100, {{0, send_order(data::UnitKind::Squad)}, {1, send_order(data::UnitKind::Car)}}}});
  // A successful replay returns nullopt; the orders at tick 100 put both sides' units on the road
  // before tick 180.
  ASSERT_EQ(replay.replay(s, early), std::nullopt);

  LogCapture log("pelmark::net_trace");
  const auto squad = std::pair<std::uint8_t, sim::Order>{1, send_order(data::UnitKind::Squad)};
  // Replays ticks 179 to 181, with two squad orders for side 1 at tick 180 so that a deployment is
  // still pending there.
  ASSERT_EQ(replay.replay(s, frames(s, 181, {{180, {squad, squad}}})), std::nullopt);
  std::vector<std::string> lines = trace_lines(log);
  ASSERT_FALSE(lines.empty());

  // Tick 180: the state line, then one line per unit and per deployment.
  const std::string& state = lines[0];
  EXPECT_TRUE(state.starts_with("NET_TRACE SIM tick=180 digest=")) << state;
  // The territory list must hold exactly 40 entries, and coins may print in exponent form.
  const std::regex shape(
      R"(NET_TRACE SIM tick=180 digest=\d+ lives=\[30, 30\] coins=\[-?\d+\.\d+(e-?\d+)?, -?\d+\.\d+(e-?\d+)?\] )"
      R"(income=\[\S+, \S+\] rng=\d+ sling_rng=\d+ units=(\d+) pending=(\d+) cat=(Sleep|Wake|Watch|Stalk|Swat|Return|Settle|Jump|Wash) )"
      R"(cat_rng=\d+ cat_pos=DVec2\(-?\d+\.\d+(e-?\d+)?, -?\d+\.\d+(e-?\d+)?\) territory=\[(\(\d, \d, \S+, (true|false), (true|false)\)(, )?){40}\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(state, m, shape)) << state;
  // The two optional exponent groups in coins are groups 1 and 2, so units= is capture 3 and
  // pending= is capture 4.
  std::size_t units = std::stoul(m[3]);
  std::size_t pending = std::stoul(m[4]);
  EXPECT_GT(units, 0u);
  EXPECT_GT(pending, 0u);
  // Of ticks 179 to 181 only 180 is a multiple of 60, so any line beyond the state line plus one
  // per unit and one per deployment came from another tick.
  ASSERT_EQ(lines.size(), 1 + units + pending) << "no line for ticks 179 and 181";
  const std::regex unit_shape(
      R"(NET_TRACE SIM_UNIT tick=180 id=(\d+) side=[01] kind=[A-Za-z]+ s=\S+ hp=\S+ lateral=\S+ )"
      R"(avoid=DVec2\(\S+, \S+\) anim=\S+ aim=\S+)");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], unit_shape)) << lines[i];
}

TEST(NetTrace, TheStateLineCarriesTheLockstepDigest) {
  sim::Sim s = sim::Sim::create(4);
  s.ai_enabled = false;
  FrameReplay replay;
  LogCapture log("pelmark::net_trace");
  // Sixty frames on a fresh sim cross exactly one traced tick, tick 60.
  ASSERT_EQ(replay.replay(s, frames(s, 60)), std::nullopt);
  std::vector<std::string> lines = trace_lines(log, "SIM ");
  ASSERT_EQ(lines.size(), 1u);
  // The digest is compared with `checked_digest` of the sim after the replay, so the line reports
  // state after tick 60 has run. Coins inside lists keep their ".0".
  EXPECT_TRUE(lines[0].starts_with("NET_TRACE SIM tick=60 digest=" + std::to_string(sim::checked_digest(s)) +
                                   " lives=[30, 30] coins=[260.0, 260.0] income=[0.0, 0.0] rng="))
      << lines[0];
}

TEST(NetTrace, OnlyANetworkedHostWritesStateLines) {
  // The same run is repeated unnetworked and networked; only the networked thread may write SIM
  // lines.
  for (bool networked : {false, true}) {
    SCOPED_TRACE(networked);
    LogCapture log("pelmark::net_trace");
    auto time = std::make_shared<ManualTime>();
    SimThreadOptions options;
    options.time = time;
    SimThread thread = SimThread::start(sim::Sim::create(2), networked, false, std::nullopt, options);
    // Each step moves the clock by 8 ticks and waits two loop passes. Stopping once the tick
    // reaches 64 guarantees that tick 60 ran and tick 120 did not, so exactly one state line is
    // expected.
    while (thread.current_tick() < 64) {
      time->advance_ticks(8);
      time->settle();
    }
    thread.stop();
    std::vector<std::string> lines = trace_lines(log, "SIM ");
    if (networked) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with("NET_TRACE SIM tick=60 ")) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
  }
}

TEST(NetTrace, PacketsGiveOneLineAndTicksOneForEachNotableFrame) {
  LogCapture log("pelmark::net_trace");
  net_trace_packet(TraceDirection::SendUi, Packet{Packet::Ready{7, true}});
  net_trace_packet(TraceDirection::RecvUi, Packet{Packet::Ping{5}});
  Packet::Ticks ticks{7, {}};
  // Frames 1 to 8 are plain, 95 carries a Sell order, 119 is plain and 120 sets the third field.
  // The expected output lists ticks 1 to 4, 95 and 120 each on its own line and nothing for 5 to 8
  // or 119.
  for (std::uint64_t t = 1; t <= 8; ++t) ticks.frames.push_back(TickFrame{t, {}, std::nullopt});
  ticks.frames.push_back(TickFrame{95, {{1, sim::Order{sim::Order::Sell{4}}}}, std::nullopt});
  ticks.frames.push_back(TickFrame{119, {}, std::nullopt});
  ticks.frames.push_back(TickFrame{120, {}, 99});
  net_trace_packet(TraceDirection::SendTransport, Packet{ticks});
  // Non-tick packets print as one line in debug form.
  EXPECT_EQ(trace_lines(log), (std::vector<std::string>{
                                  "NET_TRACE SEND_UI packet=Ready { session: 7, ready: true }",
                                  "NET_TRACE RECV_UI packet=Ping(5)",
                                  "NET_TRACE SEND_TRANSPORT ticks session=7 first=1 last=1 orders=[]",
                                  "NET_TRACE SEND_TRANSPORT ticks session=7 first=2 last=2 orders=[]",
                                  "NET_TRACE SEND_TRANSPORT ticks session=7 first=3 last=3 orders=[]",
                                  "NET_TRACE SEND_TRANSPORT ticks session=7 first=4 last=4 orders=[]",
                                  "NET_TRACE SEND_TRANSPORT ticks session=7 first=95 last=95 orders=[(1, Sell(4))]",
                                  "NET_TRACE SEND_TRANSPORT ticks session=7 first=120 last=120 orders=[]",
                              }));
}

TEST(NetTrace, LinkLinesHaveTheirFixedForms) {
  LogCapture log("pelmark::net_trace");
  Metrics metrics;
  metrics.transport = "TCP";
  metrics.command_confirm_ms = 63;
  // Designated initializers leave omitted fields at zero or false, which is why the second ERROR
  // line reads host=false, session=0, seed=0, tick=0 and prints the metrics of an empty `Metrics`.
  trace_close({.notify = true, .host = true, .online = false, .running = true, .session = 7, .tick = 1200});
  trace_error({.host = false, .side = 1, .session = 7, .seed = 42, .tick = 120, .metrics = &metrics,
               .reason = "Состояние игроков разошлось на тике 120"});
  // The newline in the reason must come out as the two characters \n so the entry stays on one
  // line.
  trace_error({.side = 0, .reason = "строка\nвторая"});
  trace_open(RoomMode::join("482913"));
  trace_transport_end(false, std::nullopt);
  trace_transport_end(true, std::string("сервер \"закрыт\""));
  trace_room("482913", "1");
  // A room code containing CR LF and "NET_TRACE SIM" is escaped, so it cannot produce a second
  // line that looks like a trace entry.
  trace_room("48\r\nNET_TRACE SIM", "0");
  trace_metrics({.elapsed_ms = 5000, .connected = true, .last_alive_ms = 12, .seq = 40, .metrics = &metrics});
  trace_relay_desync(9000, 240);
  trace_relay_left({.seq = 3, .body_len = 0, .elapsed_ms = 700, .pending = 2});

  const std::string m = metrics.to_string();
  const std::string empty = Metrics{}.to_string();
  std::vector<std::string> lines = trace_lines(log);
  std::vector<std::string> want = {
      "NET_TRACE CLOSE notify=true host=true online=false running=true session=7 tick=1200",
      "NET_TRACE ERROR host=false side=1 session=7 seed=42 tick=120 metrics=" + m +
          " reason=Состояние игроков разошлось на тике 120",
      "NET_TRACE ERROR host=false side=0 session=0 seed=0 tick=0 metrics=" + empty + " reason=строка\\nвторая",
      "NET_TRACE OPEN platform=" + std::string(trace_text::platform()) + " arch=" + std::string(trace_text::arch()) +
          " mode=Join(\"482913\") version=0.16.15 rules=" + std::to_string(sim::builtin_rules_fingerprint()),
      "NET_TRACE TRANSPORT_END canceled=false result=Ok(())",
      "NET_TRACE TRANSPORT_END canceled=true result=Err(\"сервер \\\"закрыт\\\"\")",
      "NET_TRACE ROOM code=482913 assigned_side=1",
      "NET_TRACE ROOM code=48\\r\\nNET_TRACE SIM assigned_side=0",
      "NET_TRACE METRICS elapsed_ms=5000 connected=true last_alive_ms=12 seq=40 metrics=" + m,
      "NET_TRACE RELAY_DESYNC elapsed_ms=9000 checked_tick=240",
      "NET_TRACE RELAY_LEFT seq=3 body_len=0 elapsed_ms=700 pending=2",
  };
  // The OPEN line's platform and arch come from `trace_text`; the check below pins their values on
  // one known build target.
  EXPECT_EQ(lines, want);
#if defined(__linux__) && defined(__x86_64__)
  // Index 3 is the OPEN line in the expected order.
  EXPECT_NE(lines[3].find(" platform=linux arch=x86_64 "), std::string::npos);
#endif
}

TEST(NetTrace, NothingIsWrittenWhenTheLogFilterIsAboveInfo) {
  // The capture is filtered at warn, so packet and replay trace lines written below that level
  // must not appear at all.
  LogCapture log("pelmark::net_trace", "%v", spdlog::level::warn);
  net_trace_packet(TraceDirection::SendUi, Packet{Packet::Leave{3}});
  sim::Sim s = sim::Sim::create(1);
  FrameReplay replay;
  ASSERT_EQ(replay.replay(s, frames(s, 60)), std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

TEST(NetTrace, FloatsInFieldsDropAWholeNumbersPointAndKeepItInLists) {
  // Single fields print whole numbers without a point and keep the sign of negative zero, while
  // list elements (`element`) keep ".0". The 0.1f case must print from the 32-bit value, since
  // widening it first would add extra digits.
  EXPECT_EQ(trace_text::field(1.0), "1");
  EXPECT_EQ(trace_text::field(-2.5), "-2.5");
  EXPECT_EQ(trace_text::field(0.35), "0.35");
  EXPECT_EQ(trace_text::field(0.1f), "0.1");  // from the f32 value, not its widened double
  EXPECT_EQ(trace_text::field(3.0f), "3");
  EXPECT_EQ(trace_text::field(-0.0), "-0");
  EXPECT_EQ(trace_text::element(1.0), "1.0");
  EXPECT_EQ(trace_text::element(0.35), "0.35");
}
