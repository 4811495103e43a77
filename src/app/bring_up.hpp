#pragma once
// The client's start: around the finished GL context, every object the App
// owns on the client side, in a fixed order (screen layout, camera, both
// renderers, scene, settings, room clock, language and title, 3D target,
// sound, scripted-run selection, frame statistics), and the App's seams
// (app/seams.hpp) on them.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "audio/audio_engine.hpp"
#include "scene/gpu_bridge.hpp"
#include "ui/battle_hud.hpp"

namespace pel::app {

// The gate folder: PEL_GATE_DIR's text when set, else the default.
std::string gate_dir_from(std::optional<std::string_view> text);

// PEL_MATCH exactly "1" with no gate script: a match starts at once.
bool match_wanted(std::optional<std::string_view> pel_match, bool gate_script);

// PEL_SHOT_ACTIONS: interface actions in their text form separated by
// spaces ("LibraryOpen LibraryEntry(19) LibraryBranch(2)"), queued at start
// as if pressed, so a --shot picture can show any screen. A word that names
// no action is logged and skipped.
std::vector<data::UiAction> start_actions(std::optional<std::string_view> text);

// The App for a window of that size in pixels. With a context (a window's or
// a headless one over any device), the renderers, scene, 3D target and sound
// (on `sound_output`) are made and the seams wired to them; without one
// (tests, tools) the App keeps its null seams. Throws with the reason when a
// step fails.
// The parts of the start that need no device (the figures, the road's
// fibre, the scene's meshes short of their buffers), begun on threads of
// their own while the window's GL context opens; bring_up takes them, or
// makes them on the spot without.
struct StartWork {
  std::future<scene::FigureAssets> figures;
  std::future<render::PreparedChain> fibre;
  std::future<scene::PreparedScene> scene;
};
StartWork begin_start_work();

std::unique_ptr<App> bring_up(std::unique_ptr<render::GpuContext> gpu, std::uint32_t width_px,
                              std::uint32_t height_px, double scale,
                              audio::AudioOutput sound_output = audio::AudioOutput::Device,
                              StartWork early = {});

// The seams on the client objects the App owns: the presentation with frame
// stages 5 to 10 (frame_render.cpp), the sound and the platform
// (client_seams.cpp).
std::unique_ptr<Presentation> make_gl_presentation(App& app);
std::unique_ptr<Sound> make_engine_sound(App& app);
std::unique_ptr<Platform> make_desktop_platform(App& app);

// The sound engine's share of the settings.
audio::AudioSettings audio_settings_of(const Settings& settings);

// The clip-space transform that puts the camera's picture on the play area's
// place in a surface of that size (column-major 4 x 4, applied before the
// camera's view-projection).
std::array<float, 16> play_area_transform(std::uint32_t surface_width, std::uint32_t surface_height,
                                          std::uint32_t play_width);

// The play-area pixel (w x H) where the camera sees a world point; none when
// the point lies in or behind the eye's plane.
std::optional<std::array<float, 2>> play_pixel(const render::Camera& camera, const std::array<float, 3>& point,
                                               float w, float H);

// The build slots of both sides lifted a little and projected through the
// camera onto the play area (w x H), with their radius on screen (at least
// 18 pixels); only those wholly inside the play area and the band between
// the HUD's bars are offered to the battle HUD.
std::vector<ui::SlotMarker> slot_targets(const App& app, const sim::SimView& view, float w, float H);

}  // namespace pel::app
