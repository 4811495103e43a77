// The runner's orders file: read in tick order or refused with a usage error.
#include "fuzz_input.hpp"
#include "runner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::sim_runner;
  std::vector<ScriptedOrder> orders;
  try {
    orders = parse_orders(pel::fuzz::text(data, size));
  } catch (const UsageError&) {
    return 0;
  }
  for (std::size_t i = 1; i < orders.size(); ++i)
    pel::fuzz::require(orders[i - 1].tick <= orders[i].tick, "orders come in tick order");
  return 0;
}
