// The window on a scaled screen (run with QT_SCALE_FACTOR 1.5 and 2): the
// waveform view and the envelope editor are drawn in the screen's own
// pixels, not blown up from the view's; lines keep their widths, evenly;
// the labels of a row keep apart.
#include <gtest/gtest.h>

#include <QScreen>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "qt/panel/envelope_editor.h"
#include "qt/panel/value_label.h"
#include "qt/panel/waveform_view.h"
#include "qt/window/main_window.h"
#include "tests/qt/window_fixture.h"

namespace thudly {
namespace {

class ScaledViewTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    scale = window->devicePixelRatioF();
    if (scale == 1) GTEST_SKIP() << "run with QT_SCALE_FACTOR set";
  }
  int Device(double v) const { return int(std::lround(v * scale)); }

  double scale = 1;
};

TEST_F(ScaledViewTest, TheWaveformIsDrawnInDevicePixels) {
  const QImage& image = window->Panel()->Waveform()->Image();
  EXPECT_EQ(image.size(), QSize(Device(385), Device(137)));
  // Not a blown-up copy: somewhere along the trace a block of scale x scale
  // pixels that would stand for one view pixel is not of one colour.
  const int block = int(std::lround(scale));
  int mixed = 0;
  for (int y = 0; y + block <= image.height(); y += block)
    for (int x = 0; x + block <= image.width(); x += block)
      for (int k = 1; k < block * block; ++k)
        if (image.pixel(x + k % block, y + k / block) != image.pixel(x, y)) {
          ++mixed;
          break;
        }
  EXPECT_GT(mixed, 100);
  // The sweep-end line is one view pixel wide.
  int red = 0;
  for (int x = 0; x < image.width(); ++x) red += image.pixel(x, 2) == kWaveSweepEnd;
  EXPECT_EQ(red, std::max(1, block));
}

TEST_F(ScaledViewTest, TheEnvelopeGridRowsAreEvenlyThick) {
  const QImage& image = window->Panel()->Editor()->Image();
  EXPECT_EQ(image.size(), QSize(Device(385), Device(197)));
  std::vector<int> thickness;
  const int column = Device(200);
  for (int y = 0, run = 0; y < image.height(); ++y) {
    if (image.pixel(column, y) == kEnvelopeGrid) {
      ++run;
    } else if (run > 0) {
      thickness.push_back(run);
      run = 0;
    }
  }
  ASSERT_EQ(thickness.size(), 5u);  // the five levels
  for (int t : thickness) EXPECT_EQ(t, std::max(1, int(std::lround(scale))));
}

TEST_F(ScaledViewTest, TheDurationRowKeepsItsLabelsApart) {
  S(Control::SweepTime)->setValue(250);
  S(Control::BodyTime)->setValue(2500);
  window->TempoSlider()->setValue(200);
  EXPECT_LT(window->Panel()->DurationLabel()->geometry().right(),
            window->StepsLabel()->geometry().left());
}

// Larger than the offscreen screen at 2 (800 x 600 device pixels), the
// window opens with its top-left corner on the screen.
TEST_F(ScaledViewTest, AWindowLargerThanTheScreenOpensWithItsCornerOnIt) {
  const QRect room = window->screen()->availableGeometry();
  EXPECT_TRUE(room.contains(window->geometry().topLeft()))
      << window->x() << "," << window->y() << " in " << room.width() << "x" << room.height();
}

}  // namespace
}  // namespace thudly
