// The records a query keeps and the order it shows them in: the filters of
// the command line (course, group, name, failing marks, average) and the
// sort keys, with the Russian alphabetical order of names (the sort itself
// is in USort.h).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../records/UTypes.h"

// What a record's exams add up to. An exam is a slot of a meaningful session
// with a name or a mark other than 0; an empty slot is none.
struct ExamTally {
  int Exams = 0;
  int MarkSum = 0;
  int Failing = 0;  // exams whose mark is 2 or below
};
bool IsExam(const ExamResult& exam);
ExamTally TallyOf(const StudentRecord& record);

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

// "name,-average": the keys, each prefixed by '-' for descending. False
// when a word is no key.
bool ParseSortKeys(std::string_view text, std::vector<SortField>* keys);

// The Russian alphabetical order of two texts: letter by letter with
// capitals and small letters alike and Ё as Е, then by their bytes.
// Negative, 0 or positive.
int CompareNames(std::string_view a, std::string_view b);

// The weight of a byte in the first comparison of names: Cyrillic letters
// in the alphabet's order after every other character, Ё as Е, capitals as
// small letters (Latin too); every weight is above 0, which pads a shorter name.
inline constexpr std::array<std::uint8_t, 256> NameWeight = [] {
  std::array<std::uint8_t, 256> weight{};
  for (int b = 0; b < 256; ++b) {
    int w = b;
    if (b >= 'A' && b <= 'Z') w = b - 'A' + 'a';
    weight[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(w + 1);
  }
  for (int b = 0xC0; b < 0x100; ++b)
    weight[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(0xC1 + (b & 0x1F));
  weight[0xA8] = weight[0xC5];  // Ё
  weight[0xB8] = weight[0xC5];  // ё
  return weight;
}();
