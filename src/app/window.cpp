/*
 * Runs the SDL window and event loop of the game client. run_client starts SDL, rejects unusable
 * or headless video drivers, opens a GL 3.3 window and loops until exit. Client builds the App on
 * its first resumed call and sends minimise and background events to suspended or resumed. It
 * passes other events to handle_event, which turns keys, mouse, wheel and touch into SimCommands.
 * redraw runs one frame per pass and writes reports on quit. While suspended, the loop blocks in
 * SDL_WaitEvent instead of polling.
 */
#include "app/window.hpp"

#include "app/bring_up.hpp"
#include "app/frame.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <thread>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <fmt/format.h>

#include "base/assets.hpp"
#include "app/env_text.hpp"
#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/start_heap.hpp"
#include "data/localization.hpp"
#include "render/gpu_context.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using data::ui_text::operator""_ru;

// These are upper bounds for a PEL_TEST_WINDOW size; the lower bounds are the window minimum.
constexpr std::uint32_t TEST_WINDOW_MAX_W = 1920;
constexpr std::uint32_t TEST_WINDOW_MAX_H = 2160;
// One wheel line scales the zoom by exp(0.16), about 1.17. A line the other way divides by the
// same amount, so equal scrolls in and out cancel.
constexpr float WHEEL_ZOOM_PER_LINE = 0.16F;
// Without a renderer to wait on, frames are paced to about this many a second.
constexpr double UNPACED_FRAME_SECONDS = 1.0 / 60.0;
constexpr std::string_view WINDOW_TITLE = "Пелмарки"_ru;
// About what the main thread's heap takes before the first frame.
constexpr std::size_t START_HEAP_BYTES = 31U << 20U;

// Reads one side of a WxH size: an optional leading '+', then only decimal digits that fit 32
// bits. '+', '' and '12px' all give none.
std::optional<std::uint32_t> parse_side(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Maps top-row and keypad digit keys to 0 to 9. SDL places 0 after 9 in both rows, so 0 is matched
// on its own.
std::optional<std::uint8_t> digit_of(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) return static_cast<std::uint8_t>(key - SDL_SCANCODE_1 + 1);
  if (key == SDL_SCANCODE_0) return 0;
  if (key >= SDL_SCANCODE_KP_1 && key <= SDL_SCANCODE_KP_9) {
    return static_cast<std::uint8_t>(key - SDL_SCANCODE_KP_1 + 1);
  }
  if (key == SDL_SCANCODE_KP_0) return 0;
  return std::nullopt;
}

// Gives the drawable size in pixels, which can exceed the logical size on high-DPI screens; with
// no window it is 0x0.
std::array<std::uint32_t, 2> pixel_size(SDL_Window* window) {
  int w = 0;
  int h = 0;
  if (window) SDL_GetWindowSizeInPixels(window, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// Gives pixels per logical unit along the width. For example, 2560 px over 1280 logical gives 2.0;
// with no window or a zero logical width it is 1.0.
double scale_of(SDL_Window* window) {
  if (!window) return 1.0;
  int logical = 0;
  int h = 0;
  SDL_GetWindowSize(window, &logical, &h);
  auto px = pixel_size(window);
  return logical > 0 ? static_cast<double>(px[0]) / logical : 1.0;
}

void set_icon(SDL_Window* window) {
  std::optional<IconPixels> icon = decode_icon();
  if (!icon) return;
  // The surface wraps icon's pixels without owning them, with a pitch of 4 bytes per pixel, and is
  // freed while icon is still alive.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon->rgba.data(), icon->width, icon->height, 32,
                                                            icon->width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace

std::optional<IconPixels> decode_icon() {
  std::span<const unsigned char> png = base::find_asset(WINDOW_ICON);
  if (png.empty()) return std::nullopt;
  int w = 0;
  int h = 0;
  int channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, STBI_rgb_alpha);
  if (!pixels) return std::nullopt;
  IconPixels icon{std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4), w, h};
  stbi_image_free(pixels);
  return icon;
}

void limit_window_size(SDL_Window* window) {
  // SDL also grows a window that is already smaller (a resize the window
  // manager let through) back to it.
  SDL_SetWindowMinimumSize(window, static_cast<int>(WINDOW_MIN_WIDTH), static_cast<int>(WINDOW_MIN_HEIGHT));
}

// The last --shot wins. A trailing --shot with no path clears an earlier one, and the word after
// --shot is always taken as the path, even '--shot' itself.
std::optional<std::string> parse_shot_path(std::span<const std::string> args) {
  std::optional<std::string> shot;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--shot") continue;
    if (i + 1 < args.size()) {
      shot = args[i + 1];
      ++i;
    } else {
      shot.reset();
    }
  }
  return shot;
}

// The split is at the first 'x' only, so an uppercase X fails. Each side is clamped, for example
// '+2000x3000' becomes 1920x2160.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_test_window(std::string_view text) {
  std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> w = parse_side(text.substr(0, x));
  std::optional<std::uint32_t> h = parse_side(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{std::clamp(*w, WINDOW_MIN_WIDTH, TEST_WINDOW_MAX_W),
                   std::clamp(*h, WINDOW_MIN_HEIGHT, TEST_WINDOW_MAX_H)};
}

// On the online code screen, digits, backspace or delete, and enter edit and submit the code, so
// there keys 1 to 4 type digits instead of sending units. Screenshot keys return only the capture
// flag, and unknown keys return an empty action.
KeyAction key_action(MenuScreen screen, SDL_Scancode key, std::uint8_t local_side) {
  if (screen == MenuScreen::OnlineCode) {
    if (std::optional<std::uint8_t> d = digit_of(key)) {
      return {SimCommand::Ui{UiAction::with(UiActionId::OnlineDigit, *d)}};
    }
    if (key == SDL_SCANCODE_BACKSPACE || key == SDL_SCANCODE_DELETE) {
      return {SimCommand::Ui{UiAction::plain(UiActionId::OnlineBackspace)}};
    }
    if (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER) {
      return {SimCommand::Ui{UiAction::plain(UiActionId::OnlineConnect)}};
    }
  }
  switch (key) {
    case SDL_SCANCODE_1: return {SimCommand::Send{local_side, data::UnitKind::Car}};
    case SDL_SCANCODE_2: return {SimCommand::Send{local_side, data::UnitKind::Squad}};
    case SDL_SCANCODE_3: return {SimCommand::Send{local_side, data::UnitKind::Tank}};
    case SDL_SCANCODE_4: return {SimCommand::Send{local_side, data::UnitKind::Plane}};
    case SDL_SCANCODE_B: return {SimCommand::Ui{UiAction::plain(UiActionId::BuildToggle)}};
    case SDL_SCANCODE_ESCAPE: return {SimCommand::Ui{UiAction::plain(UiActionId::MenuToggle)}};
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F12:
      return {std::nullopt, true};
    default:
      return {};
  }
}

namespace {

// Video drivers that show no window a person could see.
constexpr std::array<std::string_view, 3> HEADLESS_DRIVERS{"offscreen", "dummy", "evdev"};

// Gives none when SDL has no video driver initialised.
std::optional<std::string> current_driver() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? std::optional<std::string>(name) : std::nullopt;
}

// A start that ends before the game is up: said as every failed start is,
// and the process ends with status 1.
int failed_start(const std::string& why) {
  base::logger("pelmark::app")->error("init failed: {}", why);
  return 1;
}

// When SDL saw an event, on the App's clock.
App::Clock::time_point event_time(std::uint32_t timestamp) {
  const std::uint32_t ticks = SDL_GetTicks();
  const App::Clock::time_point now = App::Clock::now();
  // Unstamped, or from before the tick counter wrapped: now.
  if (timestamp == 0 || timestamp > ticks) return now;
  // The stamp is converted by its age: a stamp 40 ms behind SDL_GetTicks maps to now minus 40 ms.
  return now - std::chrono::milliseconds(ticks - timestamp);
}

}  // namespace

// An explicitly asked driver is a problem only when SDL ended up with none. Without one, a missing
// or headless choice is reported with advice. None means the start can go on.
std::optional<std::string> video_start_problem(const std::optional<std::string>& asked,
                                               const std::optional<std::string>& chosen, std::string_view sdl_error) {
  if (asked) {
    if (chosen) return std::nullopt;
    return fmt::format("видеодрайвер «{}» из SDL_VIDEODRIVER недоступен (SDL: {})", *asked, sdl_error);
  }
  const bool headless =
      chosen && std::find(HEADLESS_DRIVERS.begin(), HEADLESS_DRIVERS.end(), *chosen) != HEADLESS_DRIVERS.end();
  if (chosen && !headless) return std::nullopt;
  // Over a remote shell with no display the game would otherwise run where
  // nobody sees it, and say nothing.
  std::string found = chosen ? fmt::format("SDL нашёл только драйвер {}", *chosen)
                             : fmt::format("SDL: {}", sdl_error);
  return fmt::format("нет дисплея, окно показать негде ({}); для запуска без экрана задайте "
                     "SDL_VIDEODRIVER=offscreen или запустите игру через xvfb-run",
                     found);
}

// Mouse events that SDL makes from touch carry SDL_TOUCH_MOUSEID and are dropped below, so touches
// arrive only through the finger cases.
void handle_event(App& app, LoopControl& loop, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      loop.exit = true;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_RESIZED) {
        auto [w, h] = pixel_size(loop.window);
        if (!loop.window) {
          w = static_cast<std::uint32_t>(std::max(event.window.data1, 0));
          h = static_cast<std::uint32_t>(std::max(event.window.data2, 0));
        }
        // A zero side, as a minimised window can report, changes nothing.
        if (w == 0 || h == 0) return;
        // The minimum is only a hint to the window manager, and without one
        // (or from a tool) any size comes through: ask for the smallest the
        // interface is laid out for and keep the layout until it comes.
        const int lw = event.window.data1;
        const int lh = event.window.data2;
        if (lw < static_cast<int>(WINDOW_MIN_WIDTH) || lh < static_cast<int>(WINDOW_MIN_HEIGHT)) {
          base::logger("pelmark::app")
              ->warn("окно {}x{} меньше {}x{}: возвращаем наименьший размер", lw, lh, WINDOW_MIN_WIDTH,
                     WINDOW_MIN_HEIGHT);
          if (loop.window) limit_window_size(loop.window);
          return;
        }
        double scale = scale_of(loop.window);
        // The scale is clamped to at least 0.5 before the layout uses it.
        app.process.layout.scale = std::max(static_cast<float>(scale), 0.5F);
        if (!app.process.surface_ready) {
          // Only the size is kept until the surface is back.
          app.process.layout.width = w;
          app.process.layout.height = h;
          app.process.layout.landscape = w >= h;
          return;
        }
        // With a live surface, the layout is recomputed and the presentation resizes its surface
        // to the same pixels.
        app.process.layout.resize(w, h);
        app.presentation->resize_surface(app, w, h);
      } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        loop.exit = true;
      }
      return;
    case SDL_KEYDOWN: {
      KeyAction action = key_action(app.menus.screen, event.key.keysym.scancode, app.match.local_side);
      // The capture flag arms a player picture, and a command goes in as PC input.
      if (action.capture) app.arm_player_picture();
      if (action.command) app.push_command(std::move(*action.command), OrderSource::Pc);
      return;
    }
    case SDL_MOUSEMOTION: {
      if (event.motion.which == SDL_TOUCH_MOUSEID) return;
      const ScreenLayout& layout = app.process.layout;
      // SDL mouse coordinates are logical, so they are scaled to pixels to match the stored cursor
      // and to_play.
      float x = static_cast<float>(event.motion.x) * layout.scale;
      float y = static_cast<float>(event.motion.y) * layout.scale;
      auto previous = layout.to_play(app.process.cursor[0], app.process.cursor[1]);
      auto now = layout.to_play(x, y);
      // While the right button is held, motion pans by the play-space difference between the old
      // and new cursor, at zoom factor 1, and no pointer move is sent.
      if (app.process.pan_held) {
        app.push_command(SimCommand::PanZoom{{now[0] - previous[0], now[1] - previous[1]}, now, 1.0F},
                         OrderSource::Pc);
      }
      app.process.cursor = {x, y};
      if (!app.process.pan_held) {
        app.push_command(SimCommand::Pointer{-1, now, POINTER_MOVE, event_time(event.motion.timestamp)},
                         OrderSource::Pc);
      }
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
      // preciseY keeps fractional trackpad scrolling, and flipped wheels are negated so the sign
      // means the same zoom direction. The zoom anchors at the cursor.
      float lines = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) lines = -lines;
      auto anchor = app.process.layout.to_play(app.process.cursor[0], app.process.cursor[1]);
      app.push_command(SimCommand::PanZoom{{0, 0}, anchor, std::exp(WHEEL_ZOOM_PER_LINE * lines)}, OrderSource::Pc);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.which == SDL_TOUCH_MOUSEID) return;
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (event.button.button == SDL_BUTTON_LEFT) {
        // The left button uses the cursor stored by the last motion, not the button event's own
        // coordinates, and pointer id -1 marks the mouse.
        auto pos = app.process.layout.to_play(app.process.cursor[0], app.process.cursor[1]);
        app.push_command(
            SimCommand::Pointer{-1, pos, down ? POINTER_DOWN : POINTER_UP, event_time(event.button.timestamp)},
            OrderSource::Pc);
      } else if (event.button.button == SDL_BUTTON_RIGHT) {
        // The right button only toggles panning; other buttons are ignored.
        app.process.pan_held = down;
      }
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are normalised to 0 to 1, so they are scaled by the layout's pixel size.
      // For example, x 0.5 on a 1280-wide layout is 640.
      double x = static_cast<double>(event.tfinger.x) * app.process.layout.width;
      double y = static_cast<double>(event.tfinger.y) * app.process.layout.height;
      std::uint8_t phase = event.type == SDL_FINGERDOWN ? POINTER_DOWN
                           : event.type == SDL_FINGERUP ? POINTER_UP
                                                        : POINTER_MOVE;
      std::int64_t id = static_cast<std::int64_t>(event.tfinger.fingerId);
      const App::Clock::time_point at = event_time(event.tfinger.timestamp);
      // A touch outside the play area cancels that finger's pointer, with a zero position, instead
      // of moving or lifting it.
      if (!app.process.layout.in_play_area(x, y)) {
        app.push_command(SimCommand::Pointer{id, {0, 0}, POINTER_CANCEL, at}, OrderSource::Mobile);
      } else {
        app.push_command(SimCommand::Pointer{id, app.process.layout.to_play(x, y), phase, at}, OrderSource::Mobile);
      }
      return;
    }
    default:
      return;
  }
}

// The first call builds the App: a GPU context when there is a window, then bring_up. A FatalError
// propagates, while other failures mark a failed start and end the loop. Later calls restore the
// surface and undo what suspended did.
void Client::resumed(LoopControl& loop) {
  if (!app_) {
    auto [w, h] = pixel_size(loop.window);
    std::unique_ptr<render::GpuContext> gpu;
    if (loop.window) {
      std::string error;
      gpu = render::GpuContext::create(loop.window, error);
      if (!gpu) {
        base::logger("pelmark::app")->error("init failed: {}", error);
        start_failed_ = true;
        loop.exit = true;
        return;
      }
    }
    try {
      app_ = bring_up(std::move(gpu), w, h, scale_of(loop.window), audio::AudioOutput::Device, std::move(early_));
    } catch (const base::FatalError&) {
      throw;
    } catch (const std::exception& e) {
      base::logger("pelmark::app")->error("init failed: {}", e.what());
      start_failed_ = true;
      loop.exit = true;
      return;
    }
    loop.redraw = true;
    if (shot_path_) app_->arm_shot(*shot_path_, true);
    return;
  }
  App& app = *app_;
  // The surface is recreated before the layout resize and the SurfaceReady report, so the frames
  // that follow draw to a valid target.
  app.presentation->recreate_surface(app);
  auto [w, h] = pixel_size(loop.window);
  if (w != 0 && h != 0) app.process.layout.resize(w, h);
  app.process.layout.insets = {};
  app.process.surface_ready = true;
  app.dispatch_commands({SimCommand{SimCommand::SurfaceReady{true}, OrderSource::System}});
  app.sound->set_paused(false);
  // The suspended flag keeps sync_pause to one call per change, even when a window event and an
  // app event report the same change.
  if (app.process.suspended) {
    app.sync_pause();
    app.process.suspended = false;
  }
  loop.polling = true;
  loop.redraw = true;
  base::logger("pelmark::app")->info("Возврат в приложение: поверхность пересоздана, рендер продолжен");
}

void Client::suspended(LoopControl& loop) {
  if (!app_) return;
  App& app = *app_;
  app.process.surface_ready = false;
  app.dispatch_commands({SimCommand{SimCommand::SurfaceReady{false}, OrderSource::System}});
  // With polling off, run_client blocks in SDL_WaitEvent instead of spinning while nothing can be
  // drawn.
  loop.polling = false;
  app.sound->set_paused(true);
  if (!app.process.suspended) {
    app.sync_pause();
    app.process.suspended = true;
  }
  base::logger("pelmark::app")->info("Приложение свёрнуто: рендер, звук и симуляция приостановлены");
}

// Before the App exists, events are dropped. Restore or show events while not suspended fall
// through to handle_event. A foreground event while not suspended is dropped.
void Client::window_event(LoopControl& loop, const SDL_Event& event) {
  if (!app_) return;
  if (event.type == SDL_WINDOWEVENT) {
    std::uint8_t kind = event.window.event;
    if (kind == SDL_WINDOWEVENT_MINIMIZED || kind == SDL_WINDOWEVENT_HIDDEN) {
      suspended(loop);
      return;
    }
    if ((kind == SDL_WINDOWEVENT_RESTORED || kind == SDL_WINDOWEVENT_SHOWN) && app_->process.suspended) {
      resumed(loop);
      return;
    }
  }
  if (event.type == SDL_APP_WILLENTERBACKGROUND) {
    suspended(loop);
    return;
  }
  if (event.type == SDL_APP_DIDENTERFOREGROUND) {
    if (app_->process.suspended) resumed(loop);
    return;
  }
  handle_event(*app_, loop, event);
}

void Client::about_to_wait(LoopControl& loop) {
  // A redraw is asked for after every event batch while there is a surface to draw on.
  if (app_ && app_->process.surface_ready) loop.redraw = true;
}

void Client::redraw(LoopControl& loop) {
  // The request is cleared first, so with no App or no surface it stays off until about_to_wait
  // sets it again.
  loop.redraw = false;
  if (!app_ || !app_->process.surface_ready) return;
  App& app = *app_;
  auto started = App::Clock::now();
  app.run_frame();
  // On quit, the frame report is written before the loop ends, and when PEL_DEVICE_OUT is set, the
  // device object listing as well.
  if (app.process.quit_requested) {
    app.process.frame_stats.write_report();
    // PEL_DEVICE_OUT=FILE: what lives on the device now, for the benchmark.
    if (std::optional<std::string> out = base::env("PEL_DEVICE_OUT")) {
      if (std::optional<std::string> objects = app.presentation->device_objects_text()) std::ofstream(*out) << *objects;
    }
    loop.exit = true;
    return;
  }
  loop.redraw = true;
  if (!app.presentation->paces_frames()) {
    auto spent = std::chrono::duration<double>(App::Clock::now() - started).count();
    // Only the rest of the 1/60 s budget is slept: a 10 ms frame sleeps about 6.7 ms, and a frame
    // over budget does not sleep.
    if (spent < UNPACED_FRAME_SECONDS) {
      std::this_thread::sleep_for(std::chrono::duration<double>(UNPACED_FRAME_SECONDS - spent));
    }
  }
}

// Returns the process status: 1 for any failed start, otherwise the client's exit status.
int run_client(std::optional<std::string> shot_path) {
  render::request_threaded_gl();
  base::begin_start_heap(START_HEAP_BYTES);
  // What needs no device is made while SDL loads the GL driver and opens
  // the window (after the line above: setenv beside a thread's getenv is a race).
  StartWork early = begin_start_work();
  // SDL_VIDEODRIVER is also the hint's name: SDL_GetHint reads both.
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  // An empty hint counts as no driver asked.
  const std::optional<std::string> driver_asked =
      asked && *asked ? std::optional<std::string>(asked) : std::nullopt;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::string error = SDL_GetError();
    SDL_Quit();
    // With no driver chosen, the message names either the unavailable asked driver or the missing
    // display.
    return failed_start(video_start_problem(driver_asked, std::nullopt, error).value_or("SDL: " + error));
  }
  // Even when SDL_Init succeeds, a headless driver that SDL picked on its own ends the start.
  if (std::optional<std::string> problem = video_start_problem(driver_asked, current_driver(), "")) {
    SDL_Quit();
    return failed_start(*problem);
  }
  // The renderer builds a GL 3.3 core context on this window.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // The 3D field has a depth target of its own; what is drawn straight into
  // the window needs none (in a software driver a depth buffer is a
  // megabyte or two of memory).
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  // A value of 0 stops the mouse from producing synthetic touch events, so mouse input is not
  // handled a second time by the finger cases.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  int w = static_cast<int>(WINDOW_WIDTH);
  int h = static_cast<int>(WINDOW_HEIGHT);
  // A PEL_TEST_WINDOW such as '1280x720' overrides the default size; a malformed value is ignored.
  if (std::optional<std::string> text = env_text("PEL_TEST_WINDOW")) {
    if (auto size = parse_test_window(*text)) {
      w = static_cast<int>(size->first);
      h = static_cast<int>(size->second);
    }
  }
  // Under PEL_BUSTEST the window is shown without taking focus.
  if (env_text("PEL_BUSTEST")) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
  SDL_Window* window =
      SDL_CreateWindow(std::string(WINDOW_TITLE).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    std::string error = SDL_GetError();
    SDL_Quit();
    return failed_start("окно не создано: " + error);
  }
  set_icon(window);
  limit_window_size(window);

  int status = 0;
  {
    // The Client lives in its own scope, so the App and its GPU context are destroyed before the
    // window and SDL.
    Client client(std::move(shot_path), std::move(early));
    LoopControl loop;
    loop.window = window;
    // resumed is called once before the loop to build the App; a failure sets loop.exit, so the
    // loop never starts.
    client.resumed(loop);
    SDL_Event event;
    while (!loop.exit) {
      if (!loop.polling) {
        // When not polling, the loop waits for one event instead of spinning, then the inner loop
        // drains the rest.
        if (SDL_WaitEvent(&event)) client.window_event(loop, event);
      }
      while (!loop.exit && SDL_PollEvent(&event)) client.window_event(loop, event);
      if (loop.exit) break;
      client.about_to_wait(loop);
      if (loop.redraw) client.redraw(loop);
    }
    // A game that could not start has failed, whatever ended the loop.
    if (client.start_failed()) {
      status = 1;
    } else {
      status = client.exit_status();
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}

}  // namespace pel::app
