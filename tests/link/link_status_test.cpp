/*
 * Checks how link status values render. RoomMode gives display text and two request fields for
 * each mode. Metrics gives a debug string and a JSON object, tested both empty and filled. The
 * JSON keys come out in alphabetical order, and optional timings that are unset appear as null in
 * JSON and None in text.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "link/link_status.hpp"

using namespace pel::link;
namespace json = pel::base::json;

TEST(RoomMode, TextAndRequestFields) {
  EXPECT_EQ(RoomMode::host().to_string(), "Host");
  EXPECT_EQ(RoomMode::open().to_string(), "Open");
  EXPECT_EQ(RoomMode::join("482913").to_string(), "Join(\"482913\")");
  EXPECT_EQ(RoomMode::host().request_word(), "HOST");
  // A hosted room has no code yet, so its code field is the placeholder "-".
  EXPECT_EQ(RoomMode::host().code_field(), "-");
  EXPECT_EQ(RoomMode::join("482913").request_word(), "JOIN");
  EXPECT_EQ(RoomMode::join("482913").code_field(), "482913");
  EXPECT_EQ(RoomMode::open().request_word(), "OPEN");
}

TEST(Metrics, EmptyValueForms) {
  Metrics m;
  EXPECT_EQ(m.to_string(),
            "Metrics { reconnecting: false, reconnects: 0, transport: \"\", relay_rtt_ms: 0, peer_ack_ms: 0, "
            "command_confirm_ms: None, confirmed_orders: 0, command_p50_ms: None, command_p95_ms: None, "
            "checked_tick: 0, pending: 0, udp_received: 0, tcp_received: 0, retransmits: 0 }");
  EXPECT_EQ(json::write(m.to_json()),
            R"({"checked_tick":0,"command_confirm_ms":null,"command_p50_ms":null,"command_p95_ms":null,)"
            R"("confirmed_orders":0,"peer_ack_ms":0,"pending":0,"reconnecting":false,"reconnects":0,)"
            R"("relay_rtt_ms":0,"retransmits":0,"tcp_received":0,"transport":"","udp_received":0})");
}

TEST(Metrics, FilledValueAndCopies) {
  Metrics m;
  m.reconnects = 1;
  m.transport = "UDP+TCP";
  m.relay_rtt_ms = 41;
  m.peer_ack_ms = 38;
  m.command_confirm_ms = 63;
  m.confirmed_orders = 12;
  m.command_p50_ms = 60;
  m.checked_tick = 1200;
  m.udp_received = 5321;
  m.tcp_received = 17;
  // The largest std::uint64_t value must survive unchanged in both the text and the JSON forms.
  m.retransmits = 18446744073709551615ull;
  // The copy is taken before the changes below, so it must keep the earlier transport.
  Metrics copy = m;
  EXPECT_EQ(m.to_string(),
            "Metrics { reconnecting: false, reconnects: 1, transport: \"UDP+TCP\", relay_rtt_ms: 41, peer_ack_ms: 38, "
            "command_confirm_ms: Some(63), confirmed_orders: 12, command_p50_ms: Some(60), command_p95_ms: None, "
            "checked_tick: 1200, pending: 0, udp_received: 5321, tcp_received: 17, retransmits: 18446744073709551615 }");
  EXPECT_EQ(m.to_json()["command_confirm_ms"], 63);
  EXPECT_EQ(m.to_json()["retransmits"].get<std::uint64_t>(), 18446744073709551615ull);

  m.transport = "a\"b\\c";
  m.reconnecting = true;
  EXPECT_NE(m.to_string().find(R"(reconnecting: true, reconnects: 1, transport: "a\"b\\c", )"), std::string::npos);
  EXPECT_NE(copy.to_string().find(R"(transport: "UDP+TCP")"), std::string::npos);
  EXPECT_EQ(copy.transport, "UDP+TCP");
}
