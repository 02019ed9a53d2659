/*
 * Compares the 28 note positions with fixed numbers, then looks notes up by position: an exact
 * match, the next above and the next below. A lookup returns a note's index, or -1 when there is
 * none, and stepping feeds the position of the note found into the next lookup.
 */
#include "core/dsp/note_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace thudly {
namespace {

// A tie goes to the even neighbour: 2312.5 would round to 2312, not 2313.
TEST(NoteTable, PositionsRoundTheStoredSinglesHalfToEven) {
  const std::vector<std::int64_t> expected = {
      2060, 2183, 2312, 2450, 2596, 2750, 2914, 3087, 3270, 3465, 3671, 3889, 4120, 4365,
      4625, 4900, 5191, 5500, 5827, 6174, 6541, 6930, 7342, 7778, 8241, 8731, 9250, 9800};
  for (int i = 0; i < kNoteCount; ++i)
    EXPECT_EQ(NotePosition(i), expected[std::size_t(i)]) << NoteNames[std::size_t(i)];
}

// The three lookups share one signature, so one table can drive them; the name serves the failure
// message.
struct LookupCase {
  int (*lookup)(std::int32_t);
  const char* name;
  std::int32_t position;
  int expected;
};

// Up and down are strict: from 2312, which is note 2, they give 3 and 1. The INT32 limits would
// overflow a search that added to or subtracted from the position.
TEST(NoteTable, Lookups) {
  const LookupCase cases[] = {
      {FindNote, "FindNote", 2312, 2},       {FindNote, "FindNote", 2313, -1},
      {FindNote, "FindNote", 6541, 20},      {FindNote, "FindNote", 2000, -1},
      {NextNoteUp, "Up", 2059, 0},           {NextNoteUp, "Up", 2060, 1},
      {NextNoteUp, "Up", 2312, 3},           {NextNoteUp, "Up", 9799, 27},
      {NextNoteUp, "Up", 9800, -1},          {NextNoteUp, "Up", 10000, -1},
      {NextNoteUp, "Up", INT32_MIN, 0},      {NextNoteDown, "Down", 2061, 0},
      {NextNoteDown, "Down", 2060, -1},      {NextNoteDown, "Down", 2000, -1},
      {NextNoteDown, "Down", 2312, 1},       {NextNoteDown, "Down", 10000, 27},
      {NextNoteDown, "Down", INT32_MAX, 27},
  };
  for (const LookupCase& c : cases)
    EXPECT_EQ(c.lookup(c.position), c.expected) << c.name << "(" << c.position << ")";
}

TEST(NoteTable, SteppingVisitsEveryNoteInOrderAndStopsAtTheEnds) {
  std::vector<int> up, down;
  // The loop starts below the first note and moves p itself. It ends because each step must land
  // on a higher note until -1 comes back.
  for (std::int32_t p = 2000; NextNoteUp(p) >= 0;) {
    const int i = NextNoteUp(p);
    up.push_back(i);
    p = std::int32_t(NotePosition(i));
    ASSERT_EQ(FindNote(p), i);
  }
  for (std::int32_t p = 10000; NextNoteDown(p) >= 0;) {
    const int i = NextNoteDown(p);
    down.push_back(i);
    p = std::int32_t(NotePosition(i));
  }
  // The sizes are asserted first, since the loop below indexes both lists up to kNoteCount.
  ASSERT_EQ(up.size(), std::size_t(kNoteCount));
  ASSERT_EQ(down.size(), std::size_t(kNoteCount));
  for (int i = 0; i < kNoteCount; ++i) {
    EXPECT_EQ(up[std::size_t(i)], i);
    EXPECT_EQ(down[std::size_t(i)], kNoteCount - 1 - i);
  }
}

}  // namespace
}  // namespace thudly
