// GoogleTest's main for tests that drive real widgets. Without a display of
// its own choosing the suite runs on Qt's offscreen platform (test discovery
// runs it at build time, with no display at all).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The locale's decimal separator reaches the labels; the tests read ".".
  setenv("LC_ALL", "C", 1);
  // Qt's settings of its own (the file dialog's places and history) in a
  // folder of this run: nothing read from an earlier run, nothing written
  // into the user's.
  char config[] = "/tmp/thudly-qt-config-XXXXXX";
  if (!mkdtemp(config)) return 1;
  setenv("XDG_CONFIG_HOME", config, 1);
  ::testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return result;
}
