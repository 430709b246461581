/*
 * Checks the run sets by adding rows in varying orders and comparing the resulting runs, then by
 * asking for rows inside and just outside them.
 */
#include "engine/foundation/row_runs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Runs = std::vector<TVODRowRun>;

TEST(RowRuns, RowsJoinTheRunsTheyTouch) {
  struct Case {
    std::vector<int32_t> Added;
    Runs Expected;
  };
  // The last case ends at the largest int32_t: first plus count is 2147483648, which fits in 64
  // bits only.
  const std::vector<Case> Cases{
      {{1, 2, 3}, {{1, 3}}},
      {{5, 1, 3}, {{1, 1}, {3, 1}, {5, 1}}},
      {{1, 3, 2}, {{1, 3}}},  // fills the gap: two runs become one
      {{4, 5, 3}, {{3, 3}}},  // before the first
      {{1, 2, 6, 7, 3}, {{1, 3}, {6, 2}}},
      {{1, 2, 6, 7, 5}, {{1, 2}, {5, 3}}},
      {{2, 2, 1, 2}, {{1, 2}}},  // twice is once
      {{2147483646, 2147483647}, {{2147483646, 2}}},
  };
  for (const Case& C : Cases) {
    TVODRowRuns Set;
    for (int32_t Row : C.Added) Set.Add(Row);
    EXPECT_EQ(Set.Runs(), C.Expected) << ::testing::PrintToString(C.Added);
    for (int32_t Row : C.Added) EXPECT_TRUE(Set.Contains(Row)) << Row;
  }
}

TEST(RowRuns, ContainsOnlyItsRows) {
  TVODRowRuns Set;
  EXPECT_FALSE(Set.Contains(1));
  for (int32_t Row : {3, 4, 5, 9}) Set.Add(Row);
  // 6 and 10 are the rows right after a run's end, 2 and 8 the rows right before a start.
  for (int32_t Row : {0, 1, 2, 6, 8, 10, -5}) EXPECT_FALSE(Set.Contains(Row)) << Row;
  for (int32_t Row : {3, 5, 9}) EXPECT_TRUE(Set.Contains(Row)) << Row;
  Set.Clear();
  EXPECT_TRUE(Set.Empty());
  EXPECT_FALSE(Set.Contains(3));
}

}  // namespace
