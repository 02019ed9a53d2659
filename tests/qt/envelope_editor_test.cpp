// The envelope editor inside the real window, driven with mouse events; where
// its grid lies; and editors of their own at larger sizes.
#include "qt/panel/envelope_editor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <cmath>

#include "qt/panel/value_label.h"
#include "qt/window/main_window.h"
#include "tests/file_test_util.h"

namespace thudly {
namespace {

class EnvelopeEditorTest : public ::testing::Test {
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
      p.emplace_back(Nodes().Node(i).pixelX, Nodes().Node(i).pixelY);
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

TEST_F(EnvelopeEditorTest, PressAddsAndDragsANode) {
  const int before = window->Document().RenderCount();
  Press(At(100, 92));
  EXPECT_EQ(Pixels(), (std::vector<QPoint>{{0, 0}, {100, 92}, {372, 0}}));
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
  EXPECT_EQ(NodeInfo(), "-6.02 dB");
  // The sweep frequency at the node: sample Round(6614 * 100 / 372) of 6615.
  EXPECT_EQ(FreqInfo().toStdString(), FormatFixed(window->Kick().freqTrace[1778], 2, ".") + " Hz");
  // Each accepted step renders once; a refused one does nothing.
  Move(At(120, 100));
  Move(At(130, 184));
  EXPECT_EQ(window->Document().RenderCount(), before + 3);
  EXPECT_EQ(NodeInfo(), "-inf dB");
  Move(At(600, 300));  // outside the drawing area on both axes
  EXPECT_EQ(window->Document().RenderCount(), before + 3);
  EXPECT_EQ(Pixels()[1], QPoint(130, 184));
  Release(At(600, 300));
  EXPECT_EQ(NodeInfo(), "hidden");
  Move(At(200, 100));  // no drag any more
  EXPECT_EQ(Pixels()[1], QPoint(130, 184));
}

TEST_F(EnvelopeEditorTest, DragStopsBesideItsNeighboursAndEndNodesOnlyRise) {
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

TEST_F(EnvelopeEditorTest, RightReleaseDeletesInnerNodesOnly) {
  Press(At(100, 50));
  Release(At(100, 50));
  const int before = window->Document().RenderCount();
  Press(At(200, 100), Qt::RightButton);  // a right press never adds
  Release(At(0, 0), Qt::RightButton);    // the first node stays
  Release(At(372, 0), Qt::RightButton);  // so does the last
  Release(At(250, 120), Qt::RightButton);
  EXPECT_EQ(Nodes().NodeCount(), 3);
  EXPECT_EQ(window->Document().RenderCount(), before);
  Release(At(100, 50), Qt::RightButton);
  EXPECT_EQ(Nodes().NodeCount(), 2);
  EXPECT_EQ(window->Document().RenderCount(), before + 1);
}

TEST_F(EnvelopeEditorTest, TwelveNodesAtMostAndNothingInTheMargins) {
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

TEST_F(EnvelopeEditorTest, ReadoutsFollowThePointer) {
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
            FormatFixed(window->Kick().freqTrace.front(), 2, ".") + " Hz");
  Move(At(372, 100));
  EXPECT_EQ(FreqInfo().toStdString(), FormatFixed(window->Kick().freqTrace.back(), 2, ".") + " Hz");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view, &leave);
  EXPECT_EQ(NodeInfo(), "hidden");
  EXPECT_NE(FreqInfo(), "hidden");  // keeps its last text
}

TEST_F(EnvelopeEditorTest, TheKickFollowsTheEnvelope) {
  // Sample 200 of the Init kick's sweep, at full level, then with the
  // envelope pulled down to about half at that point.
  const float full = window->Kick().sampleBuffer[200];
  Press(At(0, 0));
  Move(At(0, 92));
  Release(At(0, 92));
  const float half = window->Kick().sampleBuffer[200];
  const float gain = 1 - window->Session().Nodes().SampleEnvelope(window->Kick().sweepLength)[200];
  EXPECT_LT(gain, 0.6f);
  EXPECT_NEAR(half, full * gain, 0.02);
}

TEST_F(EnvelopeEditorTest, PicturePixels) {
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

// Where the grid lies: at the normal size one editor pixel to a grid pixel
// inside the margin; at other sizes the nearest grid pixel, ties to even.
TEST(EnvelopeGeometryTest, PointerPositionsMapToTheNearestGridPixel) {
  const EnvelopeGeometry normal;
  const EnvelopeGeometry twice{770, 394};
  const EnvelopeGeometry pitch2{757, 381};  // grid pixels exactly 2 apart
  struct Case {
    EnvelopeGeometry g;
    QPoint at, grid;
  } cases[] = {
      {normal, {6, 6}, {0, 0}},       {normal, {378, 190}, {372, 184}},
      {normal, {0, 200}, {-6, 194}},  {twice, {763, 387}, {372, 184}},
      {twice, {209, 196}, {100, 92}}, {twice, {210, 197}, {100, 92}},
      {twice, {211, 198}, {101, 93}}, {pitch2, {7, 9}, {0, 2}},    // ties: 0.5, 1.5
      {pitch2, {11, 5}, {2, 0}},      {pitch2, {3, 1}, {-2, -2}},  // 2.5; -1.5, -2.5
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.g.ToGrid(c.at), c.grid) << c.g.width << ": " << c.at.x() << "," << c.at.y();
  EXPECT_EQ(twice.ToEditor(372, 184), QPoint(763, 387));
  for (int v = 0; v < 373; ++v)
    EXPECT_EQ(twice.ToGrid(twice.ToEditor(v, v % 185)), QPoint(v, v % 185));
}

TEST(EnvelopeGeometryTest, HandlesAreSixWideSevenHighAtAnySize) {
  Envelope nodes;
  nodes.AddNode(100, 50);
  for (const EnvelopeGeometry& g : {EnvelopeGeometry{}, EnvelopeGeometry{770, 394}}) {
    const QPoint c = g.ToEditor(100, 50);
    EXPECT_EQ(g.NodeAt(nodes, c + QPoint(-3, -3)), 1);
    EXPECT_EQ(g.NodeAt(nodes, c + QPoint(2, 3)), 1);
    EXPECT_EQ(g.NodeAt(nodes, c + QPoint(3, 0)), -1);
    EXPECT_EQ(g.NodeAt(nodes, c + QPoint(0, 4)), -1);
    EXPECT_EQ(g.NodeAt(nodes, c + QPoint(-4, 0)), -1);
    EXPECT_EQ(g.NodeAt(nodes, g.ToEditor(0, 0)), 0);
  }
}

// An editor on its own session, of any size: the window's part (running
// each edit, rendering) done by hand.
class LoneEditor {
 public:
  explicit LoneEditor(QSize size) {
    parent.resize(size + QSize(0, 40));
    editor.DrawEnvelopeBackground();
    parent.show();
    editor.resize(size);
  }
  // The pointer at a grid pixel's place: as far across the span from the
  // first grid pixel to the last as at the normal size.
  void At(Qt::MouseButton b, QEvent::Type type, QPoint grid) {
    auto place = [](int v, int size, int cells) {
      return kNodeMargin + int(std::lround(v * double(size - 2 * kNodeMargin - 1) / (cells - 1)));
    };
    const QPoint p(place(grid.x(), editor.width(), kEnvelopeGridWidth),
                   place(grid.y(), editor.height(), kEnvelopeGridHeight));
    if (type == QEvent::MouseButtonPress) editor.Press(b, p.x(), p.y());
    if (type == QEvent::MouseMove) editor.MoveTo(p.x(), p.y());
    if (type == QEvent::MouseButtonRelease) editor.Release(b, p.x(), p.y());
  }

  QWidget parent;
  KickSession session;
  ValueLabel level{&parent, ValueLabel::Anchor::Right, 230, 0};
  ValueLabel freq{&parent, ValueLabel::Anchor::Right, 230, 16};
  EnvelopeEditor editor{&parent,
                        session,
                        &level,
                        &freq,
                        {.edit =
                             [this](const EnvelopeEditor::NodeEdit& edit) {
                               if (edit(session).nodes) editor.DrawEnvelope();
                               session.Render();
                             },
                         .gestureStarts = [] {}}};
};

TEST(LargerEditorTest, AGestureStoresTheSameNodesAtAnySize) {
  using E = QEvent;
  constexpr auto L = Qt::LeftButton, R = Qt::RightButton;
  struct Step {
    Qt::MouseButton button;
    E::Type type;
    QPoint grid;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<Envelope::Pixel> nodes;
  } gestures[] = {
      {"add and drag",
       {{L, E::MouseButtonPress, {100, 92}}, {L, E::MouseMove, {150, 40}}},
       {{0, 0}, {150, 40}, {372, 0}}},
      {"drag a node pressed off its centre",
       {{L, E::MouseButtonPress, {200, 100}},
        {L, E::MouseButtonRelease, {200, 100}},
        {L, E::MouseButtonPress, {201, 101}},  // inside the handle at both sizes
        {L, E::MouseMove, {230, 60}}},
       {{0, 0}, {229, 59}, {372, 0}}},
      {"past a neighbour, then the last node",
       {{L, E::MouseButtonPress, {100, 50}},
        {L, E::MouseButtonRelease, {100, 50}},
        {L, E::MouseButtonPress, {140, 50}},
        {L, E::MouseButtonRelease, {140, 50}},
        {L, E::MouseButtonPress, {100, 50}},
        {L, E::MouseMove, {135, 60}},
        {L, E::MouseMove, {170, 70}},
        {L, E::MouseButtonRelease, {170, 70}},
        {L, E::MouseButtonPress, {372, 0}},
        {L, E::MouseMove, {300, 120}}},
       {{0, 0}, {135, 70}, {140, 50}, {372, 120}}},
      {"add in the last column, delete the old last node",
       {{L, E::MouseButtonPress, {372, 100}},
        {L, E::MouseMove, {372, 119}},
        {L, E::MouseButtonRelease, {372, 119}},
        {R, E::MouseButtonRelease, {372, 0}}},
       {{0, 0}, {372, 119}}},
      {"nothing in column 0 or the margin",
       {{L, E::MouseButtonPress, {0, 80}},
        {L, E::MouseButtonPress, {-4, 80}},
        {L, E::MouseButtonPress, {200, -3}}},
       {{0, 0}, {372, 0}}},
  };
  for (const auto& gesture : gestures) {
    for (QSize size : {QSize(385, 197), QSize(770, 394)}) {
      LoneEditor e(size);
      for (const Step& s : gesture.steps) e.At(s.button, s.type, s.grid);
      EXPECT_EQ(NodePixels(e.session.Nodes()), gesture.nodes)
          << gesture.name << " at " << size.width();
    }
  }
  // Eight pixels to a grid pixel: a press 3 pixels right of where grid
  // pixel (100, 92) is drawn still means that pixel, though the new node's
  // handle ends a pixel short of the pointer; the drag takes the new node.
  LoneEditor big(QSize(13 + 372 * 8, 13 + 184 * 8));
  const QPoint p = big.editor.Geometry().ToEditor(100, 92) + QPoint(3, 0);
  big.editor.Press(L, p.x(), p.y());
  big.editor.MoveTo(p.x(), p.y() + 80);
  EXPECT_EQ(NodePixels(big.session.Nodes()),
            (std::vector<Envelope::Pixel>{{0, 0}, {100, 102}, {372, 0}}));
}

TEST(LargerEditorTest, PictureAndReadoutsAtTwiceTheSize) {
  LoneEditor e(QSize(770, 394));
  EXPECT_EQ(e.editor.Image().size(), QSize(770, 394));  // made again on resizing
  e.At(Qt::LeftButton, QEvent::MouseButtonPress, {100, 92});
  e.At(Qt::LeftButton, QEvent::MouseButtonRelease, {100, 92});
  const QImage& image = e.editor.Image();
  ASSERT_EQ(image.size(), QSize(770, 394));
  // The level lines and the bottom frame, one pixel high over the grid's
  // columns; the top frame under the end nodes' handles.
  for (int row : {118, 196, 252, 294, 321, 387}) {
    const QRgb colour = row == 387 ? kEnvelopeFrame : kEnvelopeGrid;
    EXPECT_EQ(image.pixel(6, row), colour) << row;
    EXPECT_EQ(image.pixel(763, row), colour) << row;
    EXPECT_EQ(image.pixel(5, row), kEnvelopeGround) << row;
    EXPECT_EQ(image.pixel(764, row), kEnvelopeGround) << row;
    EXPECT_EQ(image.pixel(600, row + 1), kEnvelopeGround) << row;
  }
  EXPECT_EQ(image.pixel(100, 6), kEnvelopeFrame);
  EXPECT_EQ(image.pixel(100, 7), kEnvelopeGround);
  // The node at grid (100, 92): a 6 x 7 handle around (209, 196).
  EXPECT_EQ(image.pixel(206, 193), kEnvelopeNode);
  EXPECT_EQ(image.pixel(211, 199), kEnvelopeNode);
  EXPECT_NE(image.pixel(212, 196), kEnvelopeNode);
  EXPECT_NE(image.pixel(209, 200), kEnvelopeNode);
  // The end nodes' handles at the grid's corners, and the line from the
  // new node to the last, one pixel thick, halfway along.
  EXPECT_EQ(image.pixel(6 - 3, 6 - 3), kEnvelopeNode);
  EXPECT_EQ(image.pixel(763 + 2, 6 + 3), kEnvelopeNode);
  const int midX = (209 + 763) / 2;
  int white = 0;
  for (int y = 0; y < image.height(); ++y) white += image.pixel(midX, y) == kEnvelopeNode;
  EXPECT_EQ(white, 1);
  // The read-outs: the node's level, the pointer's at the same grid row,
  // the last render's frequency at the last column.
  e.editor.MoveTo(209, 196);
  EXPECT_EQ(e.level.text(), "-6.02 dB");
  e.editor.MoveTo(500, 197);
  EXPECT_EQ(e.level.text(), "-6.02 db");
  e.editor.MoveTo(763, 300);
  EXPECT_EQ(e.freq.text().toStdString(),
            FormatFixed(e.session.Kick().freqTrace.back(), 2, ".") + " Hz");
}

}  // namespace
}  // namespace thudly
