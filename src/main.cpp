// Pelmark: entry point.
#include "base/fatal.hpp"
#include "base/log.hpp"

int main() {
  return pel::base::run_or_die([] {
    pel::base::init_logging();
    pel::base::logger("pelmark")->info("Шина команд: протокол {}", "BUS/1");
    return 0;
  });
}
