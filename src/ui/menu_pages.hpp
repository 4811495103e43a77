#pragma once
// The full-screen menus outside the battle: home, pause, settings with its
// four tabs, language and the leave confirmation, and the frame the lobby
// screens draw into. Immediate mode: each frame rebuilds the batch and the
// button list from the App's values; only the body's scroll outlives it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/kinds.hpp"
#include "render/flat_batch.hpp"
#include "ui/hud.hpp"

namespace pel::render {
struct GlyphChoice;
}

namespace pel::ui {

using data::MenuScreen;

constexpr std::string_view GAME_VERSION_TEXT = "0.16.15";
// The language page names each language in its own tongue, so every
// interface draws these ideographs.
constexpr std::string_view CHINESE_OWN_NAME = "简体中文";
// The glyphs an interface in `language` draws (render/flat_renderer.hpp).
render::GlyphChoice glyph_choice(data::Language language);
// Vertices reserved for a scrolling body each frame: a full settings tab.
constexpr std::size_t FORM_VERTICES = 4096;
// A button with less than this visible height cannot be pressed.
constexpr float MIN_VISIBLE_BUTTON = 43.99f;

// What the lobby screens read of the App's network session. Texts that
// came from a peer were made safe when they arrived.
struct LobbyState {
  std::string_view status_text;
  bool status_is_error = false;
  bool waiting = false;         // a link was started and no peer has arrived yet
  bool peer_connected = false;  // the peer is there and the ready buttons act
  std::array<bool, 2> ready{};  // by side
  std::string_view room_code;
  std::string_view code_entry;
  std::string_view link_detail;  // one line of the link's figures
  std::string_view peer_text;    // the peer's name
  std::span<const std::string> rooms;
  std::uint8_t room_page = 0;
  std::span<const std::string_view> devices;  // their names
  std::uint8_t device_page = 0;
};

// What the menus read of the App.
struct MenuState {
  MenuScreen screen = MenuScreen::Home;
  std::uint8_t settings_tab = 0;  // 0 game, 1 video, 2 audio, 3 privacy
  bool match_running = false;
  bool networked = false;
  std::uint8_t local_side = 0;
  std::uint8_t effective_quality = 0;  // 1..3 once resolved
  LobbyState lobby;
};

// The settings the menus show.
struct MenuSettings {
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint8_t difficulty = 0;  // 0 easy, 1 normal, 2 hard
  std::uint8_t language = 0;    // 0 ru, 1 en, 2 zh
  std::uint8_t quality = 0;     // 0 auto, 1 low, 2 medium, 3 high
  std::uint8_t master = 0, music = 0, sfx = 0, voices = 0;  // 0..100
  bool network_location = false;
};

// The screen and tab the stored scroll offset belongs to.
struct FormScrollKey {
  std::uint8_t screen = 0xFF;
  std::uint8_t tab = 0xFF;
  friend bool operator==(const FormScrollKey&, const FormScrollKey&) = default;
};

// Whether draw_menu_screens draws a full-screen menu on this screen: all but
// Closed, Library, Waves, Campaign and Mission.
bool draws_menu_screen(data::MenuScreen screen);

// Draws the current menu screen. On Closed, Library, Waves, Campaign and
// Mission it returns at once and leaves the button list alone; otherwise the
// list holds only this screen's buttons afterwards.
void draw_menu_screens(Hud& hud, FormScrollKey& scroll_key, render::FlatBatch& batch, const MenuState& state,
                       const MenuSettings& settings, float width, float height,
                       std::span<const render::PixelRect> cutouts);

}  // namespace pel::ui
