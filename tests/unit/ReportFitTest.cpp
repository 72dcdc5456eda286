// The text report fitted to a terminal's width for a file of up to a million
// records: whatever the window, every line fits it once the bars and then
// the least important columns have gone, and the columns shown keep their
// figures whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "formats/UReportWriter.h"

namespace {

// A report by exam of a million students, two exams with names of ten
// characters, each count of seven digits (the marks' of `digits` digits).
Report MillionStudents(int digits = 7) {
  Report report;
  report.By = ReportBy::Exam;
  std::int64_t markCount = 1;
  for (int d = 1; d < digits; ++d) markCount *= 10;
  markCount += 234'567 % markCount;
  for (const char* name : {"Математика", "Физическая"}) {
    ReportFigures f;
    f.Students = 1'000'000;
    f.WithMarks = 999'999;
    f.Marks = {markCount, markCount, markCount, markCount, markCount};
    f.Exams = 5 * markCount;
    f.MarkSum = markCount * (5 + 4 + 3 + 2 + 1);
    f.Debts = 999'998;
    f.Best = 1'000'000;
    report.ByExam[Cp(name)] = f;
  }
  // Each student took both exams.
  report.Total = report.ByExam.begin()->second;
  for (std::int64_t& m : report.Total.Marks) m *= 2;
  report.Total.Exams *= 2;
  report.Total.MarkSum *= 2;
  return report;
}

TEST(ReportFit, EveryLineFitsTheWindowAndTheLeastImportantColumnsGoFirst) {
  enum : std::size_t { Students, WithMarks, Average, Five, Four, Three, Two, Other, Debts, Best };
  struct Case {
    std::size_t Columns;
    int Digits;
    bool Bars;
    std::vector<std::size_t> Hidden;
    bool FullNames;  // «Математика» whole
  };
  const Case cases[] = {
      {160, 7, true, {}, true},
      // No room for bars: the keys get back what they gave up for them.
      {100, 7, false, {}, true},
      {80, 7, false, {Other, Best}, true},
      {60, 7, false, {Best, Other, WithMarks}, false},
      // Eight digits a mark, more than a million records give: more go.
      {60, 8, false, {Best, Other, WithMarks, Three}, true},
      // Far too narrow: the key, the average and the debts are left.
      {20, 7, false, {Students, WithMarks, Five, Four, Three, Two, Other, Best}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " columns, " + std::to_string(c.Digits) + " digits");
    const Report report = MillionStudents(c.Digits);
    const ReportTextFit fit = FitReportText(report, c.Columns, MarkColumns, true);
    EXPECT_EQ(fit.BarWidth > 0, c.Bars);
    std::vector<std::size_t> hidden;
    for (std::size_t column = 0; column < ReportFigureColumns; ++column) {
      if (fit.Hidden[column]) hidden.push_back(column);
    }
    std::sort(hidden.begin(), hidden.end());
    std::vector<std::size_t> expected = c.Hidden;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hidden, expected);
    const std::vector<std::string> lines = ReportTextLines(report, true, fit);
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
      // With its bar: the gap, up to five figures and the blocks.
      const std::size_t bar = fit.BarWidth > 0 ? 2 + MarkColumns + static_cast<std::size_t>(fit.BarWidth) : 0;
      EXPECT_LE(line.size() + bar, c.Columns) << line;
    }
    EXPECT_EQ(lines[1].starts_with(Cp("Математика ")), c.FullNames) << lines[1];
    // Every figure shown is whole, one blank at least before it.
    const auto has = [&](std::size_t row, const std::string& figure) {
      return lines[row].find(" " + figure) != std::string::npos;
    };
    EXPECT_TRUE(has(1, "3.00")) << lines[1];
    EXPECT_EQ(has(1, "1000000"), !fit.Hidden[Students]) << lines[1];
    EXPECT_EQ(has(1, "999998"), !fit.Hidden[Debts]) << lines[1];
    EXPECT_EQ(has(3, std::to_string(report.Total.Marks[0])), !fit.Hidden[Five]) << lines[3];
  }
  // Without leave to hide (output that is not a terminal) every column stays.
  const ReportTextFit kept = FitReportText(MillionStudents(), 60, MarkColumns, false);
  for (bool hidden : kept.Hidden) EXPECT_FALSE(hidden);
  EXPECT_EQ(kept.BarWidth, 0);
}

}  // namespace
