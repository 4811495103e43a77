#include "capture/frame_capture.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "base/saturating.hpp"

namespace pel::capture {

namespace {

constexpr std::array<std::string_view, 8> UNIT_NAMES{"car",    "tank",    "squad", "plane",
                                                     "sniper", "antiair", "guard", "helicopter"};

nlohmann::json number_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

nlohmann::json vec3_json(const std::array<float, 3>& v) {
  return nlohmann::json::array({number_or_null(v[0]), number_or_null(v[1]), number_or_null(v[2])});
}

// Text that does not parse as one JSON value is null.
nlohmann::json parsed_or_null(const std::string& text) {
  nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  return v.is_discarded() ? nlohmann::json(nullptr) : v;
}

nlohmann::json observation_json(Observation& o) {
  return std::visit(
      [](auto& answer) -> nlohmann::json {
        using T = std::decay_t<decltype(answer)>;
        if constexpr (std::is_same_v<T, StateAnswer>) {
          return {{"data", parsed_or_null(answer.json)}, {"query", "State"}};
        } else if constexpr (std::is_same_v<T, UiListAnswer>) {
          return {{"data", parsed_or_null(answer.json)}, {"query", "UiList"}};
        } else {
          return {{"ok", answer.ok}, {"path", std::move(answer.path)}, {"query", "Screenshot"}};
        }
      },
      o);
}

nlohmann::json observations_array(std::vector<Observation> observations) {
  nlohmann::json out = nlohmann::json::array();
  for (Observation& o : observations) out.push_back(observation_json(o));
  return out;
}

void create_folder_of(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string observations_json(std::vector<Observation> observations) {
  return observations_array(std::move(observations)).dump();
}

PlayViewport play_viewport(std::uint32_t window_width, std::uint32_t window_height,
                           std::optional<float> aspect_override) {
  double a = aspect_override.value_or(0.5625F);
  double wide = std::round(static_cast<double>(window_height) * a);
  std::uint32_t width = std::max(std::min(base::saturating_cast<std::uint32_t>(wide), window_width), 1U);
  std::uint32_t x = window_width >= width ? (window_width - width) / 2 : 0;
  return {x, 0, width, window_height};
}

std::string document_path(std::string_view image_path) {
  std::size_t slash = image_path.find_last_of('/');
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = image_path.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot != std::string_view::npos && dot > start) {
    return std::string(image_path.substr(0, dot)) + ".json";
  }
  return std::string(image_path) + ".json";
}

float shot_delay(std::optional<std::string_view> text) {
  if (!text) return DEFAULT_SHOT_DELAY;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return DEFAULT_SHOT_DELAY;
  float v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v)) return DEFAULT_SHOT_DELAY;
  return v;
}

std::string_view unit_kind_name(std::uint8_t kind_id) {
  return kind_id < UNIT_NAMES.size() ? UNIT_NAMES[kind_id] : std::string_view("unknown");
}

std::string capture_document(CaptureFacts f) {
  nlohmann::json doc = nlohmann::json::object();
  doc["alive_s"] = number_or_null(f.alive_s);
  doc["build"] = BUILD_TEXT;
  doc["camera_eye"] = vec3_json(f.camera_eye);
  doc["camera_target"] = vec3_json(f.camera_target);
  doc["coins"] = f.coins ? nlohmann::json::array({number_or_null((*f.coins)[0]), number_or_null((*f.coins)[1])})
                         : nlohmann::json(nullptr);
  doc["height"] = f.height;
  doc["local_environment"] = parsed_or_null(f.local_environment);
  doc["observations"] = observations_array(std::move(f.observations));
  doc["protocol"] = BUS_PROTOCOL;
  doc["render"] = {{"draw_calls", f.render.draw_calls},
                   {"instances", f.render.instances},
                   {"triangles", f.render.triangles},
                   {"uploaded_bytes", f.render.uploaded_bytes}};
  doc["seed"] = f.seed;
  doc["towers"] = f.towers ? nlohmann::json(*f.towers) : nlohmann::json(nullptr);
  doc["units"] = f.units ? nlohmann::json(*f.units) : nlohmann::json(nullptr);
  doc["viewport"] = {{"height", f.viewport.height}, {"width", f.viewport.width}, {"x", f.viewport.x},
                     {"y", f.viewport.y}};
  doc["visual_effects"] = f.visual_effects;
  doc["width"] = f.width;
  return doc.dump();
}

bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
  if (path.empty() || width == 0 || height == 0) return false;
  if (rgba.size() < std::size_t{width} * height * 4) return false;
  std::string png;
  int stride = static_cast<int>(width * 4);
  if (!stbi_write_png_to_func(append_bytes, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                              stride)) {
    return false;
  }
  return write_text(path, png);
}

bool write_text(const std::string& path, std::string_view text) {
  if (path.empty()) return false;
  create_folder_of(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace pel::capture
