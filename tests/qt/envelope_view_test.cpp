// The envelope editor inside the real window, driven with mouse events.
#include "qt/envelope_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "qt/main_window.h"
#include "qt/value_label.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

class EnvelopeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window =
        std::make_unique<MainWindow>(MainWindow::Paths{folder.path(), folder / "Thudly.ini", {}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = window->Panel()->Editor();
  }

  // Editor position of a grid pixel.
  static QPoint At(int column, int row) { return {column + kNodeMargin, row + kNodeMargin}; }
  void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(view, b, {}, p); }
  void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(view, b, {}, p);
  }
  void Move(QPoint p) { QTest::mouseMove(view, p); }
  const Envelope& Nodes() { return window->Session().Nodes(); }
  std::vector<QPoint> Pixels() {
    std::vector<QPoint> p;
    for (int i = 0; i < Nodes().NodeCount(); ++i)
      p.emplace_back(Nodes().Node(i).PixelX, Nodes().Node(i).PixelY);
    return p;
  }
  QString NodeInfo() {
    return window->Panel()->NodeLevelLabel()->isVisible()
               ? window->Panel()->NodeLevelLabel()->text()
               : "hidden";
  }
  QString FreqInfo() {
    return window->Panel()->NodeFreqLabel()->isVisible() ? window->Panel()->NodeFreqLabel()->text()
                                                         : "hidden";
  }

  test_util::TempFolder folder;
  std::unique_ptr<MainWindow> window;
  EnvelopeEditor* view = nullptr;
};

TEST_F(EnvelopeViewTest, PressAddsAndDragsANode) {
  const int before = window->Panel()->RenderCount();
  Press(At(100, 92));
  EXPECT_EQ(Pixels(), (std::vector<QPoint>{{0, 0}, {100, 92}, {372, 0}}));
  EXPECT_EQ(window->Panel()->RenderCount(), before + 1);
  EXPECT_EQ(NodeInfo(), "-6.02 dB");
  // The sweep frequency at the node: sample Round(6614 * 100 / 372) of 6615.
  EXPECT_EQ(FreqInfo().toStdString(), FormatFixed(window->Kick().FreqTrace[1778], 2, ".") + " Hz");
  // Each accepted step renders once; a refused one does nothing.
  Move(At(120, 100));
  Move(At(130, 184));
  EXPECT_EQ(window->Panel()->RenderCount(), before + 3);
  EXPECT_EQ(NodeInfo(), "-inf dB");
  Move(At(600, 300));  // outside the drawing area on both axes
  EXPECT_EQ(window->Panel()->RenderCount(), before + 3);
  EXPECT_EQ(Pixels()[1], QPoint(130, 184));
  Release(At(600, 300));
  EXPECT_EQ(NodeInfo(), "hidden");
  Move(At(200, 100));  // no drag any more
  EXPECT_EQ(Pixels()[1], QPoint(130, 184));
}

TEST_F(EnvelopeViewTest, DragStopsBesideItsNeighboursAndEndNodesOnlyRise) {
  Press(At(100, 50));
  Release(At(100, 50));
  Press(At(140, 50));
  Release(At(140, 50));
  Press(At(100, 50));  // drag the first inner node towards the second
  Move(At(135, 60));
  EXPECT_EQ(Pixels()[1], QPoint(135, 60));
  Move(At(170, 70));  // past the neighbour: the column stays, the row follows
  EXPECT_EQ(Pixels()[1], QPoint(135, 70));
  Move(At(139, 70));
  EXPECT_EQ(Pixels()[1], QPoint(139, 70));
  Release(At(139, 70));
  Press(At(372, 0));  // the last node
  Move(At(200, 40));
  Release(At(200, 40));
  EXPECT_EQ(Pixels().back(), QPoint(372, 40));
  Press(At(0, 0));
  Move(At(50, 184));
  Release(At(50, 184));
  EXPECT_EQ(Pixels().front(), QPoint(0, 184));
}

TEST_F(EnvelopeViewTest, RightReleaseDeletesInnerNodesOnly) {
  Press(At(100, 50));
  Release(At(100, 50));
  const int before = window->Panel()->RenderCount();
  Press(At(200, 100), Qt::RightButton);  // a right press never adds
  Release(At(0, 0), Qt::RightButton);    // the first node stays
  Release(At(372, 0), Qt::RightButton);  // so does the last
  Release(At(250, 120), Qt::RightButton);
  EXPECT_EQ(Nodes().NodeCount(), 3);
  EXPECT_EQ(window->Panel()->RenderCount(), before);
  Release(At(100, 50), Qt::RightButton);
  EXPECT_EQ(Nodes().NodeCount(), 2);
  EXPECT_EQ(window->Panel()->RenderCount(), before + 1);
}

TEST_F(EnvelopeViewTest, TwelveNodesAtMostAndNothingInTheMargins) {
  Press(QPoint(3, 50));  // left margin
  Press(At(0, 50));      // column 0
  Press(At(100, -3));    // top margin
  EXPECT_EQ(Nodes().NodeCount(), 2);
  for (int c = 1; Nodes().NodeCount() < kMaxNodes; ++c) {
    Press(At(c * 25, 100));
    Release(At(c * 25, 100));
  }
  Press(At(330, 150));
  EXPECT_EQ(Nodes().NodeCount(), kMaxNodes);
  const auto full = Pixels();
  Move(At(335, 20));  // nothing is dragged
  EXPECT_EQ(Pixels(), full);
  Release(At(335, 20));
  Press(At(25, 100));  // a press on a node still drags it
  Move(At(30, 120));
  EXPECT_EQ(Pixels()[1], QPoint(30, 120));
}

TEST_F(EnvelopeViewTest, ReadoutsFollowThePointer) {
  Press(At(100, 92));
  Release(At(100, 92));
  struct Case {
    QPoint at;
    const char* level;
    bool freqShown;
  } cases[] = {
      {At(100, 92), "-6.02 dB", true},  // over a node: its level, "dB"
      {At(200, 0), "0.00 db", true},    // empty ground: the pointer's, "db"
      {At(200, 184), "-inf db", true}, {At(0, 0), "0.00 dB", true},  // the first node
      {At(200, -5), "hidden", false},                                // top margin
      {At(-5, 50), "hidden", false},                                 // left margin
      {At(380, 50), "hidden", false},                                // right margin
  };
  for (const Case& c : cases) {
    Move(c.at);
    EXPECT_EQ(NodeInfo(), c.level) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(FreqInfo() != "hidden", c.freqShown) << c.at.x() << "," << c.at.y();
  }
  Move(At(0, 100));
  EXPECT_EQ(FreqInfo().toStdString(),
            FormatFixed(window->Kick().FreqTrace.front(), 2, ".") + " Hz");
  Move(At(372, 100));
  EXPECT_EQ(FreqInfo().toStdString(), FormatFixed(window->Kick().FreqTrace.back(), 2, ".") + " Hz");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view, &leave);
  EXPECT_EQ(NodeInfo(), "hidden");
  EXPECT_NE(FreqInfo(), "hidden");  // keeps its last text
}

TEST_F(EnvelopeViewTest, TheKickFollowsTheEnvelope) {
  // Sample 200 of the Init kick's sweep, at full level, then with the
  // envelope pulled down to about half at that point.
  const float full = window->Kick().SampleBuffer[200];
  Press(At(0, 0));
  Move(At(0, 92));
  Release(At(0, 92));
  const float half = window->Kick().SampleBuffer[200];
  const float gain = 1 - window->Session().Nodes().SampleEnvelope(window->Kick().SweepLength)[200];
  EXPECT_LT(gain, 0.6f);
  EXPECT_NEAR(half, full * gain, 0.02);
}

TEST_F(EnvelopeViewTest, PicturePixels) {
  Press(At(100, 92));
  Release(At(100, 92));
  const QImage& image = view->Image();
  for (int row : {60, 98, 125, 145, 158}) {
    EXPECT_EQ(image.pixel(6, row), kEnvelopeGrid) << row;
    EXPECT_EQ(image.pixel(378, row), kEnvelopeGrid) << row;
    EXPECT_EQ(image.pixel(379, row), kEnvelopeGround) << row;
  }
  EXPECT_EQ(image.pixel(200, 190), kEnvelopeFrame);  // bottom frame row
  EXPECT_EQ(image.pixel(5, 190), kEnvelopeGround);
  EXPECT_EQ(image.pixel(200, 61), kEnvelopeGround);
  // The new node's handle: 6 x 7 pixels around its centre (106, 98).
  EXPECT_EQ(image.pixel(103, 95), kEnvelopeNode);
  EXPECT_EQ(image.pixel(108, 101), kEnvelopeNode);
  EXPECT_NE(image.pixel(109, 98), kEnvelopeNode);
  EXPECT_NE(image.pixel(106, 102), kEnvelopeNode);
  // A line joins it to the last node at (378, 6): halfway along it.
  const QPoint mid((106 + 378) / 2, (98 + 6) / 2);
  bool onLine = false;
  for (int dy = -1; dy <= 1; ++dy)
    onLine = onLine || image.pixel(mid.x(), mid.y() + dy) == kEnvelopeNode;
  EXPECT_TRUE(onLine);
}

}  // namespace
}  // namespace thudly
