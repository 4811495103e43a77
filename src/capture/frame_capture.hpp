#pragma once
// Frame capture: the presented frame as a PNG file and, beside it, the JSON
// document describing the application at that frame with every command-bus
// answer gathered since the previous capture.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/bus.hpp"
#include "capture/frame_stats.hpp"

namespace pel::capture {

inline constexpr std::string_view BUILD_TEXT = "V0.16.15 0D0795DF+";
// Where a capture goes when nothing named a path.
inline constexpr std::string_view DEFAULT_SHOT_PATH = "shot.png";
// Seconds from arming `--shot` to the capture when PEL_SHOT_AT says nothing usable.
inline constexpr float DEFAULT_SHOT_DELAY = 1.5F;

// The observations as a compact JSON array: {"data","query"} for State and
// UiList (data null when the text does not parse as one strict JSON value),
// {"ok","path","query"} for Screenshot.
std::string observations_json(std::vector<Observation> observations);

// The play area inside a window of W x H: the width is H times the aspect
// (0.5625 without an override), rounded, at most W and at least 1; centred.
struct PlayViewport {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  friend bool operator==(const PlayViewport&, const PlayViewport&) = default;
};
PlayViewport play_viewport(std::uint32_t window_width, std::uint32_t window_height,
                           std::optional<float> aspect_override);

// The document beside an image: the last component's extension replaced by
// "json", or ".json" appended when it has none (shot.png -> shot.json,
// frames/a.b.png -> frames/a.b.json, frame -> frame.json).
std::string document_path(std::string_view image_path);

// The player's own pictures (a screenshot key with no path named): each a
// new file in `folder`, named for the local time it was taken
// ("pelmark-20261215-222644.png"), with "-2", "-3", ... added while a
// picture or a document of that name is there already.
std::string fresh_picture_path(const std::filesystem::path& folder, const std::tm& local_time);
// That folder, inside the settings folder.
inline constexpr std::string_view PICTURES_FOLDER = "pictures";

// PEL_SHOT_AT's text as the capture delay: a finite number as written, else
// 1.5 s (a NaN or infinite delay would never fire and the run never end).
float shot_delay(std::optional<std::string_view> text);

// What the capture document says of the application at the captured frame.
struct CaptureFacts {
  float alive_s = 0;
  std::array<float, 3> camera_eye{};
  std::array<float, 3> camera_target{};
  std::optional<std::array<double, 2>> coins;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string local_environment = "{}";  // JSON text
  std::vector<Observation> observations;
  RenderCounters render;
  std::uint64_t seed = 0;
  // [side, slot, level] per tower, unit kind names; none without a match view.
  std::optional<std::vector<std::array<std::uint32_t, 3>>> towers;
  std::optional<std::vector<std::string>> units;
  PlayViewport viewport;
  std::array<std::uint64_t, 3> visual_effects{};  // ink drops, debris, other effects
  // The children's and the cat's report sections (JSON text).
  std::string figures = "null";
  std::string cat = "null";
};

// The document as compact JSON, keys in byte order; values that are not
// finite are written as null.
std::string capture_document(CaptureFacts facts);

// Lower-case unit kind names by id ("car", "tank", ...); "unknown" past the table.
std::string_view unit_kind_name(std::uint8_t kind_id);

// Encodes `rgba` (width x height, rows top first) as an 8-bit RGBA PNG at
// `path`, creating its folder; false when the file could not be written
// completely (an empty path included).
bool write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba);

// Writes the text to the file, creating its folder; false on any failure.
bool write_text(const std::string& path, std::string_view text);

}  // namespace pel::capture
