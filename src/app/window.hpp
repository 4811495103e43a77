#pragma once
// The window and its event loop on SDL2: the program's start, the App's
// lifecycle (first resume, suspend, resume), and every window, keyboard,
// mouse, wheel and touch event turned into a command with its source.
// Nothing acts where an event arrives except window geometry, the surface,
// pause and the capture keys.
//
// SDL stays out of app.hpp; only this header and window.cpp name it.
#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_scancode.h>

#include "app/app.hpp"
#include "app/bring_up.hpp"
#include "render/layout_unit.hpp"

struct SDL_Window;

namespace pel::app {

constexpr auto WINDOW_WIDTH = static_cast<std::uint32_t>(render::DEFAULT_VIEW_WIDTH);
constexpr auto WINDOW_HEIGHT = static_cast<std::uint32_t>(render::DEFAULT_VIEW_HEIGHT);
constexpr std::string_view WINDOW_ICON = "icon/window_icon.png";
// The smallest window the interface still fits in: below it the menus and
// the battle bar no longer have room for their buttons.
constexpr std::uint32_t WINDOW_MIN_WIDTH = 320;
constexpr std::uint32_t WINDOW_MIN_HEIGHT = 480;

// Keeps the window from shrinking below WINDOW_MIN_WIDTH x WINDOW_MIN_HEIGHT.
void limit_window_size(SDL_Window* window);

// The shot path of the command line: the argument after the last --shot;
// --shot as the last argument clears it. The program name is not passed.
std::optional<std::string> parse_shot_path(std::span<const std::string> args);

// PEL_TEST_WINDOW's "WxH" with the sides clamped to 320..1920 and 480..2160
// (the smallest window to the largest test screen).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_test_window(std::string_view text);

// What a key press does: a command for the queue (source Pc) or the
// capture request; nothing for a key outside the map.
struct KeyAction {
  std::optional<SimCommand::Body> command;
  bool capture = false;
};
KeyAction key_action(data::MenuScreen screen, SDL_Scancode key, std::uint8_t local_side);

// What the loop is asked to do by the handlers.
struct LoopControl {
  SDL_Window* window = nullptr;
  bool exit = false;
  bool polling = true;
  bool redraw = false;
};

// The App's handlers. The App is empty until the first resume fills it.
class Client {
 public:
  // `early`: the start's work begun before the window opened; without it,
  // begun here.
  explicit Client(std::optional<std::string> shot_path, std::optional<StartWork> early = std::nullopt)
      : shot_path_(std::move(shot_path)), early_(early ? std::move(*early) : begin_start_work()) {}

  // First start, or back from minimised.
  void resumed(LoopControl& loop);
  void suspended(LoopControl& loop);
  void window_event(LoopControl& loop, const SDL_Event& event);
  void about_to_wait(LoopControl& loop);
  // A requested redraw: one frame, then the next redraw or the end.
  void redraw(LoopControl& loop);

  App* app() { return app_ ? app_.get() : nullptr; }
  const std::optional<std::string>& shot_path() const { return shot_path_; }
  // The first resume could not bring the game up ("init failed").
  bool start_failed() const { return start_failed_; }
  // What the App asked to end with (a scripted run the watchdog cut short).
  int exit_status() const { return app_ ? app_->process.exit_status : 0; }

 private:
  std::unique_ptr<App> app_;
  std::optional<std::string> shot_path_;
  bool start_failed_ = false;
  // Begun before its window's GL context opens.
  StartWork early_;
};

// Turns one SDL event into the App's commands (the App must exist).
void handle_event(App& app, LoopControl& loop, const SDL_Event& event);

// Why the game cannot show its window, as the "init failed" line says it;
// none when it can. `asked`: the video driver the user named
// (SDL_VIDEODRIVER), `chosen`: the one SDL started (none when it started
// none), `sdl_error`: SDL's own text then. A driver the user did not ask
// for that shows no window (offscreen, dummy, evdev) means there is no
// display; one the user asked for is taken as meant.
std::optional<std::string> video_start_problem(const std::optional<std::string>& asked,
                                               const std::optional<std::string>& chosen, std::string_view sdl_error);

// Opens the window and runs the loop until it ends; the exit status: 1 when
// the game could not start (no display, no window, a failed bring-up; each
// logged as "init failed: ..."), SCRIPT_CUT_SHORT_STATUS when the watchdog
// ended a script before its end, else 0.
int run_client(std::optional<std::string> shot_path);

// The embedded icon as RGBA pixels, width and height; none when it does
// not decode.
struct IconPixels {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};
std::optional<IconPixels> decode_icon();

}  // namespace pel::app
