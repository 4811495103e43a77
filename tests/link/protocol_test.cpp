/*
 * Checks the JSON form and the printed text of every Packet variant in both directions, then which
 * inputs the reader accepts and which it refuses. Each table row pairs a packet with its expected
 * outputs. The first test writes the packet, prints it, and reads the expected JSON back,
 * comparing the result with operator==. The lenient cases show that unknown fields, surrounding
 * whitespace, any field order and array forms of structs are all read. The refusal cases expect a
 * json::Error whose message contains a given fragment and a line position, and the depth checks
 * pin the nesting limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "link/protocol.hpp"

using namespace pel::link;
using pel::data::TowerKind;
using pel::sim::Order;
namespace json = pel::base::json;

namespace {

// The largest value a std::uint64_t holds, used to show that integers at the top of the range keep
// every digit through writing and reading.
const std::uint64_t MAX = 18446744073709551615ull;

// Builds a TickFrame by aggregate initialisation so the table rows stay short. An empty digest is
// written as null and printed as None, while a present one prints as Some(99), as the Ticks row
// shows.
TickFrame frame(std::uint64_t tick, std::vector<std::pair<std::uint8_t, Order>> orders,
                std::optional<std::uint64_t> digest) {
  return TickFrame{tick, std::move(orders), digest};
}

}  // namespace

// There is one row per variant plus two edge rows: the largest u64 values, and a string holding a
// quote, a backslash and a newline, which both the JSON and the text form must escape the same
// way.
TEST(Packet, WrittenAndReadBackForEveryVariant) {
  struct Case {
    Packet packet;
    const char* json;
    const char* text;
  };
  // Variants are written as single-key objects named after the variant. A unit order such as
  // Assault becomes a bare string, and a one-value variant becomes its value, so Sell(4) is
  // {"Sell":4} and Ping(5) is {"Ping":5}. Order pairs are written as two-element arrays.
  const Case cases[] = {
      {{Packet::Hello{"PEL-BT/1", "0.16.15", 12345}}, R"({"Hello":{"protocol":"PEL-BT/1","version":"0.16.15","rules":12345}})",
       R"(Hello { protocol: "PEL-BT/1", version: "0.16.15", rules: 12345 })"},
      {{Packet::Welcome{7, 42}}, R"({"Welcome":{"session":7,"seed":42}})", "Welcome { session: 7, seed: 42 }"},
      {{Packet::Ready{7, true}}, R"({"Ready":{"session":7,"ready":true}})", "Ready { session: 7, ready: true }"},
      {{Packet::Start{7, 43}}, R"({"Start":{"session":7,"seed":43}})", "Start { session: 7, seed: 43 }"},
      {{Packet::Order{7, 3, {Order::Build{4, TowerKind::Cannon}}}},
       R"({"Order":{"session":7,"seq":3,"order":{"Build":{"slot":4,"kind":"Cannon"}}}})",
       "Order { session: 7, seq: 3, order: Build { slot: 4, kind: Cannon } }"},
      {{Packet::Ticks{7,
                      {frame(59, {}, std::nullopt),
                       frame(60, {{1, {Order::Assault{}}}, {0, {Order::Sell{4}}}}, 99)}}},
       R"({"Ticks":{"session":7,"frames":[{"tick":59,"orders":[],"digest":null},{"tick":60,"orders":[[1,"Assault"],[0,{"Sell":4}]],"digest":99}]}})",
       "Ticks { session: 7, frames: [TickFrame { tick: 59, orders: [], digest: None }, TickFrame { tick: 60, "
       "orders: [(1, Assault), (0, Sell(4))], digest: Some(99) }] }"},
      {{Packet::Pause{7, true}}, R"({"Pause":{"session":7,"paused":true}})", "Pause { session: 7, paused: true }"},
      {{Packet::PauseState{7, {false, true}}}, R"({"PauseState":{"session":7,"flags":[false,true]}})",
       "PauseState { session: 7, flags: [false, true] }"},
      {{Packet::Leave{7}}, R"({"Leave":{"session":7}})", "Leave { session: 7 }"},
      {{Packet::Ping{5}}, R"({"Ping":5})", "Ping(5)"},
      {{Packet::Pong{5}}, R"({"Pong":5})", "Pong(5)"},
      {{Packet::OnlineDigest{7, 120, 99}}, R"({"OnlineDigest":{"session":7,"tick":120,"digest":99}})",
       "OnlineDigest { session: 7, tick: 120, digest: 99 }"},
      {{Packet::OnlineFinished{7}}, R"({"OnlineFinished":{"session":7}})", "OnlineFinished { session: 7 }"},
      // The extremes of u64 pass exactly, never through a double.
      {{Packet::OnlineDigest{MAX, 0, MAX}},
       R"({"OnlineDigest":{"session":18446744073709551615,"tick":0,"digest":18446744073709551615}})",
       "OnlineDigest { session: 18446744073709551615, tick: 0, digest: 18446744073709551615 }"},
      {{Packet::Hello{"a\"b\\c\n", "", 0}}, R"({"Hello":{"protocol":"a\"b\\c\n","version":"","rules":0}})",
       R"(Hello { protocol: "a\"b\\c\n", version: "", rules: 0 })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.packet.write_json(), c.json);
    EXPECT_EQ(c.packet.to_string(), c.text);
    // Reading the expected JSON must give a packet equal to the row's, so writing and reading are
    // inverses on every row; the JSON is streamed on failure to name the row.
    EXPECT_EQ(Packet::from_json(c.json), c.packet) << c.json;
  }
}

// These are shapes the reader accepts beyond what the writer produces. An unknown field with any
// nested value is skipped, and a trailing newline or surrounding whitespace is ignored. Fields may
// come in any order, a struct may arrive as an array of its fields in declaration order, and a
// frame without a digest reads as having none.
TEST(Packet, LenientReading) {
  struct Case {
    const char* json;
    Packet expected;
  };
  const Case cases[] = {
      {R"({"Ping":5})", {Packet::Ping{5}}},
      {R"({"Leave":{"session":3,"note":[1,{"a":null}]}})", {Packet::Leave{3}}},
      {"{\"Leave\":{\"session\":3}}\n", {Packet::Leave{3}}},
      {R"({"Welcome":[7,42]})", {Packet::Welcome{7, 42}}},
      {R"({"Welcome":{"seed":42,"session":7}})", {Packet::Welcome{7, 42}}},
      {R"({"Ticks":{"session":1,"frames":[]}})", {Packet::Ticks{1, {}}}},
      {R"({"Ticks":{"session":1,"frames":[{"tick":5,"orders":[]}]}})", {Packet::Ticks{1, {frame(5, {}, {})}}}},
      {R"({"Ticks":{"session":1,"frames":[[5,[[0,"Assault"]],null],{"digest":3,"tick":6,"orders":[]}]}})",
       {Packet::Ticks{1, {frame(5, {{0, {Order::Assault{}}}}, {}), frame(6, {}, 3)}}}},
      {" \t\r\n{ \"Pong\" : 0 } ", {Packet::Pong{0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Packet::from_json(c.json), c.expected) << c.json;
}

// Each row must throw json::Error whose message contains the fragment and a position of the form "
// at line ". Reaching ADD_FAILURE means the input was accepted.
TEST(Packet, Refusals) {
  struct Case {
    std::string json;
    const char* fault;  // a part of the reader's text
  };
  // Places 127 arrays inside the Ping value, so with the outer object the input is 128 levels
  // deep, one past the limit pinned at the end of this test.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  // Integers must be plain non-negative decimal literals within range. A minus sign gives invalid
  // value, while a fraction, an exponent or a value one past the u64 maximum gives invalid type.
  // The player index in an order pair must fit in a byte, so 256 is an invalid value, and flags
  // must hold exactly two entries.
  const Case cases[] = {
      {R"("Ping")", "unit variant"},
      {R"("Bye")", "unknown variant `Bye`"},
      {R"({"Bye":{"session":1}})", "unknown variant `Bye`"},
      {R"({"Ping":"5"})", "invalid type"},
      {R"({"Leave":{}})", "missing field `session`"},
      {R"({"Leave":{"session":3,"session":4}})", "duplicate field `session`"},
      {R"({"Welcome":[7]})", "invalid length 1"},
      {R"({"Welcome":[7,42,1]})", "invalid length 3"},
      {R"({"Ticks":{"session":1,"frames":[{"orders":[],"digest":null}]}})", "missing field `tick`"},
      {R"({"Ticks":{"session":1,"frames":[[5,[]]]}})", "invalid length 2"},
      {R"({"Ticks":{"session":1,"frames":[{"tick":5,"orders":[[256,"Assault"]]}]}})", "invalid value"},
      {R"({"Ticks":{"session":1,"frames":[{"tick":5,"orders":[[0,"Assault",1]]}]}})", "invalid length 3"},
      {R"({"Leave":{"session":3},"Ping":1})", "single-member"},
      {R"({"Leave":{"session":3}} 1)", "line 1"},
      {R"({"Welcome":{"session":-1,"seed":0}})", "invalid value"},
      {R"({"Welcome":{"session":1.0,"seed":0}})", "invalid type"},
      {R"({"Welcome":{"session":18446744073709551616,"seed":0}})", "invalid type"},
      {R"({"Welcome":{"session":1e2,"seed":0}})", "invalid type"},
      {R"({"PauseState":{"session":7,"flags":[false,true,true]}})", "invalid length 3"},
      {R"({"PauseState":{"session":7,"flags":[false]}})", "invalid length 1"},
      {R"({"Ready":{"session":7,"ready":1}})", "invalid type"},
      {R"({"Order":{"session":7,"seq":1,"order":"Sell"}})", "unit variant"},
      {R"({"Ping":)" + deep + "}", "recursion limit"},
      {"{\"Ping\":5", "line 1"},
      {"[]", "invalid type"},
      {"", "line 1"},
  };
  for (const auto& c : cases) {
    try {
      Packet::from_json(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const json::Error& e) {
      std::string text = e.what();
      EXPECT_NE(text.find(c.fault), std::string::npos) << c.json << " -> " << text;
      EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    }
  }
  // The outer object is the first level: 127 levels read, 128 do not.
  std::string ok = R"({"Leave":{"session":1,"x":)" + std::string(125, '[') + std::string(125, ']') + "}}";
  // The outer object, the Leave object and 125 arrays make 127 levels, which the reader accepts
  // while skipping the unknown field x.
  EXPECT_EQ(Packet::from_json(ok), Packet{Packet::Leave{1}});
  std::string too_deep = R"({"Leave":{"session":1,"x":)" + std::string(126, '[') + std::string(126, ']') + "}}";
  // One more array makes 128 levels, which must throw even though x is an ignored field, so the
  // limit also holds while skipping.
  EXPECT_THROW(Packet::from_json(too_deep), json::Error);
}
