#pragma once
// Two small readers of the match view that feed the one-line strip of the
// battle HUD: a situation hint for the viewing side, and in campaign levels
// 2 to 10 what the scripted opponent's next squad is waiting for. Both keep
// no state and never change the match.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/kinds.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::ui {

using data::UnitKind;

struct Advice {
  std::string_view text;  // a fixed Russian text, translated when drawn
  bool urgent = false;
};

// Side 0 or 1; any other side is a broken invariant and stops the program.
Advice battle_advice(const sim::SimView& view, std::uint8_t side);

enum class SquadPhase : std::uint8_t { Preparing = 0, Saving = 1, WaitingForSpace = 2, Ready = 3 };

// "preparing", "saving", "waiting_for_space", "ready".
std::string_view to_json(SquadPhase phase);

struct NextSquadStatus {
  std::optional<std::uint32_t> seconds;  // whole seconds left, only while Preparing
  SquadPhase phase = SquadPhase::Preparing;
  UnitKind kind = UnitKind::Car;

  // {"kind":"Tank","phase":"preparing","seconds":3}; seconds null when absent.
  std::string serialize() const;
  friend bool operator==(const NextSquadStatus&, const NextSquadStatus&) = default;
};

// The campaign opponent's next squad; nothing in a skirmish, in level 1,
// after the result or with no squad planned.
std::optional<NextSquadStatus> next_squad_status(const sim::SimView& view);

// The status as one line in the current language ("Далее: ТАНК · 3 с").
std::string next_squad_line(const NextSquadStatus& status);

// Squad names by unit kind id.
extern const std::array<std::string_view, 8> SQUAD_NAMES;

}  // namespace pel::ui
