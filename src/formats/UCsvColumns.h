// The columns of the CSV of records, in their order: the writer puts them in
// its header row and its rows, the load's reader looks for them by name in
// the header. Written here once for both.
#pragma once

#include <cstdint>
#include <string_view>

enum CsvColumn : std::uint8_t {
  ColN,
  ColName,
  ColCourse,
  ColGroup,
  ColSession,
  ColExamNumber,
  ColExam,
  ColMark,
  Columns
};
inline constexpr std::string_view CsvColumnNames[Columns] = {"n",       "name",        "course", "group",
                                                             "session", "exam_number", "exam",   "mark"};
