// The record filters and the sort of the queries (see UFilters.h).
#include "UFilters.h"

#include <algorithm>
#include <array>
#include <utility>

#include "../base/UCp1251.h"
#include "../formats/UCsvWriter.h"
#include "../platform/UPlatform.h"
#include "../records/UNameSearch.h"
#include "../records/USelection.h"

// Goes by the flags alone, so a name filter with an empty FoldedName still counts as one.
bool KeepsAll(const RecordFilter& filter) {
  return !filter.ByCourse && !filter.ByGroup && !filter.ByName && !filter.Debts && !filter.MinAverage.Given &&
         !filter.MaxAverage.Given;
}

namespace {

// The sign of sum / count - bound, exactly: the whole parts, then the
// digits of the quotient's fraction one by one against the bound's.
int CompareAverage(const ExamTally& tally, const AverageBound& bound) {
  // Must come first: ParseAverage leaves Whole at 0 for a Huge bound, which would otherwise
  // compare as a small one.
  if (bound.Huge) return -1;
  // Exams must not be 0 here; Passes tests that before each call.
  const std::int64_t whole = tally.MarkSum / tally.Exams;
  if (whole != bound.Whole) return whole < bound.Whole ? -1 : 1;
  // Long division, with no rounding: 13 / 3 against 4.35 has equal whole parts and rest 1, then
  // digit 3 equals 3, then 3 is below 5, so the result is -1.
  std::int64_t rest = tally.MarkSum % tally.Exams;
  for (char d : bound.Fraction) {
    rest *= 10;
    const std::int64_t digit = rest / tally.Exams;
    rest %= tally.Exams;
    if (digit != d - '0') return digit < d - '0' ? -1 : 1;
  }
  // The bound's digits are used up, so any remainder puts the average above it: 13 / 3 against 4.3
  // gives 1.
  return rest > 0 ? 1 : 0;
}

}  // namespace

bool Passes(const RecordFilter& filter, const StudentRecord& record) {
  if (filter.ByCourse && !filter.Courses.test(record.Course)) return false;
  if (filter.ByGroup && !filter.Groups.test(record.Group)) return false;
  if (filter.ByName && !NameContains(record, filter.FoldedName)) return false;
  // The tally is made only when a filter needs it, after the tests that do without it.
  if (!filter.Debts && !filter.MinAverage.Given && !filter.MaxAverage.Given) return true;
  const ExamTally tally = TallyOf(record);
  if (filter.Debts && tally.Failing == 0) return false;
  // A record with no exams has no average and fails either bound; testing Exams first also keeps
  // CompareAverage from dividing by zero.
  if (filter.MinAverage.Given && (tally.Exams == 0 || CompareAverage(tally, filter.MinAverage) < 0))
    return false;
  if (filter.MaxAverage.Given && (tally.Exams == 0 || CompareAverage(tally, filter.MaxAverage) > 0))
    return false;
  return true;
}

namespace {

// A number from 0 to 255 at the start of `text`, which it leaves after it.
bool TakeByteNumber(std::string_view& text, int* value) {
  std::size_t i = 0;
  int number = 0;
  // Stops after four digits, so the number cannot overflow; a fifth digit stays in the text, where
  // ParseNumberList refuses it as not being a comma.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 4)
    number = number * 10 + (text[i++] - '0');
  if (i == 0 || number > 255) return false;
  text.remove_prefix(i);
  *value = number;
  return true;
}

}  // namespace

// Each turn takes one number or range and then needs the end or a comma. The set is emptied first,
// and on false it may hold the items read before the fault.
bool ParseNumberList(std::string_view text, std::bitset<256>* set) {
  set->reset();
  for (;;) {
    int first = 0;
    if (!TakeByteNumber(text, &first)) return false;
    int last = first;
    if (!text.empty() && text[0] == '-') {
      text.remove_prefix(1);
      // A range must not run backwards: "35-33" is refused, "33-33" is the single number 33.
      if (!TakeByteNumber(text, &last) || last < first) return false;
    }
    for (int n = first; n <= last; ++n) set->set(static_cast<std::size_t>(n));
    if (text.empty()) return true;
    if (text[0] != ',') return false;
    // The next turn needs a number again, so a trailing comma as in "31," is refused.
    text.remove_prefix(1);
  }
}

// One pass finds the point and the first wrong byte; only then are the digits split and converted.
// *bound is left alone when a fault is returned.
AverageParse ParseAverage(std::string_view text, AverageBound* bound) {
  if (text.empty()) return {AverageFault::Empty, 0};
  std::size_t point = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' || c == ',') {
      if (point != std::string_view::npos) return {AverageFault::SecondPoint, i};
      if (i == 0) return {AverageFault::NoDigitBefore, i};
      point = i;
    } else if (c < '0' || c > '9') {
      return {AverageFault::NotADigit, i};
    }
  }
  // Without a point, `point` is npos, which the last index of a non-empty text cannot equal.
  if (point == text.size() - 1) return {AverageFault::NoDigitAfter, point};
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  AverageBound taken;
  taken.Given = true;
  // Counted after the leading zeros are dropped, so padding does not make a bound Huge; 12 digits
  // fit easily in Whole. "004.50000000" becomes Whole 4 and Fraction "5".
  taken.Huge = whole.size() > 12;
  for (char c : taken.Huge ? std::string_view() : whole) taken.Whole = taken.Whole * 10 + (c - '0');
  taken.Fraction = fraction;
  *bound = std::move(taken);
  return {};
}

// Keys are kept in the order given, repeated ones too. On false, those read before the unknown
// word remain in *keys.
bool ParseSortKeys(std::string_view text, std::vector<SortField>* keys) {
  static constexpr std::pair<std::string_view, SortKey> Names[] = {
      {"n", SortKey::Number},    {"name", SortKey::Name},       {"course", SortKey::Course},
      {"group", SortKey::Group}, {"average", SortKey::Average}, {"debts", SortKey::Debts},
  };
  keys->clear();
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string_view word = text.substr(0, comma);
    const bool descending = word.starts_with('-');
    if (descending) word.remove_prefix(1);
    const auto* found =
        std::find_if(std::begin(Names), std::end(Names), [&](const auto& n) { return n.first == word; });
    // An empty word matches no key, so an empty text, a doubled comma and a trailing comma all
    // fail here.
    if (found == std::end(Names)) return false;
    keys->push_back(SortField{found->second, descending});
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

namespace {

// A set of numbers as its shortest list: "31, 33-35".
std::string NumberListText(const std::bitset<256>& set) {
  std::string text;
  for (int n = 0; n < 256; ++n) {
    if (!set[static_cast<std::size_t>(n)]) continue;
    int last = n;
    while (last + 1 < 256 && set[static_cast<std::size_t>(last + 1)]) ++last;
    if (!text.empty()) text.append(", ");
    text.append(std::to_string(n));
    // Two neighbours are listed singly and three or more as a range: 1 and 2 give "1, 2", 33 to 35
    // give "33-35".
    if (last > n) text.append((last > n + 1 ? "-" : ", ") + std::to_string(last));
    // Resumes after the run; the loop's own step skips last + 1, already known to be absent.
    n = last;
  }
  return text;
}

std::string BoundText(const AverageBound& bound) {
  // A whole part of more than 12 digits is kept only as being above any
  // average.
  if (bound.Huge) return ">999999999999";
  std::string digits = std::to_string(bound.Whole);
  // The point is written as '.' even where the bound was given with a comma: "4,50" shows as
  // "4.5".
  if (!bound.Fraction.empty()) digits.append("." + bound.Fraction);
  return digits;
}

}  // namespace

// Collects one phrase for each filter given, in a fixed order, then joins them with commas; with
// no filter the text stays empty.
std::string FilterText(const RecordFilter& filter) {
  std::vector<std::string> parts;
  if (filter.ByCourse)
    parts.push_back(std::string(filter.Courses.count() == 1 ? "курс "_cp : "курсы "_cp) +
                    NumberListText(filter.Courses));
  if (filter.ByGroup)
    parts.push_back(std::string(filter.Groups.count() == 1 ? "группа "_cp : "группы "_cp) +
                    NumberListText(filter.Groups));
  // Shows the name in its folded form, the one Passes searches for, as the filter keeps no other.
  if (filter.ByName) parts.push_back(std::string("в ФИО «"_cp) + filter.FoldedName + std::string("»"_cp));
  if (filter.Debts) parts.push_back(std::string("с долгами"_cp));
  if (filter.MinAverage.Given)
    parts.push_back(std::string("средний балл не ниже "_cp) + BoundText(filter.MinAverage));
  if (filter.MaxAverage.Given)
    parts.push_back(std::string("средний балл не выше "_cp) + BoundText(filter.MaxAverage));
  std::string text;
  for (const std::string& part : parts) text.append((text.empty() ? "" : ", ") + part);
  return text;
}
