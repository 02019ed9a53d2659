/*
 * Runs the settings code against real folders and files: where the data folder lies, how it is
 * made, and what loading and saving do with absent, partial or unusable content. The file tests
 * each work in their own TempFolder, write raw text, call the function and compare the exact text
 * or the values read back. HomeScope serves the one test that depends on the process environment,
 * and puts HOME back before other code reads it.
 */
#include "core/io/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/io/atomic_file.h"
#include "core/io/ini.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::ReadText;
using test_util::TempFolder;
using test_util::WriteText;

// Sets HOME (or unsets it, for nothing) for one scope.
class HomeScope {
 public:
  // Copies the old value before changing anything, because the pointer from getenv may no longer
  // be valid once setenv or unsetenv has run.
  explicit HomeScope(const char* home) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    home ? setenv("HOME", home, 1) : unsetenv("HOME");
  }
  ~HomeScope() { saved_ ? setenv("HOME", saved_->c_str(), 1) : unsetenv("HOME"); }

 private:
  // Holds nothing if HOME was unset, which is not the same as set to an empty text; the destructor
  // restores either state.
  std::optional<std::string> saved_;
};

TEST(Settings, DataFolderIsInTheHomeFolder) {
  // The expected fallback comes from the password database, so the test holds for whichever
  // account runs it.
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string fromPasswd = std::string(pw->pw_dir) + "/Thudly";
  const std::pair<const char*, std::string> cases[] = {
      {"/home/ann", "/home/ann/Thudly"},
      {"", fromPasswd},
      {nullptr, fromPasswd},
  };
  for (const auto& [home, folder] : cases) {
    SCOPED_TRACE(home ? home : "(unset)");
    // Lives for one pass of the loop, so each case starts from the real HOME.
    HomeScope scope(home);
    EXPECT_EQ(DataFolder(), folder);
  }
  EXPECT_EQ(SettingsFile("/home/ann/Thudly"), "/home/ann/Thudly/Thudly.ini");
}

TEST(Settings, StartUpMakesTheFoldersAndLeavesOldOnesAlone) {
  TempFolder home;
  const std::string data = home / "Thudly";
  MakeDataFolders(data);
  EXPECT_EQ(home.Names("Thudly"), (std::set<std::string>{"DraggedKicks", "Presets", "Samples"}));

  WriteText(data + "/Presets/deep.tdy", "[Settings]\n");
  MakeDataFolders(data);
  EXPECT_EQ(ReadText(data + "/Presets/deep.tdy"), "[Settings]\n");

  // A regular file where a parent folder is needed makes the creation fail whatever rights the
  // account has.
  WriteText(home / "file", "");
  MakeDataFolders(home / "file/Thudly");  // cannot be made: passed over
  EXPECT_EQ(home.Names(), (std::set<std::string>{"Thudly", "file"}));
  EXPECT_EQ(ReadText(home / "file"), "");
}

TEST(Settings, LoadingFallsBackAndLimitsTheTempo) {
  TempFolder dir;
  const std::string file = SettingsFile(dir.path());
  EXPECT_EQ(LoadSettings(file).lastBpm, 140);  // no file yet
  EXPECT_FALSE(LoadSettings(file).alwaysOnTop);

  // Names match in any case, and a tempo outside 10 to 200 moves to the nearer end: 0 and -5 give
  // 10, 300 gives 200. $78 is hexadecimal, 7 * 16 + 8 = 120. Text that is no number leaves the
  // default, so "fast" gives 140. A byte order mark and CRLF line ends do not hide the section.
  const struct {
    const char* text;
    std::int32_t bpm;
    bool onTop;
  } cases[] = {
      {"[Settings]\nLastBPM=96\nAlwaysOnTop=1\n", 96, true},
      {"[settings]\nlastbpm=0\nalwaysontop=2\n", 10, true},
      {"[Settings]\nLastBPM=300\nAlwaysOnTop=0\n", 200, false},
      {"[Settings]\nLastBPM=$78\n", 120, false},
      {"[Settings]\nLastBPM=fast\nAlwaysOnTop=yes\n", 140, false},
      {"\xEF\xBB\xBF[Settings]\r\nLastBPM=-5\r\n", 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(file, c.text);
    const Settings s = LoadSettings(file);
    EXPECT_EQ(s.lastBpm, c.bpm);
    EXPECT_EQ(s.alwaysOnTop, c.onTop);
  }
}

TEST(Settings, SavingUpdatesTheFile) {
  TempFolder dir;
  const std::string file = SettingsFile(dir.path());
  SaveSettings(file, Settings{});
  EXPECT_EQ(ReadText(file),
            "[Settings]\nLastBPM=140\nAlwaysOnTop=0\nExportRate=44100\nExportFormat=float32\n");

  // The two keys stand in the opposite order to a new file's. Saving has to change them where they
  // stand, add the two absent keys after them and leave [Window] alone.
  WriteText(file, "[Window]\nLeft=5\n[Settings]\nAlwaysOnTop=0\nLastBPM=140\n");
  SaveSettings(file, {120, true, {48000, SampleFormat::Pcm24}});
  EXPECT_EQ(ReadText(file),
            "[Window]\nLeft=5\n[Settings]\nAlwaysOnTop=1\nLastBPM=120\nExportRate=48000\n"
            "ExportFormat=pcm24\n");
  const Settings back = LoadSettings(file);
  EXPECT_EQ(back.lastBpm, 120);
  EXPECT_EQ(back.exportFormat.sampleRate, 48000);
  EXPECT_EQ(back.exportFormat.format, SampleFormat::Pcm24);
  // A choice that is not one reads as the default.
  WriteText(file, "[Settings]\nExportRate=44101\nExportFormat=pcm8\n");
  EXPECT_EQ(LoadSettings(file).exportFormat.sampleRate, 44100);
  EXPECT_EQ(LoadSettings(file).exportFormat.format, SampleFormat::Float32);

  // Saving does not create the folder; it throws, and the error names the settings file itself.
  try {
    SaveSettings(dir / "missing/Thudly.ini", {});
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), dir / "missing/Thudly.ini");
  }
}

TEST(Settings, AFileThatCannotBeSettingsIsKeptAsideAndWrittenAfresh) {
  TempFolder dir;
  const std::string file = SettingsFile(dir.path()), bad = file + ".bad";
  const std::string fresh =
      "[Settings]\nLastBPM=96\nAlwaysOnTop=1\nExportRate=44100\nExportFormat=float32\n";
  // The NUL row gives its length, 22, because a string built from the bare literal would end at
  // the NUL and read as valid settings.
  const struct {
    const char* what;
    std::string text;
    bool repaired;
  } cases[] = {
      {"larger than an INI file may be", std::string(kMaxIniBytes + 1, 'x'), true},
      {"NUL bytes", std::string("[Settings]\nLastBPM=96\0\n", 22), true},
      {"no section or key", "\x89PNG\r\n\x1a\nnot settings\n", true},
      // Still settings: updated in place, other lines kept.
      {"empty", "", false},
      {"a stray line among entries", "junk\n[Settings]\nLastBPM=50\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    // An earlier copy is already there, so a repair must replace it and an ordinary save must
    // leave it untouched.
    WriteText(bad, "an older copy");
    WriteText(file, c.text);
    const std::optional<std::string> keptAs = SaveSettings(file, {96, true, {}});
    if (c.repaired) {
      EXPECT_EQ(keptAs, bad);
      EXPECT_EQ(ReadText(file), fresh);
      EXPECT_EQ(ReadText(bad), c.text);
    } else {
      EXPECT_EQ(keptAs, std::nullopt);
      EXPECT_EQ(ReadText(bad), "an older copy");
      EXPECT_EQ(LoadSettings(file).lastBpm, 96);
    }
    // Told once: the next save finds settings.
    EXPECT_EQ(SaveSettings(file, {96, true, {}}), std::nullopt);
  }
}

}  // namespace
}  // namespace thudly
