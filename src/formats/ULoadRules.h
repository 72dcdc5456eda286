// The load's rules of a record, shared by the CSV and the JSON reader: where
// in a record a problem lies and how it is told, the checks of a text, a
// byte, a record number and a count of sessions, and the exam names met
// lately, read once. What passes every check goes to the sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../base/UCp1251.h"
#include "../base/UJoin.h"
#include "../base/UNameCache.h"
#include "ULoadTypes.h"
#include "UNumberText.h"
#include "UUtf8Text.h"

namespace loadformats {

// An exam name met lately, as UTF-8 and as read: a file repeats its few
// exam names on every record, and finding one again costs less than reading
// it (see ExamNameOf).
struct KnownName {
  std::size_t Size = NoName;  // of Raw; NoName for a free place
  char Raw[4 * ExamNameCapacity];
  TextValue Value{ExamNameCapacity};
  static constexpr std::size_t NoName = static_cast<std::size_t>(-1);
};
inline constexpr unsigned KnownNameBits = 6;
inline constexpr std::size_t KnownNames = std::size_t{1} << KnownNameBits;

// What both readers share: where the records and the problems go, and the
// exam names met lately.
struct LoadRules {
  LoadSink Sink{};
  std::int64_t ProblemCount = 0;
  // Problems of the value being read, deferred until it is read whole.
  bool Deferring = false;
  std::vector<std::pair<std::int64_t, std::string>> Deferred;
  std::string Message;                   // the text of the problem being told
  KnownName Names[KnownNames + 1];       // the last place is only ever the second of its name
  TextValue LongName{ExamNameCapacity};  // a name too long to be kept among them
};

// Where in a record a problem lies: a column or a key, in an exam of a
// session when they are given (from 1). Its text is made only for a report.
struct Place {
  std::string_view Field;
  int Session = 0;
  int Exam = 0;
  // Literals take their size from their type: no strlen on the way of every exam.
  template <std::size_t N>
  Place(const char (&field)[N], int session = 0, int exam = 0)  // NOLINT: implicit by design
      : Field(field, N - 1), Session(session), Exam(exam) {}
  Place(std::string_view field) : Field(field) {}  // NOLINT: implicit by design
};

// Tells a problem of the line `line` to the sink, or defers it while a value
// is read (see Deferring).
void Report(LoadRules& s, std::int64_t line, const Place& where, std::string_view what);

// The problems of a text value; true when it has none.
inline bool CheckText(LoadRules& s, std::int64_t line, const Place& where, const TextValue& text) {
  bool good = true;
  if (text.BadUtf8) {
    Report(s, line, where, "недопустимая последовательность UTF-8"_cp);
    return false;
  }
  if (text.HasLacking) {
    Report(s, line, where,
           Join("у символа "_cp, CodePointName(text.Lacking), " нет формы в Windows-1251"_cp));
    good = false;
  }
  if (text.Count > text.Capacity) {
    Report(s, line, where,
           Join(static_cast<std::int64_t>(text.Count), " знаков, а можно не больше "_cp,
                static_cast<std::int64_t>(text.Capacity)));
    good = false;
  }
  return good;
}

inline bool IsKnown(const KnownName& known, std::string_view raw) {
  // An empty field's bytes may be no pointer at all: nothing is compared then.
  return known.Size == raw.size() && (raw.empty() || std::memcmp(known.Raw, raw.data(), raw.size()) == 0);
}

// Reads a name met for the first time into its place.
void ReadExamName(KnownName& known, std::string_view raw);

// A UTF-8 name's key words: its first and its last eight bytes (fewer
// when it is shorter) and its size, read without a byte beyond it.
inline void RawNameKey(std::string_view raw, std::uint64_t* first, std::uint64_t* second) {
  const char* p = raw.data();
  const std::size_t n = raw.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    a = low | std::uint64_t{high} << 32;
  } else if (n > 0) {
    a = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
        static_cast<unsigned char>(p[n - 1]) << 16;
  }
  *first = a;
  *second = b ^ n;
}

// An exam name's characters, read from its UTF-8 bytes, or found among the
// names met lately.
inline const TextValue& ExamNameOf(LoadRules& s, std::string_view raw) {
  if (raw.size() > sizeof(KnownName::Raw)) {
    ClearText(s.LongName);
    AddUtf8(s.LongName, raw);
    return s.LongName;
  }
  std::uint64_t first;
  std::uint64_t second;
  RawNameKey(raw, &first, &second);
  KnownName* places = &s.Names[NamePlace(first, second, KnownNameBits)];
  if (KnownName* known = FindName(places, [raw](const KnownName& entry) { return IsKnown(entry, raw); })) {
    return known->Value;
  }
  ReadExamName(*places, raw);
  return places->Value;
}

inline std::string_view ByteRule() {
  return "нужно целое число от 0 до 255"_cp;
}
inline std::string_view NumberRule() {
  return "нужен номер записи, целое число от 1"_cp;
}
inline std::string_view FractionRule() {
  return "нужно целое число, а не дробное"_cp;
}

// The largest record number: no record file holds more records.
inline constexpr std::uint64_t MostRecordNumber = 2147483647;

// Whether a number is a record number; the problem of one that is not.
inline bool IsRecordNumber(const NumberValue& n) {
  return n.Kind == NumberKind::Whole && !n.Negative && n.Value >= 1 && n.Value <= MostRecordNumber;
}
inline std::string_view RecordNumberProblem(const NumberValue& n) {
  if (n.Kind == NumberKind::Fraction) return FractionRule();
  if (n.Kind == NumberKind::Whole && !n.Negative && n.Value > MostRecordNumber) {
    return "номер записи больше 2147483647"_cp;
  }
  return NumberRule();
}

// At most min(2 x course, 10) sessions: what the listing would show.
// `sessions` is the count, or the number of the session a row gives, as the
// message says after "а ".
inline bool CheckSessionCount(LoadRules& s, std::int64_t line, const Place& where, int course, int sessions,
                              std::string_view given) {
  const int most = std::min(SessionsPerCourse * course, SessionCapacity);
  if (sessions <= most) return true;
  Report(s, line, where,
         Join("у курса "_cp, course, " сессий не больше "_cp, most, ", а "_cp, given, sessions));
  return false;
}

inline void Emit(LoadRules& s, const StudentRecord& record) {
  s.Sink.Record(s.Sink.Context, record);
}

}  // namespace loadformats
