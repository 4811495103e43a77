#include "data/ui_action.hpp"

#include <charconv>
#include <limits>

namespace pel::data {

std::string to_string(const UiAction& a) {
  std::string out(enum_name(a.id));
  if (takes_byte(a.id)) return out + "(" + std::to_string(a.small) + ")";
  if (a.id == UiActionId::WaveCancel) return out + "(" + std::to_string(a.order) + ")";
  return out;
}

std::optional<UiAction> parse_ui_action(std::string_view text) {
  std::string_view name = text;
  std::optional<std::string_view> arg;
  if (auto open = text.find('('); open != std::string_view::npos) {
    if (!text.ends_with(')')) return std::nullopt;
    name = text.substr(0, open);
    arg = text.substr(open + 1, text.size() - open - 2);
  }
  const auto& names = EnumNames<UiActionId>::NAMES;
  std::size_t index = 0;
  while (index < names.size() && names[index] != name) ++index;
  if (index == names.size()) return std::nullopt;
  const auto id = static_cast<UiActionId>(index);
  const bool wants = takes_byte(id) || id == UiActionId::WaveCancel;
  if (wants != arg.has_value()) return std::nullopt;
  if (!arg) return UiAction::plain(id);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(arg->data(), arg->data() + arg->size(), value);
  if (arg->empty() || ec != std::errc{} || end != arg->data() + arg->size()) return std::nullopt;
  if (id == UiActionId::WaveCancel) return UiAction::wave_cancel(value);
  if (value > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
  return UiAction::with(id, static_cast<std::uint8_t>(value));
}

}  // namespace pel::data
