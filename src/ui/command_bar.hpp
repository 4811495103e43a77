#pragma once
// The lower half of the battle HUD: the command band with one button per
// squad the player may send, the slingshot, the aim and guard-post hints or
// the wave plan card and the assault button, and the choices the round menu
// offers for a build slot or a selected tower. Drawn by draw_battle_hud
// after the slot markers; availability is shown, never enforced: the match
// refuses what cannot be done with its own events.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/kinds.hpp"
#include "data/wave_order.hpp"
#include "render/layout_unit.hpp"
#include "ui/radial_menu.hpp"
#include "ui/ui_kit.hpp"

namespace pel::sim {
struct SimView;
struct TowerView;
}  // namespace pel::sim

namespace pel::ui {

struct Hud;
using data::TowerKind;
using data::UnitKind;

// "No tower kind chosen" for the pending build kind.
constexpr std::uint8_t NO_BUILD_KIND = 6;

// Atlas icon cell of each unit kind, by kind id.
constexpr std::array<std::uint32_t, 8> UNIT_ICON_CODES{3, 4, 0, 5, 1, 2, 0, 15};

// The squad bar's kinds in bar order. `unlocked` is false only in level 1
// before the player's first upgrade and first kill; then the list is empty.
std::vector<UnitKind> available_unit_kinds(bool unlocked, std::uint8_t campaign_level);
// The same with the flag read from the view.
std::vector<UnitKind> available_unit_kinds(const sim::SimView& view);

// The squad bar's button of a kind; Guard has none and gets the Squad's.
UiActionId unit_action(UnitKind kind);

// What one squad of the kind costs `side` now (its unit discount applied).
double unit_price(const sim::SimView& view, std::uint8_t side, UnitKind kind);

// Width of each of n squad buttons on a play area W wide.
float unit_button_width(float W, std::size_t n);

// How far blocked areas at the bottom of the play area push the command
// band up (0 without such), and the band's top.
float bottom_inset(std::span<const PixelRect> blocked, float W, float H);
float command_band_top(float W, float H, float inset);

// The slingshot lights up as ready: the match still runs, the side has its
// price and the cooldown is over.
bool sling_ready(const sim::SimView& view, std::uint8_t local_side);

// The slingshot's label: "×" while aiming, the cooldown's whole seconds
// ("4 с"), else its price.
std::string sling_label(bool aim_armed, double cooldown);

// One build choice.
struct BuildChoice {
  TowerKind kind;
  UiActionId action;
  std::string_view label;  // Russian
  std::uint32_t icon;
  std::array<float, 3> colour;
  std::uint8_t from_level;  // first campaign level that offers it
};
extern const std::array<BuildChoice, 6> BUILD_CHOICES;
// Build price of a tower kind as the build menu shows it.
double build_price(TowerKind kind);
// Tower names in the tower card's title.
std::string_view tower_name(TowerKind kind);

// What the round menu shows: title and description already in the current
// language; the items' titles Russian (the menu translates them).
struct RadialChoices {
  std::string title;
  std::vector<RadialItem> items;
  std::string description;
};

// The build choices for a slot: `slot_selected` with the slot's owner read
// from the view.
RadialChoices build_choices(const sim::SimView& view, std::uint8_t local_side, bool slot_selected,
                            std::uint8_t selected_slot);
// Upgrade, branches, sale and guard post for the player's own tower.
RadialChoices tower_choices(const sim::SimView& view, std::uint8_t local_side, const sim::TowerView& tower);

// Coins paid into a tower: its level prices and its branch ranks.
double tower_paid(const sim::TowerView& tower);

// Everything draw_battle_hud hands the command bar.
struct CommandBarInput {
  const sim::SimView* view = nullptr;
  float W = render::DEFAULT_VIEW_WIDTH, H = render::DEFAULT_VIEW_HEIGHT;
  float inset = 0.0f;  // bottom_inset
  bool aim_armed = false;
  bool rally_armed = false;
  bool build_menu_open = false;
  bool slot_selected = false;
  std::uint8_t selected_slot = 0;
  std::uint8_t local_side = 0;
  const sim::TowerView* selected_tower = nullptr;
  std::span<const data::WaveOrder> saved_plan;
};

// Draws the band and appends its buttons to the HUD's list.
void draw_command_bar(Hud& hud, render::FlatBatch& batch, const CommandBarInput& in);

}  // namespace pel::ui
