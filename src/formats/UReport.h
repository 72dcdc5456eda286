// The report of a record file: its records grouped by course, group, exam
// name or session, and for each group and for them all the figures a dean's
// office asks for (students, their marks, their average, their debts, the
// best of them). The figures are gathered record by record as they are read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../records/UTypes.h"

enum class ReportBy : std::uint8_t { Course, Group, Exam, Session };
bool ParseReportBy(std::string_view word, ReportBy* by);
// "course", "group", "exam" or "session": the key's column.
std::string_view ReportByName(ReportBy by);

// How many marks each column counts: 5, 4, 3, 2, then any other.
constexpr int MarkColumns = 5;

struct ReportFigures {
  std::int64_t Students = 0;
  std::int64_t WithMarks = 0;  // students with at least one exam counted here
  std::int64_t MarkSum = 0;
  std::int64_t Exams = 0;
  std::array<std::int64_t, MarkColumns> Marks{};  // 5, 4, 3, 2, other
  std::int64_t Debts = 0;                         // students with a mark of 2 or below among them
  std::int64_t Best = 0;                          // students the selection of the best takes
  int Lowest = 256;                               // the smallest mark counted; 256 without marks
};

// The column of a mark among Marks.
int MarkColumn(int mark);

// Orders exam names as --sort=name orders full names.
struct NameOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct Report {
  ReportBy By = ReportBy::Course;
  std::array<ReportFigures, 256> ByNumber{};  // course, group or session
  std::map<std::string, ReportFigures, NameOrder> ByExam;
  ReportFigures Total;
};

// Counts a record that the filters kept: in the total with all its exams,
// and in every row where one of its exams is (by course and group, in its own
// row whatever its exams).
void AddToReport(Report& report, const StudentRecord& record);
// Adds the figures of `part`, a report of other records by the same key.
void AddReport(Report& report, const Report& part);

struct ReportRow {
  std::string Key;  // Windows-1251: the number, or the exam's name
  ReportFigures Figures;
};
// The rows in ascending order of their key, without the total.
std::vector<ReportRow> ReportRows(const Report& report);

// The average of the marks with two decimals ("4.33"), empty without marks.
std::string AverageText(const ReportFigures& figures);
