// The record filters and the sort of the queries (see UFilters.h).
#include "UFilters.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "../dialogue/UCp1251.h"
#include "../dialogue/UPipeline.h"
#include "../platform/UPlatform.h"
#include "../records/USelection.h"
#include "UNameSearch.h"
#include "UQueryFormats.h"

bool IsExam(const ExamResult& exam) {
  return exam.ExamName.Length != 0 || exam.Mark != 0;
}

ExamTally TallyOf(const StudentRecord& record) {
  ExamTally tally;
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      if (!IsExam(exam)) continue;
      ++tally.Exams;
      tally.MarkSum += exam.Mark;
      if (exam.Mark <= 2) ++tally.Failing;
    }
  }
  return tally;
}

bool KeepsAll(const RecordFilter& filter) {
  return !filter.ByCourse && !filter.ByGroup && !filter.ByName && !filter.Debts && !filter.MinAverage.Given &&
         !filter.MaxAverage.Given;
}

namespace {

// The sign of sum / count - bound, exactly: the whole parts, then the
// digits of the quotient's fraction one by one against the bound's.
int CompareAverage(const ExamTally& tally, const AverageBound& bound) {
  if (bound.Huge) return -1;
  const std::int64_t whole = tally.MarkSum / tally.Exams;
  if (whole != bound.Whole) return whole < bound.Whole ? -1 : 1;
  std::int64_t rest = tally.MarkSum % tally.Exams;
  for (char d : bound.Fraction) {
    rest *= 10;
    const std::int64_t digit = rest / tally.Exams;
    rest %= tally.Exams;
    if (digit != d - '0') return digit < d - '0' ? -1 : 1;
  }
  return rest > 0 ? 1 : 0;
}

}  // namespace

bool Passes(const RecordFilter& filter, const StudentRecord& record) {
  if (filter.ByCourse && !filter.Courses.test(record.Course)) return false;
  if (filter.ByGroup && !filter.Groups.test(record.Group)) return false;
  if (filter.ByName && !NameContains(record, filter.FoldedName)) return false;
  if (!filter.Debts && !filter.MinAverage.Given && !filter.MaxAverage.Given) return true;
  const ExamTally tally = TallyOf(record);
  if (filter.Debts && tally.Failing == 0) return false;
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
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 4)
    number = number * 10 + (text[i++] - '0');
  if (i == 0 || number > 255) return false;
  text.remove_prefix(i);
  *value = number;
  return true;
}

}  // namespace

bool ParseNumberList(std::string_view text, std::bitset<256>* set) {
  set->reset();
  for (;;) {
    int first = 0;
    if (!TakeByteNumber(text, &first)) return false;
    int last = first;
    if (!text.empty() && text[0] == '-') {
      text.remove_prefix(1);
      if (!TakeByteNumber(text, &last) || last < first) return false;
    }
    for (int n = first; n <= last; ++n) set->set(static_cast<std::size_t>(n));
    if (text.empty()) return true;
    if (text[0] != ',') return false;
    text.remove_prefix(1);
  }
}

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
  if (point == text.size() - 1) return {AverageFault::NoDigitAfter, point};
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  AverageBound taken;
  taken.Given = true;
  taken.Huge = whole.size() > 12;
  for (char c : taken.Huge ? std::string_view() : whole) taken.Whole = taken.Whole * 10 + (c - '0');
  taken.Fraction = fraction;
  *bound = std::move(taken);
  return {};
}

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
    if (found == std::end(Names)) return false;
    keys->push_back(SortField{found->second, descending});
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

namespace {

// The weight of a byte in the first comparison of names: Cyrillic letters
// in the alphabet's order after every other character, Ё as Е, capitals as
// small letters (Latin too); every weight is above 0, which pads a shorter name.
constexpr std::array<std::uint8_t, 256> NameWeight = [] {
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

// The name's byte `i` of its sort form: 40 weights (0 beyond its end), then
// its 40 bytes (0 beyond its end). Two names compare as their sort forms do.
constexpr std::size_t NameLimit = 40;
constexpr std::size_t SortFormSize = 2 * NameLimit;

std::uint8_t SortFormByte(std::string_view name, std::size_t i) {
  if (i < NameLimit) return i < name.size() ? NameWeight[static_cast<unsigned char>(name[i])] : 0;
  i -= NameLimit;
  return i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
}

std::uint64_t SortFormPiece(std::string_view name, std::size_t round) {
  std::uint64_t piece = 0;
  for (std::size_t i = 0; i < 8; ++i) piece = (piece << 8) | SortFormByte(name, round * 8 + i);
  return piece;
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  for (std::size_t pass = 0; pass < 2; ++pass) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      const int x =
          pass == 0 ? NameWeight[static_cast<unsigned char>(a[i])] : static_cast<unsigned char>(a[i]);
      const int y =
          pass == 0 ? NameWeight[static_cast<unsigned char>(b[i])] : static_cast<unsigned char>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  }
  return 0;
}

namespace {

bool ByNumber(const SortEntry& a, const SortEntry& b) {
  return a.Number < b.Number;
}

// Gives each entry in Low the rank of (Low, High) among them, equal pairs
// one rank; the entries stand in that order.
void Rerank(std::vector<SortEntry>& entries) {
  std::uint32_t rank = 0;
  std::uint32_t lastLow = 0;
  std::uint64_t lastHigh = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SortEntry& e = entries[i];
    if (i > 0 && (e.Low != lastLow || e.High != lastHigh)) ++rank;
    lastLow = e.Low;
    lastHigh = e.High;
    e.Low = rank;
  }
}

bool ByRankThenPiece(const SortEntry& a, const SortEntry& b) {
  if (a.Low != b.Low) return a.Low < b.Low;
  if (a.High != b.High) return a.High < b.High;
  return a.Number < b.Number;
}

// Leaves in each entry's Low the rank of its name in the Russian
// alphabetical order (equal names one rank), the entries in file order. The
// names are compared by pieces of 8 bytes of their sort forms: a piece for
// every entry whose name still ties with another's, read again for it.
bool RankNames(std::vector<SortEntry>& entries, RecordFetch fetch, void* context) {
  StudentRecord record{};
  std::sort(entries.begin(), entries.end(), ByRankThenPiece);
  Rerank(entries);
  for (std::size_t round = 1; round < SortFormSize / 8; ++round) {
    bool tied = false;
    for (std::size_t i = 0; i < entries.size();) {
      std::size_t end = i + 1;
      while (end < entries.size() && entries[end].Low == entries[i].Low) ++end;
      if (end - i > 1) {
        for (std::size_t k = i; k < end; ++k) {
          if (!fetch(context, entries[k].Number, record)) return false;
          entries[k].High = SortFormPiece(TextOf(record.FullName), round);
        }
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(i),
                  entries.begin() + static_cast<std::ptrdiff_t>(end), ByRankThenPiece);
        tied = true;
      }
      i = end;
    }
    if (!tied) break;
    Rerank(entries);
  }
  std::sort(entries.begin(), entries.end(), ByNumber);
  return true;
}

// Builds a key of 96 bits from the top down: High, then Low's 32.
struct KeyBits {
  std::uint64_t High = 0;
  std::uint64_t Low = 0;  // 32 bits used
  int Used = 0;
  void Put(std::uint64_t value, int width) {
    High = (High << width) | (Low >> (32 - width));
    Low = ((Low << width) | value) & 0xFFFFFFFFu;
    Used += width;
  }
};

constexpr int AverageBits = 25;
constexpr std::uint64_t NoAverage = (std::uint64_t{1} << AverageBits) - 1;
constexpr std::uint64_t AverageTop = (std::uint64_t{1} << 24) - 1;

// The keys of `fields` up to the record's number, packed from the top.
void PackKey(SortEntry& entry, const StudentRecord& record, const std::vector<SortField>& fields) {
  KeyBits bits;
  bool seen[6] = {};
  for (const SortField& field : fields) {
    if (field.Key == SortKey::Number) break;
    bool& once = seen[static_cast<int>(field.Key)];
    if (once) continue;
    once = true;
    std::uint64_t value = 0;
    int width = 8;
    switch (field.Key) {
      case SortKey::Number: break;
      case SortKey::Name:
        value = entry.Low;
        width = 32;
        break;
      case SortKey::Course: value = record.Course; break;
      case SortKey::Group: value = record.Group; break;
      case SortKey::Debts: value = static_cast<std::uint64_t>(TallyOf(record).Failing); break;
      case SortKey::Average: {
        const ExamTally tally = TallyOf(record);
        width = AverageBits;
        if (tally.Exams == 0) {
          value = NoAverage;  // after all others in either direction
        } else {
          // Averages of at most 50 marks differ by more than 2^-16: this
          // fixed point keeps their order and their ties.
          value = (static_cast<std::uint64_t>(tally.MarkSum) << 16) / static_cast<std::uint64_t>(tally.Exams);
          if (field.Descending) value = AverageTop - value;
        }
        bits.Put(value, width);
        continue;
      }
    }
    if (field.Descending) value = (width == 32 ? 0xFFFFFFFFu : 0xFFu) - value;
    bits.Put(value, width);
  }
  // Every entry has the same fields, so the keys compare as packed, from the right.
  entry.High = bits.High;
  entry.Low = static_cast<std::uint32_t>(bits.Low);
}

}  // namespace

namespace {

// True when the names decide before the record's number does.
bool SortsByName(const std::vector<SortField>& keys) {
  for (const SortField& field : keys) {
    if (field.Key == SortKey::Number) return false;
    if (field.Key == SortKey::Name) return true;
  }
  return false;
}

}  // namespace

void PrepareSortEntry(SortEntry& entry, std::uint32_t number, const StudentRecord& record,
                      const std::vector<SortField>& keys) {
  entry.Number = number;
  if (SortsByName(keys)) {
    entry.High = SortFormPiece(TextOf(record.FullName), 0);
    entry.Low = 0;
  } else {
    PackKey(entry, record, keys);
  }
}

namespace {

// A part below this many entries sorts in less time than a worker takes to start.
constexpr std::size_t PartSortLeast = 1 << 16;

// Sorts `entries` in 2^depth parts at once on the work pipeline: each level
// splits every part at its middle (every entry of its first half before
// every entry of its second), the parts of a level split at once, and the
// last level's parts are sorted at once.
template <class Less>
void SortInParts(std::vector<SortEntry>& entries, const Less& less, int depth, int workers) {
  std::vector<std::size_t> bounds{0, entries.size()};
  for (int level = 0; level < depth; ++level) {
    std::vector<std::size_t> middles(bounds.size() - 1);
    (void)RunParts(static_cast<int>(middles.size()), workers, [&](int part) {
      const auto p = static_cast<std::size_t>(part);
      const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p]);
      const auto end = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]);
      const auto middle = begin + (end - begin) / 2;
      std::nth_element(begin, middle, end, less);
      middles[p] = static_cast<std::size_t>(middle - entries.begin());
      return OsOk;
    });
    std::vector<std::size_t> next;
    for (std::size_t p = 0; p + 1 < bounds.size(); ++p) {
      next.push_back(bounds[p]);
      next.push_back(middles[p]);
    }
    next.push_back(entries.size());
    bounds.swap(next);
  }
  (void)RunParts(static_cast<int>(bounds.size() - 1), workers, [&](int part) {
    const auto p = static_cast<std::size_t>(part);
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
              entries.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
    return OsOk;
  });
}

}  // namespace

bool SortRecords(std::vector<SortEntry>& records, const std::vector<SortField>& keys, RecordFetch fetch,
                 void* context) {
  bool numberDescending = false;
  for (const SortField& field : keys) {
    if (field.Key != SortKey::Number) continue;
    numberDescending = field.Descending;
    break;
  }
  if (SortsByName(keys)) {
    if (!RankNames(records, fetch, context)) return false;
    StudentRecord record{};
    for (SortEntry& e : records) {
      if (!fetch(context, e.Number, record)) return false;
      PackKey(e, record, keys);
    }
  }
  const auto less = [numberDescending](const SortEntry& a, const SortEntry& b) {
    if (a.High != b.High) return a.High < b.High;
    if (a.Low != b.Low) return a.Low < b.Low;
    return numberDescending ? a.Number > b.Number : a.Number < b.Number;
  };
  // Every two entries differ in their numbers: however the work is shared,
  // the order is the one order.
  const int workers = PipelineWorkers(8);
  int depth = 0;
  while (depth < 3 && (2 << depth) <= workers && records.size() >> depth >= PartSortLeast) ++depth;
  SortInParts(records, less, depth, workers);
  return true;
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
    if (last > n) text.append((last > n + 1 ? "-" : ", ") + std::to_string(last));
    n = last;
  }
  return text;
}

std::string BoundText(const AverageBound& bound) {
  // A whole part of more than 12 digits is kept only as being above any
  // average.
  if (bound.Huge) return ">999999999999";
  std::string digits = std::to_string(bound.Whole);
  if (!bound.Fraction.empty()) digits.append("." + bound.Fraction);
  return digits;
}

}  // namespace

std::string FilterText(const RecordFilter& filter) {
  std::vector<std::string> parts;
  if (filter.ByCourse)
    parts.push_back(std::string(filter.Courses.count() == 1 ? "курс "_cp : "курсы "_cp) +
                    NumberListText(filter.Courses));
  if (filter.ByGroup)
    parts.push_back(std::string(filter.Groups.count() == 1 ? "группа "_cp : "группы "_cp) +
                    NumberListText(filter.Groups));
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
