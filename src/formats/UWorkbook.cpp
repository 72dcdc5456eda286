// The workbook through libxlsxwriter: Windows-1251 texts become its UTF-8,
// numbers its numbers, and every text goes in by the call for strings, so a
// name that begins with '=' is never read as a formula.
#include "UWorkbook.h"

#include <algorithm>

#include "../base/UCp1251.h"
#include "../base/UJoin.h"
#include "UUtf8Forms.h"
#include "UWorkbookCalls.h"

namespace {

// The rows a sheet of the workbook holds at most.
constexpr std::size_t RowsMost = 1048576;

// Converts byte by byte and cannot fail: a byte without a character comes out as U+FFFD. One byte
// may grow to three, so lengths for column widths are taken from the Windows-1251 text, where a
// byte is a character.
std::string Utf8(std::string_view cp1251) {
  std::string text;
  for (char b : cp1251) AppendWrittenUtf8(text, b);
  return text;
}

// How wide a cell shows its value, in characters.
std::size_t WidthOf(const SheetCell& cell) {
  switch (cell.Type) {
    case SheetCell::Kind::Empty: return 0;
    case SheetCell::Kind::Text: return cell.Text.size();
    case SheetCell::Kind::Whole: return std::to_string(cell.Number).size();
    // The whole part's digits, plus three for the separator and two decimals: 437 gives "4" and 3,
    // the four characters of 4.37.
    case SheetCell::Kind::Hundredths: return std::to_string(cell.Number / 100).size() + 3;
  }
  return 0;
}

// Both formats belong to the library's workbook and live until it is closed, so nothing here frees
// them.
struct Formats {
  lxw_format* Bold = nullptr;
  lxw_format* Hundredths = nullptr;
};

std::string TooManyRows(const std::string& sheet) {
  return Join("в листе «"_cp, sheet, "» больше строк, чем лист книги вмещает ("_cp, std::to_string(RowsMost),
              ")");
}

// Writes one cell by its kind. An empty one makes no call, leaving its place in the row blank.
void WriteCell(const WorkbookCalls& lib, lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column,
               const SheetCell& cell, const Formats& formats) {
  switch (cell.Type) {
    case SheetCell::Kind::Empty: break;
    case SheetCell::Kind::Text:
      lib.worksheet_write_string(sheet, row, column, Utf8(cell.Text).c_str(), nullptr);
      break;
    case SheetCell::Kind::Whole:
      lib.worksheet_write_number(sheet, row, column, static_cast<double>(cell.Number), nullptr);
      break;
    case SheetCell::Kind::Hundredths:
      // The value goes in as a number, 450 as 4.5, and the cell format makes it show two decimals,
      // 4.50.
      lib.worksheet_write_number(sheet, row, column, static_cast<double>(cell.Number) / 100,
                                 formats.Hundredths);
      break;
  }
}

// The series refer to cells by sheet name and range rather than copying values, so the name must
// be converted just as it was when the sheet was added.
void AddChart(const WorkbookCalls& lib, lxw_workbook* book, lxw_worksheet* sheet,
              const std::string& sheetName, std::size_t columns, lxw_row_t header, const SheetChart& chart) {
  lxw_chart* bars = lib.workbook_add_chart(book, LXW_CHART_BAR_STACKED);
  const std::string name = Utf8(sheetName);
  // Rows count from 0: with the header in row 3 and five charted rows, the ranges run from row 4
  // to row 8. Rows written after those stay out of the chart.
  const auto first = static_cast<lxw_row_t>(header + 1);
  const auto last = static_cast<lxw_row_t>(header + chart.Rows);
  // Without rows `last` would lie before `first`, so no series is added and the chart stays empty.
  for (std::size_t c = chart.FirstColumn; c <= chart.LastColumn && chart.Rows > 0; ++c) {
    lxw_chart_series* series = lib.chart_add_series(bars, nullptr, nullptr);
    const auto key = static_cast<lxw_col_t>(chart.KeyColumn);
    const auto column = static_cast<lxw_col_t>(c);
    lib.chart_series_set_categories(series, name.c_str(), first, key, last, key);
    lib.chart_series_set_values(series, name.c_str(), first, column, last, column);
    const std::size_t n = c - chart.FirstColumn;
    if (n < chart.SeriesNames.size()) lib.chart_series_set_name(series, Utf8(chart.SeriesNames[n]).c_str());
  }
  lib.chart_title_set_name(bars, Utf8(chart.Title).c_str());
  lib.chart_legend_set_position(bars, LXW_CHART_LEGEND_BOTTOM);
  lxw_chart_options place{};
  place.x_scale = 1.5;
  // The chart grows with its bars up to 40 of them: 15 rows give a scale of 2, 40 or more about
  // 3.67.
  place.y_scale = 1.0 + static_cast<double>(std::min<std::size_t>(chart.Rows, 40)) / 15;
  // One blank column separates the chart from the table: ten columns fill 0 to 9, and the chart
  // starts at 11.
  lib.worksheet_insert_chart_opt(sheet, header, static_cast<lxw_col_t>(columns + 1), bars, &place);
}

}  // namespace

// One sheet of a workbook being written.
struct WorkbookSheet {
  lxw_worksheet* Sheet = nullptr;
  std::string Name;                 // Windows-1251
  lxw_row_t Next = 0;               // the row written next
  lxw_row_t Header = 0;             // the header's row
  std::size_t Columns = 0;          // of the header
  std::vector<std::size_t> Widths;  // of each column, in characters
  bool Started = false;
};

// Book is null once the library's workbook has been closed, which tells WorkbookClose to free just
// this object.
struct Workbook {
  const WorkbookCalls* Lib = nullptr;
  lxw_workbook* Book = nullptr;
  Formats Cells;
  std::vector<WorkbookSheet> Sheets;
};

void WorkbookClose::operator()(Workbook* book) const {
  // A workbook given up on: the library closes its file and frees it; the
  // caller removes what it wrote.
  if (book->Book != nullptr) (void)book->Lib->workbook_close(book->Book);
  delete book;
}

bool WorkbooksWritten() {
  return true;
}

WorkbookWriter StartWorkbook(const std::string& path, const std::vector<std::string>& sheetNames,
                             std::string* error) {
  const WorkbookCalls* lib = WorkbookLibrary(error);
  if (lib == nullptr) return nullptr;
  lxw_workbook_options options{};
  // Rows go to the library's temporary files as they come: the workbook of
  // a large file would otherwise be held whole, twice (tens of kilobytes a
  // student).
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  lxw_workbook* made = lib->workbook_new_opt(path.c_str(), &options);
  if (made == nullptr) {
    *error = "библиотека книг не создала книгу"_cp;
    return nullptr;
  }
  // From here the writer owns the library's workbook, so dropping it on any path closes that
  // workbook too.
  WorkbookWriter book(new Workbook);
  book->Lib = lib;
  book->Book = made;
  book->Cells.Bold = lib->workbook_add_format(made);
  lib->format_set_bold(book->Cells.Bold);
  book->Cells.Hundredths = lib->workbook_add_format(made);
  lib->format_set_num_format(book->Cells.Hundredths, "0.00");
  // A name's position here is the index the later calls take for its sheet.
  for (const std::string& name : sheetNames) {
    WorkbookSheet sheet;
    sheet.Name = name;
    sheet.Sheet = lib->workbook_add_worksheet(made, Utf8(name).c_str());
    book->Sheets.push_back(std::move(sheet));
  }
  return book;
}

// A repeated call for the same sheet does nothing, so its header is written once.
void StartSheetTable(Workbook& book, std::size_t index, const std::vector<std::string>& above,
                     const std::vector<std::string>& header) {
  const WorkbookCalls& lib = *book.Lib;
  WorkbookSheet& sheet = book.Sheets[index];
  if (sheet.Started) return;
  sheet.Started = true;
  for (const std::string& line : above)
    lib.worksheet_write_string(sheet.Sheet, sheet.Next++, 0, Utf8(line).c_str(), nullptr);
  // A blank row parts the lines from the table: two lines take rows 0 and 1, and the header goes
  // to row 3. Without lines the header is row 0.
  if (!above.empty()) ++sheet.Next;
  sheet.Header = sheet.Next;
  sheet.Columns = header.size();
  sheet.Widths.assign(header.size(), 0);
  for (std::size_t c = 0; c < header.size(); ++c) {
    lib.worksheet_write_string(sheet.Sheet, sheet.Next, static_cast<lxw_col_t>(c), Utf8(header[c]).c_str(),
                               book.Cells.Bold);
    sheet.Widths[c] = header[c].size() + 3;  // and the filter's button
  }
  ++sheet.Next;
}

// Needs StartSheetTable first, which sets the row to begin at and the widths to widen.
bool AddSheetRow(Workbook& book, std::size_t index, const SheetRow& cells, std::string* error) {
  WorkbookSheet& sheet = book.Sheets[index];
  // Next counts from 0, so 1048575 is the last row accepted; the lines above and the header use up
  // part of that room.
  if (sheet.Next >= RowsMost) {
    *error = TooManyRows(sheet.Name);
    return false;
  }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    WriteCell(*book.Lib, sheet.Sheet, sheet.Next, static_cast<lxw_col_t>(c), cells[c], book.Cells);
    // Cells beyond the header's columns are written but have no width kept.
    if (c < sheet.Widths.size()) sheet.Widths[c] = std::max(sheet.Widths[c], WidthOf(cells[c]));
  }
  // Rows only go forward: with constant_memory the library cannot return to an earlier one.
  ++sheet.Next;
  return true;
}

// Takes the writer over, so it is used up whether this succeeds or fails.
bool FinishWorkbook(WorkbookWriter book, const SheetChart* chart, std::string* error) {
  const WorkbookCalls& lib = *book->Lib;
  for (std::size_t i = 0; i < book->Sheets.size(); ++i) {
    WorkbookSheet& sheet = book->Sheets[i];
    for (std::size_t c = 0; c < sheet.Widths.size(); ++c) {
      const auto column = static_cast<lxw_col_t>(c);
      // One character of margin, and 60 at most: a width of 10 becomes 11, one of 200 becomes 60.
      lib.worksheet_set_column(sheet.Sheet, column, column,
                               static_cast<double>(std::min<std::size_t>(sheet.Widths[c] + 1, 60)), nullptr);
    }
    // Skips a sheet without header columns, for which Columns - 1 would wrap round.
    if (sheet.Columns > 0) {
      lib.worksheet_freeze_panes(sheet.Sheet, sheet.Header + 1, 0);
      // The filter spans the header to the last row written, which is Next - 1.
      lib.worksheet_autofilter(sheet.Sheet, sheet.Header, 0, sheet.Next - 1,
                               static_cast<lxw_col_t>(sheet.Columns - 1));
    }
    if (chart != nullptr && chart->SheetIndex == i)
      AddChart(lib, book->Book, sheet.Sheet, sheet.Name, sheet.Columns, sheet.Header, *chart);
  }
  lxw_workbook* made = book->Book;
  // Cleared before closing, because the library frees the workbook even when closing fails, and
  // WorkbookClose would otherwise close it a second time.
  book->Book = nullptr;
  const lxw_error status = lib.workbook_close(made);
  if (status != LXW_NO_ERROR) {
    *error = Join("библиотека книг: "_cp, lib.lxw_strerror(status));
    return false;
  }
  return true;
}

bool WriteWorkbook(const std::string& path, const std::vector<Sheet>& sheets, const SheetChart* chart,
                   std::string* error) {
  std::vector<std::string> names;
  for (const Sheet& table : sheets) names.push_back(table.Name);
  WorkbookWriter book = StartWorkbook(path, names, error);
  if (book == nullptr) return false;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    StartSheetTable(*book, i, sheets[i].Above, sheets[i].Header);
    for (const SheetRow& row : sheets[i].Rows) {
      // Returning here destroys the writer, which closes the unfinished workbook; its file is left
      // for the caller to remove.
      if (!AddSheetRow(*book, i, row, error)) return false;
    }
  }
  return FinishWorkbook(std::move(book), chart, error);
}
