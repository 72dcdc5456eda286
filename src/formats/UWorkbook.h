// The workbook of --xlsx: sheets of cells and the report's chart, written as
// Office Open XML by libxlsxwriter, or, in a build without it, a refusal
// that says so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "USheet.h"

// A chart of stacked bars over a sheet's table: a bar for each of the first
// Rows rows under the header, named by KeyColumn, a series for each column
// from FirstColumn to LastColumn, named by SeriesNames (Windows-1251).
struct SheetChart {
  std::size_t SheetIndex = 0;
  std::string Title;  // Windows-1251
  std::size_t KeyColumn = 0;
  std::size_t FirstColumn = 0;
  std::size_t LastColumn = 0;
  std::size_t Rows = 0;
  std::vector<std::string> SeriesNames;
};

// Whether this build writes workbooks.
bool WorkbooksWritten();

// Writes the sheets, and the chart when there is one, as a workbook into the
// file `path` (in the system's form, made anew). The header row of every
// sheet is bold, frozen and filtered, its columns as wide as their cells; a
// text is always a text cell, whatever its first character. False with
// *error (Windows-1251) when it could not.
bool WriteWorkbook(const std::string& path, const std::vector<Sheet>& sheets, const SheetChart* chart,
                   std::string* error);
