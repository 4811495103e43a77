#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "app/settings.hpp"
#include "log_capture.hpp"
#include "scratch_folder.hpp"

using namespace pel::app;
namespace fs = std::filesystem;

namespace {

using pel::testing::ScratchFolder;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Settings with_wins(std::uint32_t wins) {
  Settings s;
  s.wins = wins;
  return s;
}

// Each test gets its own settings folder and sees the store's log lines.
class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A successful save clears the process-wide failure flag a previous test may have left.
    ScratchFolder scratch;
    set_settings_dir(scratch.path());
    save_settings(Settings{});
    ASSERT_FALSE(save_failed());
    set_settings_dir(dir());
    log_.emplace("pelmark::settings", "%l %v", spdlog::level::warn);
  }
  void TearDown() override { log_.reset(); }

  const fs::path& dir() const { return folder_.path(); }
  fs::path main_file() const { return dir() / "settings.json"; }
  fs::path backup_file() const { return dir() / "settings.json.bak"; }
  std::string log_text() const { return log_->text(); }

 private:
  ScratchFolder folder_;
  std::optional<pel::testing::LogCapture> log_;
};

// The fixture lives in this file only, so its tests do too.

TEST_F(SettingsStore, FirstSaveFillsBothFilesLaterSavesKeepThePreviousInTheBackup) {
  EXPECT_EQ(settings_path(), main_file());
  EXPECT_EQ(backup_path(main_file()), backup_file());

  save_settings(with_wins(1));
  EXPECT_EQ(read_text(main_file()), settings_text(with_wins(1)));
  EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(1)));

  save_settings(with_wins(2));
  save_settings(with_wins(3));
  EXPECT_EQ(read_text(main_file()), settings_text(with_wins(3)));
  EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(2)));
  EXPECT_FALSE(save_failed());
  EXPECT_EQ(load_settings(), with_wins(3));
  // No temporary file is left behind.
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"settings.json", "settings.json.bak"}));
  EXPECT_EQ(log_text(), "");
}

TEST_F(SettingsStore, CorruptFileFallsBackToTheBackupWhichTheNextSaveKeeps) {
  write_text(main_file(), R"({"wins":7,"campaign":[3,3)");
  write_text(backup_file(), settings_text(with_wins(6)));

  EXPECT_EQ(load_settings(), with_wins(6));
  EXPECT_NE(log_text().find("warning Прогресс восстановлен из резервной копии: "), std::string::npos) << log_text();
  EXPECT_FALSE(save_failed());

  save_settings(with_wins(8));
  EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(6)));
  EXPECT_EQ(read_text(main_file()), settings_text(with_wins(8)));

  save_settings(with_wins(9));
  EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(8)));
}

TEST_F(SettingsStore, MissingFilesLoadSilentlyCorruptOnesRaiseTheFlagUntilASaveWorks) {
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_FALSE(save_failed());
  EXPECT_EQ(log_text(), "");

  write_text(main_file(), "not json");
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_TRUE(save_failed());
  EXPECT_NE(log_text().find("error Не удалось прочитать прогресс: "), std::string::npos) << log_text();

  write_text(backup_file(), "[]");
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_NE(log_text().find("; резерв: Ожидался объект настроек"), std::string::npos) << log_text();

  save_settings(with_wins(4));
  EXPECT_FALSE(save_failed());
  EXPECT_EQ(read_text(main_file()), settings_text(with_wins(4)));
  EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(4)));
}

TEST_F(SettingsStore, ArrayFileIsReplacedByTheNextSave) {
  write_text(main_file(), "[1,2,3]");
  save_settings(with_wins(2));
  EXPECT_FALSE(save_failed());
  EXPECT_EQ(read_text(main_file()), settings_text(with_wins(2)));
  EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(2)));
}

TEST_F(SettingsStore, FailedSavesLeaveTheFilesAsTheyWere) {
  // The backup cannot be replaced: the main file must stay at its old content.
  save_settings(with_wins(1));
  fs::remove(backup_file());
  write_text(backup_file() / "keep", "x");
  save_settings(with_wins(2));
  EXPECT_TRUE(save_failed());
  EXPECT_NE(log_text().find("error Не удалось сохранить прогресс: "), std::string::npos) << log_text();
  EXPECT_EQ(read_text(main_file()), settings_text(with_wins(1)));
  EXPECT_EQ(names_in(dir()), (std::vector<std::string>{"settings.json", "settings.json.bak"}));

  // A main file that cannot be read for another reason is never overwritten.
  ScratchFolder other;
  set_settings_dir(other.path());
  fs::create_directories(other.path() / "settings.json" / "inside");
  auto read = read_settings_file(other.path() / "settings.json");
  EXPECT_EQ(read.error.kind, IoError::Kind::Other);
  save_settings(with_wins(3));
  EXPECT_TRUE(save_failed());
  EXPECT_EQ(names_in(other.path()), (std::vector<std::string>{"settings.json"}));

  // A file in place of the folder.
  write_text(other.path() / "plain", "x");
  set_settings_dir(other.path() / "plain" / "sub");
  save_settings(with_wins(3));
  EXPECT_TRUE(save_failed());
  EXPECT_EQ(read_text(other.path() / "plain"), "x");
}

TEST_F(SettingsStore, AtomicWriteNeedsAFolderAndCreatesMissingOnes) {
  auto err = write_atomic("/", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "Нет каталога сохранения");

  EXPECT_FALSE(write_atomic(dir() / "a" / "b" / "f.json", "one"));
  EXPECT_FALSE(write_atomic(dir() / "a" / "b" / "f.json", "two"));
  EXPECT_EQ(read_text(dir() / "a" / "b" / "f.json"), "two");
  EXPECT_EQ(names_in(dir() / "a" / "b"), std::vector<std::string>{"f.json"});

  EXPECT_EQ(read_settings_file(dir() / "none.json").error.kind, IoError::Kind::NotFound);
}

// What a hostile or broken folder may hold where settings.json belongs: none
// may hang the start or fill the memory; each reads as damaged, the backup
// takes over, and the next save puts a regular file in its place.
TEST_F(SettingsStore, OnlyRegularFilesOfASaneSizeAreRead) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"file above the limit",
       [](const fs::path& p) {
         std::string text = settings_text(with_wins(3));
         text.append(MAX_SETTINGS_BYTES + 1 - text.size(), ' ');
         write_text(p, text);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(main_file());
    c.make(main_file());
    write_text(backup_file(), settings_text(with_wins(6)));
    auto started = std::chrono::steady_clock::now();
    SettingsRead read = read_settings_file(main_file());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(read.settings);
    EXPECT_EQ(read.error.kind, IoError::Kind::InvalidData) << read.error.message;

    EXPECT_EQ(load_settings(), with_wins(6));
    EXPECT_NE(log_text().find("warning Прогресс восстановлен из резервной копии: "), std::string::npos);
    save_settings(with_wins(7));
    EXPECT_FALSE(save_failed());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(main_file())));
    EXPECT_EQ(read_text(main_file()), settings_text(with_wins(7)));
    EXPECT_EQ(read_text(backup_file()), settings_text(with_wins(6)));
  }
  // Up to the limit a file is read as usual, white space and all.
  std::string text = settings_text(with_wins(9));
  text.append(MAX_SETTINGS_BYTES - text.size(), ' ');
  write_text(main_file(), text);
  EXPECT_EQ(load_settings(), with_wins(9));
}

// A save killed between creating its temporary file and the rename leaves
// the file behind; the next start removes those of processes that are gone.
TEST_F(SettingsStore, LoadingRemovesTemporaryFilesOfKilledSaves) {
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = fmt::format(".settings-{}-3.tmp", gone);
  const std::string own = fmt::format(".settings-{}-7.tmp", ::getpid());
  const std::string running = fmt::format(".settings-{}-1.tmp", ::getppid());
  for (const std::string& name : {dead, own, running, std::string(".settings-x1-2.tmp"), std::string("notes.tmp")})
    write_text(dir() / name, "{");
  fs::create_directories(dir() / fmt::format(".settings-{}-4.tmp", gone));
  write_text(main_file(), settings_text(with_wins(2)));

  EXPECT_EQ(load_settings(), with_wins(2));
  std::vector<std::string> kept{own, running, ".settings-x1-2.tmp", fmt::format(".settings-{}-4.tmp", gone),
                                "notes.tmp", "settings.json"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir()), kept);
  EXPECT_EQ(remove_stale_temp_files(dir()), 0u);
}

TEST(SettingsFolder, ChoiceOrder) {
  ScratchFolder root;
  const fs::path exe = root.path() / "bin";
  const fs::path xdg = root.path() / "data";
  const fs::path home = root.path() / "home";
  struct Case {
    SettingsDirSources sources;
    std::optional<fs::path> want;
  };
  const std::vector<Case> cases = {
      {{"", xdg.string(), home.string(), exe}, fs::path("")},
      {{(root.path() / "pinned").string(), xdg.string(), home.string(), exe}, root.path() / "pinned"},
      {{std::nullopt, xdg.string(), home.string(), exe}, xdg / "pelmark"},
      {{std::nullopt, "", home.string(), exe}, home / ".local/share/pelmark"},
      {{std::nullopt, "relative/data", home.string(), exe}, home / ".local/share/pelmark"},
      {{std::nullopt, std::nullopt, home.string(), std::nullopt}, home / ".local/share/pelmark"},
      {{std::nullopt, std::nullopt, "", exe}, exe},
      {{std::nullopt, std::nullopt, std::nullopt, exe}, exe},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_settings_dir(c.sources), c.want) << c.want.value_or("none");
  // Nothing to move, so nothing was written anywhere.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(SettingsFolder, SettingsBesideTheExecutableMoveOnce) {
  ScratchFolder root;
  const fs::path exe = root.path() / "bin";
  const fs::path home = root.path() / "home";
  const fs::path fresh = home / ".local/share/pelmark";
  const SettingsDirSources sources{std::nullopt, std::nullopt, home.string(), exe};

  write_text(exe / "settings.json.bak", settings_text(with_wins(5)));
  write_text(exe / "settings.json", "{broken");
  EXPECT_EQ(choose_settings_dir(sources), fresh);
  EXPECT_EQ(read_settings_file(fresh / "settings.json").settings, with_wins(5));
  EXPECT_EQ(read_settings_file(fresh / "settings.json.bak").settings, with_wins(5));

  // Later starts read the new folder and ignore the old one.
  write_text(exe / "settings.json", settings_text(with_wins(9)));
  EXPECT_EQ(choose_settings_dir(sources), fresh);
  EXPECT_EQ(read_settings_file(fresh / "settings.json").settings, with_wins(5));

  // An explicit folder never takes anything over.
  const fs::path pinned = root.path() / "pinned";
  EXPECT_EQ(choose_settings_dir({pinned.string(), std::nullopt, home.string(), exe}), pinned);
  EXPECT_FALSE(fs::exists(pinned));
}

TEST(SettingsFolder, FailedMoveKeepsTheOldFolder) {
  ScratchFolder root;
  const fs::path exe = root.path() / "bin";
  write_text(exe / "settings.json", settings_text(with_wins(3)));
  write_text(root.path() / "home", "a file, not a folder");
  pel::testing::LogCapture log("pelmark::settings", "%v", spdlog::level::warn);
  auto dir = choose_settings_dir({std::nullopt, std::nullopt, (root.path() / "home").string(), exe});
  EXPECT_EQ(dir, exe);
  EXPECT_TRUE(log.has("Перенос прогресса не выполнен: ")) << log.text();
  EXPECT_TRUE(log.has("; читаем прежний каталог")) << log.text();
}

TEST(SettingsFolder, EnvironmentPinsTheFolder) {
  ScratchFolder root;
  const char* old = std::getenv("PEL_SETTINGS_DIR");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("PEL_SETTINGS_DIR", root.path().c_str(), 1);
  init_settings_dir();
  EXPECT_EQ(settings_path(), root.path() / "settings.json");
  if (saved)
    ::setenv("PEL_SETTINGS_DIR", saved->c_str(), 1);
  else
    ::unsetenv("PEL_SETTINGS_DIR");
  EXPECT_TRUE(SettingsDirSources::from_environment().exe_dir.has_value());
}

// Every member follows from the win count, so a mix of two saves shows.
Settings generation(std::uint32_t n) {
  Settings s;
  s.wins = n;
  s.losses = n * 7;
  s.master = static_cast<std::uint8_t>(n % 101);
  s.campaign = {static_cast<std::uint8_t>(1 + n % 3), static_cast<std::uint8_t>(n % 4)};
  s.gyro = n % 2 == 1;
  s.formation = {{pel::data::UnitKind::Tank, static_cast<std::uint8_t>(n % 61)}};
  return s;
}

[[noreturn]] void save_forever() {
  std::uint32_t n = load_settings().wins;
  for (;;) save_settings(generation(++n));
}

// How long one save takes on this machine, measured in a folder of its own.
std::chrono::microseconds one_save_time() {
  ScratchFolder probe;
  set_settings_dir(probe.path());
  constexpr int SAVES = 10;
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= SAVES; ++i) save_settings(generation(static_cast<std::uint32_t>(i)));
  auto spent = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::microseconds>(spent) / SAVES;
}

}  // namespace

// A player's machine may die at any moment of a save: whatever moment the
// process is killed, the files hold the old or the new settings.
// The kills fall within a window as long as three saves take on this
// machine, and the window doubles while no save has finished yet (a slow
// start of the saver): a slow machine gets as many finished saves as a fast.
TEST(SettingsCrash, KilledSaverLeavesOldOrNewSettings) {
  const auto save_us = one_save_time().count();
  ScratchFolder folder;
  set_settings_dir(folder.path());
  const fs::path main_file = folder.path() / "settings.json";
  const fs::path backup_file = folder.path() / "settings.json.bak";
  std::mt19937 rng(20261214);
  long long window_us = std::max<long long>(2000, 3 * save_us);
  constexpr long long WINDOW_LIMIT_US = 5'000'000;
  std::uint32_t last = 0;
  const int kills = 300;
  for (int i = 0; i < kills; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) save_forever();
    std::uniform_int_distribution<long long> delay_us(0, window_us);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "saver ended on its own at kill " << i;

    auto main = read_settings_file(main_file);
    auto backup = read_settings_file(backup_file);
    Settings loaded = load_settings();
    if (!main.settings) {
      // Only the very first save can be caught before the main file exists.
      ASSERT_EQ(main.error.kind, IoError::Kind::NotFound) << main.error.message;
      ASSERT_EQ(last, 0u);
      if (backup.settings) {
        ASSERT_EQ(*backup.settings, generation(1));
      }
      window_us = std::min(window_us * 2, WINDOW_LIMIT_US);
      continue;
    }
    const std::uint32_t n = main.settings->wins;
    ASSERT_EQ(*main.settings, generation(n)) << "kill " << i;
    ASSERT_GE(n, last) << "kill " << i;
    ASSERT_TRUE(backup.settings) << backup.error.message;
    const std::uint32_t b = backup.settings->wins;
    ASSERT_TRUE(b == n || b + 1 == n) << "main " << n << ", backup " << b;
    ASSERT_EQ(*backup.settings, generation(b));
    ASSERT_EQ(loaded, *main.settings);
    last = n;
  }
  EXPECT_GT(last, 0u) << "no save finished before a kill";
  // Every load above swept the temporary files of the killed savers.
  for (const std::string& name : names_in(folder.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
  std::cout << "saves completed over " << kills << " kills: " << last << " (one save " << save_us
            << " us, kill window " << window_us << " us)\n";
}
