// The report as it is written: an aligned text table (Windows-1251, with a
// bar of block characters per row for a terminal), CSV and JSON Lines for
// spreadsheets and scripts, and a self-contained XHTML page with an SVG
// chart for a browser (UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../records/UStudentForm.h"
#include "UQueryFormats.h"
#include "UReport.h"
#include "formats/USheet.h"
#include "formats/UWorkbook.h"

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
// The same fitted to narrower room: the keys cut to `nameWidth` characters
// (the last of a cut one '…'), and with `shortHeadings` the columns' names
// shortened.
std::vector<std::string> ReportTextLines(const Report& report, bool forTerminal, std::size_t nameWidth,
                                         bool shortHeadings);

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
