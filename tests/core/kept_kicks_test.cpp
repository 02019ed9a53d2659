#include "core/io/kept_kicks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "core/io/atomic_file.h"
#include "core/io/settings.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::TempFolder;

// A kept kick told apart by its decay.
KeptKick Kick(int decay) {
  KeptKick kept;
  kept.kick = InitKick();
  kept.kick.controls[Control::Decay] = decay;
  kept.presetName = "kick " + std::to_string(decay);
  return kept;
}

std::vector<int> Decays(const KeptKicks& kicks) {
  std::vector<int> decays;
  for (const KeptKick& k : kicks.Offered()) decays.push_back(k.kick.controls[Control::Decay]);
  return decays;
}

// A kept kick's file as an ended window left it, written `age` seconds ago.
void Leave(const TempFolder& dir, int window, int decay, int age) {
  const std::string path = KeptKickFile(dir.path(), window);
  WriteKeptKick(path, Kick(decay));
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(path, now - std::chrono::seconds(age));
}

TEST(KeptKicks, EachWindowRunningAtOnceKeepsAFileOfItsOwn) {
  TempFolder dir;
  auto first = std::make_unique<KeptKicks>(dir.path());
  auto second = std::make_unique<KeptKicks>(dir.path());
  EXPECT_EQ(first->File(), dir / "LastKick.tdy");
  EXPECT_EQ(second->File(), dir / "LastKick-2.tdy");
  first->Keep(Kick(11));
  second->Keep(Kick(22));
  EXPECT_EQ(ReadKeptKick(dir / "LastKick.tdy")->presetName, "kick 11");
  EXPECT_EQ(ReadKeptKick(dir / "LastKick-2.tdy")->presetName, "kick 22");
  // The second ends while the first runs: the next window takes its number
  // and its kick, and nothing of the running one's.
  second.reset();
  const KeptKicks third(dir.path());
  EXPECT_EQ(third.File(), dir / "LastKick-2.tdy");
  EXPECT_EQ(Decays(third), std::vector<int>{22});
  EXPECT_TRUE(Decays(KeptKicks(dir.path())).empty());
}

TEST(KeptKicks, ANewWindowOffersTheEndedOnesLatestFirstAndRemovesThemOnceItKeeps) {
  TempFolder dir;
  Leave(dir, 1, 11, 30);
  Leave(dir, 2, 22, 10);
  Leave(dir, 5, 55, 20);
  // Not a kept kick, and not the name of one: left alone.
  test_util::WriteText(dir / "LastKick-3.tdy", "not a kick");
  WriteKeptKick(dir / "LastKick-02.tdy", Kick(2));
  WriteKeptKick(dir / "LastKick-1.tdy", Kick(1));

  KeptKicks window(dir.path());
  EXPECT_EQ(window.File(), dir / "LastKick.tdy");
  EXPECT_EQ(Decays(window), (std::vector<int>{22, 55, 11}));
  EXPECT_EQ(window.Offered()[0].presetName, "kick 22");
  {
    // One started beside it takes the first number free, and nothing over.
    const KeptKicks beside(dir.path());
    EXPECT_EQ(beside.File(), dir / "LastKick-3.tdy");
    EXPECT_TRUE(Decays(beside).empty());
  }
  window.Keep(Kick(77));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{".LastKick.lock", "LastKick.tdy", "LastKick-3.tdy",
                                                "LastKick-02.tdy", "LastKick-1.tdy"}));
  EXPECT_EQ(ReadKeptKick(dir / "LastKick.tdy")->presetName, "kick 77");
  // Their numbers are free again.
  EXPECT_EQ(KeptKicks(dir.path()).File(), dir / "LastKick-2.tdy");
}

// The system lets go of a window's number when its process ends in any way.
TEST(KeptKicks, AWindowThatCrashedLeavesItsKickToTheNextOne) {
  TempFolder dir;
  const KeptKicks running(dir.path());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* crashing = new KeptKicks(dir.path());  // never destroyed
    crashing->Keep(Kick(33));
    ::_exit(crashing->File() == dir / "LastKick-2.tdy" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const KeptKicks next(dir.path());
  EXPECT_EQ(next.File(), dir / "LastKick-2.tdy");
  EXPECT_EQ(Decays(next), std::vector<int>{33});
}

// Without the lock file (no data folder, or a folder in its place) a window
// is a window alone: LastKick.tdy, and no other window's file.
TEST(KeptKicks, WithoutALockAWindowIsAWindowAlone) {
  TempFolder dir;
  std::filesystem::create_directory(dir / ".LastKick.lock");
  Leave(dir, 1, 11, 20);
  Leave(dir, 2, 22, 10);
  KeptKicks window(dir.path());
  EXPECT_EQ(window.File(), dir / "LastKick.tdy");
  EXPECT_EQ(Decays(window), std::vector<int>{11});
  window.Keep(Kick(77));
  EXPECT_TRUE(ReadKeptKick(dir / "LastKick-2.tdy"));

  KeptKicks homeless(dir / "missing");
  EXPECT_EQ(homeless.File(), dir / "missing/LastKick.tdy");
  EXPECT_TRUE(homeless.Offered().empty());
  try {
    homeless.Keep(Kick(77));
    ADD_FAILURE() << "kept in a folder that is not there";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), dir / "missing/LastKick.tdy: " + std::strerror(ENOENT));
  }
}

}  // namespace
}  // namespace thudly
