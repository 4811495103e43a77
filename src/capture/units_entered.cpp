/*
 * Counts UnitEntered events per side and unit kind, summed over every view given to observe.
 */
#include "capture/units_entered.hpp"

#include "sim/view.hpp"

namespace pel::capture {

void UnitsEntered::observe(const sim::SimView& now) {
  for (const sim::SimEvent& e : now.events) {
    if (e.kind() != sim::EventKind::UnitEntered) continue;
    const sim::UnitEnteredEvent entered = e.unit_entered();
    const auto kind = static_cast<std::size_t>(entered.unit);
    // A kind id past the table is dropped rather than counted.
    if (kind < count[0].size()) count[entered.side & 1][kind] += 1;
  }
}

}  // namespace pel::capture
