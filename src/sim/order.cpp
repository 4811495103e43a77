/*
 * Converts one player order between its in-memory variant, the simulation command, compact JSON
 * text, a generic JSON value and a debug string, and checks the order's static bounds. A name
 * table indexed by variant alternative ties every text form to Order::Body. A compile-time table
 * of readers, one per alternative, turns a parsed payload back into an Order. Reading runs
 * from_json → read_order → variant_index → the reader for that index, and writing dispatches on
 * the held alternative with std::visit. into_command and from_command carry the acting side beside
 * the order, never inside it.
 */
#include "sim/order.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/json.hpp"
#include "base/number_text.hpp"
#include "base/overloaded.hpp"
#include "data/wave_order.hpp"
#include "sim/command.hpp"

namespace pel::sim {
namespace json = base::json;
namespace {

// By the variant's index; one name for each alternative of Order::Body.
constexpr auto ORDER_NAMES = std::to_array<std::string_view>(
    {"Send", "Plan", "Build", "Upgrade", "Specialize", "Sell", "Rally", "Sling", "Assault"});
// The assert keeps the name table and the variant in step. Adding an alternative without a name,
// or a name without an alternative, stops the build, because name() and read_order index
// ORDER_NAMES by variant index.
static_assert(ORDER_NAMES.size() == std::variant_size_v<Order::Body>, "a name for each order");

// The largest coordinate a rally or sling target may have: the table's edges.
constexpr double MAX_TARGET_X = 7.3;
constexpr double MAX_TARGET_Y = 19.0;
// Slot ids run from 0 to 31 for is_valid. For example, slot 31 passes and slot 32 fails.
constexpr std::uint8_t SLOT_COUNT = 32;

// NaN and infinities fail before the range tests. The edges themselves count as on the table, so
// (7.3, -19.0) passes while (7.31, 0) fails.
bool target_on_table(const std::array<double, 2>& t) {
  return std::isfinite(t[0]) && std::isfinite(t[1]) && std::fabs(t[0]) <= MAX_TARGET_X &&
         std::fabs(t[1]) <= MAX_TARGET_Y;
}

// A non-finite coordinate is written as JSON null, since JSON has no token for NaN or infinity.
// write_json may be called on an order that is_valid would refuse.
void write_f64(std::string& out, double v) { out += std::isfinite(v) ? base::format_f64(v) : "null"; }

void write_point(std::string& out, const std::array<double, 2>& p) {
  out += '[';
  write_f64(out, p[0]);
  out += ',';
  write_f64(out, p[1]);
  out += ']';
}

// This is the debug form, with a space after the comma. Unlike write_point, it passes every value,
// finite or not, to format_f64.
std::string point_text(const std::array<double, 2>& p) {
  std::string out = "[";
  out += base::format_f64(p[0]);
  out += ", ";
  out += base::format_f64(p[1]);
  out += ']';
  return out;
}

json::Value point_value(const std::array<double, 2>& p) {
  return json::Value::array({json::number(p[0]), json::number(p[1])});
}

// The payload of each order; an order without a reader does not compile.
template <class T>
using Of = std::type_identity<T>;

// Each overload takes a type tag, so overload resolution picks the reader for one alternative.
// Send, Upgrade, Sell and Sling payloads are bare values. The others are objects whose fields
// json::Fields returns as f[0], f[1] in the listed order.
Order::Send read_body(Of<Order::Send>, const json::Value& p) { return {data::read_unit_kind(p)}; }
Order::Plan read_body(Of<Order::Plan>, const json::Value& p) {
  json::Fields f(p, {"orders", "cancel"}, "struct variant Order::Plan");
  return {data::read_wave_orders(f[0]), json::read_list<std::uint32_t>(f[1], json::read_int<std::uint32_t>)};
}
Order::Build read_body(Of<Order::Build>, const json::Value& p) {
  json::Fields f(p, {"slot", "kind"}, "struct variant Order::Build");
  return {json::read_int<std::uint8_t>(f[0]), data::read_tower_kind(f[1])};
}
Order::Upgrade read_body(Of<Order::Upgrade>, const json::Value& p) { return {json::read_int<std::uint8_t>(p)}; }
Order::Specialize read_body(Of<Order::Specialize>, const json::Value& p) {
  json::Fields f(p, {"slot", "path"}, "struct variant Order::Specialize");
  return {json::read_int<std::uint8_t>(f[0]), json::read_int<std::uint8_t>(f[1])};
}
Order::Sell read_body(Of<Order::Sell>, const json::Value& p) { return {json::read_int<std::uint8_t>(p)}; }
Order::Rally read_body(Of<Order::Rally>, const json::Value& p) {
  json::Fields f(p, {"slot", "target"}, "struct variant Order::Rally");
  return {json::read_int<std::uint8_t>(f[0]), json::read_f64s<2>(f[1])};
}
Order::Sling read_body(Of<Order::Sling>, const json::Value& p) { return {json::read_f64s<2>(p)}; }
Order::Assault read_body(Of<Order::Assault>, const json::Value& p) {
  // Assault has no payload, and only null is accepted here. So {"Assault":null} reads as an
  // Assault, while any other value is refused.
  if (!p.is_null()) json::fail("invalid type: " + json::describe(p) + ", expected unit variant");
  return {};
}

using PayloadReader = Order (*)(const json::Value&);

template <std::size_t... I>
constexpr std::array<PayloadReader, sizeof...(I)> payload_readers(std::index_sequence<I...>) {
  return {[](const json::Value& p) { return Order{read_body(Of<std::variant_alternative_t<I, Order::Body>>{}, p)}; }...};
}
constexpr auto PAYLOAD_READERS = payload_readers(std::make_index_sequence<std::variant_size_v<Order::Body>>{});

// The index of alternative T of the order variant.
template <class T, std::size_t I = 0>
constexpr std::size_t index_of() {
  // Searches at compile time from index 0. For example, index_of<Order::Assault>() yields 8. A T
  // that is no alternative runs past the end and fails to compile.
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Order::Body>, T>) return I;
  else return index_of<T, I + 1>();
}

// `index` comes from variant_index over ORDER_NAMES, so it names an order.
Order read_payload(std::size_t index, const json::Value& p) { return PAYLOAD_READERS.at(index)(p); }

}  // namespace

std::string_view Order::name() const { return ORDER_NAMES[body.index()]; }

// The checks run in order: list sizes, the both-empty case, each order's kind and delay, then the
// cancel ids. Each cancel id is compared with all earlier ones. For example, with cancel {4, 4}, i
// = 1 matches j = 0 and the plan fails. Both lists are capped first, so the pairwise scan stays
// small.
bool validate_wave_plan(const std::vector<data::WaveOrder>& orders, const std::vector<std::uint32_t>& cancel) {
  if (orders.size() > data::PLAN_MAX_ORDERS || cancel.size() > data::PLAN_MAX_ORDERS ||
      (orders.empty() && cancel.empty()))
    return false;
  for (const auto& o : orders)
    if (o.kind == data::UnitKind::Guard || o.delay_seconds > data::PLAN_MAX_DELAY) return false;
  for (std::size_t i = 0; i < cancel.size(); ++i) {
    if (cancel[i] == 0) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (cancel[j] == cancel[i]) return false;
  }
  return true;
}

bool Order::is_valid() const {
  // Checks only what each payload can break on its own. Send and Plan both refuse Guard, and
  // Specialize accepts paths 1, 2 and 3. Assault has nothing to check.
  return std::visit(base::Overloaded{
                        [](const Send& o) { return o.kind != data::UnitKind::Guard; },
                        [](const Plan& o) { return validate_wave_plan(o.orders, o.cancel); },
                        [](const Build& o) { return o.slot < SLOT_COUNT; },
                        [](const Upgrade& o) { return o.slot < SLOT_COUNT; },
                        [](const Specialize& o) { return o.slot < SLOT_COUNT && o.path >= 1 && o.path <= 3; },
                        [](const Sell& o) { return o.slot < SLOT_COUNT; },
                        [](const Rally& o) { return o.slot < SLOT_COUNT && target_on_table(o.target); },
                        [](const Sling& o) { return target_on_table(o.target); },
                        [](const Assault&) { return true; },
                    },
                    body);
}

SimCommand Order::into_command(std::uint8_t side) const {
  using C = SimCommand;
  // Copies each payload into the matching SimCommand alternative with side added. No bound is
  // checked, so a Build with slot 40 still becomes a command.
  C::Body b = std::visit(base::Overloaded{
                             [&](const Send& o) -> C::Body { return C::Send{side, o.kind}; },
                             [&](const Plan& o) -> C::Body { return C::Plan{side, o.orders, o.cancel}; },
                             [&](const Build& o) -> C::Body { return C::Build{side, o.slot, o.kind}; },
                             [&](const Upgrade& o) -> C::Body { return C::Upgrade{side, o.slot}; },
                             [&](const Specialize& o) -> C::Body { return C::Specialize{side, o.slot, o.path}; },
                             [&](const Sell& o) -> C::Body { return C::Sell{side, o.slot}; },
                             [&](const Rally& o) -> C::Body { return C::Rally{side, o.slot, o.target}; },
                             [&](const Sling& o) -> C::Body { return C::Sling{side, o.target}; },
                             [&](const Assault&) -> C::Body { return C::Assault{side}; },
                         },
                         body);
  return SimCommand{std::move(b)};
}

std::optional<std::pair<std::uint8_t, Order>> Order::from_command(const SimCommand& command) {
  using C = SimCommand;
  using Result = std::optional<std::pair<std::uint8_t, Order>>;
  // Maps each of the nine order command kinds back to side and Order. The final else returns
  // nothing for any other SimCommand alternative, which is how apply_commands leaves non-order
  // commands out of the receipt log.
  return std::visit(
      [](const auto& c) -> Result {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Send>) return {{c.side, {Send{c.kind}}}};
        else if constexpr (std::is_same_v<T, C::Plan>) return {{c.side, {Plan{c.orders, c.cancel}}}};
        else if constexpr (std::is_same_v<T, C::Build>) return {{c.side, {Build{c.slot, c.kind}}}};
        else if constexpr (std::is_same_v<T, C::Upgrade>) return {{c.side, {Upgrade{c.slot}}}};
        else if constexpr (std::is_same_v<T, C::Specialize>) return {{c.side, {Specialize{c.slot, c.path}}}};
        else if constexpr (std::is_same_v<T, C::Sell>) return {{c.side, {Sell{c.slot}}}};
        else if constexpr (std::is_same_v<T, C::Rally>) return {{c.side, {Rally{c.slot, c.target}}}};
        else if constexpr (std::is_same_v<T, C::Sling>) return {{c.side, {Sling{c.target}}}};
        else if constexpr (std::is_same_v<T, C::Assault>) return {{c.side, {Assault{}}}};
        else return std::nullopt;
      },
      command.body);
}

void Order::write_json(std::string& out) const {
  // Assault is the unit variant and is written as a bare string. Returning here also keeps the
  // closing brace at the end from being added.
  if (std::holds_alternative<Assault>(body)) {
    out += "\"Assault\"";
    return;
  }
  out += "{\"";
  out += name();
  out += "\":";
  std::visit(base::Overloaded{
                 [&](const Send& o) { out += data::write_json(o.kind); },
                 [&](const Plan& o) {
                   // Wave orders are written by data::serialize and cancel ids as plain integers,
                   // and empty lists give []. For example: {"Plan":{"orders":[],"cancel":[3]}}.
                   out += "{\"orders\":[";
                   for (std::size_t i = 0; i < o.orders.size(); ++i) {
                     if (i) out += ',';
                     out += data::serialize(o.orders[i]);
                   }
                   out += "],\"cancel\":[";
                   for (std::size_t i = 0; i < o.cancel.size(); ++i) {
                     if (i) out += ',';
                     out += std::to_string(o.cancel[i]);
                   }
                   out += "]}";
                 },
                 [&](const Build& o) {
                   out += "{\"slot\":" + std::to_string(o.slot) + ",\"kind\":" + data::write_json(o.kind) + "}";
                 },
                 [&](const Upgrade& o) { out += std::to_string(o.slot); },
                 [&](const Specialize& o) {
                   out += "{\"slot\":" + std::to_string(o.slot) + ",\"path\":" + std::to_string(o.path) + "}";
                 },
                 [&](const Sell& o) { out += std::to_string(o.slot); },
                 [&](const Rally& o) {
                   out += "{\"slot\":" + std::to_string(o.slot) + ",\"target\":";
                   // For example, slot 4 with target (1.5, NaN) gives
                   // {"Rally":{"slot":4,"target":[1.5,null]}}.
                   write_point(out, o.target);
                   out += '}';
                 },
                 [&](const Sling& o) { write_point(out, o.target); },
                 [&](const Assault&) {},
             },
             body);
  // Closes the single-member outer object opened with the variant name.
  out += '}';
}

std::string Order::write_json() const {
  std::string out;
  write_json(out);
  return out;
}

Order read_order(const json::Value& v) {
  if (v.is_string()) {
    // A bare string is legal only for Assault. The name is still looked up first, so a known
    // variant written without data is refused by name. For example, "Sell" yields "expected Sell
    // with data".
    std::size_t index = json::variant_index(v.get_ref<const std::string&>(), ORDER_NAMES);
    // The assault alone carries no data.
    if (index != index_of<Order::Assault>())
      json::fail("invalid type: unit variant, expected " + std::string(ORDER_NAMES[index]) + " with data");
    return {Order::Assault{}};
  }
  // Every other variant needs an object with exactly one member: the key is the variant name and
  // the value its payload. Both {} and {"Sell":4,"Upgrade":2} are refused.
  if (!v.is_object()) json::fail("invalid type: " + json::describe(v) + ", expected enum Order");
  if (v.size() != 1) json::fail("invalid type: map, expected a single-member map naming the variant");
  auto it = v.begin();
  // The key's position in ORDER_NAMES is also the variant index, so the reader at that index
  // builds the right alternative.
  return read_payload(json::variant_index(it.key(), ORDER_NAMES), it.value());
}

// Parsing and reading both happen inside json::read_document, which calls read_order on the root
// value.
Order Order::from_json(std::string_view text) { return json::read_document(text, read_order); }

json::Value Order::to_json_value() const {
  // Mirrors write_json's shape as a value: Assault is a plain string, and every other order is a
  // one-member object keyed by name(). The Assault lambda below only completes the visitor.
  if (std::holds_alternative<Assault>(body)) return json::Value("Assault");
  json::Value payload = std::visit(
      base::Overloaded{
          [](const Send& o) { return data::to_json_value(o.kind); },
          [](const Plan& o) {
            json::Value orders = json::Value::array();
            for (const auto& w : o.orders) orders.push_back(data::to_json_value(w));
            // The cancel vector becomes a JSON array of integers through nlohmann's conversion.
            return json::Value{{"orders", std::move(orders)}, {"cancel", o.cancel}};
          },
          [](const Build& o) { return json::Value{{"slot", o.slot}, {"kind", data::to_json_value(o.kind)}}; },
          [](const Upgrade& o) { return json::Value(o.slot); },
          [](const Specialize& o) { return json::Value{{"slot", o.slot}, {"path", o.path}}; },
          [](const Sell& o) { return json::Value(o.slot); },
          [](const Rally& o) { return json::Value{{"slot", o.slot}, {"target", point_value(o.target)}}; },
          [](const Sling& o) { return point_value(o.target); },
          [](const Assault&) { return json::Value(); },
      },
      body);
  json::Value out = json::Value::object();
  out[std::string(name())] = std::move(payload);
  return out;
}

std::string Order::to_string() const {
  // Payloads with named fields use a struct-like form, and single values use a call-like form. For
  // example: Upgrade(4), or Plan { orders: ..., cancel: [3, 7] }.
  return std::visit(
      base::Overloaded{
          [](const Send& o) { return "Send(" + std::string(data::enum_name(o.kind)) + ")"; },
          [](const Plan& o) {
            std::string cancel = "[";
            for (std::size_t i = 0; i < o.cancel.size(); ++i) {
              if (i) cancel += ", ";
              cancel += std::to_string(o.cancel[i]);
            }
            // The cancel text is built without its closing bracket, which this line appends before
            // the struct's closing brace.
            return "Plan { orders: " + data::to_string(o.orders) + ", cancel: " + cancel + "] }";
          },
          [](const Build& o) {
            return "Build { slot: " + std::to_string(o.slot) + ", kind: " + std::string(data::enum_name(o.kind)) + " }";
          },
          [](const Upgrade& o) { return "Upgrade(" + std::to_string(o.slot) + ")"; },
          [](const Specialize& o) {
            return "Specialize { slot: " + std::to_string(o.slot) + ", path: " + std::to_string(o.path) + " }";
          },
          [](const Sell& o) { return "Sell(" + std::to_string(o.slot) + ")"; },
          [](const Rally& o) {
            return "Rally { slot: " + std::to_string(o.slot) + ", target: " + point_text(o.target) + " }";
          },
          [](const Sling& o) { return "Sling(" + point_text(o.target) + ")"; },
          [](const Assault&) { return std::string("Assault"); },
      },
      body);
}

}  // namespace pel::sim
