/*
 * Converts `Packet` and `TickFrame` to and from compact JSON, and builds the one-line text form
 * used in traces. Each packet is written as a single-member object, `{"Name":payload}`, where the
 * name comes from `PACKET_NAMES` by the body's variant index. Reading runs the other way:
 * `read_packet` turns the member's key into an index with `variant_index`, and `PAYLOAD_READERS`
 * maps that index to the `read_body` overload for that alternative. Writing and text output each
 * use `std::visit` with one lambda per alternative. `PACKET_NAMES`, the reader table and
 * `Packet::Body` all go by position, so their orders must agree.
 */
#include "link/protocol.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/overloaded.hpp"

namespace pel::link {
namespace json = base::json;
namespace {

// By the variant's index; one name for each alternative of Packet::Body.
constexpr auto PACKET_NAMES = std::to_array<std::string_view>({
    "Hello", "Welcome", "Ready", "Start", "Order", "Ticks", "Pause", "PauseState", "Leave",
    "Ping",  "Pong",    "OnlineDigest", "OnlineFinished"});
// Only the counts are checked, not the order. If `Body` is reordered, the code still compiles, but
// packets get the wrong names on the wire and the wrong readers.
static_assert(PACKET_NAMES.size() == std::variant_size_v<Packet::Body>, "a name for each packet");

// Shared by the JSON and text forms, which both print lowercase `true`/`false`.
const char* bool_text(bool b) { return b ? "true" : "false"; }

std::uint64_t u64(const json::Value& v) { return json::read_int<std::uint64_t>(v); }

// The payload of each packet; a packet without a reader does not compile.
template <class T>
using Of = std::type_identity<T>;

Packet::Hello read_body(Of<Packet::Hello>, const json::Value& p) {
  // Each `f[i]` is read as the i-th name in the list, and the braces initialise members in
  // declaration order. The list and the struct's member order must therefore match. The last
  // argument is the type name used in error messages.
  json::Fields f(p, {"protocol", "version", "rules"}, "struct variant Packet::Hello");
  return {json::read_string(f[0]), json::read_string(f[1]), u64(f[2])};
}
Packet::Welcome read_body(Of<Packet::Welcome>, const json::Value& p) {
  json::Fields f(p, {"session", "seed"}, "struct variant Packet::Welcome");
  return {u64(f[0]), u64(f[1])};
}
Packet::Ready read_body(Of<Packet::Ready>, const json::Value& p) {
  json::Fields f(p, {"session", "ready"}, "struct variant Packet::Ready");
  return {u64(f[0]), json::read_bool(f[1])};
}
Packet::Start read_body(Of<Packet::Start>, const json::Value& p) {
  json::Fields f(p, {"session", "seed"}, "struct variant Packet::Start");
  return {u64(f[0]), u64(f[1])};
}
Packet::Order read_body(Of<Packet::Order>, const json::Value& p) {
  json::Fields f(p, {"session", "seq", "order"}, "struct variant Packet::Order");
  return {u64(f[0]), u64(f[1]), sim::read_order(f[2])};
}
Packet::Ticks read_body(Of<Packet::Ticks>, const json::Value& p) {
  json::Fields f(p, {"session", "frames"}, "struct variant Packet::Ticks");
  return {u64(f[0]), json::read_list<TickFrame>(f[1], read_tick_frame)};
}
Packet::Pause read_body(Of<Packet::Pause>, const json::Value& p) {
  json::Fields f(p, {"session", "paused"}, "struct variant Packet::Pause");
  return {u64(f[0]), json::read_bool(f[1])};
}
Packet::PauseState read_body(Of<Packet::PauseState>, const json::Value& p) {
  json::Fields f(p, {"session", "flags"}, "struct variant Packet::PauseState");
  // Exactly two booleans are read, one for each side, to fill the `std::array<bool, 2>`.
  return {u64(f[0]), json::read_fixed<bool, 2>(f[1], json::read_bool)};
}
Packet::Leave read_body(Of<Packet::Leave>, const json::Value& p) {
  json::Fields f(p, {"session"}, "struct variant Packet::Leave");
  return {u64(f[0])};
}
// The `Ping` and `Pong` payloads are a bare integer, not an object, which matches how `write_json`
// writes them (`{"Ping":5}`).
Packet::Ping read_body(Of<Packet::Ping>, const json::Value& p) { return {u64(p)}; }
Packet::Pong read_body(Of<Packet::Pong>, const json::Value& p) { return {u64(p)}; }
Packet::OnlineDigest read_body(Of<Packet::OnlineDigest>, const json::Value& p) {
  json::Fields f(p, {"session", "tick", "digest"}, "struct variant Packet::OnlineDigest");
  return {u64(f[0]), u64(f[1]), u64(f[2])};
}
Packet::OnlineFinished read_body(Of<Packet::OnlineFinished>, const json::Value& p) {
  json::Fields f(p, {"session"}, "struct variant Packet::OnlineFinished");
  return {u64(f[0])};
}

using PayloadReader = Packet (*)(const json::Value&);

// Expands to one captureless lambda per variant index. Each lambda converts to a plain function
// pointer, so the table can be `constexpr`. For example, index 4 is `Packet::Order`, and its entry
// calls `read_body(Of<Packet::Order>{}, p)`.
template <std::size_t... I>
constexpr std::array<PayloadReader, sizeof...(I)> payload_readers(std::index_sequence<I...>) {
  return {[](const json::Value& p) {
    return Packet{read_body(Of<std::variant_alternative_t<I, Packet::Body>>{}, p)};
  }...};
}
constexpr auto PAYLOAD_READERS = payload_readers(std::make_index_sequence<std::variant_size_v<Packet::Body>>{});

// `index` comes from variant_index over PACKET_NAMES, so it names a packet.
Packet read_payload(std::size_t index, const json::Value& p) { return PAYLOAD_READERS.at(index)(p); }

// A side-order pair is the two-element array `[side, order]`, the same shape
// `TickFrame::write_json` produces. The side is read as `std::uint8_t`.
std::pair<std::uint8_t, sim::Order> read_side_order(const json::Value& v) {
  const auto& a = json::read_array(v, 2);
  return {json::read_int<std::uint8_t>(a[0]), sim::read_order(a[1])};
}

}  // namespace

std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += ch;
    }
  }
  out += '"';
  return out;
}

// ---- TickFrame ----

void TickFrame::write_json(std::string& out) const {
  // Fields are written as `tick`, `orders` and `digest`, the same names `read_tick_frame` asks
  // for. Each order is written as `[side,order]`.
  out += "{\"tick\":";
  out += std::to_string(tick);
  out += ",\"orders\":[";
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i) out += ',';
    out += '[';
    out += std::to_string(orders[i].first);
    out += ',';
    orders[i].second.write_json(out);
    out += ']';
  }
  out += "],\"digest\":";
  // A frame without a digest writes `null`, which `read_tick_frame` reads back as no digest.
  out += digest ? std::to_string(*digest) : "null";
  out += '}';
}

std::string TickFrame::to_string() const {
  std::string out = "TickFrame { tick: " + std::to_string(tick) + ", orders: [";
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i) out += ", ";
    out += '(';
    out += std::to_string(orders[i].first);
    out += ", ";
    out += orders[i].second.to_string();
    out += ')';
  }
  out += "], digest: ";
  // The digest prints as `Some(n)` or `None`, so `to_string` shows an absent digest differently
  // from a zero one.
  out += digest ? "Some(" + std::to_string(*digest) + ")" : "None";
  out += " }";
  return out;
}

TickFrame read_tick_frame(const json::Value& v) {
  json::Fields f(v, {"tick", "orders", "digest"}, "struct TickFrame");
  TickFrame frame;
  frame.tick = u64(f[0]);
  frame.orders = json::read_list<std::pair<std::uint8_t, sim::Order>>(f[1], read_side_order);
  // An absent digest and a null one mean the same.
  if (const json::Value* d = f.find("digest"); d && !d->is_null()) frame.digest = u64(*d);
  return frame;
}

// ---- Packet ----

std::string_view Packet::name() const { return PACKET_NAMES[body.index()]; }

// The outer object opened here holds the variant's name as its only key. The visited lambda
// appends the payload, and the closing brace is added after `std::visit`.
void Packet::write_json(std::string& out) const {
  auto u = [](std::uint64_t v) { return std::to_string(v); };
  out += "{\"";
  out += name();
  out += "\":";
  std::visit(base::Overloaded{
                 [&](const Hello& p) {
                   // Strings go through `json::quote` here, while the text form in `to_string`
                   // uses `quoted_text`. The two escapings are separate functions.
                   out += "{\"protocol\":" + json::quote(p.protocol) + ",\"version\":" + json::quote(p.version) +
                          ",\"rules\":" + u(p.rules) + "}";
                 },
                 [&](const Welcome& p) { out += "{\"session\":" + u(p.session) + ",\"seed\":" + u(p.seed) + "}"; },
                 [&](const Ready& p) {
                   out += "{\"session\":" + u(p.session) + ",\"ready\":" + bool_text(p.ready) + "}";
                 },
                 [&](const Start& p) { out += "{\"session\":" + u(p.session) + ",\"seed\":" + u(p.seed) + "}"; },
                 [&](const Order& p) {
                   out += "{\"session\":" + u(p.session) + ",\"seq\":" + u(p.seq) + ",\"order\":";
                   // `sim::Order` appends its own JSON to `out` in place.
                   p.order.write_json(out);
                   out += '}';
                 },
                 [&](const Ticks& p) {
                   out += "{\"session\":" + u(p.session) + ",\"frames\":[";
                   for (std::size_t i = 0; i < p.frames.size(); ++i) {
                     if (i) out += ',';
                     // Frames are separated by commas and delegated to `TickFrame::write_json`,
                     // which gives the same frame shape that `read_tick_frame` parses.
                     p.frames[i].write_json(out);
                   }
                   out += "]}";
                 },
                 [&](const Pause& p) {
                   out += "{\"session\":" + u(p.session) + ",\"paused\":" + bool_text(p.paused) + "}";
                 },
                 [&](const PauseState& p) {
                   out += "{\"session\":" + u(p.session) + ",\"flags\":[" + bool_text(p.flags[0]) + "," +
                          bool_text(p.flags[1]) + "]}";
                 },
                 [&](const Leave& p) { out += "{\"session\":" + u(p.session) + "}"; },
                 [&](const Ping& p) { out += u(p.value); },
                 [&](const Pong& p) { out += u(p.value); },
                 [&](const OnlineDigest& p) {
                   out += "{\"session\":" + u(p.session) + ",\"tick\":" + u(p.tick) + ",\"digest\":" + u(p.digest) +
                          "}";
                 },
                 [&](const OnlineFinished& p) { out += "{\"session\":" + u(p.session) + "}"; },
             },
             body);
  out += '}';
}

std::string Packet::write_json() const {
  std::string out;
  write_json(out);
  return out;
}

Packet read_packet(const json::Value& v) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    // An unknown name is reported as such; a known one, bare, is never a
    // packet, since every packet carries data.
    json::variant_index(name, PACKET_NAMES);
    json::fail("invalid type: unit variant, expected " + name + " with data");
  }
  // Anything other than a string or an object is rejected with a description of what was found.
  if (!v.is_object()) json::fail("invalid type: " + json::describe(v) + ", expected enum Packet");
  // The object must have exactly one member. `{}` and `{"Ping":5,"Pong":6}` both fail here, before
  // any name lookup.
  if (v.size() != 1) json::fail("invalid type: map, expected a single-member map naming the variant");
  auto it = v.begin();
  // The member's key selects the reader, and its value is the payload. For
  // `{"Leave":{"session":7}}`, the index of `"Leave"` picks the `Leave` reader, which reads
  // `{"session":7}`.
  return read_payload(json::variant_index(it.key(), PACKET_NAMES), it.value());
}

// `read_document` parses the text and runs `read_packet` on the single resulting value.
Packet Packet::from_json(std::string_view text) { return json::read_document(text, read_packet); }

// `Ping` and `Pong` print as `Name(value)`; every other variant prints as `Name { field: value,
// ... }`.
std::string Packet::to_string() const {
  auto u = [](std::uint64_t v) { return std::to_string(v); };
  std::string n(name());
  return std::visit(
      base::Overloaded{
          [&](const Hello& p) {
            return n + " { protocol: " + quoted_text(p.protocol) + ", version: " + quoted_text(p.version) +
                   ", rules: " + u(p.rules) + " }";
          },
          [&](const Welcome& p) { return n + " { session: " + u(p.session) + ", seed: " + u(p.seed) + " }"; },
          [&](const Ready& p) {
            return n + " { session: " + u(p.session) + ", ready: " + bool_text(p.ready) + " }";
          },
          [&](const Start& p) { return n + " { session: " + u(p.session) + ", seed: " + u(p.seed) + " }"; },
          [&](const Order& p) {
            return n + " { session: " + u(p.session) + ", seq: " + u(p.seq) + ", order: " + p.order.to_string() +
                   " }";
          },
          [&](const Ticks& p) {
            std::string frames;
            for (std::size_t i = 0; i < p.frames.size(); ++i) {
              if (i) frames += ", ";
              frames += p.frames[i].to_string();
            }
            // The frames were joined with ", " inside the loop and are wrapped in brackets here.
            return n + " { session: " + u(p.session) + ", frames: [" + frames + "] }";
          },
          [&](const Pause& p) {
            return n + " { session: " + u(p.session) + ", paused: " + bool_text(p.paused) + " }";
          },
          [&](const PauseState& p) {
            return n + " { session: " + u(p.session) + ", flags: [" + bool_text(p.flags[0]) + ", " +
                   bool_text(p.flags[1]) + "] }";
          },
          [&](const Leave& p) { return n + " { session: " + u(p.session) + " }"; },
          [&](const Ping& p) { return n + "(" + u(p.value) + ")"; },
          [&](const Pong& p) { return n + "(" + u(p.value) + ")"; },
          [&](const OnlineDigest& p) {
            return n + " { session: " + u(p.session) + ", tick: " + u(p.tick) + ", digest: " + u(p.digest) + " }";
          },
          [&](const OnlineFinished& p) { return n + " { session: " + u(p.session) + " }"; },
      },
      body);
}

}  // namespace pel::link
