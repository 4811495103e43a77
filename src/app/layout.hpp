#pragma once
// The screen layout: a portrait 9:16 play area, centred in whatever window
// the player has, measured in layout units of which it is 540 across. Every
// piece that places interface elements, converts pointer positions or fits
// the camera reads this record; nothing derived is stored, so a resize takes
// effect at the next conversion.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "render/layout_unit.hpp"

namespace pel::app {

constexpr float PLAY_ASPECT = 0.5625F;
constexpr float MIN_TEST_ASPECT = 0.35F;

// x, y, w, h in pixels, origin top left, y downwards.
struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The HUD's top bar for a play width and the areas it must keep clear of
// (play-area pixels).
using TopBarOf = std::function<Rect(float play_width, std::span<const Rect> blocked)>;
// The battle HUD's own grid moved clear of the blocked areas, so the band
// ends where the drawn bar does.
Rect hud_top_bar(float play_width, std::span<const Rect> blocked);
// The grid's bar where nothing is blocked: (8u, 8u, P - 16u, 78u).
Rect plain_top_bar(float play_width, std::span<const Rect> blocked);

struct ScreenLayout {
  std::vector<Rect> cutouts;              // window pixels
  std::optional<float> aspect_override;   // PEL_TEST_ASPECT
  std::array<std::uint32_t, 4> insets{};  // left, top, right, bottom; always zero here
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float scale = 1;
  bool landscape = false;

  // From the window's client size and scale factor and the two test
  // variables (given as their texts; nullopt when unset).
  static ScreenLayout from_window(std::uint32_t client_width, std::uint32_t client_height, double scale_factor,
                                  std::optional<std::string_view> test_aspect,
                                  std::optional<std::string_view> test_cutout);
  // The same with the variables read from the environment.
  static ScreenLayout from_window(std::uint32_t client_width, std::uint32_t client_height, double scale_factor);

  float aspect() const { return aspect_override.value_or(PLAY_ASPECT); }
  std::uint32_t play_width() const;
  std::uint32_t left_offset() const;
  Rect play_area() const;
  float unit() const { return render::unit_of(static_cast<float>(play_width())); }

  // Window size change; the cut-outs stay where they were made.
  void resize(std::uint32_t w, std::uint32_t h);

  std::vector<Rect> play_cutouts() const;
  // Top and bottom (window pixels) of the band the battlefield may use
  // between the HUD's top bar and its bottom panel.
  std::array<float, 2> battle_band(const TopBarOf& top_bar = hud_top_bar) const;
  // The sling hint strip above the bottom panel, in play-area pixels.
  Rect hud_strip() const;

  // A window position (pixels) in play-area coordinates: -1..1 across the
  // play area, y upwards; outside the play area beyond +-1.
  std::array<float, 2> to_play(double x_px, double y_px) const;
  // True when the window position lies inside the play area.
  bool in_play_area(double x_px, double y_px) const;

 private:
  float bottom_intrusion(std::span<const Rect> play_cutouts) const;
};

// PEL_TEST_ASPECT's value when it is a finite number in 0.35..0.5625.
std::optional<float> parse_test_aspect(std::string_view text);

// The cut-outs that reach into the play area, moved into its coordinates
// (not clipped), in their order.
std::vector<Rect> cutouts_in_play_area(std::span<const Rect> cutouts, const Rect& play_area);

}  // namespace pel::app
