// The report as it is written: an aligned text table (Windows-1251, with a
// bar of block characters per row for a terminal), CSV and JSON Lines for
// spreadsheets and scripts, and a self-contained XHTML page with an SVG
// chart for a browser (UTF-8).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../records/UStudentForm.h"
#include "UCsvWriter.h"
#include "UReport.h"
#include "USheet.h"
#include "UWorkbook.h"

// The CSV: a header row of the columns' names, a row per key and the total
// row, whose key is empty (RFC 4180, CRLF); an exam's name is a field as
// the listing's CSV writes it, for a terminal with '?' for the bytes that
// could drive it; with ';' between the fields, the average has a decimal
// comma.
void AppendReportCsv(std::string& out, const Report& report, ListingReader reader,
                     CsvSeparator separator = CsvSeparator::Comma);

// One JSON object per line in the same order, the total's key null; an
// exam's name is a string as the listing's JSON writes it.
void AppendReportJson(std::string& out, const Report& report);

// The table's lines in Windows-1251, each padded to the same width: the
// heading, a row per key and the total. For a terminal the bytes of exam names
// that could drive it are '?'.
std::vector<std::string> ReportTextLines(const Report& report, bool forTerminal);
// The width of the key column's heading ("группа").
std::size_t KeyHeadingWidth(ReportBy by);

// The figure columns after the key, in their order: students, with marks,
// average, the marks 5, 4, 3, 2 and other, debts, best.
constexpr std::size_t ReportFigureColumns = 10;
// How the text table is fitted to narrower room, and its bars' width.
struct ReportTextFit {
  std::size_t NameWidth = SIZE_MAX;  // the keys cut to it, the last character of a cut one '…'
  bool ShortHeadings = false;        // «студ» for «студентов»
  std::array<bool, ReportFigureColumns> Hidden{};
  std::size_t Gap = 2;  // blanks between columns
  int BarWidth = 0;     // blocks of each row's bar; 0: no bars
};
// The table's lines fitted as `fit` says (its BarWidth aside).
std::vector<std::string> ReportTextLines(const Report& report, bool forTerminal, const ReportTextFit& fit);
// The fit for a window `columns` wide, each bar taking `barExtra`
// characters besides its blocks: the columns' names are shortened first,
// then the bars shrink (to 5 blocks), then the keys (to the width of
// «итого»), then the bars go; with `mayHide`, where the table is still too
// wide, the least important columns go one by one (best, other marks, with
// marks), the columns are then one blank apart, then more go, until it
// fits or only the key and the average are left; the keys then take back
// the room that is left.
ReportTextFit FitReportText(const Report& report, std::size_t columns, std::size_t barExtra, bool mayHide);
// A figure column's heading in full, Windows-1251 ("с оценками").
std::string_view ReportFigureHeading(std::size_t column);

// How a terminal's bar tells its marks apart: by a letter before each run
// of blocks, or by colour (ANSI), in UTF-8 blocks or in '#' where the
// terminal's encoding has no block.
struct BarStyle {
  bool Utf8 = true;
  bool Colours = false;
  int Width = 20;  // blocks: 100 % of the marks
};
// The bar of a row's marks: Width blocks shared out by the marks' counts,
// empty without marks. Without colours each mark's blocks follow its
// figure ('x' for the other marks): up to MarkColumns characters more.
std::string ReportBar(const ReportFigures& figures, BarStyle style);
// The legend of the bars: which colour or figure is which mark, as pieces
// that are Windows-1251 text (even places) and bytes for the terminal as
// they are (odd places: the colours and the blocks).
std::vector<std::string> ReportLegend(BarStyle style);

// The page's heading: the file's name, the grouping and the filters given
// ("Отчёт по файлу g.dat: по группам; курс 2, с долгами", Windows-1251).
std::string ReportHeading(std::string_view fileName, ReportBy by, std::string_view filters);

// The page: its heading (see ReportHeading) and date, the table with its
// caption and headers for a screen reader, and its chart with a title and
// description. For a terminal the bytes of the names that could drive it are
// '?'.
void AppendReportHtml(std::string& out, const Report& report, std::string_view fileName,
                      std::string_view filters, std::string_view date, ListingReader reader);

// What the report groups by, as its heading says it: "по курсам" (Windows-1251).
std::string_view ReportGroupingText(ReportBy by);

// The report as a sheet of the workbook, `above` the lines over its table,
// and the chart of its marks per row.
Sheet ReportSheet(const Report& report, std::vector<std::string> above, SheetChart* chart);
