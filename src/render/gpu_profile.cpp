/*
 * Turns plain text into render decisions: the perf-run layer profile read from the environment,
 * the back-end choice, a one-line adapter description, the weak-GPU and software-rasteriser tests
 * on the adapter's strings, and the quality level with its target scale. None of them keep state.
 */
#include "render/gpu_profile.hpp"

#include <algorithm>
#include <cctype>

#include "base/env.hpp"
#include "base/utf8.hpp"

namespace pel::render {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127, as in UTF-8 names, within tolower's domain.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string_view render_profile_name(RenderProfile p) {
  switch (p) {
    case RenderProfile::Full: return "Full";
    case RenderProfile::WithoutRoom: return "WithoutRoom";
    case RenderProfile::WithoutActors: return "WithoutActors";
    case RenderProfile::WithoutWorldFx: return "WithoutWorldFx";
  }
  // Reached only for a value outside the four enumerators, such as one cast from 4.
  return "Full";
}

RenderProfile gpu_probe_from(const std::optional<std::string>& perf_out, const std::optional<std::string>& probe) {
  // A probe without PEL_PERF_OUT, or either value not valid UTF-8, leaves every layer drawn.
  if (!perf_out || !base::valid_utf8(*perf_out) || !probe || !base::valid_utf8(*probe)) return RenderProfile::Full;
  if (*probe == "no-room") return RenderProfile::WithoutRoom;
  if (*probe == "no-actors") return RenderProfile::WithoutActors;
  if (*probe == "no-fx") return RenderProfile::WithoutWorldFx;
  return RenderProfile::Full;
}

RenderProfile read_gpu_probe() { return gpu_probe_from(base::env("PEL_PERF_OUT"), base::env("PEL_GPU_PROBE")); }

BackendSet backend_from(const std::optional<std::string>& value) {
  // Exact match only: "GL" or "gl " picks Primary.
  return value && *value == "gl" ? BackendSet::Gl : BackendSet::Primary;
}

std::string_view backend_set_name(BackendSet b) { return b == BackendSet::Gl ? "GL" : "primary"; }

std::string adapter_text(const AdapterInfo& a, BackendSet asked) {
  return "name: " + a.renderer + ", vendor: " + a.vendor + ", driver: " + a.version +
         ", backend: GL (asked: " + std::string(backend_set_name(asked)) + ")";
}

bool is_weak_gpu(const AdapterInfo& a) {
  // Both strings are lowered first, so "PowerVR Rogue GE8300" matches.
  return lower(a.vendor).find("imagination") != std::string::npos ||
         lower(a.renderer).find("ge8300") != std::string::npos;
}

bool is_software_rasteriser(const AdapterInfo& a) {
  std::string r = lower(a.renderer);
  return r.find("llvmpipe") != std::string::npos || r.find("softpipe") != std::string::npos;
}

std::uint8_t effective_quality(std::uint8_t settings_quality, bool weak_gpu) {
  // A set level passes through unchanged, even one above 3.
  if (settings_quality != QUALITY_AUTO) return settings_quality;
  return weak_gpu ? QUALITY_LOW : QUALITY_HIGH;
}

float quality_scale(std::uint8_t quality) {
  if (quality == QUALITY_LOW) return 0.6f;
  if (quality == QUALITY_MEDIUM) return 0.8f;
  // High, and any unknown level, draws at full size.
  return 1.0f;
}

}  // namespace pel::render
