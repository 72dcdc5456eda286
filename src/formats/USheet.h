// The cells of a table as a spreadsheet takes them: text, whole numbers and
// numbers with two decimals kept apart, so that the CSV writes each as its
// own text and the workbook gives each the cell type it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SheetCell {
  enum class Kind : std::uint8_t { Empty, Text, Whole, Hundredths };
  Kind Type = Kind::Empty;
  std::int64_t Number = 0;  // the whole number, or the hundredths
  std::string Text;         // Windows-1251

  static SheetCell OfText(std::string text) { return {Kind::Text, 0, std::move(text)}; }
  static SheetCell OfWhole(std::int64_t value) { return {Kind::Whole, value, {}}; }
  static SheetCell OfHundredths(std::int64_t value) { return {Kind::Hundredths, value, {}}; }
};

using SheetRow = std::vector<SheetCell>;

// A sheet of the workbook: its name (Windows-1251), lines of text above its
// table (what it was chosen by), the header row and the rows under it.
struct Sheet {
  std::string Name;
  std::vector<std::string> Above;
  std::vector<std::string> Header;
  std::vector<SheetRow> Rows;
};
