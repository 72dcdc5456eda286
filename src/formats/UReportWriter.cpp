// The report's formats (see UReportWriter.h).
#include "UReportWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "../base/UCompose.h"
#include "../base/UCp1251.h"
#include "../base/UJoin.h"
#include "UCsvWriter.h"
#include "UJsonWriter.h"
#include "UUtf8Forms.h"

namespace {

// Writes a gathered report as CSV, JSON, a text table with bars, an HTML page with an SVG chart,
// or a spreadsheet sheet. Each format takes its rows from ReportRows and adds the total after or
// apart from them; CSV, JSON, text and HTML share the cells of CellsOf, so the names, headings and
// cells must keep one column order. Headings and keys are Windows-1251 and are converted to UTF-8
// while the page is built. For a terminal, FitReportText chooses a layout by measuring what
// ReportTextLines makes, and ReportBar draws the marks beside it.
constexpr std::string_view ColumnNames[] = {"students", "with_marks", "average",     "marks_5", "marks_4",
                                            "marks_3",  "marks_2",    "marks_other", "debts",   "best"};
// CellsOf returns an array of this size: a name added without its cell would leave the last cell
// an empty string, while a cell too many does not compile.
constexpr std::size_t FigureColumns = std::size(ColumnNames);

// The cells after the key, as text.
std::array<std::string, FigureColumns> CellsOf(const ReportFigures& f) {
  // The order is that of ColumnNames, TextHeadings and ShortHeadings. The average is the one cell
  // that can be empty, when no exam was counted.
  return {std::to_string(f.Students), std::to_string(f.WithMarks), AverageText(f),
          std::to_string(f.Marks[0]), std::to_string(f.Marks[1]),  std::to_string(f.Marks[2]),
          std::to_string(f.Marks[3]), std::to_string(f.Marks[4]),  std::to_string(f.Debts),
          std::to_string(f.Best)};
}

// XML text: the markup characters as references; the control characters,
// which XML 1.0 has no form for, as U+FFFD.
void AppendXmlText(std::string& out, std::string_view text) {
  for (char b : text) {
    const auto c = static_cast<unsigned char>(b);
    if (c == '<') {
      out.append("&lt;");
    } else if (c == '>') {
      out.append("&gt;");
    } else if (c == '&') {
      // The ampersand is replaced byte by byte in one pass, so the references appended here are
      // not escaped again.
      out.append("&amp;");
    } else if (c == '"') {
      // Escaping the double quote lets the result stand inside an attribute in double quotes too.
      // A carriage return falls under the control characters below, as just the tab and the line
      // feed are let through.
      out.append("&quot;");
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      AppendWrittenUtf8(out, '\x98');  // U+FFFD
    } else {
      AppendWrittenUtf8(out, b);
    }
  }
}

}  // namespace

// The heading line begins with the name of the grouping, and lines end with CR LF. Just the key
// goes through AppendCsvField, as the names and figures hold no text from the records.
void AppendReportCsv(std::string& out, const Report& report, ListingReader reader, CsvSeparator separator) {
  const std::string between(1, SeparatorChar(separator));
  out.append(ReportByName(report.By));
  for (std::string_view name : ColumnNames) out.append(Join(between, name));
  out.append("\r\n");
  const auto row = [&](std::string_view key, const ReportFigures& figures) {
    AppendCsvField(out, key, reader, separator);
    for (std::string cell : CellsOf(figures)) {
      // A spreadsheet that splits its lines by ';' reads a decimal comma.
      if (separator == CsvSeparator::Semicolon) std::replace(cell.begin(), cell.end(), '.', ',');
      out.append(Join(between, cell));
    }
    out.append("\r\n");
  };
  for (const ReportRow& r : ReportRows(report)) row(r.Key, r.Figures);
  // The empty key marks the total's line.
  row("", report.Total);
}

// Appends one object to a line, without an array around them, so a reader can take the output line
// by line. The total comes last and has null as its key.
void AppendReportJson(std::string& out, const Report& report) {
  const auto row = [&](const std::string* key, const ReportFigures& figures) {
    out.append(Join("{\"", ReportByName(report.By), "\":"));
    if (key == nullptr) {
      out.append("null");
    } else if (report.By == ReportBy::Exam) {
      // An exam's name needs quotes and escapes; the other keys are decimal numbers made by
      // ReportRows and are written bare, as JSON numbers.
      AppendJsonString(out, *key);
    } else {
      out.append(*key);
    }
    const auto cells = CellsOf(figures);
    for (std::size_t c = 0; c < FigureColumns; ++c) {
      out.append(Join(",\"", ColumnNames[c], "\":"));
      // The figures are written as numbers; an average without exams has no number, so it becomes
      // null.
      out.append(cells[c].empty() ? "null" : cells[c]);
    }
    out.append("}\n");
  };
  for (const ReportRow& r : ReportRows(report)) row(&r.Key, r.Figures);
  row(nullptr, report.Total);
}

namespace {

// The heading is Windows-1251 with one byte a character, so its size is also its width in the
// table.
std::string_view KeyHeading(ReportBy by) {
  switch (by) {
    case ReportBy::Course: return "курс"_cp;
    case ReportBy::Group: return "группа"_cp;
    case ReportBy::Exam: return "экзамен"_cp;
    case ReportBy::Session: return "сессия"_cp;
  }
  return "";
}

// ReportSheet recognises the mark columns by a heading of one character or by the word for the
// other marks; a change to these texts must keep that test true.
constexpr std::string_view TextHeadings[] = {
    "студентов"_cp, "с оценками"_cp, "средний"_cp, "5", "4", "3", "2",
    "другие"_cp,    "с долгами"_cp,  "лучшие"_cp};

}  // namespace

std::size_t KeyHeadingWidth(ReportBy by) {
  return KeyHeading(by).size();
}

std::vector<std::string> ReportTextLines(const Report& report, bool forTerminal) {
  return ReportTextLines(report, forTerminal, ReportTextFit{});
}

// The column is not checked: it must be below FigureColumns.
std::string_view ReportFigureHeading(std::size_t column) {
  return TextHeadings[column];
}

std::vector<std::string> ReportTextLines(const Report& report, bool forTerminal, const ReportTextFit& fit) {
  // Holds the count of figure columns declared for callers equal to the number of cells filled
  // here, since fit.Hidden is read by the same index.
  static_assert(ReportFigureColumns == FigureColumns);
  static constexpr std::string_view ShortHeadings[] = {"студ"_cp, "с оц"_cp, "ср"_cp, "5",       "4",
                                                       "3",       "2",       "др"_cp, "долг"_cp, "лучш"_cp};
  const std::size_t nameWidth = fit.NameWidth;
  // Cuts a key to NameWidth characters, the ellipsis included: at a width of 10, a name of 15
  // keeps 9 and gets the ellipsis. A width of 0 still leaves the ellipsis alone, so the
  // subtraction cannot wrap below zero.
  const auto cut = [nameWidth](std::string text) {
    if (text.size() > nameWidth) {
      text.resize(nameWidth > 0 ? nameWidth - 1 : 0);
      text.push_back('\x85');  // …
    }
    return text;
  };
  // The rows are all gathered before a line is made, because a column's width depends on its
  // widest cell, those of the heading and the total included.
  std::vector<std::array<std::string, FigureColumns + 1>> cells;
  std::array<std::string, FigureColumns + 1> heading;
  heading[0] = cut(std::string(KeyHeading(report.By)));
  for (std::size_t c = 0; c < FigureColumns; ++c)
    heading[c + 1] = fit.ShortHeadings ? ShortHeadings[c] : TextHeadings[c];
  cells.push_back(heading);
  const auto add = [&](std::string key, const ReportFigures& figures) {
    // The key is the part that comes from the records. Each byte is replaced by one byte, so the
    // width does not change.
    if (forTerminal) {
      for (char& b : key) b = TerminalSafe[static_cast<unsigned char>(b)];
    }
    std::array<std::string, FigureColumns + 1> row;
    row[0] = cut(std::move(key));
    const auto figureCells = CellsOf(figures);
    std::copy(figureCells.begin(), figureCells.end(), row.begin() + 1);
    cells.push_back(std::move(row));
  };
  for (const ReportRow& r : ReportRows(report)) add(r.Key, r.Figures);
  add(std::string("итого"_cp), report.Total);
  // Windows-1251 has one byte a character: a cell's width is its size.
  std::array<std::size_t, FigureColumns + 1> width{};
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::vector<std::string> lines;
  for (const auto& row : cells) {
    // The key is aligned left and the figures right: in a column 9 wide, "12" gets the gap and 7
    // blanks before it. With this padding every line has the same length, and FitReportText relies
    // on that when it measures just the first.
    std::string line = row[0];
    line.append(width[0] - row[0].size(), ' ');
    for (std::size_t c = 1; c < row.size(); ++c) {
      if (fit.Hidden[c - 1]) continue;
      line.append(fit.Gap + width[c] - row[c].size(), ' ');
      line.append(row[c]);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Looks for a layout within `columns` in steps: short headings, then cut names, then no bar, and,
// if mayHide allows it, fewer columns. `barExtra` is room kept beside the bar on top of the gap of
// 2. The result can still be wider than `columns` when each step was used up or hiding was not
// allowed.
ReportTextFit FitReportText(const Report& report, std::size_t columns, std::size_t barExtra, bool mayHide) {
  constexpr std::size_t LeastBar = 5, FullBar = 20;
  const std::size_t leastName = std::string_view("итого"_cp).size();
  // The table's width, and the room its widest line leaves for a bar after
  // the gap before it.
  const auto tableWidth = [&](const ReportTextFit& fit) {
    // Lays the whole table out to measure it, so each call costs a full pass over the report's
    // rows.
    return ReportTextLines(report, false, fit)[0].size();
  };
  const auto room = [&](const ReportTextFit& fit) {
    const std::size_t used = tableWidth(fit) + 2 + barExtra;
    // The sizes are unsigned: without the comparison, a table wider than the terminal would give a
    // huge room instead of 0.
    return columns > used ? columns - used : 0;
  };
  ReportTextFit fit;
  if (room(fit) < FullBar) {
    ReportTextFit shortened = fit;
    shortened.ShortHeadings = true;
    // Short headings are taken when the full ones leave less than the least bar, or when
    // shortening brings the full bar. With a room of 16, they are taken if they raise it to 24,
    // but not if they raise it to 18: the bar of 16 is then kept with the readable headings.
    if (room(fit) < LeastBar || room(shortened) >= FullBar) fit = shortened;
  }
  // The width of the key column before any cut: the widest of its heading, the total's label and
  // the keys.
  std::size_t keyWidth = std::max(KeyHeading(report.By).size(), leastName);
  for (const ReportRow& r : ReportRows(report)) keyWidth = std::max(keyWidth, r.Key.size());
  if (room(fit) < LeastBar) {
    const std::size_t needed = tableWidth(fit) + 2 + barExtra + LeastBar;
    const std::size_t over = needed > columns ? needed - columns : 0;
    // Takes the missing characters from the names, but not below the total's label. With keys 30
    // wide and 8 missing, names get 22; with keys 10 wide and 8 missing, they get 5. The
    // comparison is written as a sum so that the subtraction cannot wrap.
    fit.NameWidth = keyWidth > over + leastName ? keyWidth - over : leastName;
  }
  fit.BarWidth = static_cast<int>(std::min(FullBar, room(fit)));
  // A bar under 5 blocks would show too little of the shares, so it is dropped altogether; a width
  // of 0 means no bar.
  if (fit.BarWidth < static_cast<int>(LeastBar)) fit.BarWidth = 0;
  if (fit.BarWidth > 0 || !mayHide) return fit;

  // The columns a reader misses least go first; the average stays.
  enum Column : std::size_t { Students, WithMarks, Average, Five, Four, Three, Two, Other, Debts, Best };
  // A step that hides nothing but narrows the gap between columns. Its value cannot be the index
  // of a column.
  static constexpr std::size_t OneBlank = SIZE_MAX;
  // The average is not in the list and so is not hidden. The names are indexes into fit.Hidden and
  // have to follow the order of CellsOf.
  static constexpr std::size_t Steps[] = {Best, Other, WithMarks, OneBlank, Three,
                                          Four, Two,   Five,      Students, Debts};
  for (std::size_t step : Steps) {
    // The width is measured again before each step, so no more columns go than needed.
    if (tableWidth(fit) <= columns) break;
    if (step == OneBlank) {
      fit.Gap = 1;
    } else {
      fit.Hidden[step] = true;
    }
  }
  // The keys, cut to leave room for bars that did not come, as long as the
  // room left lets them be.
  const std::size_t width = tableWidth(fit);
  // Gives the width now free back to the names, up to their full width: names cut to 5 in a table
  // 40 wide on 50 columns grow to 15, or less if the longest key is shorter.
  if (fit.NameWidth < keyWidth && width < columns)
    fit.NameWidth = std::min(keyWidth, fit.NameWidth + columns - width);
  return fit;
}

// Draws the shares of the marks as style.Width blocks. Without colours, a letter stands before
// each mark's blocks, as in "5###4##", so the bar is then up to five characters longer than
// style.Width.
std::string ReportBar(const ReportFigures& figures, BarStyle style) {
  static constexpr char Letters[MarkColumns] = {'5', '4', '3', '2', 'x'};
  static constexpr std::string_view Colours[MarkColumns] = {"\x1b[32m", "\x1b[36m", "\x1b[33m", "\x1b[31m",
                                                            "\x1b[35m"};
  const std::int64_t Width = style.Width;
  std::string bar;
  // Without exams there are no shares, and the divisions below would be by zero.
  if (figures.Exams == 0) return bar;
  // Each mark's share of the width rounded down, then the blocks left over
  // one each to the largest remainders (the first columns where they tie),
  // so that the blocks add up to the whole width.
  std::array<std::int64_t, MarkColumns> blocks{};
  std::array<std::int64_t, MarkColumns> remainders{};
  std::int64_t left = Width;
  for (std::size_t m = 0; m < MarkColumns; ++m) {
    // With a width of 20 and one mark each of 5, 4 and 3, each share is 6 with a remainder of 2,
    // and 2 blocks are left. The first two columns get them, which makes 7, 7 and 6.
    blocks[m] = figures.Marks[m] * Width / figures.Exams;
    remainders[m] = figures.Marks[m] * Width % figures.Exams;
    left -= blocks[m];
  }
  for (; left > 0; --left) {
    const auto largest =
        static_cast<std::size_t>(std::max_element(remainders.begin(), remainders.end()) - remainders.begin());
    ++blocks[largest];
    // A column that got its extra block is out of the choice. Fewer blocks are left than there are
    // columns with a remainder, so none needs a second one.
    remainders[largest] = -1;
  }
  for (int m = 0; m < MarkColumns; ++m) {
    const std::int64_t count = blocks[static_cast<std::size_t>(m)];
    // A mark too rare for a block is left out with its letter: one mark among 200 at a width of 20
    // gets none.
    if (count == 0) continue;
    if (style.Colours) {
      bar.append(Colours[m]);
    } else {
      bar.push_back(Letters[m]);
    }
    // The UTF-8 block is three bytes long, so the string's size is not the bar's width on the
    // screen.
    for (std::int64_t b = 0; b < count; ++b) bar.append(style.Utf8 ? "\xE2\x96\x87" : "#");
  }
  if (style.Colours) bar.append("\x1b[0m");
  return bar;
}

// Returns pieces instead of one string because the words are Windows-1251 while the block may be
// UTF-8. In both styles the pieces alternate: words at the even indexes, a block at the odd ones.
// A caller that converts the words can rely on this order.
std::vector<std::string> ReportLegend(BarStyle style) {
  // These have to stay equal to the colours of ReportBar, in the same order, or the legend would
  // name the wrong marks.
  static constexpr std::string_view Colours[MarkColumns] = {"\x1b[32m", "\x1b[36m", "\x1b[33m", "\x1b[31m",
                                                            "\x1b[35m"};
  static constexpr std::string_view Names[MarkColumns] = {"5", "4", "3", "2", "другие"_cp};
  const std::string_view block = style.Utf8 ? "\xE2\x96\x87" : "#";
  // The texts as constants first: clang 14 crashes on a literal of
  // Windows-1251 text made into a string inside a braced list here.
  constexpr std::string_view plain = "полоса: 5, 4, 3, 2, x (другие) и их доли, "_cp;
  constexpr std::string_view coloured = "полоса: доли оценок"_cp;
  if (!style.Colours) {
    return {std::string(plain), std::string(block), Join(" = 1/"_cp, style.Width, " оценок"_cp)};
  }
  std::vector<std::string> pieces{std::string(coloured)};
  for (int m = 0; m < MarkColumns; ++m) {
    pieces.push_back(Join(" ", Colours[m], block, "\x1b[0m"));
    pieces.push_back(Join(" ", Names[m]));
  }
  return pieces;
}

namespace {

// The marks' looks in the chart: grey levels and patterns, so that a page
// printed in black and white still tells them apart; the legend names them.
struct MarkLook {
  // A value that starts with "url(" refers to a pattern that AppendChart defines under the same
  // id; such marks are drawn differently there.
  std::string_view Fill;
  std::string_view Label;  // UTF-8
  std::string_view Ink;    // of a figure written on it
};
// In the order of ReportFigures::Marks. AppendChart outlines the figures from index 3 on, so the
// patterned looks have to stay the last two.
constexpr MarkLook MarkLooks[MarkColumns] = {
    {"#1f1f1f", "5", "#ffffff"},
    {"#6b6b6b", "4", "#ffffff"},
    {"#b5b5b5", "3", "#000000"},
    {"url(#hatch)", "2", "#000000"},
    {"url(#dots)", "\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3\xD0\xB8\xD0\xB5", "#000000"},  // другие
};

// A coordinate with one decimal (never negative here).
std::string Number(double value) {
  // 12.34 becomes 123 tenths and "12.3", 12.36 becomes "12.4". Adding a half rounds correctly just
  // for values that are not negative.
  const auto tenths = static_cast<std::int64_t>(value * 10 + 0.5);
  return Join(tenths / 10, ".", tenths % 10);
}

// The text is appended as it stands, so it must already be UTF-8 with its markup escaped. `extra`
// holds further attributes and has to begin with a blank.
void AppendText(std::string& out, double x, double y, std::string_view anchor, std::string_view utf8,
                std::string_view extra = "") {
  out.append(
      Join("<text x=\"", Number(x), "\" y=\"", Number(y), "\" text-anchor=\"", anchor, "\"", extra, ">"));
  out.append(utf8);
  out.append("</text>\n");
}

std::string Utf8Of(std::string_view cp1251) {
  std::string text;
  AppendXmlText(text, cp1251);
  return text;
}

// A name of the page (the file's, an exam's) as XML text; for a terminal
// its bytes that could drive it are '?' first.
std::string NameOf(std::string_view cp1251, ListingReader reader) {
  if (reader == ListingReader::File) return Utf8Of(cp1251);
  std::string safe(cp1251);
  // This comes before the conversion because the table is indexed by Windows-1251 bytes; in UTF-8
  // a Cyrillic letter is two bytes.
  for (char& b : safe) b = TerminalSafe[static_cast<unsigned char>(b)];
  return Utf8Of(safe);
}

// The scale of the averages: from where an average can start (2, or the
// smallest mark shown when one is below it) to 5, or to the largest average
// shown where a mark above 5 makes one larger (rounded up to a whole tick),
// with at most 10 ticks' steps of 1, 2 or 5 times a power of ten.
struct AverageScale {
  std::int64_t Bottom = 2;
  std::int64_t Top = 5;
  std::int64_t Step = 1;
};

// Rows without exams are passed over, as they have no average. The result has Top above Bottom,
// which AppendChart needs for its division, and Bottom is not above any average shown, so no bar
// gets a negative length.
AverageScale ScaleOf(const std::vector<ReportRow>& rows) {
  AverageScale scale;
  std::int64_t largest = 0;  // rounded up
  for (const ReportRow& row : rows) {
    const ReportFigures& f = row.Figures;
    if (f.Exams == 0) continue;
    // Division rounded up in integers: 11 over 2 exams is 12 / 2 = 6, a whole number that the
    // average of 5.5 does not pass.
    largest = std::max(largest, (f.MarkSum + f.Exams - 1) / f.Exams);
    scale.Bottom = std::min<std::int64_t>(scale.Bottom, f.Lowest);
  }
  if (largest <= scale.Top) return scale;
  // Tries steps of 1, 2, 5, 10, 20 and so on until 10 ticks are enough. For averages up to 87 and
  // a smallest mark of 2, the steps 1, 2 and 5 need 85, 43 and 18 ticks; step 10 needs 9 and gives
  // a scale from 0 to 90.
  for (std::int64_t power = 1;; power *= 10) {
    for (std::int64_t step : {power, 2 * power, 5 * power}) {
      // Rounded down to a multiple of the step, so that the ticks fall on round numbers; the count
      // of ticks is then taken from this lower start.
      const std::int64_t bottom = scale.Bottom / step * step;
      const std::int64_t ticks = (largest - bottom + step - 1) / step;
      if (ticks <= 10) return AverageScale{bottom, bottom + ticks * step, step};
    }
  }
}

// A horizontal stacked bar per row (the shares of its marks, 0 to 100 %) and
// beside it the row's average on its scale, with its figure after it.
void AppendChart(std::string& out, const std::vector<ReportRow>& rows, ReportBy by, ListingReader reader) {
  constexpr double Left = 150, BarWidth = 560, Gap = 40, AverageWidth = 200, RowHeight = 26, Top = 84;
  // The room right of the scale takes the longest figure (about 6.5 units a
  // character at its size) after its gap of 4.
  constexpr double FigureCharacter = 6.5;
  std::size_t longest = 4;  // "5.00"
  for (const ReportRow& row : rows) longest = std::max(longest, AverageText(row.Figures).size());
  const AverageScale scale = ScaleOf(rows);
  // The 50 units under the rows hold the axis ticks, their figures at 18 and the axis captions at
  // 36.
  const double height = Top + RowHeight * static_cast<double>(rows.size()) + 50;
  const double width =
      Left + BarWidth + Gap + AverageWidth + 4 + FigureCharacter * static_cast<double>(longest);
  const std::string keyName = Utf8Of(KeyHeading(by));
  // What a screen reader says of the picture: its title and what it shows.
  const std::string title = Utf8Of(Join("Оценки "_cp, ReportGroupingText(by)));
  // The description names the real ends of the scale, as they change with the marks.
  const std::string desc = Utf8Of(Join("Для каждой строки таблицы (столбец «"_cp, KeyHeading(by),
                                       "»): слева доли оценок 5, 4, 3, 2 и других среди её экзаменов, "
                                       "от 0 до 100 %; справа её средний балл на шкале от "_cp,
                                       scale.Bottom, " до "_cp, scale.Top, "."));
  // The viewBox equals the size in units, so the page's style can shrink the picture without
  // cutting it. The title and description are tied to it by fixed ids, so a page can hold one such
  // chart.
  out.append(Join("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"", Number(width),
                  "\" height=\"", Number(height), "\" viewBox=\"0 0 ", Number(width), " ", Number(height),
                  "\" role=\"img\" aria-labelledby=\"chart-title chart-desc\">\n"));
  out.append(
      Join("<title id=\"chart-title\">", title, "</title>\n<desc id=\"chart-desc\">", desc, "</desc>\n"));
  out.append(
      "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
      "<path d=\"M0,6 L6,0\" stroke=\"#000000\" stroke-width=\"1.2\"/></pattern>"
      "<pattern id=\"dots\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\">"
      "<circle cx=\"2.5\" cy=\"2.5\" r=\"1\" fill=\"#000000\"/></pattern></defs>\n");
  AppendText(out, Left, 20, "start", title, " font-weight=\"bold\" font-size=\"15\"");
  // A print rasterises each shape a pattern fills on its own: every box of
  // a patterned mark, the legend's among them, is one outline of one path,
  // filled once; the boxes drawn over it have no fill of their own.
  const auto patterned = [](int m) { return MarkLooks[m].Fill.starts_with("url("); };
  // The outline is drawn with relative moves: a box of 16 by 16 at 150, 34 is "M150.0
  // 34.0h16.0v16.0h-16.0z". The minus sign is written in the text, which works because Number is
  // given no negative width.
  const auto box = [](double x, double y, double w, double h) {
    return Join("M", Number(x), " ", Number(y), "h", Number(w), "v", Number(h), "h-", Number(w), "z");
  };
  std::array<std::string, MarkColumns> fills;
  for (int m = 0; m < MarkColumns; ++m) {
    // The place of the legend's box for mark m, 420 for the fourth. It has to match the outlines
    // the legend draws below, which move by 90 for each mark.
    if (patterned(m)) fills[static_cast<std::size_t>(m)] = box(Left + 90.0 * m, 34, 16, 16);
  }
  // Goes over the rows once before they are drawn, just to collect the patterned boxes. Its
  // positions and widths repeat the sums of the drawing loop further down; a change to one must be
  // made in both, or the patterns leave their outlines.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReportFigures& f = rows[i].Figures;
    const double y = Top + RowHeight * static_cast<double>(i);
    double at = Left;
    for (int m = 0; m < MarkColumns && f.Exams > 0; ++m) {
      const std::int64_t marks = f.Marks[static_cast<std::size_t>(m)];
      const double w = BarWidth * static_cast<double>(marks) / static_cast<double>(f.Exams);
      if (marks > 0 && patterned(m))
        fills[static_cast<std::size_t>(m)].append(box(at, y + 3, w, RowHeight - 6));
      // Moves on for plain marks as well, since a patterned box starts where the marks before it
      // end.
      at += w;
    }
  }
  // The patterns are written before the outlines and figures, because SVG paints later elements
  // over earlier ones.
  for (int m = 0; m < MarkColumns; ++m) {
    if (patterned(m))
      out.append(
          Join("<path d=\"", fills[static_cast<std::size_t>(m)], "\" fill=\"", MarkLooks[m].Fill, "\"/>\n"));
  }
  // The legend.
  double x = Left;
  for (const MarkLook& look : MarkLooks) {
    const std::string_view fill = look.Fill.starts_with("url(") ? "none" : look.Fill;
    out.append(Join("<rect x=\"", Number(x), "\" y=\"34\" width=\"16\" height=\"16\" fill=\"", fill,
                    "\" stroke=\"#000000\"/>\n"));
    AppendText(out, x + 22, 47, "start", look.Label);
    x += 90;
  }
  // A sixth entry after the five marks, dashed like the bars of the averages.
  out.append(Join("<rect x=\"", Number(x),
                  "\" y=\"34\" width=\"16\" height=\"16\" fill=\"none\" "
                  "stroke=\"#000000\" stroke-dasharray=\"3,2\"/>\n"));
  AppendText(out, x + 22, 47, "start",
             "\xD1\x81\xD1\x80\xD0\xB5\xD0\xB4\xD0\xBD\xD0\xB8\xD0\xB9");  // средний
  AppendText(out, Left / 2, Top - 8, "middle", keyName, " font-weight=\"bold\"");
  const double axisY = Top + RowHeight * static_cast<double>(rows.size());
  const double averageLeft = Left + BarWidth + Gap;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReportRow& row = rows[i];
    const double y = Top + RowHeight * static_cast<double>(i);
    // The key ends 8 units left of the bars, and the 17 units down put its baseline near the
    // middle of a row 26 high.
    AppendText(out, Left - 8, y + 17, "end", NameOf(row.Key, reader));
    const ReportFigures& f = row.Figures;
    double at = Left;
    for (int m = 0; m < MarkColumns && f.Exams > 0; ++m) {
      const std::int64_t marks = f.Marks[static_cast<std::size_t>(m)];
      if (marks == 0) continue;
      // The share of 560 units: 3 marks of 12 take 140. As the marks of a row add up to its exams,
      // its boxes together fill the whole width.
      const double w = BarWidth * static_cast<double>(marks) / static_cast<double>(f.Exams);
      out.append(Join("<rect x=\"", Number(at), "\" y=\"", Number(y + 3), "\" width=\"", Number(w),
                      "\" height=\"", Number(RowHeight - 6), "\" fill=\"",
                      patterned(m) ? std::string_view("none") : MarkLooks[m].Fill,
                      "\" stroke=\"#000000\" stroke-width=\"0.5\"/>\n"));
      // A box under 28 units, a twentieth of the full width, is too narrow for its figure and is
      // drawn without one.
      if (w >= 28) {
        AppendText(out, at + w / 2, y + 17, "middle", std::to_string(marks),
                   Join(" fill=\"", MarkLooks[m].Ink, "\" font-size=\"11\"",
                        // on a pattern, a white outline keeps the figure readable
                        m >= 3 ? " stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"" : ""));
      }
      at += w;
    }
    if (f.Exams > 0) {
      // The bar uses the exact average and the text beside it the rounded one. For 13 over 3 exams
      // on a scale from 2 to 5, the bar is 200 * 2.333 / 3, about 155.6 units, and the text is
      // "4.33".
      const double average = static_cast<double>(f.MarkSum) / static_cast<double>(f.Exams);
      const double w = AverageWidth * (average - static_cast<double>(scale.Bottom)) /
                       static_cast<double>(scale.Top - scale.Bottom);
      out.append(Join("<rect x=\"", Number(averageLeft), "\" y=\"", Number(y + 5), "\" width=\"", Number(w),
                      "\" height=\"", Number(RowHeight - 10),
                      "\" fill=\"none\" stroke=\"#000000\" stroke-dasharray=\"3,2\"/>\n"));
      AppendText(out, averageLeft + w + 4, y + 17, "start", AverageText(f), " font-size=\"11\"");
    }
  }
  // The axes: shares of the marks, and the average.
  out.append(Join("<line x1=\"", Number(Left), "\" y1=\"", Number(axisY), "\" x2=\"", Number(Left + BarWidth),
                  "\" y2=\"", Number(axisY), "\" stroke=\"#000000\"/>\n"));
  out.append(Join("<line x1=\"", Number(Left), "\" y1=\"", Number(Top), "\" x2=\"", Number(Left), "\" y2=\"",
                  Number(axisY), "\" stroke=\"#000000\"/>\n"));
  for (int p = 0; p <= 100; p += 20) {
    // A fifth of the width is 112 units, so the ticks stand at 150, 262 and on to 710, the right
    // end of the bars.
    const double tx = Left + BarWidth * p / 100.0;
    out.append(Join("<line x1=\"", Number(tx), "\" y1=\"", Number(axisY), "\" x2=\"", Number(tx), "\" y2=\"",
                    Number(axisY + 5), "\" stroke=\"#000000\"/>\n"));
    AppendText(out, tx, axisY + 18, "middle", Join(std::to_string(p), " %"), " font-size=\"11\"");
  }
  AppendText(
      out, Left + BarWidth / 2, axisY + 36, "middle",
      "\xD0\xB4\xD0\xBE\xD0\xBB\xD1\x8F \xD0\xBE\xD1\x86\xD0\xB5\xD0\xBD\xD0\xBE\xD0\xBA");  // доля оценок
  out.append(Join("<line x1=\"", Number(averageLeft), "\" y1=\"", Number(axisY), "\" x2=\"",
                  Number(averageLeft + AverageWidth), "\" y2=\"", Number(axisY),
                  "\" stroke=\"#000000\"/>\n"));
  // Top is a whole number of steps above Bottom, so the last tick falls on the end of the axis.
  for (std::int64_t a = scale.Bottom; a <= scale.Top; a += scale.Step) {
    const double tx = averageLeft + AverageWidth * static_cast<double>(a - scale.Bottom) /
                                        static_cast<double>(scale.Top - scale.Bottom);
    out.append(Join("<line x1=\"", Number(tx), "\" y1=\"", Number(axisY), "\" x2=\"", Number(tx), "\" y2=\"",
                    Number(axisY + 5), "\" stroke=\"#000000\"/>\n"));
    AppendText(out, tx, axisY + 18, "middle", std::to_string(a), " font-size=\"11\"");
  }
  AppendText(out, averageLeft + AverageWidth / 2, axisY + 36, "middle",
             Utf8Of(Join("средний балл, от "_cp, scale.Bottom)));
  out.append("</svg>\n");
}

// The page on a screen and on A4 paper in black and white: no colour but
// grey, each table and its chart kept whole on a page.
constexpr std::string_view PageStyle =
    "body{font-family:sans-serif;color:#000;background:#fff;margin:1.5em}"
    "h1{font-size:1.4em;margin:0 0 .3em}"
    "table{border-collapse:collapse;margin:1em 0}"
    "caption{text-align:left;font-weight:bold;padding:.2em 0}"
    "th,td{border:1px solid #000;padding:.2em .5em}"
    "td.n{text-align:right}thead th{background:#e6e6e6}"
    "tbody th,tfoot th{text-align:left;font-weight:normal}"
    "tfoot th,tfoot td{font-weight:bold}"
    "svg.chart{display:block;max-width:100%;height:auto;font-family:sans-serif;font-size:13px}"
    "@page{size:A4;margin:15mm}"
    "@media print{body{margin:0;font-size:10pt}thead th{background:none}"
    "table,svg.chart{page-break-inside:avoid;break-inside:avoid}"
    "thead{display:table-header-group}svg.chart{width:100%}}";

}  // namespace

// The result is Windows-1251 with the file's name and the filters as they came; AppendReportHtml
// passes it through NameOf before it goes into the page.
std::string ReportHeading(std::string_view fileName, ReportBy by, std::string_view filters) {
  std::string heading = Join("Отчёт по файлу "_cp, fileName, ": ", ReportGroupingText(by));
  if (!filters.empty()) heading.append(Join("; ", filters));
  return heading;
}

void AppendReportHtml(std::string& out, const Report& report, std::string_view fileName,
                      std::string_view filters, std::string_view date, ListingReader reader) {
  const std::string name = NameOf(fileName, reader);
  const std::string keyName = Utf8Of(KeyHeading(report.By));
  // The page is written as well-formed XML, with the namespace and closed empty elements, so that
  // XML readers can take it too.
  out.append("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"ru\">\n<head>\n");
  out.append("<meta charset=\"UTF-8\"/>\n");
  out.append(Join("<title>", Utf8Of("Отчёт: "_cp), name, "</title>\n<style>", PageStyle, "</style>\n"));
  out.append("</head>\n<body>\n");
  out.append(Join("<h1>", NameOf(ReportHeading(fileName, report.By, filters), reader), "</h1>\n"));
  // The date is appended without conversion or escaping, so the caller must pass text that needs
  // neither.
  out.append(Join("<p>", Utf8Of("Дата: "_cp), date, "</p>\n"));
  out.append("<table>\n");
  out.append(Join("<caption>", Utf8Of(Join("Студенты и оценки "_cp, ReportGroupingText(report.By))),
                  "</caption>\n"));
  out.append("<thead><tr>");
  out.append(Join("<th scope=\"col\">", keyName, "</th>"));
  for (std::string_view heading : TextHeadings)
    out.append(Join("<th scope=\"col\">", Utf8Of(heading), "</th>"));
  out.append("</tr></thead>\n");
  // Taken once, so that the table and the chart show the same rows in the same order.
  const std::vector<ReportRow> rows = ReportRows(report);
  const auto row = [&out, reader](std::string_view key, const ReportFigures& figures) {
    out.append(Join("<tr><th scope=\"row\">", NameOf(key, reader), "</th>"));
    for (const std::string& cell : CellsOf(figures)) out.append(Join("<td class=\"n\">", cell, "</td>"));
    out.append("</tr>\n");
  };
  // A browser shows the foot under the body even though it is written first.
  out.append("<tfoot>");
  row("итого"_cp, report.Total);
  out.append("</tfoot>\n<tbody>\n");
  for (const ReportRow& r : rows) row(r.Key, r.Figures);
  out.append("</tbody>\n</table>\n");
  // The chart gets the rows without the total, which stands in the table alone.
  AppendChart(out, rows, report.By, reader);
  out.append("</body>\n</html>\n");
}

// The phrase continues the word before it in the captions and titles, so it is in the dative
// plural and in lower case.
std::string_view ReportGroupingText(ReportBy by) {
  switch (by) {
    case ReportBy::Course: return "по курсам"_cp;
    case ReportBy::Group: return "по группам"_cp;
    case ReportBy::Exam: return "по экзаменам"_cp;
    case ReportBy::Session: return "по сессиям"_cp;
  }
  return "";
}

// Makes typed cells instead of the texts of CellsOf, so that a spreadsheet can calculate with
// them. `chart` must not be null: it is filled in each call, and its earlier series names are
// dropped.
Sheet ReportSheet(const Report& report, std::vector<std::string> above, SheetChart* chart) {
  constexpr std::string_view name = "Отчёт"_cp;  // a constant first, for clang 14 (see ReportLegend)
  Sheet sheet{std::string(name), std::move(above), {}, {}};
  sheet.Header.push_back(std::string(KeyHeading(report.By)));
  for (std::string_view heading : TextHeadings) {
    // Picks out 5, 4, 3, 2 and the other marks. A bare "5" would say little as a heading in a
    // sheet, so a word for marks is put before it.
    const bool mark = heading.size() == 1 || heading == "другие"_cp;
    sheet.Header.push_back(mark ? Join("оценки "_cp, heading) : std::string(heading));
  }
  const auto row = [&](SheetCell key, const ReportFigures& f) {
    SheetRow cells{std::move(key), SheetCell::OfWhole(f.Students), SheetCell::OfWhole(f.WithMarks)};
    // The same rounding as in AverageText; both have to change together, or the sheet and the
    // other formats would show different averages. Without exams the cell stays empty.
    cells.push_back(f.Exams == 0 ? SheetCell{}
                                 : SheetCell::OfHundredths((f.MarkSum * 200 + f.Exams) / (2 * f.Exams)));
    for (std::int64_t marks : f.Marks) cells.push_back(SheetCell::OfWhole(marks));
    cells.push_back(SheetCell::OfWhole(f.Debts));
    cells.push_back(SheetCell::OfWhole(f.Best));
    sheet.Rows.push_back(std::move(cells));
  };
  const std::vector<ReportRow> rows = ReportRows(report);
  for (const ReportRow& r : rows) {
    // The conversion cannot fail, as ReportRows made these keys from numbers. As numbers, they can
    // be sorted by value in the sheet.
    row(report.By == ReportBy::Exam ? SheetCell::OfText(r.Key) : SheetCell::OfWhole(std::stoll(r.Key)),
        r.Figures);
  }
  row(SheetCell::OfText(std::string("итого"_cp)), report.Total);
  chart->SheetIndex = 0;
  chart->Title = Join("Оценки "_cp, ReportGroupingText(report.By));
  chart->KeyColumn = 0;
  // Columns 0 to 3 are the key, the students, those with marks and the average, so the five counts
  // of marks are columns 4 to 8. A column added before them must move this index.
  chart->FirstColumn = 4;
  chart->LastColumn = 4 + MarkColumns - 1;
  // Leaves out the total, the last row of the sheet, whose counts would dwarf the others in the
  // chart.
  chart->Rows = rows.size();
  chart->SeriesNames.clear();
  for (std::size_t c = chart->FirstColumn; c <= chart->LastColumn; ++c)
    chart->SeriesNames.push_back(sheet.Header[c]);
  return sheet;
}
