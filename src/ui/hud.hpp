#pragma once
// The interface state that outlives a frame: the frame's button list, the
// one transient message (toast), the last pressed button with its highlight,
// the coin-gain popup and the scroll of the scrolling form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/event.hpp"
#include "ui/ui_kit.hpp"

namespace pel::ui {

struct Toast {
  std::string text;  // Russian source text, translated when drawn
  float seconds = 0.0f;
  std::uint8_t warning = 0;  // 1: a refusal or a loss that concerns the viewer
};

struct FormScroll {
  PixelRect body;
  float offset = 0.0f;
  float maximum = 0.0f;
};

constexpr float TOAST_SECONDS = 2.8f;
constexpr float EVENT_TOAST_SECONDS = 2.4f;
constexpr float PRESS_SECONDS = 0.16f;
// Credits closer together than this add up in one popup.
constexpr float GAIN_MERGE_SECONDS = 0.35f;
constexpr float GAIN_SHOW_SECONDS = 1.1f;

struct Hud {
  ButtonList buttons;
  std::optional<Toast> toast;
  double gain_amount = 0.0;
  FormScroll form_scroll;
  UiAction pressed = NO_ACTION;
  float press_seconds = 0.0f;
  float coin_pulse = 0.0f;
  float gain_age = 10.0f;  // a first gain is never merged

  Hud() { buttons.reserve(BUTTON_LIST_ROOM); }

  // Replaces any toast.
  void show_toast(std::string_view text, std::uint8_t warning);
  // Toasts for a snapshot's events as `viewing_side` sees them; the last
  // matching event of the snapshot wins.
  void toast_battle_events(std::span<const sim::SimEvent> events, std::uint8_t viewing_side);
  // Highlights a pressed button; unit and first tower buttons show their hint.
  void press_action(const UiAction& action);
  // Ages the timers by the frame time, before the screens draw.
  void age(float dt);

  bool gain_visible() const { return gain_age < GAIN_SHOW_SECONDS; }
};

}  // namespace pel::ui
