#pragma once
// The player's settings and campaign progress, and the folder and files that
// keep them across restarts.
//
// Contents:
//   Settings            the record and its defaults
//   read / write        the lenient reader (repairs member by member) and the
//                       compact writer (keys in sorted order)
//   folder              PEL_SETTINGS_DIR, else the user's data folder, else
//                       the executable's folder; one-time move of old files
//   load / save         backup fallback on load; every save goes through a
//                       temporary file, fsync and rename; temporary files
//                       of killed saves are swept on load
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"
#include "data/wave_order.hpp"

namespace pel::app {

// ---------------------------------------------------------------------------
// Settings

enum class Quality : std::uint8_t { Auto, Low, Medium, High };

constexpr std::size_t CAMPAIGN_LEVELS = 10;
constexpr std::uint8_t MAX_STARS = 3;
constexpr std::uint8_t MAX_VOLUME = 100;

struct Settings {
  // Stars per level, 0..3; the non-zero entries always form a prefix.
  std::array<std::uint8_t, CAMPAIGN_LEVELS> campaign{};
  // Volumes in percent, 0..100.
  std::uint8_t master = 90;
  std::uint8_t music = 55;
  std::uint8_t sfx = 80;
  std::uint8_t voices = 90;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  data::Difficulty difficulty = data::Difficulty::Easy;
  Quality quality = Quality::Auto;
  bool network_location = false;
  bool gyro = false;
  data::Language language = data::Language::Ru;
  // The saved squad plan: empty, or 1..3 orders the plan rule accepts.
  std::vector<data::WaveOrder> formation;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// ---------------------------------------------------------------------------
// Reading and writing one file

// Why a file gave no settings. The store treats a missing file and bad
// contents differently from every other failure (access denied, a folder in
// the way), which it never overwrites.
struct IoError {
  enum class Kind : std::uint8_t { NotFound, InvalidData, Other };
  Kind kind = Kind::Other;
  std::string message;
};

// nullopt when the operation succeeded.
using IoStatus = std::optional<IoError>;

struct SettingsRead {
  std::optional<Settings> settings;
  IoError error;  // meaningful only when `settings` is empty
};

// No settings file comes near this; a larger one is damaged.
constexpr std::size_t MAX_SETTINGS_BYTES = 1 << 20;

// Only text that is not JSON or not an object fails; every other flaw falls
// back to the member's default. A path that is not a regular file, or one
// above MAX_SETTINGS_BYTES, fails as invalid data without being read through.
SettingsRead read_settings_text(std::string_view text);
SettingsRead read_settings_file(const std::filesystem::path& path);

// An object with exactly the thirteen members.
nlohmann::json settings_to_json(const Settings& s);
// The file text: compact, keys in sorted order.
std::string settings_text(const Settings& s);

// ---------------------------------------------------------------------------
// The settings folder

constexpr std::string_view SETTINGS_FILE = "settings.json";
constexpr std::string_view BACKUP_FILE = "settings.json.bak";

// What the folder choice looks at; from_environment() fills it from the
// process, tests fill it by hand.
struct SettingsDirSources {
  std::optional<std::string> settings_dir;   // PEL_SETTINGS_DIR
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> home;           // HOME
  std::optional<std::filesystem::path> exe_dir;

  static SettingsDirSources from_environment();
};

// The folder to use, after moving settings found only in the executable's
// folder into the new one; nullopt when no folder can be named.
std::optional<std::filesystem::path> choose_settings_dir(const SettingsDirSources& sources);

// Chooses the folder from the environment and stores it. Once, from main.
void init_settings_dir();
void set_settings_dir(const std::filesystem::path& dir);
// The folder joined with "settings.json", or nothing when no folder is set.
std::optional<std::filesystem::path> settings_path();
// "settings.json" -> "settings.json.bak".
std::filesystem::path backup_path(const std::filesystem::path& path);
// Deletes the temporary files that saves of processes no longer running left
// in `dir` (killed mid-save); how many went. load_settings calls it first.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// ---------------------------------------------------------------------------
// Loading and saving

// Never fails: the main file, else the backup, else the defaults.
Settings load_settings();
// After every change; a failure is logged and raises save_failed().
void save_settings(const Settings& s);
// True after a failed save or an unreadable pair of files, until a save works.
bool save_failed();

// Keeps the previous valid settings in the backup, then replaces the file.
IoStatus write_settings(const Settings& s, const std::filesystem::path& path);
// Writes through a fresh temporary file in the same folder, flushed to disk
// and renamed over `path`, so the file is always either old or new.
IoStatus write_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pel::app
