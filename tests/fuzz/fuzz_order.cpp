// An order in its JSON form: read or refused; what is read survives its own
// writer and its command form.
#include <optional>

#include "base/json.hpp"
#include "fuzz_input.hpp"
#include "sim/command.hpp"
#include "sim/order.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pel::sim::Order;
  std::optional<Order> read;
  try {
    read = Order::from_json(pel::fuzz::text(data, size));
  } catch (const pel::base::json::Error&) {
    return 0;
  }
  const Order& o = *read;
  (void)o.to_string();
  pel::fuzz::require(Order::from_json(o.write_json()) == o, "an order reads back from its JSON");
  if (o.is_valid()) {
    auto back = Order::from_command(o.into_command(1));
    pel::fuzz::require(back && back->first == 1 && back->second == o, "a valid order survives its command form");
  }
  return 0;
}
