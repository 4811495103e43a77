#pragma once
// The wave planner, drawn over the running battle (MenuScreen::Waves): the
// player composes a card of up to three squads with start delays, saves it
// for free and later launches it from the battle with one tap, paying for
// all squads at once; a second tab lists the squads already paid for and
// waiting in the side's queue, each of which can be withdrawn for a full
// refund. The battle goes on while the planner is open.
//
// Sections: the card's kinds and limits; the planner state and its editing
// rules; costs and queue times; the screen.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"
#include "data/wave_order.hpp"
#include "render/flat_batch.hpp"
#include "sim/view.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

using data::UnitKind;
using data::WaveOrder;

// --- The card's kinds and limits ------------------------------------------------

// The seven unit cards, indexed by the payload of WaveAdd. Guard has no card.
constexpr std::array<UnitKind, 7> PLAN_CARD_KINDS{UnitKind::Squad, UnitKind::Sniper, UnitKind::AntiAir,
                                                  UnitKind::Car,   UnitKind::Tank,   UnitKind::Plane,
                                                  UnitKind::Helicopter};
static_assert(PLAN_CARD_KINDS.size() + 1 == data::enum_count<UnitKind>(), "a card for every kind but the Guard");
// Squads a card holds, what the simulation's plan rule allows, and the
// delay's steps and maximum (beside the plan record, where the encyclopedia
// reads them too).
using data::PLAN_DELAY_STEP;
using data::PLAN_MAX_DELAY;
using data::PLAN_MAX_ORDERS;
// A second or third squad starts this long after the one before it.
constexpr std::uint8_t PLAN_FOLLOW_DELAY = 15;

// The card index of a kind; none for Guard.
std::optional<std::uint8_t> plan_card_of(UnitKind kind);

// --- The planner state and its editing rules ---------------------------------------

struct WavePlanner {
  std::vector<WaveOrder> draft;           // the card being edited, at most 3 orders
  std::vector<sim::QueuedWave> existing;  // the side's paid queue, refreshed while drawn
  std::array<float, 4> panel{};           // x, y, w, h in pixels, written while drawing
  std::array<float, 4> body{};            // the scrolling body, written while drawing
  float scroll = 0.0f;                    // body offset in pixels, 0 at the top
  float max_scroll = 0.0f;                // written while drawing
  bool queue_tab = false;                 // false: the card tab

  // Opening the planner: the draft restarts from the saved plan, so an
  // unsaved draft is lost when the screen is left.
  void load(std::span<const sim::QueuedWave> queued, std::span<const WaveOrder> saved, bool show_queue);
  // Tabs, adding, removing, reordering and the delays; editing is ignored
  // while the queue tab shows, and any other action does nothing.
  void apply_action(const UiAction& action);
  // Whether the draft may replace the saved plan: it must differ, and be
  // empty (removing the card) or a valid plan.
  bool can_save(std::span<const WaveOrder> saved) const;
  // A drag or wheel step of the body, kept within 0..max_scroll; a
  // non-finite step is ignored.
  void scroll_by(float pixels);
  // The state report's "wave_planner" section.
  nlohmann::json report_json() const;
};

// Whether two plans hold the same orders in the same order.
bool same_plan(std::span<const WaveOrder> a, std::span<const WaveOrder> b);

// --- Costs and queue times -----------------------------------------------------

// Coins a plan costs the side: every squad at its discounted price, each
// rounded up on its own.
double launch_cost(std::span<const WaveOrder> orders, double unit_discount);

// Whole seconds until the queued squad at `index` leaves: the waits of the
// squads up to it, which leave one after another, rounded up.
std::uint64_t queue_leave_seconds(std::span<const sim::QueuedWave> queue, std::size_t index);

// --- The screen ------------------------------------------------------------------

// Draws the planner for `side` (0 or 1) over the whole play area W x H and
// refills the button list. `saved` is the saved plan of the settings;
// `lesson_hint` replaces the tab's note while a lesson step has one.
void draw_wave_planner(ButtonList& buttons, render::FlatBatch& batch, WavePlanner& planner,
                       const sim::SimView& view, std::uint8_t side, float W, float H,
                       std::span<const PixelRect> blocked, std::span<const WaveOrder> saved,
                       std::optional<std::string_view> lesson_hint);

}  // namespace pel::ui
