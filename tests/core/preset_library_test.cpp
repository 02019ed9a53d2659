// The browser's list of presets and its steps, on real folders.
#include "core/io/preset_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::TempFolder;
using test_util::WriteText;

// Folders keep the order they are given in and each is sorted by itself, so user/a.tdy follows
// factory/c.TDY. Plain byte order would put Zed before a. The extension counts in any case, a file
// named just tdy has none, and a missing folder or an empty path adds nothing.
TEST(PresetLibraryTest, FactoryKicksFirstThenTheUsersEachInCaseInsensitiveOrder) {
  TempFolder f;
  std::filesystem::create_directories(f / "factory/sub.tdy");  // a folder is no preset
  std::filesystem::create_directories(f / "user");
  for (const char* name : {"factory/b.tdy", "factory/A.tdy", "factory/c.TDY", "factory/notes.txt",
                           "factory/tdy", "user/Zed.tdy", "user/a2.tdy", "user/a.tdy"})
    WriteText(f / name, "[Settings]\n");
  // A link to a file is listed under its own name, not its target's; a link that leads nowhere is
  // left out.
  std::filesystem::create_symlink(f / "factory/b.tdy", f / "user/linked.tdy");
  std::filesystem::create_symlink(f / "missing", f / "user/dangling.tdy");

  EXPECT_EQ(ListPresets({f / "factory", f / "no-such-folder", "", f / "user"}),
            (std::vector<std::string>{f / "factory/A.tdy", f / "factory/b.tdy", f / "factory/c.TDY",
                                      f / "user/a.tdy", f / "user/a2.tdy", f / "user/linked.tdy",
                                      f / "user/Zed.tdy"}));
}

// A current path that is not listed acts as if it stood just outside the list: +1 gives the first
// entry and -1 the last. The test creates none of these files, so /f/./b.tdy has to be matched by
// its path alone.
TEST(PresetLibraryTest, StepsWrapAndStartFromAnEndWhenTheCurrentOneIsNotListed) {
  const std::vector<std::string> list = {"/f/A.tdy", "/f/b.tdy", "/u/c.tdy"};
  struct Case {
    std::string current;
    int step;
    std::string expected;
  };
  const Case cases[] = {
      {"/f/A.tdy", +1, "/f/b.tdy"},
      {"/f/b.tdy", +1, "/u/c.tdy"},
      {"/u/c.tdy", +1, "/f/A.tdy"},  // wraps at the end
      {"/f/A.tdy", -1, "/u/c.tdy"},  // and at the start
      {"/u/c.tdy", -1, "/f/b.tdy"},
      {"/f/./b.tdy", +1, "/u/c.tdy"},  // the same file
      {"", +1, "/f/A.tdy"},
      {"", -1, "/u/c.tdy"},  // after Init
      {"/elsewhere/x.tdy", +1, "/f/A.tdy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current + " " + std::to_string(c.step));
    EXPECT_EQ(StepPreset(list, c.current, c.step), c.expected);
  }
  // An empty list has nothing to step to, while a list of one wraps onto itself.
  EXPECT_EQ(StepPreset({}, "", +1), std::nullopt);
  EXPECT_EQ(StepPreset({"/f/A.tdy"}, "/f/A.tdy", +1), "/f/A.tdy");
}

// A preset opened by another name of its file (relative, through a linked
// folder) is still its place in the list.
TEST(PresetLibraryTest, StepsFromTheSameFileByAnotherName) {
  TempFolder f;
  std::filesystem::create_directories(f / "real");
  for (const char* name : {"real/a.tdy", "real/b.tdy"}) WriteText(f / name, "[Settings]\n");
  std::filesystem::create_directory_symlink(f / "real", f / "linked");
  const std::vector<std::string> list = ListPresets({f / "real"});
  const std::string relative =
      std::filesystem::relative(f / "real/a.tdy", std::filesystem::current_path()).string();
  // Neither name equals a list entry as text. A plain string comparison would find no match, and
  // +1 would then start at a.tdy instead of moving on to b.tdy.
  for (const std::string& current : {f / "linked/a.tdy", relative}) {
    SCOPED_TRACE(current);
    EXPECT_EQ(StepPreset(list, current, +1), f / "real/b.tdy");
  }
}

// The relative path is taken from the program's folder: prefix/bin with ../share/thudly/presets
// gives prefix/share/thudly/presets, with the dots resolved. A presets folder beside the program
// wins when both exist, so the installed one has to be checked before prefix/bin/presets is
// created.
TEST(PresetLibraryTest, FactoryFolderBesideTheProgramOrWhereItIsInstalled) {
  TempFolder f;
  std::filesystem::create_directories(f / "prefix/bin");
  std::filesystem::create_directories(f / "prefix/share/thudly/presets");
  const std::string relative = "../share/thudly/presets";
  EXPECT_EQ(FactoryPresetFolder(f / "prefix/bin", relative), f / "prefix/share/thudly/presets");
  std::filesystem::create_directories(f / "prefix/bin/presets");  // a build tree
  EXPECT_EQ(FactoryPresetFolder(f / "prefix/bin", relative), f / "prefix/bin/presets");
  // With neither folder there the result is empty, which ListPresets passes over.
  EXPECT_EQ(FactoryPresetFolder(f / "elsewhere", relative), "");
}

}  // namespace
}  // namespace thudly
