/*
 * Checks a new state's defaults and how the parallel tables change: SetTableEntry grows both,
 * while ClearTextTable shrinks TextTable alone. Each test builds its own state, so their order
 * does not matter.
 */
#include "state/program_state.h"

#include <gtest/gtest.h>

#include "testing/screen_model.h"

namespace la {
namespace {

TEST(ProgramState, StartsWithNoFileSelectedAndVersion32) {
  ScreenModel screen;
  // The state keeps a pointer to the screen, so the screen is declared first and outlives it.
  ProgramState state(screen);
  EXPECT_EQ(state.CurrentFile, "None");
  EXPECT_FALSE(state.FileSelected);
  EXPECT_EQ(state.VersionText, "3.2");
  EXPECT_EQ(state.QueryText, "");
  EXPECT_EQ(state.VisitCount, 0);
  for (int64_t day : state.DayCounts) EXPECT_EQ(day, 0);
}

TEST(ProgramState, TablesGrowPastTenThousandEntries) {
  ScreenModel screen;
  ProgramState state(screen);
  SetTableEntry(state, 3, "first", 5);
  SetTableEntry(state, 25000, "far", 40000);
  ASSERT_GT(state.TextTable.size(), 25000u);
  ASSERT_EQ(state.TextTable.size(), state.PageCounts.size());
  EXPECT_EQ(state.TextTable[3], "first");
  EXPECT_EQ(state.PageCounts[3], 5);
  // Never set: growing to 25001 entries filled the gap with empty strings.
  EXPECT_EQ(state.TextTable[24999], "");
  EXPECT_EQ(state.TextTable[25000], "far");
  EXPECT_EQ(state.PageCounts[25000], 40000);  // past the 16-bit range
}

TEST(ProgramState, ClearingTheTextTableKeepsEntryZeroAndTheCounts) {
  ScreenModel screen;
  ProgramState state(screen);
  state.TextTable[0] = "kept";
  SetTableEntry(state, 1, "one", 7);
  SetTableEntry(state, 12000, "late", 9);
  state.DayCounts[5] = 3;
  ClearTextTable(state);
  ASSERT_GE(state.TextTable.size(), 1u);
  EXPECT_EQ(state.TextTable[0], "kept");
  // A clear leaves one entry, so this loop runs only if entries were kept.
  for (size_t i = 1; i < state.TextTable.size(); ++i) {
    EXPECT_EQ(state.TextTable[i], "") << i;
  }
  EXPECT_EQ(state.PageCounts[1], 7);
  EXPECT_EQ(state.PageCounts[12000], 9);
  EXPECT_EQ(state.DayCounts[5], 3);
  // The table is usable again at any index.
  SetTableEntry(state, 2, "again", 1);
  EXPECT_EQ(state.TextTable[2], "again");
  // Growing to index 2 makes entry 1 anew, without its old "one".
  EXPECT_EQ(state.TextTable[1], "");
}

}  // namespace
}  // namespace la
