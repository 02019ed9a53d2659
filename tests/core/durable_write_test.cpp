// A replaced file reaches the disk before it takes the old one's place: this
// binary is linked with fsync and rename wrapped (-Wl,--wrap), so that the
// test sees their order and can make the flush to the disk fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/io/atomic_file.h"
#include "tests/file_test_util.h"

extern "C" {
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);
}

namespace {

std::vector<std::string> calls;  // "fsync", "rename", in the order made
int fsyncError = 0;              // errno for every fsync, or 0 to let it run

}  // namespace

extern "C" int __wrap_fsync(int fd) {
  calls.push_back("fsync");
  if (fsyncError == 0) return __real_fsync(fd);
  errno = fsyncError;
  return -1;
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  calls.push_back("rename");
  return __real_rename(from, to);
}

namespace thudly {
namespace {

using test_util::ReadText;
using test_util::TempFolder;
using test_util::WriteText;

TEST(DurableWrite, TheNewFileIsFlushedBeforeItReplacesTheOld) {
  TempFolder dir;
  const std::string path = dir / "kick.tdy";
  WriteText(path, "the old kick");
  calls.clear();
  WriteFileAtomically(path, "the new kick");
  EXPECT_EQ(calls, (std::vector<std::string>{"fsync", "rename"}));
  EXPECT_EQ(ReadText(path), "the new kick");
}

TEST(DurableWrite, AFailedFlushKeepsTheOldFileAndSaysWhy) {
  TempFolder dir;
  const std::string path = dir / "kick.tdy";
  WriteText(path, "the old kick");
  calls.clear();
  fsyncError = EIO;
  std::string failure;
  try {
    WriteFileAtomically(path, "the new kick");
  } catch (const FileError& e) {
    failure = e.what();
  }
  fsyncError = 0;
  EXPECT_NE(failure.find(path), std::string::npos) << failure;
  EXPECT_NE(failure.find(std::strerror(EIO)), std::string::npos) << failure;
  EXPECT_EQ(calls, std::vector<std::string>{"fsync"});  // never renamed
  EXPECT_EQ(ReadText(path), "the old kick");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"kick.tdy"});  // no temporary file left
}

}  // namespace
}  // namespace thudly
