/*
 * Reads and writes the player's settings and progress as one JSON object in a per-user folder,
 * with a backup file beside it. Reading is lenient: each member is parsed on its own, and a
 * missing or malformed value falls back to a default instead of failing the whole file. The folder
 * is chosen once from the environment and stored under a lock; settings_path then gives every load
 * and save its target. Saving goes through write_settings, which first keeps the last good
 * progress as the backup and then replaces the file by writing a temp file, syncing it, renaming
 * it and syncing the folder. A process-wide lock serializes writers, and a flag records whether
 * the last load or save failed.
 */
#include "app/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "sim/order.hpp"

namespace pel::app {
namespace fs = std::filesystem;
namespace json = base::json;
using data::Difficulty;
using data::Language;

namespace {

// ---------------------------------------------------------------------------
// Member texts

constexpr std::array<std::string_view, 3> DIFFICULTY_TEXTS{"easy", "normal", "hard"};
// settings_to_json indexes this array with the Quality value cast to a number, so the order must
// follow the enum's values; at() throws for a value past the end.
constexpr std::array<std::string_view, 4> QUALITY_TEXTS{"auto", "low", "medium", "high"};

Difficulty difficulty_from_text(std::string_view t) {
  if (t == "normal") return Difficulty::Normal;
  if (t == "hard") return Difficulty::Hard;
  // Any other text, "easy" or a misspelling alike, reads as Easy.
  return Difficulty::Easy;
}

Quality quality_from_text(std::string_view t) {
  if (t == "low") return Quality::Low;
  if (t == "medium") return Quality::Medium;
  if (t == "high") return Quality::High;
  // Unrecognized text falls back to Auto.
  return Quality::Auto;
}

// Older files wrote the bare "zh" and the region form "zh-CN".
Language language_from_text(std::string_view t) {
  if (t == "en") return Language::En;
  if (t == "zh" || t == "zh-Hans" || t == "zh-CN") return Language::Zh;
  // Every code other than the English and Chinese forms reads as Russian.
  return Language::Ru;
}

// ---------------------------------------------------------------------------
// Lenient member readers

std::optional<std::uint64_t> non_negative_integer(const json::Value& v) {
  // Only JSON integers of zero or more pass; floats, negatives, strings and booleans give none.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::uint8_t read_volume(const json::Value& v, std::uint8_t fallback) {
  auto n = non_negative_integer(v);
  if (!n) return fallback;
  // Values above MAX_VOLUME are clamped to it; a negative or non-integer member keeps the
  // fallback, which is the Settings default.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(*n, MAX_VOLUME));
}

std::array<std::uint8_t, CAMPAIGN_LEVELS> read_campaign(const json::Value& v) {
  std::array<std::uint8_t, CAMPAIGN_LEVELS> stars{};
  if (!v.is_array()) return stars;
  // Entries past CAMPAIGN_LEVELS are ignored and missing ones stay 0; each is clamped to
  // MAX_STARS, and a non-integer entry counts as 0.
  for (std::size_t i = 0; i < CAMPAIGN_LEVELS && i < v.size(); ++i) {
    auto n = non_negative_integer(v[i]);
    stars[i] = n ? static_cast<std::uint8_t>(std::min<std::uint64_t>(*n, MAX_STARS)) : 0;
  }
  // A level counts only when every level before it has stars.
  bool gap = false;
  // For example, stars [3, 0, 2] become [3, 0, 0].
  for (auto& s : stars) {
    if (s == 0) gap = true;
    if (gap) s = 0;
  }
  return stars;
}

std::vector<data::WaveOrder> read_formation(const json::Value& v) {
  std::vector<data::WaveOrder> orders;
  try {
    // Any json::Error from a malformed formation gives an empty formation rather than a failed
    // read.
    orders = data::read_wave_orders(v);
  } catch (const json::Error&) {
    return {};
  }
  // A saved plan is launched without cancellations, so it must pass as one.
  if (!orders.empty() && !sim::validate_wave_plan(orders, {})) return {};
  return orders;
}

// ---------------------------------------------------------------------------
// File access

IoError os_error(int err, const fs::path& path) {
  // Only ENOENT maps to NotFound; load_settings and write_settings rely on that kind to tell a
  // missing file from an unreadable one.
  auto kind = err == ENOENT ? IoError::Kind::NotFound : IoError::Kind::Other;
  return {kind, fmt::format("{}: {}", path.string(), std::error_code(err, std::generic_category()).message())};
}

IoError other_error(std::string message) { return {IoError::Kind::Other, std::move(message)}; }

struct FileText {
  std::optional<std::string> text;
  IoError error;
};

// Only a regular file of a sane size counts: a pipe would block the start,
// a device or a huge file would fill the memory. Those read as damaged, so
// the backup and the defaults take over; a folder in the way stays an
// error the store never overwrites.
FileText read_whole_file(const fs::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before fstat can reject it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {std::nullopt, os_error(errno, path)};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int err = errno;
    ::close(fd);
    return {std::nullopt, os_error(err, path)};
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    // EISDIR maps to Kind::Other, which write_settings treats as unreadable and therefore refuses
    // to replace.
    return {std::nullopt, os_error(EISDIR, path)};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // InvalidData lets load_settings fall back to the backup and lets write_settings rename a new
    // file over the entry.
    return {std::nullopt, {IoError::Kind::InvalidData, fmt::format("{}: не обычный файл", path.string())}};
  }
  auto too_large = [&path] {
    return IoError{IoError::Kind::InvalidData,
                   fmt::format("{}: больше {} байт, файл настроек повреждён", path.string(), MAX_SETTINGS_BYTES)};
  };
  // The size from fstat is checked first, so an oversized file is rejected without reading any of
  // it.
  if (info.st_size > static_cast<off_t>(MAX_SETTINGS_BYTES)) {
    ::close(fd);
    return {std::nullopt, too_large()};
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // The file may grow while we read it.
      if (text.size() + static_cast<std::size_t>(n) > MAX_SETTINGS_BYTES) {
        ::close(fd);
        return {std::nullopt, too_large()};
      }
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      return {std::nullopt, os_error(err, path)};
    }
  }
  ::close(fd);
  return {std::move(text), {}};
}

IoStatus write_all(int fd, std::string_view bytes, const fs::path& path) {
  // A short write only advances the view, so the loop continues until every byte is written; EINTR
  // retries and any other error stops it.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno, path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Makes the rename itself durable. Some file systems cannot sync a folder
// (EINVAL); the rename has happened there all the same.
IoStatus sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error(errno, folder);
  IoStatus result;
  if (::fsync(fd) != 0 && errno != EINVAL) result = os_error(errno, folder);
  ::close(fd);
  return result;
}

// ---------------------------------------------------------------------------
// Process-wide store state

std::mutex SETTINGS_DIR_LOCK;
// Stays empty until set_settings_dir; settings_path then returns none, and load_settings and
// save_settings do nothing.
std::optional<fs::path> SETTINGS_DIR;
// Held around each write_settings call so the backup-then-main sequence of one writer never
// interleaves with another's.
std::mutex SAVE_LOCK;
// Set by a failed save or by unreadable files at load; cleared by the next successful save.
std::atomic<bool> SAVE_FAILED{false};
// Makes each temp name unique within the process; the process id in the name separates processes.
std::atomic<std::uint64_t> TEMP_COUNTER{0};

auto settings_log() { return base::logger("pelmark::settings"); }

// XDG_DATA_HOME and HOME only count when they name an absolute folder: a
// relative one would put the progress wherever the game happens to start.
bool names_folder(const std::optional<std::string>& v) { return v && !v->empty() && fs::path(*v).is_absolute(); }

// Compares the raw strings, then the path values; links are not resolved, so two spellings of one
// folder count as different folders.
bool same_folder(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

bool holds_valid_settings(const fs::path& dir) {
  // Either the main file or the backup parsing as settings is enough.
  return read_settings_file(dir / SETTINGS_FILE).settings || read_settings_file(dir / BACKUP_FILE).settings;
}

// Copies settings found only in `old_dir` into `new_dir`; the folder to use.
fs::path migrate(const fs::path& old_dir, const fs::path& new_dir) {
  // A new folder that already holds valid settings wins and nothing is copied.
  if (holds_valid_settings(new_dir)) return new_dir;
  auto found = read_settings_file(old_dir / SETTINGS_FILE).settings;
  if (!found) found = read_settings_file(old_dir / BACKUP_FILE).settings;
  if (!found) return new_dir;
  IoStatus err;
  {
    std::lock_guard lock(SAVE_LOCK);
    err = write_settings(*found, new_dir / SETTINGS_FILE);
  }
  if (err) {
    settings_log()->error("Перенос прогресса не выполнен: {}; читаем прежний каталог", err->message);
    // After a failed copy the old folder stays in use, so the progress found there remains
    // readable.
    return old_dir;
  }
  return new_dir;
}

// ".settings-PID-N.tmp": the process id of the writer, or nothing.
std::optional<long> temp_file_writer(std::string_view name) {
  constexpr std::string_view PREFIX = ".settings-";
  constexpr std::string_view SUFFIX = ".tmp";
  if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return std::nullopt;
  name.remove_prefix(PREFIX.size());
  name.remove_suffix(SUFFIX.size());
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  auto all_digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
  long pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  // from_chars reports an error when the digits overflow a long, and a pid of 0 is rejected.
  if (ec != std::errc{} || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 only probes for the process; EPERM means it exists under another user, so its temp
// files are kept.
bool process_runs(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

// ---------------------------------------------------------------------------
// Reading and writing one file

SettingsRead read_settings_text(std::string_view text) {
  json::Value v;
  try {
    v = json::parse(text);
  } catch (const json::Error& e) {
    return {std::nullopt, {IoError::Kind::InvalidData, e.what()}};
  }
  // A parse error or a non-object is InvalidData; past this point the read always yields settings.
  if (!v.is_object()) return {std::nullopt, {IoError::Kind::InvalidData, "Ожидался объект настроек"}};

  Settings s;
  auto member = [&v](const char* key) -> const json::Value* {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  auto string_of = [&member](const char* key) -> std::optional<std::string_view> {
    const auto* m = member(key);
    if (!m || !m->is_string()) return std::nullopt;
    return std::string_view(m->get_ref<const std::string&>());
  };
  auto flag = [&member](const char* key) {
    const auto* m = member(key);
    return m && m->is_boolean() && m->get<bool>();
  };
  // Counters keep their low 32 bits, as an unsigned counter wraps.
  auto counter = [&member](const char* key) -> std::uint32_t {
    const auto* m = member(key);
    auto n = m ? non_negative_integer(*m) : std::nullopt;
    return n ? static_cast<std::uint32_t>(*n) : 0;
  };

  if (const auto* m = member("campaign")) s.campaign = read_campaign(*m);
  if (const auto* m = member("master")) s.master = read_volume(*m, s.master);
  if (const auto* m = member("music")) s.music = read_volume(*m, s.music);
  if (const auto* m = member("sfx")) s.sfx = read_volume(*m, s.sfx);
  if (const auto* m = member("voices")) s.voices = read_volume(*m, s.voices);
  // wins, losses, network_location and gyro are set in every case, to 0 or false when absent or
  // malformed; the other members keep the Settings defaults unless present.
  s.wins = counter("wins");
  s.losses = counter("losses");
  if (auto t = string_of("difficulty")) s.difficulty = difficulty_from_text(*t);
  if (auto t = string_of("quality")) s.quality = quality_from_text(*t);
  if (auto t = string_of("language")) s.language = language_from_text(*t);
  s.network_location = flag("network_location");
  s.gyro = flag("gyro");
  if (const auto* m = member("formation")) s.formation = read_formation(*m);
  return {std::move(s), {}};
}

SettingsRead read_settings_file(const fs::path& path) {
  auto file = read_whole_file(path);
  if (!file.text) return {std::nullopt, std::move(file.error)};
  return read_settings_text(*file.text);
}

json::Value settings_to_json(const Settings& s) {
  json::Value formation = json::Value::array();
  for (const auto& w : s.formation) {
    // A unit kind whose id does not map back to a kind calls base::fatal instead of writing a
    // formation.
    if (!data::enum_from_id<data::UnitKind>(data::enum_id(w.kind)))
      base::fatal(fmt::format("Порядок волны не переводится в JSON: вид {}", data::enum_id(w.kind)));
    formation.push_back(data::to_json_value(w));
  }
  json::Value campaign = json::Value::array();
  for (auto stars : s.campaign) campaign.push_back(stars);
  return json::Value{
      {"campaign", std::move(campaign)},
      {"master", s.master},
      {"music", s.music},
      {"sfx", s.sfx},
      {"voices", s.voices},
      {"wins", s.wins},
      {"losses", s.losses},
      {"difficulty", DIFFICULTY_TEXTS.at(data::enum_id(s.difficulty))},
      {"quality", QUALITY_TEXTS.at(static_cast<std::size_t>(s.quality))},
      {"language", data::language_code(s.language)},
      {"gyro", s.gyro},
      {"network_location", s.network_location},
      {"formation", std::move(formation)},
  };
}

std::string settings_text(const Settings& s) { return json::write(settings_to_json(s)); }

// ---------------------------------------------------------------------------
// The settings folder

SettingsDirSources SettingsDirSources::from_environment() {
  SettingsDirSources src;
  src.settings_dir = base::env("PEL_SETTINGS_DIR");
  src.xdg_data_home = base::env("XDG_DATA_HOME");
  src.home = base::env("HOME");
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  // When the executable's link cannot be read, exe_dir stays none and takes no part in the choice.
  if (!ec && exe.has_parent_path()) src.exe_dir = exe.parent_path();
  return src;
}

std::optional<fs::path> choose_settings_dir(const SettingsDirSources& src) {
  // An explicit folder is taken as given, even when empty, and never migrated into.
  if (src.settings_dir) return fs::path(*src.settings_dir);
  std::optional<fs::path> new_dir;
  // names_folder rejects an empty or relative value, and the next source is tried.
  if (names_folder(src.xdg_data_home))
    new_dir = fs::path(*src.xdg_data_home) / "pelmark";
  else if (names_folder(src.home))
    new_dir = fs::path(*src.home) / ".local" / "share" / "pelmark";
  else
    new_dir = src.exe_dir;
  // With no source at all there is no folder, and settings are neither loaded nor saved.
  if (!new_dir) return std::nullopt;
  // Early builds kept the settings beside the executable.
  if (src.exe_dir && !same_folder(*src.exe_dir, *new_dir)) return migrate(*src.exe_dir, *new_dir);
  return new_dir;
}

void init_settings_dir() {
  if (auto dir = choose_settings_dir(SettingsDirSources::from_environment())) set_settings_dir(*dir);
}

void set_settings_dir(const fs::path& dir) {
  std::lock_guard lock(SETTINGS_DIR_LOCK);
  SETTINGS_DIR = dir;
}

std::optional<fs::path> settings_path() {
  std::lock_guard lock(SETTINGS_DIR_LOCK);
  if (!SETTINGS_DIR) return std::nullopt;
  return *SETTINGS_DIR / SETTINGS_FILE;
}

fs::path backup_path(const fs::path& path) {
  fs::path bak = path;
  // replace_extension swaps the last extension, so "progress.json" becomes "progress.json.bak".
  bak.replace_extension(".json.bak");
  return bak;
}

std::size_t remove_stale_temp_files(const fs::path& dir) {
  std::error_code ec;
  // An empty folder means the current one, as in write_atomic for a bare file name.
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
  if (ec) return 0;
  const long self = static_cast<long>(::getpid());
  std::size_t removed = 0;
  for (const fs::directory_entry& entry : it) {
    std::optional<long> writer = temp_file_writer(entry.path().filename().native());
    // Names not in the temp pattern, this process's own files and files of running processes are
    // all skipped.
    if (!writer || *writer == self || process_runs(*writer)) continue;
    // Never through a link, and never a folder.
    std::error_code kind_ec;
    // symlink_status looks at the entry itself, so a link is skipped rather than followed.
    if (!fs::is_regular_file(entry.symlink_status(kind_ec)) || kind_ec) continue;
    std::error_code remove_ec;
    if (fs::remove(entry.path(), remove_ec)) ++removed;
  }
  if (removed > 0) settings_log()->info("Удалены временные файлы прерванных сохранений: {}", removed);
  return removed;
}

// ---------------------------------------------------------------------------
// Loading and saving

Settings load_settings() {
  // Order: the main file, then the backup, then defaults.
  auto path = settings_path();
  if (!path) return {};
  // Temp files left by processes that died mid-save are cleared before reading.
  remove_stale_temp_files(path->parent_path());
  auto main = read_settings_file(*path);
  if (main.settings) return *main.settings;
  auto backup = read_settings_file(backup_path(*path));
  if (backup.settings) {
    settings_log()->warn("Прогресс восстановлен из резервной копии: {}", main.error.message);
    return *backup.settings;
  }
  // Both files missing is a first start: defaults, with no error and no failure flag.
  if (main.error.kind == IoError::Kind::NotFound && backup.error.kind == IoError::Kind::NotFound) return {};
  settings_log()->error("Не удалось прочитать прогресс: {}; резерв: {}", main.error.message, backup.error.message);
  // Files exist but neither reads, so save_failed reports true until a later save succeeds.
  SAVE_FAILED = true;
  return {};
}

void save_settings(const Settings& s) {
  auto path = settings_path();
  if (!path) return;
  IoStatus err;
  {
    std::lock_guard lock(SAVE_LOCK);
    err = write_settings(s, *path);
  }
  if (err) {
    SAVE_FAILED = true;
    settings_log()->error("Не удалось сохранить прогресс: {}", err->message);
  } else {
    SAVE_FAILED = false;
  }
}

bool save_failed() { return SAVE_FAILED; }

// A first save finds both files missing, so the new text becomes the backup and then the main
// file; a later save copies the current valid main file into the backup before replacing it.
IoStatus write_settings(const Settings& s, const fs::path& path) {
  const std::string text = settings_text(s);
  const fs::path bak = backup_path(path);
  auto current = read_settings_file(path);
  if (current.settings) {
    // The backup is written from the re-serialized current settings, not the file's bytes; if it
    // fails, the main file is left untouched.
    if (auto err = write_atomic(bak, settings_text(*current.settings))) return err;
  } else if (current.error.kind == IoError::Kind::NotFound || current.error.kind == IoError::Kind::InvalidData) {
    // No valid current file: a valid backup is the last good progress and
    // stays; without one, the new settings become the backup too.
    if (!read_settings_file(bak).settings) {
      if (auto err = write_atomic(bak, text)) return err;
    }
  } else {
    // A file we cannot read may still hold the progress: leave it alone.
    return current.error;
  }
  return write_atomic(path, text);
}

IoStatus write_atomic(const fs::path& path, std::string_view bytes) {
  // A path with no file name, such as one ending in a slash, is rejected before any folder is
  // made.
  if (!path.has_filename()) return other_error("Нет каталога сохранения");
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";

  std::error_code ec;
  // Missing folders are created; an existing folder is not an error.
  fs::create_directories(folder, ec);
  if (ec) return other_error(fmt::format("{}: {}", folder.string(), ec.message()));

  // The name follows the pattern temp_file_writer parses, so a file left by a crash mid-save can
  // later be removed by remove_stale_temp_files.
  const fs::path tmp =
      folder / fmt::format(".settings-{}-{}.tmp", static_cast<long>(::getpid()), TEMP_COUNTER.fetch_add(1));
  // Exclusive and not through a link: the name is ours alone.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return os_error(errno, tmp);

  IoStatus result = write_all(fd, bytes, tmp);
  // The data is synced before the rename, so the name never points at content not yet on disk.
  if (!result && ::fsync(fd) != 0) result = os_error(errno, tmp);
  // A failed close is reported only when nothing failed earlier.
  if (::close(fd) != 0 && !result) result = os_error(errno, tmp);
  bool renamed = false;
  if (!result) {
    // rename replaces any existing file at the path in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0)
      result = os_error(errno, path);
    else
      renamed = true;
  }
  // On any failure before or during the rename, the temp file is deleted.
  if (!renamed) ::unlink(tmp.c_str());
  // After a rename, the result is the folder sync's, so a failed folder sync reports an error even
  // though the file was already replaced.
  if (renamed) result = sync_folder(folder);
  return result;
}

}  // namespace pel::app
