#pragma once
// What the device context decides from plain text: the back-end choice, the
// weak-GPU test, the render profile of performance runs and the quality level.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pel::render {

// Which layers a frame draws; differs from Full only in performance runs.
enum class RenderProfile : std::uint8_t { Full = 0, WithoutRoom = 1, WithoutActors = 2, WithoutWorldFx = 3 };
std::string_view render_profile_name(RenderProfile p);

// PEL_GPU_PROBE counts only when PEL_PERF_OUT is set; exact, case-sensitive.
RenderProfile gpu_probe_from(const std::optional<std::string>& perf_out, const std::optional<std::string>& probe);
// The same from the process environment.
RenderProfile read_gpu_probe();

// PEL_GRAPHICS_BACKEND: exactly "gl" asks for the GL back-end alone, anything
// else for the primary set. This build has one back-end, GL, and both reach it.
enum class BackendSet : std::uint8_t { Primary, Gl };
BackendSet backend_from(const std::optional<std::string>& value);
std::string_view backend_set_name(BackendSet b);

// The adapter as the context reports it.
struct AdapterInfo {
  std::string vendor;    // GL_VENDOR
  std::string renderer;  // GL_RENDERER
  std::string version;   // GL_VERSION
};
std::string adapter_text(const AdapterInfo& a, BackendSet asked);

// A weak GPU is an Imagination Technologies part (PCI vendor 0x1010) or a
// renderer whose name holds "ge8300" in any case.
bool is_weak_gpu(const AdapterInfo& a);
// Mesa's CPU rasterisers ("llvmpipe", "softpipe"): they rasterise a pass
// only once it is flushed.
bool is_software_rasteriser(const AdapterInfo& a);

// Quality levels: auto 0, low 1, medium 2, high 3.
inline constexpr std::uint8_t QUALITY_AUTO = 0;
inline constexpr std::uint8_t QUALITY_LOW = 1;
inline constexpr std::uint8_t QUALITY_MEDIUM = 2;
inline constexpr std::uint8_t QUALITY_HIGH = 3;
// The settings level, or for auto low on a weak GPU and high otherwise.
std::uint8_t effective_quality(std::uint8_t settings_quality, bool weak_gpu);
// Scale of the reduced 3D target: low 0.6, medium 0.8, anything else 1.0.
float quality_scale(std::uint8_t quality);

}  // namespace pel::render
