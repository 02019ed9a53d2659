#include "core/model/envelope.h"

#include <gtest/gtest.h>

namespace thudly {
namespace {

// An editor of the design size: a 373 x 185 drawing area.
class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override { env = Envelope(); }
  // Editor position of a grid pixel.
  static int Ex(int column) { return column + kNodeMargin; }
  static int Ey(int row) { return row + kNodeMargin; }
  std::vector<int> Columns() const {
    std::vector<int> c;
    for (int i = 0; i < env.NodeCount(); ++i) c.push_back(env.Node(i).PixelX);
    return c;
  }
  // A press at editor position (x, y) on node i, as the editor takes it.
  void StartDrag(int i, int x, int y) {
    offsetX = x - env.Node(i).PixelX;
    offsetY = y - env.Node(i).PixelY;
    limits = env.DragLimitsOf(i);
  }
  // The pointer at editor position (x, y) while node i is dragged.
  bool Move(int i, int x, int y) { return env.MoveNode(i, x - offsetX, y - offsetY, limits); }

  Envelope env;
  int offsetX = 0, offsetY = 0;
  Envelope::DragLimits limits{};
};

TEST_F(EnvelopeTest, ResetGivesTwoFlatEndNodes) {
  EXPECT_EQ(env.EnvelopeWidth(), 373);
  EXPECT_EQ(env.EnvelopeHeight(), 185);
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372}));
  EXPECT_EQ(env.Node(1).X, 1.0f);
  const std::vector<float> curve = env.SampleEnvelope(441);
  ASSERT_EQ(curve.size(), 441u);
  for (float a : curve) EXPECT_EQ(a, 0.0f);
}

TEST_F(EnvelopeTest, AddRefusesTheMarginsAndColumnZero) {
  struct Case {
    int x, y;
    bool added;
  } cases[] = {
      {6, 50, false},     // column 0
      {7, 50, true},      // column 1
      {5, 50, false},     // margin
      {378, 50, true},    // last column
      {379, 50, false},   // right margin
      {100, 6, true},     // row 0
      {100, 5, false},    // top margin
      {100, 190, true},   // bottom row
      {100, 191, false},  // bottom margin
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(env.AddNode(c.x, c.y), c.added) << c.x << "," << c.y;
    EXPECT_EQ(env.NodeCount(), c.added ? 3 : 2);
  }
}

TEST_F(EnvelopeTest, AddKeepsColumnOrderAndTheTwelveNodeLimit) {
  env.AddNode(Ex(200), Ey(10));
  env.AddNode(Ex(100), Ey(20));
  env.AddNode(Ex(100), Ey(30));  // same column: lands after the first
  EXPECT_EQ(Columns(), (std::vector<int>{0, 100, 100, 200, 372}));
  EXPECT_EQ(env.Node(1).PixelY, 20);
  EXPECT_EQ(env.Node(2).PixelY, 30);
  for (int c = 1; env.NodeCount() < kMaxNodes; ++c) ASSERT_TRUE(env.AddNode(Ex(c * 10), Ey(0)));
  EXPECT_FALSE(env.AddNode(Ex(300), Ey(0)));
  EXPECT_TRUE(env.DeleteNodeAt(Ex(200), Ey(10)));
  EXPECT_TRUE(env.AddNode(Ex(300), Ey(0)));
}

TEST_F(EnvelopeTest, AddInTheLastColumnKeepsTheOldLastNodeEditable) {
  ASSERT_TRUE(env.AddNode(Ex(372), Ey(100)));
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372, 372}));
  EXPECT_EQ(env.Node(2).PixelY, 100);
  // The former last node is now an inner node: shown, found and deletable.
  EXPECT_TRUE(env.IsShown(1));
  EXPECT_EQ(env.NodeAt(Ex(372), Ey(0)), 1);
  EXPECT_TRUE(env.DeleteNodeAt(Ex(372), Ey(0)));
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372}));
}

TEST_F(EnvelopeTest, DeleteOnlyInnerNodes) {
  env.AddNode(Ex(100), Ey(50));
  EXPECT_FALSE(env.DeleteNodeAt(Ex(0), Ey(0)));      // first
  EXPECT_FALSE(env.DeleteNodeAt(Ex(372), Ey(0)));    // last
  EXPECT_FALSE(env.DeleteNodeAt(Ex(150), Ey(150)));  // nothing there
  EXPECT_EQ(env.NodeCount(), 3);
  EXPECT_TRUE(env.DeleteNodeAt(Ex(100) + 2, Ey(50) + 3));  // inside the handle
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372}));
}

TEST_F(EnvelopeTest, HandleIsSixWideSevenHigh) {
  env.AddNode(Ex(100), Ey(50));
  const int cx = Ex(100), cy = Ey(50);
  EXPECT_EQ(env.NodeAt(cx - 3, cy - 3), 1);
  EXPECT_EQ(env.NodeAt(cx + 2, cy + 3), 1);
  EXPECT_EQ(env.NodeAt(cx + 3, cy), -1);
  EXPECT_EQ(env.NodeAt(cx, cy + 4), -1);
  EXPECT_EQ(env.NodeAt(cx - 4, cy), -1);
}

TEST_F(EnvelopeTest, DragStopsBesideTheNeighboursAndIgnoresJumps) {
  env.AddNode(Ex(100), Ey(50));
  env.AddNode(Ex(120), Ey(50));
  StartDrag(1, Ex(100), Ey(50));
  EXPECT_EQ(limits.minX, 1);
  EXPECT_EQ(limits.maxX, 119);
  EXPECT_TRUE(Move(1, Ex(117), Ey(60)));
  EXPECT_EQ(env.Node(1).PixelX, 117);
  // A pointer that jumps past the limit leaves the column where it was; the
  // row still follows.
  EXPECT_TRUE(Move(1, Ex(130), Ey(70)));
  EXPECT_EQ(env.Node(1).PixelX, 117);
  EXPECT_EQ(env.Node(1).PixelY, 70);
  EXPECT_TRUE(Move(1, Ex(119), Ey(70)));
  EXPECT_EQ(env.Node(1).PixelX, 119);
  // Outside both axes: nothing taken.
  EXPECT_FALSE(Move(1, Ex(500), Ey(-20)));
  EXPECT_EQ(env.Node(1).Y, float(70.0L / 184));
}

TEST_F(EnvelopeTest, EndNodesMoveOnlyVertically) {
  for (int i : {0, 1}) {
    StartDrag(i, Ex(env.Node(i).PixelX), Ey(0));
    EXPECT_TRUE(Move(i, Ex(200), Ey(184)));
    EXPECT_EQ(env.Node(i).PixelX, i == 0 ? 0 : 372);
    EXPECT_EQ(env.Node(i).PixelY, 184);
    EXPECT_EQ(env.Node(i).Y, 1.0f);
  }
}

TEST_F(EnvelopeTest, SamplingIsLinearBetweenEndNodes) {
  StartDrag(0, Ex(0), Ey(0));
  Move(0, Ex(0), Ey(46));
  StartDrag(1, Ex(372), Ey(0));
  Move(1, Ex(372), Ey(184));
  const std::vector<float> c = env.SampleEnvelope(1001);
  EXPECT_EQ(c.front(), float(46.0L / 184));
  EXPECT_EQ(c.back(), 1.0f);
  for (std::size_t i = 0; i < c.size(); ++i)
    EXPECT_NEAR(c[i], 0.25 + 0.75 * double(i) / 1000, 1e-6) << i;
}

TEST_F(EnvelopeTest, SharedColumnMakesAStep) {
  // Nodes at column 186 (the middle of 0..372) at rows 0 and 184.
  env.AddNode(Ex(186), Ey(0));
  env.AddNode(Ex(186), Ey(184));
  const std::vector<float> c = env.SampleEnvelope(373);  // one sample per column
  EXPECT_EQ(c[185], 0.0f);
  EXPECT_EQ(c[186], 0.0f);  // on the column: the left node's level
  EXPECT_GT(c[187], 0.99f);
  EXPECT_EQ(c[372], 0.0f);
}

TEST_F(EnvelopeTest, SamplingStaysInBoundsForAnySize) {
  for (int n : {-5, 0, 1, 2, 3}) {
    EXPECT_EQ(env.SampleEnvelope(n).size(), std::size_t(std::max(n, 0)));
  }
}

TEST_F(EnvelopeTest, LoadedNodesAreBroughtWithinTheInvariants) {
  struct Case {
    std::vector<Envelope::Pixel> in;
    std::vector<int> columns;
  } cases[] = {
      {{}, {0, 372}},
      {{{50, 50}}, {0, 372}},
      {{{5, 10}, {300, 20}}, {0, 372}},
      {{{-40, -3}, {900, 999}, {200, 5}}, {0, 200, 372}},
      {{{0, 0}, {372, 0}, {100, 0}, {50, 0}}, {0, 50, 100, 372}},
      {{{0, 0}, {0, 5}, {0, 9}, {372, 0}}, {0, 1, 1, 372}},  // inner nodes off column 0
  };
  for (const Case& c : cases) {
    env.SetNodes(c.in);
    EXPECT_EQ(Columns(), c.columns);
    for (int i = 0; i < env.NodeCount(); ++i) {
      EXPECT_GE(env.Node(i).PixelY, 0);
      EXPECT_LT(env.Node(i).PixelY, 185);
      EXPECT_TRUE(env.IsShown(i));
    }
  }
  std::vector<Envelope::Pixel> many(20, {10, 10});
  env.SetNodes(many);
  EXPECT_EQ(env.NodeCount(), kMaxNodes);
}

}  // namespace
}  // namespace thudly
