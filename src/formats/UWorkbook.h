// The workbook of --xlsx: sheets of cells and the report's chart, written as
// Office Open XML by libxlsxwriter, or, in a build without it, a refusal
// that says so.
#pragma once

#include <cstddef>
#include <memory>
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

// A workbook being written, a row at a time: the library keeps only the row
// being written of each sheet (its other rows go to its temporary files as
// they come), and this writer only each column's width, so that a workbook
// of as many rows as a sheet holds takes little memory.
struct Workbook;
struct WorkbookClose {
  void operator()(Workbook* book) const;
};
using WorkbookWriter = std::unique_ptr<Workbook, WorkbookClose>;

// Starts a workbook in the file `path` (in the system's form, made anew)
// with sheets of these names (Windows-1251), in this order. Null with
// *error (Windows-1251) when it could not.
WorkbookWriter StartWorkbook(const std::string& path, const std::vector<std::string>& sheetNames,
                             std::string* error);
// The lines above a sheet's table (what it was chosen by) and its header
// row, before its first row.
void StartSheetTable(Workbook& book, std::size_t sheet, const std::vector<std::string>& above,
                     const std::vector<std::string>& header);
// The next row of a sheet's table; false with *error when the sheet holds
// no more rows.
bool AddSheetRow(Workbook& book, std::size_t sheet, const SheetRow& cells, std::string* error);
// Ends every sheet (the header row bold, frozen and filtered, the columns as
// wide as their cells), adds the chart when there is one, and closes the
// file. A text is always a text cell, whatever its first character.
bool FinishWorkbook(WorkbookWriter book, const SheetChart* chart, std::string* error);

// The whole of `sheets` as one workbook, as the calls above write it.
bool WriteWorkbook(const std::string& path, const std::vector<Sheet>& sheets, const SheetChart* chart,
                   std::string* error);
