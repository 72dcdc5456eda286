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
    case SheetCell::Kind::Hundredths: return std::to_string(cell.Number / 100).size() + 3;
  }
  return 0;
}

struct Formats {
  lxw_format* Bold = nullptr;
  lxw_format* Hundredths = nullptr;
};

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
      lib.worksheet_write_number(sheet, row, column, static_cast<double>(cell.Number) / 100,
                                 formats.Hundredths);
      break;
  }
}

// The sheet's lines above its table, then the table; the header's row.
lxw_row_t WriteSheet(const WorkbookCalls& lib, lxw_worksheet* sheet, const Sheet& table,
                     const Formats& formats) {
  lxw_row_t row = 0;
  for (const std::string& line : table.Above) {
    lib.worksheet_write_string(sheet, row++, 0, Utf8(line).c_str(), nullptr);
  }
  if (!table.Above.empty()) ++row;
  const lxw_row_t header = row;
  std::vector<std::size_t> widths(table.Header.size());
  for (std::size_t c = 0; c < table.Header.size(); ++c) {
    lib.worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c), Utf8(table.Header[c]).c_str(),
                               formats.Bold);
    widths[c] = table.Header[c].size() + 3;  // and the filter's button
  }
  for (const SheetRow& cells : table.Rows) {
    ++row;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      WriteCell(lib, sheet, row, static_cast<lxw_col_t>(c), cells[c], formats);
      if (c < widths.size()) widths[c] = std::max(widths[c], WidthOf(cells[c]));
    }
  }
  for (std::size_t c = 0; c < widths.size(); ++c) {
    const auto column = static_cast<lxw_col_t>(c);
    lib.worksheet_set_column(sheet, column, column,
                             static_cast<double>(std::min<std::size_t>(widths[c] + 1, 60)), nullptr);
  }
  if (!table.Header.empty()) {
    lib.worksheet_freeze_panes(sheet, header + 1, 0);
    lib.worksheet_autofilter(sheet, header, 0, row, static_cast<lxw_col_t>(table.Header.size() - 1));
  }
  return header;
}

void AddChart(const WorkbookCalls& lib, lxw_workbook* book, lxw_worksheet* sheet, const Sheet& table,
              lxw_row_t header, const SheetChart& chart) {
  lxw_chart* bars = lib.workbook_add_chart(book, LXW_CHART_BAR_STACKED);
  const std::string name = Utf8(table.Name);
  const auto first = static_cast<lxw_row_t>(header + 1);
  const auto last = static_cast<lxw_row_t>(header + chart.Rows);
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
  place.y_scale = 1.0 + static_cast<double>(std::min<std::size_t>(chart.Rows, 40)) / 15;
  lib.worksheet_insert_chart_opt(sheet, header, static_cast<lxw_col_t>(table.Header.size() + 1), bars,
                                 &place);
}

}  // namespace

bool WorkbooksWritten() {
  return true;
}

bool WriteWorkbook(const std::string& path, const std::vector<Sheet>& sheets, const SheetChart* chart,
                   std::string* error) {
  for (const Sheet& table : sheets) {
    if (table.Above.size() + 2 + table.Rows.size() > RowsMost) {
      *error = Join("в листе «"_cp, table.Name, "» больше строк, чем лист книги вмещает ("_cp,
                    std::to_string(RowsMost), ")");
      return false;
    }
  }
  const WorkbookCalls* loaded = WorkbookLibrary(error);
  if (loaded == nullptr) return false;
  const WorkbookCalls& lib = *loaded;
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  lxw_workbook* book = lib.workbook_new_opt(path.c_str(), &options);
  if (book == nullptr) {
    *error = "библиотека книг не создала книгу"_cp;
    return false;
  }
  Formats formats;
  formats.Bold = lib.workbook_add_format(book);
  lib.format_set_bold(formats.Bold);
  formats.Hundredths = lib.workbook_add_format(book);
  lib.format_set_num_format(formats.Hundredths, "0.00");
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    lxw_worksheet* sheet = lib.workbook_add_worksheet(book, Utf8(sheets[i].Name).c_str());
    const lxw_row_t header = WriteSheet(lib, sheet, sheets[i], formats);
    if (chart != nullptr && chart->SheetIndex == i) AddChart(lib, book, sheet, sheets[i], header, *chart);
  }
  const lxw_error status = lib.workbook_close(book);
  if (status != LXW_NO_ERROR) {
    *error = Join("библиотека книг: "_cp, lib.lxw_strerror(status));
    return false;
  }
  return true;
}
