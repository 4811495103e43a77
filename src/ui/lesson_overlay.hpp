#pragma once
// The lesson coach over a campaign match, and the level's result panel.
//
// While the match runs the coach teaches the current lesson step on top of
// the battle HUD or the wave planner: a Read step is a card that holds the
// match until the player has read it; any other step is a strip under the
// HUD's top bar with the step's hint (or what the player is waiting for),
// and a pulsing ring with an arrow around what to press or where to look.
// Once the match has a result the panel shows the stars earned and the two
// ways on: back to the campaign or the same level again. The two full-screen
// forms empty the button list first, so nothing underneath can be pressed.
// Nothing here keeps state: every frame is drawn from the lesson, the view
// and the focus.
//
// Contents: the forms; the coach's texts; the focus targets.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/kinds.hpp"
#include "render/flat_batch.hpp"
#include "render/layout_unit.hpp"
#include "ui/campaign_lessons.hpp"
#include "ui/ui_kit.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::ui {

// --- The forms ------------------------------------------------------------------

// Which form a frame showed, chosen in this order.
enum class CoachForm : std::uint8_t {
  ResultPanel,  // the match has a result
  ReadCard,     // the step is to be read
  FocusOnly,    // the planner is open: only the highlight
  Strip,        // the coach strip under the top bar, then the highlight
};

// The screen's blocked rectangles, the focus of the step and, for a table
// point, where it lies on screen (none when it could not be projected).
struct CoachFrame {
  float W = render::DEFAULT_VIEW_WIDTH, H = render::DEFAULT_VIEW_HEIGHT;
  std::span<const PixelRect> blocked;
  LessonFocus focus;
  std::optional<std::array<float, 2>> point;  // play-area pixels
  bool planner_shown = false;
};

// Draws the form for the lesson and view into `batch`, its buttons into
// `buttons`. A lesson level outside 1 to 10 stops the program.
CoachForm draw_lesson_overlay(ButtonList& buttons, render::FlatBatch& batch, const LessonState& lesson,
                              const sim::SimView& view, const CoachFrame& frame);

// --- The coach's texts (in the current language) ------------------------------

// The Battle step's tip against the campaign opponent's next squad kind
// (a Russian source text).
std::string_view battle_counter_hint(std::uint8_t level, data::UnitKind kind);

// "Звёзды: {} / 3" with the stars the view's result earns (0 after a loss).
std::string stars_line(const sim::SimView& view);

// "Урок {} • шаг {} / {}": level, step number from 1, the lesson's steps.
std::string lesson_header(const LessonState& lesson);

// The line the strip shows for the current step.
std::string coach_line(const LessonState& lesson, const sim::SimView& view);

// --- The focus targets ----------------------------------------------------------

// What the highlight goes around: the first button of each of the focus's
// actions found in the list (a Choice may find one, both or none), or a
// 44-unit square about a projected table point. The two slots of a Choice
// carry their tags ("А · раньше", "Б · у ворот"); other targets none.
struct FocusTarget {
  PixelRect rect;
  std::string_view tag;  // a Russian source text, empty for none
};
std::vector<FocusTarget> focus_targets(std::span<const UiButton> buttons, const LessonFocus& focus,
                                       std::optional<std::array<float, 2>> point, float s);

}  // namespace pel::ui
