// The numbers of the drag-out files, read from a real folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/io/dragged_kicks.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

using test_util::TempFolder;
using test_util::WriteText;

TEST(DraggedKick, NextNumberFollowsTheHighestInTheFolder) {
  struct Case {
    std::vector<std::string> files, folders;
    std::int32_t next;
  } cases[] = {
      {{}, {}, 1},
      {{"DraggedKick_3.wav", "DraggedKick_12.wav"}, {}, 13},
      {{"DraggedKick_abc.wav"}, {}, 1},
      {{"DraggedKick_7.txt"}, {}, 8},
      {{"DraggedKick_4", "DraggedKick_5.tar.gz"}, {}, 6},
      {{"DraggedKick_-5.wav", "DraggedKick_.wav", "DraggedKick_2x.wav"}, {}, 1},
      // The top of the range would wrap the next number to a negative one.
      {{"DraggedKick_2147483647.wav"}, {}, 1},
      {{"DraggedKick_2147483646.wav"}, {}, 2147483647},
      {{"DraggedKick_99999999999999999999.wav", "DraggedKick_2.wav"}, {}, 3},
      // Folders, other names and atomic writes' hidden temporary files do not count.
      {{"draggedkick_9.wav", "Kick_9.wav", ".DraggedKick_9.wav.tmp-1-0"}, {"DraggedKick_50"}, 1},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::string trace;
    for (const std::string& f : c.files) {
      WriteText(dir / f, "x");
      trace += f + " ";
    }
    for (const std::string& f : c.folders) std::filesystem::create_directory(dir / f);
    SCOPED_TRACE(trace);
    EXPECT_EQ(NextDragNumber(DraggedKickNames(dir.path())), c.next);
  }
  TempFolder dir;
  EXPECT_EQ(NextDragNumber(DraggedKickNames(dir / "gone")), 1);
}

}  // namespace
}  // namespace thudly
