#include "data/ui_action.hpp"

namespace pel::data {

std::string to_string(const UiAction& a) {
  std::string out(enum_name(a.id));
  if (takes_byte(a.id)) return out + "(" + std::to_string(a.small) + ")";
  if (a.id == UiActionId::WaveCancel) return out + "(" + std::to_string(a.order) + ")";
  return out;
}

}  // namespace pel::data
