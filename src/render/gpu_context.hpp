#pragma once
// The renderer's device context: the GL context on the game window (or a
// recording device for headless logic), the window surface with its retry
// state, the room light shared by every lit pipeline, the road and carpet
// material, the render profile and the weak-GPU flag. One per process, owned
// by the App, used on the main thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "base/start_heap.hpp"
#include "render/gpu_device.hpp"
#include "render/gpu_profile.hpp"
#include "render/window_surface.hpp"

struct SDL_Window;

namespace pel::render {

class GlDevice;
class MeshStore;

// The light shared by the static room, the toys and the figures: a std140
// block of four vec4, 64 bytes, which the room clock writes each frame.
// direction: unit vector toward the light, key strength in w; key: key light
// colour, daylight in w; sky: ambient colour from above; window: window glow,
// daylight in w.
struct RoomLighting {
  std::array<float, 4> direction{};
  std::array<float, 4> key{};
  std::array<float, 4> sky{};
  std::array<float, 4> window{};

  bool operator==(const RoomLighting&) const = default;
};
static_assert(sizeof(RoomLighting) == 64);

// The sixteen values in block order (direction, key, sky, window).
std::array<float, 16> light_values(const RoomLighting& light);

// The values that stand until the room clock's first frame.
RoomLighting room_light_start();

// The declaration a shader reading the room light starts with; `light_group`
// is also the uniform binding point the block is bound to.
std::string room_light_block(std::uint32_t light_group);

// The carpet waiting for the first frame to be out (material_texture.cpp).
struct PendingCarpet;

// A texture being filled from a chain file a band at a time (fill_block_chain).
struct ChainFill {
  Handle texture = 0;       // 0 when none
  std::uint32_t first = 0;  // the level of the file it starts from
  std::uint32_t level = 0;  // its own level being written, and the next row of it
  std::uint32_t row = 0;
  // Where its storage lies in the main thread's heap, made on pages
  // touched ahead (none otherwise): the heap keeps them once the texture
  // goes, until they are given back.
  base::HeapPiece heap;
};

// The road and carpet material, filled by the first mesh renderer.
struct RoadMaterial {
  bool ready = false;
  Handle fibre = 0;   // "нити-тканевой-дорожки"
  Handle carpet = 0;  // "ковёр-под-столом"
  Handle sampler = 0;
  // Set while the carpet is a stand-in (begin_road_material).
  std::shared_ptr<PendingCarpet> pending;
  // The level of the carpet's stored chain the texture starts from, and the
  // one the last view asked for (fit_road_detail).
  std::uint32_t carpet_level = 0;
  std::uint32_t carpet_wanted = 0;
  // The finer carpet being filled while this one draws (fit_road_detail),
  // and the level one is to be made from once the frame's world is drawn
  // (make_finer_carpet).
  ChainFill carpet_next;
  std::optional<std::uint32_t> carpet_to_make;
  // The pages that finer carpet is to be made on, being touched ahead by a
  // thread of their own (a software driver's texture, made and zeroed at once,
  // would fault them all in within one frame); the level they are for.
  std::shared_ptr<base::HeapAhead> carpet_pages;
  std::uint32_t carpet_pages_level = 0;
  // Where the carpet there lies in the main thread's heap (ChainFill::heap).
  base::HeapPiece carpet_heap;
  // The frame since which the view has read none of the carpet's finest level, or the last frame it did.
  std::uint64_t carpet_coarse_since = 0;
  // The level of the fibre's chain its texture starts from.
  std::uint32_t fibre_level = 0;
};

// A frame goes straight into the window (no copy of the surface at present)
// when the window's framebuffer encodes sRGB like the surface, so the stored
// bytes are the same, and has the surface's size, so nothing is scaled.
bool draws_into_window(bool window_srgb, std::array<std::uint32_t, 2> drawable, std::array<std::uint32_t, 2> surface);

// Asks Mesa to run GL calls on a thread of its own, unless `mesa_glthread` is
// already set: the draw calls then only queue work off the main thread. Mesa
// reads it when SDL opens the display, so this goes before the first GL
// window; a context on a software rasteriser ends the thread again (create),
// unless the variable was the player's own.
void request_threaded_gl();

class GpuContext {
 public:
  // The GL 3.3 core context on a window the app made with SDL_WINDOW_OPENGL,
  // the surface target at the window's drawable size and the room light.
  // nullptr with `error` set when a step fails; the caller logs
  // "init failed: {}" and ends.
  static std::unique_ptr<GpuContext> create(SDL_Window* window, std::string& error);
  // A context over any device without a window (tests, tools); the surface
  // target is made at width x height.
  static std::unique_ptr<GpuContext> headless(std::unique_ptr<GpuDevice> device, std::uint32_t width,
                                              std::uint32_t height, bool weak_gpu = false);
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  GpuDevice& device() { return *device_; }
  // Where the lit meshes' vertices and indices go (upload_mesh).
  MeshStore& meshes() { return *meshes_; }
  // The GL device when there is one (blits, fences).
  GlDevice* gl() { return gl_; }

  // The frame's output target: the window's own framebuffer when it stores
  // sRGB and has the surface's size (nothing to copy at present), else the
  // surface, configured. None when the frame must be skipped (a
  // configuration still waiting for its retry).
  std::optional<Handle> acquire();
  // Blits the surface to the window unless the frame was drawn into the
  // window, and swaps (nothing without a window).
  void present();
  // The target the last acquired frame was drawn into.
  Handle frame_output() const { return frame_output_ ? frame_output_ : surface_target; }
  // Replaces the room light for this frame.
  void write_light(const RoomLighting& light);
  // The light last written.
  const RoomLighting& light() const { return light_; }

  std::uint32_t surface_width() const { return surface.config.width; }
  std::uint32_t surface_height() const { return surface.config.height; }

  SDL_Window* window = nullptr;
  WindowSurface surface;
  // Made at the surface's size by the first frame that is not drawn straight
  // into the window (at once when the window never takes frames), and anew
  // after each reconfiguration: 0 until then.
  Handle surface_texture = 0;
  Handle surface_target = 0;
  Handle light_buffer = 0;  // "единый-свет"
  RoadMaterial material;
  RenderProfile render_profile = RenderProfile::Full;
  bool weak_gpu = false;
  // Mesa's GL thread, asked for by request_threaded_gl, ended again for a
  // software rasteriser (create).
  bool driver_thread_ended = false;
  AdapterInfo adapter;
  // False keeps every frame in the surface, blitted at present.
  bool window_frames = true;
  // Frames presented so far (with a window or without).
  std::uint64_t frames_presented = 0;
  // The driver keeps textures in the main thread's heap: a software
  // rasteriser whose GL calls run on this thread (its GL thread off).
  bool heap_textures = false;

 private:
  GpuContext() = default;
  std::optional<std::string> configure_surface(const SurfaceConfig& config);
  void make_surface();
  void init_common(std::uint32_t width, std::uint32_t height);

  RoomLighting light_ = room_light_start();
  void* gl_context_ = nullptr;
  // The window's framebuffer encodes sRGB: frames may go straight into it,
  // so the surface waits for a frame that needs it (it costs llvmpipe
  // several megabytes).
  bool window_srgb_ = false;
  // The compiler was released last frame: this one trims the heap.
  bool trim_after_release_ = false;
  Handle frame_output_ = 0;
  std::unique_ptr<GpuDevice> device_;
  GlDevice* gl_ = nullptr;
  std::unique_ptr<MeshStore> meshes_;
};

}  // namespace pel::render
