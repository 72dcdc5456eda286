// The report's bar of a row's marks on a terminal: every mix of marks of up
// to a dozen exams gives a bar of exactly 20 blocks, each mark's share
// rounded so that the blocks add up to the whole (largest remainders).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "formats/UReportWriter.h"

namespace {

// The blocks of each mark in a bar drawn with '#' and a letter before each run.
std::array<int, MarkColumns> BlocksOf(const std::string& bar) {
  static constexpr char Letters[MarkColumns] = {'5', '4', '3', '2', 'x'};
  std::array<int, MarkColumns> blocks{};
  int column = -1;
  for (char c : bar) {
    if (c == '#') {
      ++blocks.at(static_cast<std::size_t>(column));
      continue;
    }
    column = static_cast<int>(std::find(std::begin(Letters), std::end(Letters), c) - std::begin(Letters));
  }
  return blocks;
}

TEST(ReportBar, EveryMixOfMarksFillsTwentyBlocksByLargestRemainders) {
  const BarStyle plain{false, false};
  for (int exams = 1; exams <= 12; ++exams) {
    std::array<int, MarkColumns> marks{};
    // Every way to share `exams` among the five columns.
    for (marks[0] = 0; marks[0] <= exams; ++marks[0]) {
      for (marks[1] = 0; marks[0] + marks[1] <= exams; ++marks[1]) {
        for (marks[2] = 0; marks[0] + marks[1] + marks[2] <= exams; ++marks[2]) {
          for (marks[3] = 0; marks[0] + marks[1] + marks[2] + marks[3] <= exams; ++marks[3]) {
            marks[4] = exams - marks[0] - marks[1] - marks[2] - marks[3];
            ReportFigures figures;
            figures.Exams = exams;
            for (std::size_t m = 0; m < marks.size(); ++m) figures.Marks[m] = marks[m];
            const std::array<int, MarkColumns> blocks = BlocksOf(ReportBar(figures, plain));
            SCOPED_TRACE(::testing::PrintToString(marks));
            int total = 0;
            for (std::size_t m = 0; m < marks.size(); ++m) {
              // Each share is its exact part rounded down or up.
              const int exact = marks[m] * 20;
              EXPECT_GE(blocks[m] * exams, exact - exams + 1);
              EXPECT_LE(blocks[m] * exams, exact + exams - 1);
              total += blocks[m];
            }
            EXPECT_EQ(total, 20);
          }
        }
      }
    }
  }
  // No marks, no bar; ties in the remainders go to the columns in order.
  EXPECT_EQ(ReportBar(ReportFigures{}, plain), "");
  ReportFigures thirds;
  thirds.Exams = 3;
  thirds.Marks = {1, 1, 1, 0, 0};
  EXPECT_EQ(ReportBar(thirds, plain), "5#######4#######3######");
}

}  // namespace
