#include "render/gpu_context.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>

#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/start_heap.hpp"
#include "render/gl_device.hpp"
#include "render/mesh_store.hpp"

namespace pel::render {
namespace {

// The downlevel limits the renderer asks for; GL 3.3 has no storage buffers,
// the figure stays in the log line for comparison across machines.
constexpr std::uint32_t UNIFORM_BINDING_LIMIT = 16384;
constexpr std::uint32_t STORAGE_BINDING_LIMIT = 134217728;
// Seconds present waits at most for a frame drawn into the window.
constexpr double WAIT_AT_PRESENT = 1.0;

std::string gl_text(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : "";
}

// Small enough that the rasteriser threads start early in a busy battle's
// main pass (about 25,000 triangles) and interface, large enough that a
// flush's fixed cost stays small beside the work between two: each one
// wakes the rasteriser threads and starts a new scene (measured in the game
// benchmark: 250 is slower than no flush at all; with the battle's
// triangles of today 3,000 saves Mesa's GL thread about 0.2 ms a frame
// against 1,000, and wall time too). Each scene is also a chance of the
// fence race below, but without the GL thread flushing only once a frame
// cost the busy battle a fifth more wall time (7.5 full-screen passes
// against 6.2 on a loaded machine).
constexpr std::uint64_t SOFTWARE_FLUSH_TRIANGLES = 3000;

// Set when request_threaded_gl set the variable itself: a player's own
// setting is left as it is.
bool threaded_gl_ours = false;

// Debian 12's llvmpipe (Mesa 22.3) can free a scene's fence while a
// rasteriser thread still signals it: the late signal then hangs the game
// or breaks its heap, in one long match out of a few with Mesa's GL thread
// on, and in none of many without it. The variable is read when the display
// opens, before the driver is known, so the thread is ended here: Mesa
// delivers synchronous debug output on the caller's thread and ends its GL
// thread for it. Without a debug context no message is made; a context
// without debug output refuses the name, which is no fault of the game's.
void end_driver_thread() {
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Whether Mesa runs a GL thread of its own for this context: asked for by
// the variable (ours, or a player's own), which its option parser takes
// only as "true".
bool driver_thread_asked() { return base::env("mesa_glthread") == std::optional<std::string>("true"); }

}  // namespace

RoomLighting room_light_start() {
  // normalize(-0.35, -0.45, 0.88)
  return RoomLighting{{-0.33380f, -0.42918f, 0.83928f, 1.0f},
                      {1.08f, 1.0f, 0.92f, 1.0f},
                      {0.6f, 0.66f, 0.78f, 0.0f},
                      {0.4f, 0.67f, 0.92f, 1.0f}};
}

std::string room_light_block(std::uint32_t light_group) {
  return "const uint LIGHT_GROUP = " + std::to_string(light_group) +
         "u;\n"
         "// Один источник света для статической комнаты, игрушек и живых персонажей.\n"
         "layout(std140) uniform RoomLighting {vec4 direction; vec4 key; vec4 sky; vec4 window;} room_light;\n";
}

void request_threaded_gl() {
  if (base::env("mesa_glthread")) return;
  setenv("mesa_glthread", "true", 1);
  threaded_gl_ours = true;
}

std::unique_ptr<GpuContext> GpuContext::create(SDL_Window* window, std::string& error) {
  auto log = base::logger("pelmark::gpu");
  if (!window) {
    error = "нет окна";
    return nullptr;
  }
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  std::uint32_t width = static_cast<std::uint32_t>(std::max(w, 1));
  std::uint32_t height = static_cast<std::uint32_t>(std::max(h, 1));

  BackendSet asked = backend_from(base::env("PEL_GRAPHICS_BACKEND"));
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (!gl) {
    error = std::string("контекст OpenGL 3.3 не создан: ") + SDL_GetError();
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(window, gl) != 0 || epoxy_gl_version() < 33) {
    error = std::string("нужен OpenGL 3.3: ") + SDL_GetError();
    SDL_GL_DeleteContext(gl);
    return nullptr;
  }
  SDL_GL_SetSwapInterval(0);

  base::use_running_heap();

  std::unique_ptr<GpuContext> ctx(new GpuContext());
  ctx->window = window;
  ctx->gl_context_ = gl;
  ctx->adapter = AdapterInfo{gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION)};
  log->info("Адаптер: {}", adapter_text(ctx->adapter, asked));
  ctx->weak_gpu = is_weak_gpu(ctx->adapter);

  auto device = std::make_unique<GlDevice>();
  ctx->gl_ = device.get();
  if (is_software_rasteriser(ctx->adapter)) {
    device->flush_triangles = SOFTWARE_FLUSH_TRIANGLES;
    if (threaded_gl_ours) {
      end_driver_thread();
      ctx->driver_thread_ended = true;
      log->info("Программный растеризатор: GL-поток Mesa выключен");
    }
    ctx->heap_textures = ctx->driver_thread_ended || !driver_thread_asked();
  }
  log->info("Лимиты GPU: текстуры до {}, uniform {} байт, storage {} байт", device->limits().max_texture_2d,
            UNIFORM_BINDING_LIMIT, STORAGE_BINDING_LIMIT);
  ctx->device_ = std::move(device);
  ctx->window_srgb_ = ctx->gl_->window_stores_srgb();

  SurfaceConfig config{TextureFormat::Srgba8, width, height};
  GpuContext* raw = ctx.get();
  ctx->surface = WindowSurface(
      config, [raw](const SurfaceConfig& c) { return raw->configure_surface(c); },
      // Our surface is a texture of the context: making it anew cannot fail.
      [] { return true; }, monotonic_seconds);
  if (auto e = ctx->configure_surface(config)) {
    error = *e;
    return nullptr;
  }
  ctx->init_common(width, height);
  if (std::string e = ctx->gl_->take_error(); !e.empty()) {
    error = e;
    return nullptr;
  }
  return ctx;
}

std::unique_ptr<GpuContext> GpuContext::headless(std::unique_ptr<GpuDevice> device, std::uint32_t width,
                                                 std::uint32_t height, bool weak_gpu) {
  std::unique_ptr<GpuContext> ctx(new GpuContext());
  ctx->device_ = std::move(device);
  ctx->gl_ = dynamic_cast<GlDevice*>(ctx->device_.get());
  ctx->weak_gpu = weak_gpu;
  SurfaceConfig config{TextureFormat::Srgba8, std::max(width, 1u), std::max(height, 1u)};
  GpuContext* raw = ctx.get();
  ctx->surface = WindowSurface(
      config, [raw](const SurfaceConfig& c) { return raw->configure_surface(c); }, [] { return true; },
      monotonic_seconds);
  if (auto e = ctx->configure_surface(config)) base::fatal("поверхность не настроилась: " + *e);
  ctx->init_common(config.width, config.height);
  return ctx;
}

void GpuContext::init_common(std::uint32_t, std::uint32_t) {
  meshes_ = std::make_unique<MeshStore>(*device_);
  light_buffer = device_->create_buffer("единый-свет", sizeof(RoomLighting), BufferUsage::Uniform);
  write_light(room_light_start());
  render_profile = read_gpu_probe();
  base::logger("pelmark::gpu")->info("Профиль рендера: {}", render_profile_name(render_profile));
}

GpuContext::~GpuContext() {
  // GL objects go before their context.
  meshes_.reset();
  device_.reset();
  if (gl_context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_context_));
}

std::optional<std::string> GpuContext::configure_surface(const SurfaceConfig& config) {
  if (gl_ && !gl_->wait_idle(0.25)) return std::string("GPU не освободился: время ожидания вышло");
  std::uint32_t max = device_->limits().max_texture_2d;
  if (config.width > max || config.height > max)
    return "размер поверхности " + std::to_string(config.width) + " x " + std::to_string(config.height) +
           " больше " + std::to_string(max);
  if (surface_target) device_->destroy_target(surface_target);
  if (surface_texture) device_->destroy_texture(surface_texture);
  surface_target = 0;
  surface_texture = 0;
  if (!window_srgb_) make_surface();
  if (gl_) {
    if (std::string e = gl_->take_error(); !e.empty()) return e;
  }
  return std::nullopt;
}

bool draws_into_window(bool window_srgb, std::array<std::uint32_t, 2> drawable,
                       std::array<std::uint32_t, 2> surface) {
  return window_srgb && drawable == surface;
}

void GpuContext::make_surface() {
  if (surface_target) return;
  // The surface's configuration is set before it is configured.
  const SurfaceConfig& c = surface.config;
  surface_texture = device_->create_texture({"поверхность", c.width, c.height, 1, c.format});
  surface_target = device_->create_target({"поверхность", surface_texture, 0});
}

std::array<float, 16> light_values(const RoomLighting& light) {
  std::array<float, 16> out{};
  const std::array<const std::array<float, 4>*, 4> rows{&light.direction, &light.key, &light.sky, &light.window};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t i = 0; i < 4; ++i) out[r * 4 + i] = (*rows[r])[i];
  }
  return out;
}

std::optional<Handle> GpuContext::acquire() {
  if (surface.reconfigure_needed && !surface.retry_configure()) return std::nullopt;
  frame_output_ = 0;
  if (window && gl_ && window_frames) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    std::array<std::uint32_t, 2> drawable{static_cast<std::uint32_t>(std::max(w, 1)),
                                          static_cast<std::uint32_t>(std::max(h, 1))};
    if (draws_into_window(window_srgb_, drawable, {surface_width(), surface_height()}))
      frame_output_ = gl_->window_target(drawable[0], drawable[1]);
  }
  if (!frame_output_) {
    make_surface();
    frame_output_ = surface_target;
  }
  return frame_output_;
}

void GpuContext::present() {
  ++frames_presented;
  if (!window || !gl_) return;
  if (frame_output_ != 0 && frame_output_ == surface_target) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    gl_->blit_to_window(surface_target, static_cast<std::uint32_t>(std::max(w, 1)),
                        static_cast<std::uint32_t>(std::max(h, 1)));
  } else {
    // The frame is finished here, as the blit's read of the surface did: a
    // window on X11 or Wayland waits in its swap anyway, and where the swap
    // does not wait (offscreen) the next frame's scenes would pile up beside
    // it in the software rasteriser, 20 MB more resident.
    gl_->wait_idle(WAIT_AT_PRESENT);
  }
  SDL_GL_SwapWindow(window);
  // Programs linked last frame: Mesa's GL thread has since run the release
  // of the compiler's tables and compiled the draws' shader variants (this
  // frame waited for it), so the heap can give their pages back. Trimmed in
  // the frame of the release itself, they were still in use.
  if (trim_after_release_) malloc_trim(0);
  // Programs linked this frame: the compiler's tables go.
  trim_after_release_ = gl_->release_compiler();
}

void GpuContext::write_light(const RoomLighting& light) {
  light_ = light;
  device_->write_buffer(light_buffer, 0, as_bytes_of(light));
}

}  // namespace pel::render
