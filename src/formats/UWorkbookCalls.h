// The workbook library's functions the workbook's writer calls, as a table:
// filled with the functions linked into the program where the library is
// linked in (UWorkbookLinked.cpp), or with the ones found in the shared
// library loaded the first time a workbook is written (UWorkbookLoaded.cpp),
// so that no other command pays for mapping it.
#pragma once

#include <xlsxwriter.h>

#include <string>

// Every function of the library the writer calls: a member named as the
// function, so that the writer reads as if it called the library itself.
#define STUDENTS_WORKBOOK_CALLS(CALL) \
  CALL(workbook_new_opt)              \
  CALL(workbook_add_format)           \
  CALL(workbook_add_worksheet)        \
  CALL(workbook_add_chart)            \
  CALL(workbook_close)                \
  CALL(format_set_bold)               \
  CALL(format_set_num_format)         \
  CALL(worksheet_write_string)        \
  CALL(worksheet_write_number)        \
  CALL(worksheet_set_column)          \
  CALL(worksheet_freeze_panes)        \
  CALL(worksheet_autofilter)          \
  CALL(worksheet_insert_chart_opt)    \
  CALL(chart_add_series)              \
  CALL(chart_series_set_categories)   \
  CALL(chart_series_set_values)       \
  CALL(chart_series_set_name)         \
  CALL(chart_title_set_name)          \
  CALL(chart_legend_set_position)     \
  CALL(lxw_strerror)

struct WorkbookCalls {
#define STUDENTS_WORKBOOK_MEMBER(name) decltype(&::name) name = nullptr;
  STUDENTS_WORKBOOK_CALLS(STUDENTS_WORKBOOK_MEMBER)
#undef STUDENTS_WORKBOOK_MEMBER
};

// The table, every member set; nullptr with *error (Windows-1251) when the
// library cannot be had. Asked again after a failure, it fails again.
const WorkbookCalls* WorkbookLibrary(std::string* error);
