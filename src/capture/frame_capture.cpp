/*
 * Builds what a capture leaves behind: the frame's PNG and the JSON document beside it.
 * capture_document writes the facts with keys in alphabetical order, along with the bus's
 * observations, and embeds JSON sections by parsing them again. write_png encodes in memory and
 * hands the bytes to write_text, which makes the folder first. Small helpers pick the file paths,
 * the centred play viewport, the --shot delay and unit kind names.
 */
#include "capture/frame_capture.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <type_traits>
#include <variant>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "base/json.hpp"
#include "base/json_writer.hpp"
#include "data/kinds.hpp"
#include "base/saturating.hpp"

namespace pel::capture {

namespace {

namespace json = base::json;

// An answer's text in the document: as it is when it is one strict value
// in our sorted form (the bus's own answers always are), else read and
// written again in that form, or null when it does not read at all.
void write_answer_data(json::Writer& w, std::string_view text) {
  // The text is copied as it stands, without its surrounding whitespace and without being parsed.
  if (json::is_sorted_value(text)) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    std::size_t last = text.find_last_not_of(" \t\r\n");
    w.raw(text.substr(first, last - first + 1));
    return;
  }
  // Otherwise the text is parsed and the Value written again, which puts it in the sorted form;
  // text that does not parse becomes null rather than breaking the document.
  json::Value data;
  try {
    data = json::parse(text);
  } catch (const json::Error&) {
    w.null();
    return;
  }
  w.value(data);
}

void write_observation(json::Writer& w, const Observation& o) {
  std::visit(
      [&](const auto& answer) {
        using T = std::decay_t<decltype(answer)>;
        w.begin_object();
        // A screenshot answer has no data field; the other two carry their JSON under "data" and
        // differ only in the query word.
        if constexpr (std::is_same_v<T, ScreenshotAnswer>) {
          w.key("ok").boolean(answer.ok);
          w.key("path").string(answer.path);
          w.key("query").word("Screenshot");
        } else {
          w.key("data");
          write_answer_data(w, answer.json);
          w.key("query").word(std::is_same_v<T, StateAnswer> ? "State" : "UiList");
        }
        w.end_object();
      },
      o);
}

// A section given as JSON text; null when it does not parse.
void write_embedded(json::Writer& w, const std::string& text) {
  try {
    w.value(json::parse(text));
  } catch (const json::Error&) {
    w.null();
  }
}

void write_observations(json::Writer& w, const std::vector<Observation>& observations) {
  w.begin_array();
  for (const Observation& o : observations) write_observation(w, o);
  w.end_array();
}

void create_folder_of(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
}

// stb's write callback: each chunk the encoder emits is appended to the std::string passed as
// context.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string fresh_picture_path(const std::filesystem::path& folder, const std::tm& local_time) {
  char stamp[32];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "pelmark-%Y%m%d-%H%M%S", &local_time);
  const std::string stem(stamp, length);
  // The first try is the bare stem, then stem-2, stem-3 and so on; the loop ends only when a free
  // name is found.
  for (unsigned n = 1;; ++n) {
    std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
    std::filesystem::path picture = folder / (name + ".png");
    std::error_code ec;
    // A name taken by either file of a capture, the picture or its document.
    if (!std::filesystem::exists(picture, ec) && !std::filesystem::exists(folder / (name + ".json"), ec))
      return picture.string();
  }
}

std::string observations_json(std::vector<Observation> observations) {
  std::string out;
  json::Writer w(out);
  write_observations(w, observations);
  return out;
}

PlayViewport play_viewport(std::uint32_t window_width, std::uint32_t window_height,
                           std::optional<float> aspect_override) {
  // The play area is a strip of window height times the aspect (0.5625 unless overridden), clamped
  // to between 1 and the window width, and centred: a 1920x1080 window gives width 608 (607.5
  // rounded) and x 656.
  double a = aspect_override.value_or(0.5625F);
  double wide = std::round(static_cast<double>(window_height) * a);
  std::uint32_t width = std::max(std::min(base::saturating_cast<std::uint32_t>(wide), window_width), 1U);
  // The guard only matters for a zero-width window, where width is still 1.
  std::uint32_t x = window_width >= width ? (window_width - width) / 2 : 0;
  return {x, 0, width, window_height};
}

std::string document_path(std::string_view image_path) {
  std::size_t slash = image_path.find_last_of('/');
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  // shots/a.png gives shots/a.json and shots/.hidden gives shots/.hidden.json; in a.b/file the dot
  // lies before start, giving a.b/file.json.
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
  // One leading '+' is allowed because from_chars rejects it. A second '+', an empty rest,
  // trailing characters, inf or NaN all fall back to the default.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return DEFAULT_SHOT_DELAY;
  float v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v)) return DEFAULT_SHOT_DELAY;
  return v;
}

std::string_view unit_kind_name(std::uint8_t kind_id) {
  // An id past the table reads "unknown" instead of indexing out of range.
  return kind_id < data::UNIT_KIND_LOWER.size() ? data::UNIT_KIND_LOWER[kind_id] : std::string_view("unknown");
}

std::string capture_document(CaptureFacts f) {
  std::string out;
  json::Writer w(out);
  // Keys go out in alphabetical order, matching the sorted form used for answers, so a new field
  // belongs at its sorted place.
  w.begin_object();
  w.key("alive_s").number(f.alive_s);
  w.key("build").word(BUILD_TEXT);
  w.key("camera_eye").numbers(f.camera_eye);
  w.key("camera_target").numbers(f.camera_target);
  w.key("cat");
  write_embedded(w, f.cat);
  w.key("coins");
  // Absent coins, towers and units are written as null, so every key is always present.
  if (f.coins) {
    w.numbers(*f.coins);
  } else {
    w.null();
  }
  w.key("figures");
  write_embedded(w, f.figures);
  w.key("height").integer(f.height);
  w.key("local_environment");
  write_embedded(w, f.local_environment);
  w.key("observations");
  write_observations(w, f.observations);
  w.key("protocol").word(BUS_PROTOCOL);
  w.key("render").begin_object();
  w.key("draw_calls").integer(f.render.draw_calls);
  w.key("instances").integer(f.render.instances);
  w.key("triangles").integer(f.render.triangles);
  w.key("uploaded_bytes").integer(f.render.uploaded_bytes);
  w.end_object();
  w.key("seed").integer(f.seed);
  w.key("towers");
  if (f.towers) {
    w.begin_array();
    for (const auto& t : *f.towers) w.integers(t);
    w.end_array();
  } else {
    w.null();
  }
  w.key("units");
  if (f.units) {
    w.begin_array();
    for (const std::string& name : *f.units) w.string(name);
    w.end_array();
  } else {
    w.null();
  }
  w.key("viewport").begin_object();
  w.key("height").integer(f.viewport.height);
  w.key("width").integer(f.viewport.width);
  w.key("x").integer(f.viewport.x);
  w.key("y").integer(f.viewport.y);
  w.end_object();
  w.key("visual_effects").integers(f.visual_effects);
  w.key("width").integer(f.width);
  w.end_object();
  return out;
}

bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
  // Refuses an empty path, a zero dimension or a buffer shorter than width*height*4 bytes; a 2x2
  // picture needs 16.
  if (path.empty() || width == 0 || height == 0) return false;
  if (rgba.size() < std::size_t{width} * height * 4) return false;
  // Rows unfiltered: choosing a filter per row costs the encoder twice the
  // time for a file some 7% smaller, and the frame waits for it.
  stbi_write_force_png_filter = 0;
  std::string png;
  int stride = static_cast<int>(width * 4);
  // Encoding finishes before the file is opened, so a failing encoder leaves any existing file
  // untouched.
  if (!stbi_write_png_to_func(append_bytes, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                              stride)) {
    return false;
  }
  return write_text(path, png);
}

bool write_text(const std::string& path, std::string_view text) {
  if (path.empty()) return false;
  // Folder errors are ignored here; a folder that could not be made shows up as the open failing.
  create_folder_of(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace pel::capture
