#include "core/model/envelope.h"

#include <gtest/gtest.h>

namespace thudly {
namespace {

// The list on its grid of 373 x 185.
class EnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override { env = Envelope(); }
  std::vector<int> Columns() const {
    std::vector<int> c;
    for (int i = 0; i < env.NodeCount(); ++i) c.push_back(env.Node(i).pixelX);
    return c;
  }
  // A press at grid pixel (x, y) on node i, as the editor takes it.
  void StartDrag(int i, int x, int y) {
    offsetX = x - env.Node(i).pixelX;
    offsetY = y - env.Node(i).pixelY;
    limits = env.DragLimitsOf(i);
  }
  // The pointer at grid pixel (x, y) while node i is dragged.
  bool Move(int i, int x, int y) { return env.MoveNode(i, x - offsetX, y - offsetY, limits); }

  Envelope env;
  int offsetX = 0, offsetY = 0;
  Envelope::DragLimits limits{};
};

TEST_F(EnvelopeTest, ResetGivesTwoFlatEndNodes) {
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372}));
  EXPECT_EQ(env.Node(1).x, 1.0f);
  const std::vector<float> curve = env.SampleEnvelope(441);
  ASSERT_EQ(curve.size(), 441u);
  for (float a : curve) EXPECT_EQ(a, 0.0f);
}

TEST_F(EnvelopeTest, AddRefusesColumnZeroAndAllOffTheGrid) {
  struct Case {
    int x, y;
    bool added;
  } cases[] = {
      {0, 50, false},     // column 0
      {1, 50, true},      // column 1
      {-1, 50, false},    // left of the grid
      {372, 50, true},    // last column
      {373, 50, false},   // right of it
      {100, 0, true},     // row 0
      {100, -1, false},   // above
      {100, 184, true},   // bottom row
      {100, 185, false},  // below
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(env.AddNode(c.x, c.y), c.added) << c.x << "," << c.y;
    EXPECT_EQ(env.NodeCount(), c.added ? 3 : 2);
  }
}

TEST_F(EnvelopeTest, AddKeepsColumnOrderAndTheTwelveNodeLimit) {
  env.AddNode(200, 10);
  env.AddNode(100, 20);
  env.AddNode(100, 30);  // same column: lands after the first
  EXPECT_EQ(Columns(), (std::vector<int>{0, 100, 100, 200, 372}));
  EXPECT_EQ(env.Node(1).pixelY, 20);
  EXPECT_EQ(env.Node(2).pixelY, 30);
  EXPECT_EQ(env.LastInColumn(100), 2);  // the new node
  EXPECT_EQ(env.LastInColumn(372), 4);
  EXPECT_EQ(env.LastInColumn(50), -1);
  for (int c = 1; env.NodeCount() < kMaxNodes; ++c) ASSERT_TRUE(env.AddNode(c * 10, 0));
  EXPECT_FALSE(env.AddNode(300, 0));
  EXPECT_TRUE(env.DeleteNode(env.LastInColumn(200)));
  EXPECT_TRUE(env.AddNode(300, 0));
}

TEST_F(EnvelopeTest, AddInTheLastColumnKeepsTheOldLastNodeEditable) {
  ASSERT_TRUE(env.AddNode(372, 100));
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372, 372}));
  EXPECT_EQ(env.Node(2).pixelY, 100);
  EXPECT_EQ(env.LastInColumn(372), 2);
  // The former last node is now an inner node: shown and deletable.
  EXPECT_TRUE(env.IsShown(1));
  EXPECT_TRUE(env.DeleteNode(1));
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372}));
  EXPECT_EQ(env.Node(1).pixelY, 100);
}

TEST_F(EnvelopeTest, DeleteOnlyInnerNodes) {
  env.AddNode(100, 50);
  for (int i : {0, 2, -1, 3}) EXPECT_FALSE(env.DeleteNode(i)) << i;  // first, last, none
  EXPECT_EQ(env.NodeCount(), 3);
  EXPECT_TRUE(env.DeleteNode(1));
  EXPECT_EQ(Columns(), (std::vector<int>{0, 372}));
}

TEST_F(EnvelopeTest, DragStopsBesideTheNeighboursAndIgnoresJumps) {
  env.AddNode(100, 50);
  env.AddNode(120, 50);
  StartDrag(1, 100, 50);
  EXPECT_EQ(limits.minX, 1);
  EXPECT_EQ(limits.maxX, 119);
  EXPECT_TRUE(Move(1, 117, 60));
  EXPECT_EQ(env.Node(1).pixelX, 117);
  // A pointer that jumps past the limit leaves the column where it was; the
  // row still follows.
  EXPECT_TRUE(Move(1, 130, 70));
  EXPECT_EQ(env.Node(1).pixelX, 117);
  EXPECT_EQ(env.Node(1).pixelY, 70);
  EXPECT_TRUE(Move(1, 119, 70));
  EXPECT_EQ(env.Node(1).pixelX, 119);
  // Outside both axes: nothing taken.
  EXPECT_FALSE(Move(1, 500, -20));
  EXPECT_EQ(env.Node(1).y, float(70.0L / 184));
}

TEST_F(EnvelopeTest, EndNodesMoveOnlyVertically) {
  for (int i : {0, 1}) {
    StartDrag(i, env.Node(i).pixelX, 0);
    EXPECT_TRUE(Move(i, 200, 184));
    EXPECT_EQ(env.Node(i).pixelX, i == 0 ? 0 : 372);
    EXPECT_EQ(env.Node(i).pixelY, 184);
    EXPECT_EQ(env.Node(i).y, 1.0f);
  }
}

TEST_F(EnvelopeTest, SamplingIsLinearBetweenEndNodes) {
  StartDrag(0, 0, 0);
  Move(0, 0, 46);
  StartDrag(1, 372, 0);
  Move(1, 372, 184);
  const std::vector<float> c = env.SampleEnvelope(1001);
  EXPECT_EQ(c.front(), float(46.0L / 184));
  EXPECT_EQ(c.back(), 1.0f);
  for (std::size_t i = 0; i < c.size(); ++i)
    EXPECT_NEAR(c[i], 0.25 + 0.75 * double(i) / 1000, 1e-6) << i;
}

TEST_F(EnvelopeTest, SharedColumnMakesAStep) {
  // Nodes at column 186 (the middle of 0..372) at rows 0 and 184.
  env.AddNode(186, 0);
  env.AddNode(186, 184);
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
      EXPECT_GE(env.Node(i).pixelY, 0);
      EXPECT_LT(env.Node(i).pixelY, 185);
      EXPECT_TRUE(env.IsShown(i));
    }
  }
  std::vector<Envelope::Pixel> many(20, {10, 10});
  env.SetNodes(many);
  EXPECT_EQ(env.NodeCount(), kMaxNodes);
}

}  // namespace
}  // namespace thudly
