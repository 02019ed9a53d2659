#include "core/io/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/io/wav.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::ReadText;
using test_util::TempFolder;
using test_util::WriteText;

// The failure a write reports: FileError's message, or "" when none.
template <typename F>
std::string FailureOf(F&& write) {
  try {
    write();
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

// A real short disk: a file size limit on this process, so that a write
// past `bytes` fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(AtomicFile, AFailedWriteKeepsTheOldFile) {
  TempFolder dir;
  const std::string path = dir / "kick.wav";
  WriteText(path, "the old kick");
  std::string failure;
  {
    FileSizeLimit limit(4096);
    failure = FailureOf([&] { WriteWaveFile(path, std::vector<float>(6615)); });
  }
  EXPECT_EQ(failure, path + ": " + std::strerror(EFBIG));
  EXPECT_EQ(ReadText(path), "the old kick");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"kick.wav"});  // no temporary file left
}

TEST(AtomicFile, FailuresNameTheFileAndTheReason) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::string refused = ": not a regular file";
  const struct {
    std::string path;
    SpecialTarget special;
    std::string reason;
  } cases[] = {
      // A device or a pipe: refused, or written in place when allowed.
      {"/dev/full", SpecialTarget::Refuse, refused},
      {"/dev/full", SpecialTarget::WriteInto, ": " + std::string(std::strerror(ENOSPC))},
      // A pipe that nothing reads: refused at once instead of blocking.
      {dir / "pipe", SpecialTarget::Refuse, refused},
      {dir / "missing/kick.wav", SpecialTarget::Refuse, ": " + std::string(std::strerror(ENOENT))},
      {dir.path(), SpecialTarget::WriteInto, ": " + std::string(std::strerror(EISDIR))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FailureOf([&] { WriteFileAtomically(c.path, "RIFF", c.special); }),
              c.path + c.reason);
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // still the device, not a file put in its place
  ASSERT_EQ(stat((dir / "pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"pipe"});
}

TEST(AtomicFile, ReplacementKeepsPermissionsAndLinks) {
  TempFolder dir;
  const std::string real = dir / "real.tdy", link = dir / "link.tdy";
  WriteText(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink("real.tdy", link);

  WriteFileAtomically(link, "new");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadText(real), "new");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"link.tdy", "real.tdy"}));
}

TEST(AtomicFile, ReadingRefusesWhatIsNoFile) {
  TempFolder dir;
  WriteText(dir / "small", "12345");
  EXPECT_EQ(ReadFileBytes(dir / "small", 5), "12345");
  EXPECT_EQ(FailureOf([&] { ReadFileBytes(dir / "small", 4); }),
            dir / "small" + ": larger than 4 bytes");
  // Devices and pipes are refused rather than read: they could block or
  // never end.
  EXPECT_EQ(FailureOf([&] { ReadFileBytes("/dev/zero", 1000); }), "/dev/zero: not a regular file");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(FailureOf([&] { ReadFileBytes(dir / "pipe", 1000); }),
            dir / "pipe" + ": not a regular file");
  EXPECT_EQ(FailureOf([&] { ReadFileBytes(dir / "none", 10); }),
            dir / "none" + ": " + std::strerror(ENOENT));
  EXPECT_EQ(FailureOf([&] { ReadFileBytes(dir.path(), 10); }),
            dir.path() + ": " + std::strerror(EISDIR));
}

}  // namespace
}  // namespace thudly
