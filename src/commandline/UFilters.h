// The records a query keeps and the order it shows them in: the filters of
// the command line (course, group, name, failing marks, average) and the
// sort keys (the order of names is in records/UNameSearch.h, the sort itself
// in queries/USort.h). The queries and set and delete select by them alike.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../records/UNameSearch.h"
#include "../records/USelection.h"
#include "../records/UTypes.h"

// An average bound given as a decimal of any number of digits, exact: its
// whole part and the digits after its point (trailing zeros dropped). A
// whole part of more than 12 digits is above any average: Huge.
struct AverageBound {
  bool Given = false;
  bool Huge = false;
  std::int64_t Whole = 0;
  std::string Fraction;
};

struct RecordFilter {
  bool ByCourse = false;
  std::bitset<256> Courses;
  bool ByGroup = false;
  std::bitset<256> Groups;
  bool ByName = false;
  std::string FoldedName;  // Windows-1251, case-folded as find folds
  bool Debts = false;
  AverageBound MinAverage;
  AverageBound MaxAverage;
};

// The filters given, as a heading names them: "курс 2, с долгами"
// (Windows-1251); empty when there is none.
std::string FilterText(const RecordFilter& filter);

// True when no filter is given: every record passes.
bool KeepsAll(const RecordFilter& filter);
bool Passes(const RecordFilter& filter, const StudentRecord& record);

// "31,33-35": numbers from 0 to 255 and ranges of them, comma-separated.
// False when the text is no such list.
bool ParseNumberList(std::string_view text, std::bitset<256>* set);
// "4.5", "4,5", "4", "004.50000000": a decimal of digits with at most one
// point (or comma) between them. What is wrong with a text that is none,
// and where (the byte of a NotADigit).
enum class AverageFault : std::uint8_t { None, Empty, NotADigit, SecondPoint, NoDigitBefore, NoDigitAfter };
struct AverageParse {
  AverageFault Fault = AverageFault::None;
  std::size_t At = 0;
};
AverageParse ParseAverage(std::string_view text, AverageBound* bound);

// ---- Sorting ------------------------------------------------------------------

enum class SortKey : std::uint8_t { Number, Name, Course, Group, Average, Debts };
struct SortField {
  SortKey Key;
  bool Descending;
};

// The memory a sort may hold its keys in when --buffer-size gives none:
// 64 MiB.
constexpr std::int64_t DefaultSortBudget = std::int64_t{64} << 20;

// "name,-average": the keys, each prefixed by '-' for descending. False
// when a word is no key.
bool ParseSortKeys(std::string_view text, std::vector<SortField>* keys);
