// GoogleTest's main for tests that drive real widgets. Without a display of
// its own choosing the suite runs on Qt's offscreen platform (test discovery
// runs it at build time, with no display at all).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The locale's decimal separator reaches the labels; the tests read ".".
  setenv("LC_ALL", "C", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
