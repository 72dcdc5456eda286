// The CSV and JSON readers of the load. The input is read in pieces into
// one buffer; a row (CSV) or an object (JSON) is parsed once it lies in the
// buffer whole, so the parsers work on plain contiguous bytes and a row or
// an object cut by the end of a piece is simply parsed again after the next
// read.
// Texts are UTF-8 and become Windows-1251 character by character.
#include "ULoadFormats.h"

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../dialogue/UCp1251.h"
#include "../platform/UErrorCodes.h"
#include "UJoin.h"
#include "UQueryFormats.h"

namespace {

constexpr std::size_t NameCapacity = sizeof(BoundedText<40>::Chars);
constexpr std::size_t ExamNameCapacity = sizeof(BoundedText<10>::Chars);
constexpr std::size_t ReadPiece = std::size_t{1} << 16;
// Objects and arrays inside each other, deeper than any record needs; the
// limit keeps the reader's stack small whatever a line holds.
constexpr int NestingLimit = 64;

// ---- Messages ----------------------------------------------------------------------

// "U+2603": four hexadecimal digits at least, as characters are named.
std::string CodePointName(char32_t c) {
  const char* hex = "0123456789ABCDEF";
  std::string name = "U+";
  const int digits = c > 0xFFFFF ? 6 : c > 0xFFFF ? 5 : 4;
  for (int k = digits - 1; k >= 0; --k) name.push_back(hex[(c >> (4 * k)) & 0xF]);
  return name;
}

// ---- UTF-8 ---------------------------------------------------------------------------

// The character at `p`, and `p` moved past it; -1 for bytes that are no
// UTF-8 character (`p` then moved on by at least one byte).
std::int32_t NextCharacter(const unsigned char*& p, const unsigned char* end) {
  const unsigned lead = *p++;
  if (lead < 0x80) return static_cast<std::int32_t>(lead);
  int follow;
  std::uint32_t c;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 0; k < follow; ++k) {
    if (p == end || *p < low || *p > high) return -1;
    c = c << 6 | (*p++ & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::int32_t>(c);
}

bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
    } else if (NextCharacter(p, end) < 0) {
      return false;
    }
  }
  return true;
}

// ---- Texts of the record -----------------------------------------------------------

// A text field's characters as Windows-1251, kept up to one more than the
// field holds; the count goes on, so that a message can say how long it was.
struct TextValue {
  std::size_t Capacity;
  char Chars[NameCapacity + 1];
  std::size_t Count = 0;  // characters met
  std::size_t Kept = 0;
  char32_t Lacking = 0;  // the first character without a Windows-1251 form
  bool HasLacking = false;
  bool BadUtf8 = false;

  // The characters are not cleared: only the first Kept are ever read.
  explicit TextValue(std::size_t capacity)
      : Capacity(capacity) {}  // NOLINT: Chars is written before it is read
};

void AddCharacter(TextValue& text, char32_t c) {
  ++text.Count;
  const int byte = WrittenByteOf(c);
  if (byte < 0) {
    if (!text.HasLacking) text.Lacking = c;
    text.HasLacking = true;
    return;
  }
  if (text.Kept <= text.Capacity) text.Chars[text.Kept++] = static_cast<char>(byte);
}

void ClearText(TextValue& text) {
  text.Count = text.Kept = 0;
  text.HasLacking = text.BadUtf8 = false;
}

void KeepByte(TextValue& text, unsigned byte) {
  ++text.Count;
  if (text.Kept <= text.Capacity) text.Chars[text.Kept++] = static_cast<char>(byte);
}

void AddUtf8(TextValue& text, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Latin letters and А to я, the bulk of every name, straight to their byte.
    if (*p < 0x80) {
      KeepByte(text, *p++);
      continue;
    }
    if (end - p >= 2 &&
        ((p[0] == 0xD0 && p[1] >= 0x90 && p[1] <= 0xBF) || (p[0] == 0xD1 && p[1] >= 0x80 && p[1] <= 0x8F))) {
      KeepByte(text, (p[0] == 0xD0 ? 0xC0 - 0x90 : 0xF0 - 0x80) + p[1]);
      p += 2;
      continue;
    }
    const std::int32_t c = NextCharacter(p, end);
    if (c < 0) {
      text.BadUtf8 = true;
      return;
    }
    AddCharacter(text, static_cast<char32_t>(c));
  }
}

// Stores the characters kept, at most N; the bytes after them stay as they were.
template <std::size_t N>
void StoreValue(BoundedText<N>& field, const TextValue& text) {
  const std::size_t length = text.Kept <= N ? text.Kept : N;
  std::memcpy(field.Chars, text.Chars, length);
  field.Length = static_cast<std::uint8_t>(length);
}

// ---- Numbers ---------------------------------------------------------------------------

// Beyond every limit a number of the load has: a larger value is held here,
// so that reading one can never overflow.
constexpr std::uint64_t NumberCeiling = std::uint64_t{1} << 62;

// The value with one more digit, held at NumberCeiling (or a little above
// it, still far from overflowing) once it gets there.
inline std::uint64_t AddDigit(std::uint64_t value, unsigned digit) {
  return value >= NumberCeiling / 10 ? NumberCeiling : value * 10 + digit;
}

// Decimal digits only, nothing else; a value beyond NumberCeiling stays there.
bool ParseDigits(std::string_view text, std::uint64_t* value) {
  if (text.size() == 1) {  // a mark, a session, an exam: most numbers are one digit
    const auto digit = static_cast<unsigned>(text[0] - '0');
    *value = digit;
    return digit < 10;
  }
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = AddDigit(v, static_cast<unsigned>(c - '0'));
  }
  *value = v;
  return true;
}

// What a number field holds: a whole number (`1`, and as other tools write
// one, `1.0` or `1e0`), a number with a fraction, or no number at all.
enum class NumberKind : std::uint8_t { None, Whole, Fraction };

struct NumberValue {
  NumberKind Kind = NumberKind::None;
  bool Negative = false;    // below zero: -0 is 0
  std::uint64_t Value = 0;  // its magnitude, held at NumberCeiling
};

// The number I.F × 10^(±E) of the digits `integer` and `fraction`; the
// exponent is held far beyond any number of digits a line may have.
NumberValue NumberOf(bool negative, std::string_view integer, std::string_view fraction,
                     bool exponentNegative, std::uint64_t exponent) {
  const auto digits = static_cast<std::int64_t>(integer.size() + fraction.size());
  const auto e = static_cast<std::int64_t>(exponent);
  // The digits before the point once the exponent has moved it.
  const std::int64_t point = static_cast<std::int64_t>(integer.size()) + (exponentNegative ? -e : e);
  auto digit = [&](std::int64_t i) {
    return static_cast<unsigned>((i < static_cast<std::int64_t>(integer.size())
                                      ? integer[static_cast<std::size_t>(i)]
                                      : fraction[static_cast<std::size_t>(i) - integer.size()]) -
                                 '0');
  };
  NumberValue number;
  number.Kind = NumberKind::Whole;
  for (std::int64_t i = std::max<std::int64_t>(point, 0); i < digits; ++i) {
    if (digit(i) != 0) number.Kind = NumberKind::Fraction;
  }
  std::uint64_t value = 0;
  for (std::int64_t i = 0; i < std::min(point, digits) && value < NumberCeiling; ++i)
    value = AddDigit(value, digit(i));
  for (std::int64_t i = digits; i < point && value != 0 && value < NumberCeiling; ++i)
    value = AddDigit(value, 0);
  number.Value = value;
  number.Negative = negative && (value != 0 || number.Kind == NumberKind::Fraction);
  return number;
}

// A number as text: [-]digits[.digits][(e|E)[+|-]digits], leading zeros
// allowed. *end gets where it stops; the kind is None when no number starts
// at `p` or its fraction or exponent has no digits.
NumberValue ScanNumber(const char* p, const char* end, const char** stop) {
  const char* start = p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* integer = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  const std::string_view whole(integer, static_cast<std::size_t>(p - integer));
  std::string_view fraction;
  bool good = !whole.empty();
  if (p < end && *p == '.') {
    const char* from = ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    fraction = std::string_view(from, static_cast<std::size_t>(p - from));
    good = good && !fraction.empty();
  }
  bool exponentNegative = false;
  std::uint64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) exponentNegative = *p++ == '-';
    const char* from = p;
    while (p < end && *p >= '0' && *p <= '9') {
      if (exponent < NumberCeiling / 16) exponent = exponent * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    good = good && p > from;
  }
  *stop = good ? p : start;
  if (!good) return NumberValue{};
  return NumberOf(negative, whole, fraction, exponentNegative, exponent);
}

// A CSV field that is a number and nothing else, blanks around it aside.
NumberValue CsvNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (ParseDigits(text, &value)) return NumberValue{NumberKind::Whole, false, value};  // what list writes
  const char* stop = nullptr;
  NumberValue number = ScanNumber(text.data(), text.data() + text.size(), &stop);
  if (stop != text.data() + text.size()) return NumberValue{};
  return number;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- The input buffer ----------------------------------------------------------------

// The bytes after the buffered input: line feeds, the first of which ends
// every scan of a field or a string, so that the scans need no check of the
// end at each byte, and room for a scan that reads a whole word at a time.
constexpr std::size_t ScanSlack = 8;

// The bytes read and not yet used lie at [Start, End); a row or a line that
// does not fit into the whole buffer is longer than LoadLineLimit.
struct LoadInput {
  InputSource Source{};
  // Not cleared: only the pages the input reaches are ever touched.
  std::unique_ptr<char[]> Bytes{new char[LoadLineLimit + ScanSlack]};
  std::size_t Start = 0;
  std::size_t End = 0;
  bool Ended = false;
  int Status = OsOk;
  // The column of the first byte of the buffer on its line: what the bytes
  // moved out of it leave of the line.
  std::int64_t FirstColumn = 0;
};

enum class Fill : std::uint8_t { More, Ended, Full };

// Moves what is left to the front and reads after it.
Fill FillInput(LoadInput& in) {
  if (in.Ended) return Fill::Ended;
  if (in.Start > 0) {
    const char* q = in.Bytes.get() + in.Start;
    while (q > in.Bytes.get() && q[-1] != '\n' && q[-1] != '\r') --q;
    in.FirstColumn = (q == in.Bytes.get() ? in.FirstColumn : 0) + (in.Bytes.get() + in.Start - q);
    std::memmove(in.Bytes.get(), in.Bytes.get() + in.Start, in.End - in.Start);
    in.End -= in.Start;
    in.Start = 0;
    std::memset(in.Bytes.get() + in.End, '\n', ScanSlack);
  }
  if (in.End == LoadLineLimit) return Fill::Full;
  const std::size_t room = std::min(ReadPiece, LoadLineLimit - in.End);
  std::int64_t got = 0;
  const int status =
      in.Source.Read(in.Source.Context, in.Bytes.get() + in.End, static_cast<std::int64_t>(room), &got);
  if (status != OsOk) {
    in.Status = status;
    in.Ended = true;
    return Fill::Ended;
  }
  if (got <= 0) {
    in.Ended = true;
    return Fill::Ended;
  }
  in.End += static_cast<std::size_t>(got);
  std::memset(in.Bytes.get() + in.End, '\n', ScanSlack);
  return Fill::More;
}

// ---- The state of a load ---------------------------------------------------------------

// The columns of the CSV that mean something; the others are ignored.
enum Column : std::uint8_t {
  ColN,
  ColName,
  ColCourse,
  ColGroup,
  ColSession,
  ColExamNumber,
  ColExam,
  ColMark,
  Columns
};
constexpr std::string_view ColumnNames[Columns] = {"n",       "name",        "course", "group",
                                                   "session", "exam_number", "exam",   "mark"};
constexpr std::size_t NoColumn = static_cast<std::size_t>(-1);

// One field of a CSV row: its bytes in the buffer, between the quotes when
// it was quoted; `Doubled` when a doubled quote in it stands for one.
struct CsvField {
  const char* Start;  // its first byte, an opening quote included
  const char* Data;
  std::size_t Size;
  bool Doubled;
};

// The longest first part of a row that is compared whole with the rows after it.
constexpr std::size_t PrefixLimit = 512;

// The CSV record being gathered from consecutive rows with one number.
struct CsvRecord {
  bool Open = false;
  bool Bad = false;
  std::uint64_t Number = 0;
  std::int64_t Line = 0;
  // The first row's fields of the record's own columns, and its values.
  std::string RawName;
  std::string RawCourse;
  std::string RawGroup;
  int Course = -1;  // -1 when it was no byte value
  int Group = -1;
  // The first row's bytes before its first exam column, when they had no
  // problem: a row that starts with the same bytes belongs to the record and
  // needs no reading of them.
  std::string Prefix;
  std::int64_t PrefixLines = 0;  // line ends inside the prefix's quoted fields
  std::int64_t ExamLine[SessionCapacity][ExamsPerSession] = {};  // where each exam was given, 0 for none
  StudentRecord Record{};
};

// An exam name met lately, as UTF-8 and as read: a file repeats its few
// exam names on every record, and finding one again costs less than reading
// it (see ExamNameOf).
struct KnownName {
  std::size_t Size = NoName;  // of Raw; NoName for a free place
  char Raw[4 * ExamNameCapacity];
  TextValue Value{ExamNameCapacity};
  static constexpr std::size_t NoName = static_cast<std::size_t>(-1);
};
constexpr std::size_t KnownNames = 64;

// Where the JSON input stands in the array that holds the records, if one does.
enum class JsonArray : std::uint8_t {
  None,         // no array: objects one after another
  ExpectFirst,  // after '['
  ExpectValue,  // after ','
  AfterValue,
  Closed,
  Trailing,  // text after the closing bracket, told once
};

struct LoadState {
  LoadSink Sink{};
  LoadInput In;
  std::int64_t Line = 1;  // of the next byte to be used
  LoadFormat Format = LoadFormat::Detect;
  std::int64_t ProblemCount = 0;

  // CSV
  bool HeaderRead = false;
  bool HeaderBad = false;
  char Separator = 0;  // ',' or ';', chosen by the header
  std::size_t ColumnOf[Columns] = {};
  std::vector<std::uint8_t> ColumnRole;  // of every column of the header: a Column, Columns for none
  std::size_t LeadingColumns = 0;        // before the first exam column, 0 when a record column is after it
  bool PlainTail = false;                // session, exam_number, exam and mark follow them, and nothing else
  std::vector<CsvField> Fields;
  std::string Unescaped[Columns];
  std::string_view RowText[Columns];  // of the row being read, all set before use: a row clears nothing
  std::string Scratch;
  CsvRecord Current;
  std::int64_t RowLines = 0;  // line ends inside the quoted fields of the row being read
  std::map<std::uint64_t, std::uint64_t> SeenNumbers;  // runs of record numbers already ended: first -> last
  KnownName Names[KnownNames + 1];                     // the last place is only ever the second of its name
  TextValue LongName{ExamNameCapacity};                // a name too long to be kept among them
  bool Stop[256] = {};                                 // the bytes that end an unquoted field

  // Skipping a row or line too long to parse.
  bool SkipInQuotes = false;
  bool SkipAfterReturn = false;

  // JSON
  JsonArray Array = JsonArray::None;
  std::int64_t ArrayLine = 0;
  bool JsonValueSeen = false;
  bool AfterReturn = false;  // the last byte used was a CR: an LF after it ends no line
  bool JsonResync = false;   // skipping what is left of a value after its syntax problem
  bool ResyncAtLineStart = false;
  std::int64_t ResyncColumn = 0;
  std::int64_t LineColumn = 0;
  // Problems of the value being read, held until it is read whole.
  bool Holding = false;
  std::vector<std::pair<std::int64_t, std::string>> Held;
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

std::string PlaceText(const Place& place) {
  if (place.Session == 0) return std::string(place.Field);
  std::string text = Join("сессия "_cp, place.Session);
  if (place.Exam > 0) text += Join(", экзамен "_cp, place.Exam);
  if (!place.Field.empty()) text += Join(", ", place.Field);
  return text;
}

void Report(LoadState& s, std::int64_t line, const Place& where, std::string_view what) {
  ++s.ProblemCount;
  const bool plain = where.Field.empty() && where.Session == 0;
  if (s.Holding) {
    s.Held.emplace_back(line, plain ? std::string(what) : Join(PlaceText(where), ": ", what));
  } else if (plain) {
    s.Sink.Problem(s.Sink.Context, line, what);
  } else {
    s.Sink.Problem(s.Sink.Context, line, Join(PlaceText(where), ": ", what));
  }
}

// A column that means nothing to the load still holds UTF-8.
void ReportColumnNotUtf8(LoadState& s, std::int64_t line, std::size_t column) {
  const std::string where = Join("столбец "_cp, static_cast<std::int64_t>(column + 1));
  Report(s, line, std::string_view(where), "недопустимая последовательность UTF-8"_cp);
}

// The problems of a text value; true when it has none.
bool CheckText(LoadState& s, std::int64_t line, const Place& where, const TextValue& text) {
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

bool IsKnown(const KnownName& known, std::string_view raw) {
  // An empty field's bytes may be no pointer at all: nothing is compared then.
  return known.Size == raw.size() && (raw.empty() || std::memcmp(known.Raw, raw.data(), raw.size()) == 0);
}

// An exam name's characters, read from its UTF-8 bytes. A name has two
// places, the one its hash picks and the next: a name met for the first time
// takes the first, and the name that was there moves to the second, so that
// two names that share a place both stay.
const TextValue& ExamNameOf(LoadState& s, std::string_view raw) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  const std::size_t size = raw.size();
  const std::size_t hash =
      size == 0 ? 0 : (size * 0x9E37u ^ bytes[0] * 31u ^ bytes[size - 1] * 131u ^ bytes[size / 2] * 7u);
  KnownName* known = &s.Names[hash % KnownNames];
  if (IsKnown(known[0], raw)) return known[0].Value;
  if (IsKnown(known[1], raw)) return known[1].Value;
  if (size > sizeof(known->Raw)) {
    ClearText(s.LongName);
    AddUtf8(s.LongName, raw);
    return s.LongName;
  }
  known[1] = known[0];
  ClearText(known->Value);
  AddUtf8(known->Value, raw);
  if (size > 0) std::memcpy(known->Raw, raw.data(), size);
  known->Size = size;
  return known->Value;
}

std::string_view ByteRule() {
  return "нужно целое число от 0 до 255"_cp;
}
std::string_view NumberRule() {
  return "нужен номер записи, целое число от 1"_cp;
}
std::string_view FractionRule() {
  return "нужно целое число, а не дробное"_cp;
}

// The largest record number: no record file holds more records.
constexpr std::uint64_t MostRecordNumber = 2147483647;

// Whether a number is a record number; the problem of one that is not.
bool IsRecordNumber(const NumberValue& n) {
  return n.Kind == NumberKind::Whole && !n.Negative && n.Value >= 1 && n.Value <= MostRecordNumber;
}
std::string_view RecordNumberProblem(const NumberValue& n) {
  if (n.Kind == NumberKind::Fraction) return FractionRule();
  if (n.Kind == NumberKind::Whole && !n.Negative && n.Value > MostRecordNumber) {
    return "номер записи больше 2147483647"_cp;
  }
  return NumberRule();
}

// At most min(2 x course, 10) sessions: what the listing would show.
// `sessions` is the count, or the number of the session a row gives, as the
// message says after "а ".
bool CheckSessionCount(LoadState& s, std::int64_t line, const Place& where, int course, int sessions,
                       std::string_view given) {
  const int most = std::min(SessionsPerCourse * course, SessionCapacity);
  if (sessions <= most) return true;
  Report(s, line, where,
         Join("у курса "_cp, course, " сессий не больше "_cp, most, ", а "_cp, given, sessions));
  return false;
}

void Emit(LoadState& s, const StudentRecord& record) {
  s.Sink.Record(s.Sink.Context, record);
}

// ---- CSV: rows -------------------------------------------------------------------------

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Line ends inside a quoted field: CR LF, LF and CR each count once.
std::int64_t LineEndsIn(const char* from, const char* end) {
  std::int64_t count = 0;
  for (const char* p = from; p < end; ++p) {
    if (*p == '\r' || (*p == '\n' && (p == from || p[-1] != '\r'))) ++count;
  }
  return count;
}

// The syntax problem of a row, the first one met.
struct CsvSyntax {
  std::string_view Message;
  std::int64_t Line = 0;
};

constexpr std::uint64_t EveryByte = 0x0101010101010101u;
constexpr std::uint64_t HighBits = 0x8080808080808080u;

// The high bit of each byte of `word` below `limit`; the lowest is exact,
// which is all a scan needs.
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned limit) {
  return (word - EveryByte * limit) & ~word & HighBits;
}

inline std::uint64_t BytesEqual(std::uint64_t word, char c) {
  return BytesBelow(word ^ (EveryByte * static_cast<unsigned char>(c)), 1);
}

// Where the first byte that `found` marks in the word read at `p` lies.
inline const char* FirstMarked(const char* p, std::uint64_t found) {
  return p + (std::countr_zero(found) >> 3);
}

// The end of an unquoted field's bytes, eight at a time once the separator
// is known: the line feed after the buffered input stops the scan at the
// latest.
inline const char* ScanUnquoted(const char* p, const bool* stop, char separator) {
  if constexpr (std::endian::native == std::endian::little) {
    while (separator != 0) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof(word));
      const std::uint64_t found = BytesEqual(word, separator) | BytesEqual(word, '"') |
                                  BytesEqual(word, '\r') | BytesEqual(word, '\n');
      if (found != 0) return FirstMarked(p, found);
      p += sizeof(word);
    }
  }
  while (!stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The end of a JSON string's plain bytes: a quote, a backslash or a control
// character, the line's end at the latest.
inline const char* ScanString(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    for (;;) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof(word));
      const std::uint64_t found = BytesEqual(word, '"') | BytesEqual(word, '\\') | BytesBelow(word, 0x20);
      if (found != 0) return FirstMarked(p, found);
      p += sizeof(word);
    }
  }
  while (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

// Until the header has chosen, a comma and a semicolon both separate.
bool IsSeparator(const LoadState& s, char c) {
  return s.Separator == 0 ? c == ',' || c == ';' : c == s.Separator;
}

void ChooseSeparator(LoadState& s, char separator) {
  s.Separator = separator;
  s.Stop[static_cast<unsigned char>(separator == ',' ? ';' : ',')] = false;
}

// Parses one row from `p`; its fields go to s.Fields. Returns the end of the
// row and its line end, or nullptr when the buffer ends before the row does
// and more input may come. *lines gets the line ends inside quoted fields.
// *prefixed tells that the row started with its record's prefix, whose
// fields stand in s.Fields empty.
const char* ParseCsvRow(LoadState& s, const char* p, const char* end, bool atEnd, std::int64_t* lines,
                        CsvSyntax* syntax, bool* prefixed) {
  s.Fields.clear();
  *lines = 0;
  *prefixed = false;
  auto fail = [&](std::string_view message) {
    if (syntax->Message.empty()) *syntax = CsvSyntax{message, s.Line + *lines};
  };
  const std::string& prefix = s.Current.Prefix;
  if (s.Current.Open && !prefix.empty()) {
    // Whether the row starts so is known only once its first bytes are
    // there, so that a row reads the same wherever the input was cut.
    const auto left = static_cast<std::size_t>(end - p);
    if (left < prefix.size() && !atEnd) return nullptr;
    if (left >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0) {
      *prefixed = true;
      s.Fields.assign(s.LeadingColumns, CsvField{p, p, 0, false});
      p += prefix.size();
      *lines = s.Current.PrefixLines;
    }
  }
  for (;;) {
    // The field is kept in locals and stored once whole.
    const char* start = p;
    const char* data = p;
    std::size_t size = 0;
    bool doubled = false;
    if (p < end && *p == '"') {
      data = ++p;
      for (;;) {
        const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (found == nullptr) {
          if (!atEnd) return nullptr;
          fail("кавычки не закрыты до конца ввода"_cp);
          *lines += LineEndsIn(start, end);
          s.Fields.push_back(CsvField{start, data, static_cast<std::size_t>(end - data), doubled});
          return end;
        }
        const char* quote = static_cast<const char*>(found);
        if (quote + 1 == end && !atEnd) return nullptr;
        if (quote + 1 < end && quote[1] == '"') {
          doubled = true;
          p = quote + 2;
          continue;
        }
        *lines += LineEndsIn(start, quote);
        size = static_cast<std::size_t>(quote - data);
        p = quote + 1;
        break;
      }
      if (p < end && !IsSeparator(s, *p) && !IsLineEnd(*p)) {
        fail("после закрывающей кавычки нет разделителя"_cp);
        while (p < end && !IsSeparator(s, *p) && !IsLineEnd(*p)) ++p;
      }
    } else {
      const bool* stop = s.Stop;
      for (;;) {
        p = ScanUnquoted(p, stop, s.Separator);
        if (p < end && *p == '"') {
          fail("кавычка внутри поля без кавычек"_cp);
          ++p;
          continue;
        }
        break;
      }
      size = static_cast<std::size_t>(p - data);
    }
    s.Fields.push_back(CsvField{start, data, size, doubled});
    if (p == end) {
      if (!atEnd) return nullptr;
      return end;
    }
    if (*p == '\r') {
      if (p + 1 == end && !atEnd) return nullptr;
      return p + 1 < end && p[1] == '\n' ? p + 2 : p + 1;
    }
    if (*p == '\n') return p + 1;
    if (s.Separator == 0) ChooseSeparator(s, *p);  // the header's first separator decides
    ++p;
  }
}

// A field's bytes, a doubled quote as one (copied into `room` then).
std::string_view FieldText(const CsvField& field, std::string& room) {
  if (!field.Doubled) return std::string_view(field.Data, field.Size);
  room.clear();
  for (std::size_t i = 0; i < field.Size; ++i) {
    room.push_back(field.Data[i]);
    if (field.Data[i] == '"') ++i;
  }
  return room;
}

bool IsBlankRow(const LoadState& s) {
  for (const CsvField& field : s.Fields) {
    if (!TrimBlanks(std::string_view(field.Data, field.Size)).empty()) return false;
  }
  return true;
}

bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

void ReadCsvHeader(LoadState& s, std::int64_t line) {
  s.HeaderRead = true;
  for (std::size_t& column : s.ColumnOf) column = NoColumn;
  for (std::size_t i = 0; i < s.Fields.size(); ++i) {
    const std::string_view name = TrimBlanks(FieldText(s.Fields[i], s.Scratch));
    if (!IsUtf8(name)) {
      ReportColumnNotUtf8(s, line, i);
      s.HeaderBad = true;
      continue;
    }
    for (int c = 0; c < Columns; ++c) {
      if (!SameAsciiName(name, ColumnNames[c])) continue;
      if (s.ColumnOf[c] != NoColumn) {
        Report(s, line, "", Join("столбец «"_cp, ColumnNames[c], "» в заголовке дважды"_cp));
        s.HeaderBad = true;
      }
      s.ColumnOf[c] = i;
    }
  }
  for (int c = 0; c < Columns; ++c) {
    if (s.ColumnOf[c] != NoColumn) continue;
    Report(s, line, "", Join("в заголовке нет столбца «"_cp, ColumnNames[c], "»"_cp));
    s.HeaderBad = true;
  }
  s.ColumnRole.assign(s.Fields.size(), Columns);
  for (int c = 0; c < Columns; ++c) {
    if (s.ColumnOf[c] < s.ColumnRole.size()) s.ColumnRole[s.ColumnOf[c]] = static_cast<std::uint8_t>(c);
  }
  std::size_t firstExam = s.Fields.size();
  for (int c = ColSession; c <= ColMark; ++c) firstExam = std::min(firstExam, s.ColumnOf[c]);
  s.LeadingColumns = firstExam;
  for (int c = ColN; c <= ColGroup; ++c) {
    if (s.ColumnOf[c] > firstExam) s.LeadingColumns = 0;
  }
  s.PlainTail = s.LeadingColumns > 0 && s.Fields.size() == s.LeadingColumns + 4;
  for (int c = ColSession; c <= ColMark; ++c) {
    s.PlainTail = s.PlainTail && s.ColumnOf[c] == s.LeadingColumns + static_cast<std::size_t>(c - ColSession);
  }
  // From here on the separator is known: only it ends a field.
  if (s.Separator == 0) ChooseSeparator(s, ',');
}

// Whether `n` lies in a run of record numbers whose rows have ended.
bool NumberSeen(const LoadState& s, std::uint64_t n) {
  auto after = s.SeenNumbers.upper_bound(n);
  if (after == s.SeenNumbers.begin()) return false;
  --after;
  return n <= after->second;
}

void RememberNumber(LoadState& s, std::uint64_t n) {
  auto& runs = s.SeenNumbers;
  auto after = runs.upper_bound(n);
  if (after != runs.begin()) {
    auto before = std::prev(after);
    if (n <= before->second) return;
    if (before->second + 1 == n) {
      before->second = n;
      if (after != runs.end() && after->first == n + 1) {
        before->second = after->second;
        runs.erase(after);
      }
      return;
    }
  }
  if (after != runs.end() && after->first == n + 1) {
    const std::uint64_t last = after->second;
    runs.erase(after);
    runs.emplace(n, last);
    return;
  }
  runs.emplace(n, n);
}

void EndCsvRecord(LoadState& s) {
  CsvRecord& r = s.Current;
  if (r.Open && !r.Bad) Emit(s, r.Record);
  if (r.Open) RememberNumber(s, r.Number);
  r.Open = false;
}

// A byte field (course, group, mark) of a row: its value, or -1 after its
// problem was reported.
int CsvByte(LoadState& s, std::int64_t line, int column, std::string_view text) {
  const NumberValue number = CsvNumber(TrimBlanks(text));
  if (number.Kind == NumberKind::Whole && !number.Negative && number.Value <= 255) {
    return static_cast<int>(number.Value);
  }
  Report(s, line, ColumnNames[column],
         !IsUtf8(text) ? "недопустимая последовательность UTF-8"_cp
         : number.Kind == NumberKind::Fraction ? FractionRule()
                                               : ByteRule());
  return -1;
}

// A number of a row from 1 to `most`, or -1 after its problem.
int CsvPlace(LoadState& s, std::int64_t line, int column, std::string_view text, int most,
             std::string_view rule) {
  const NumberValue number = CsvNumber(TrimBlanks(text));
  if (number.Kind == NumberKind::Whole && !number.Negative && number.Value >= 1 &&
      number.Value <= static_cast<std::uint64_t>(most)) {
    return static_cast<int>(number.Value);
  }
  Report(s, line, ColumnNames[column],
         !IsUtf8(text) ? "недопустимая последовательность UTF-8"_cp
         : number.Kind == NumberKind::Fraction ? FractionRule()
                                               : rule);
  return -1;
}

// The row's fields of the columns that mean something, a doubled quote as
// one; the others are only read for whether they are UTF-8, from column
// `from` on. Fields missing at the end of a row count as empty. Returns false
// when a column before the first exam column had a problem.
bool GatherCsvFields(LoadState& s, std::int64_t line, std::size_t from, std::string_view (&text)[Columns]) {
  const std::size_t count = s.Fields.size();
  for (int c = 0; c < Columns; ++c) {
    const std::size_t i = s.ColumnOf[c];
    text[c] = i < count ? FieldText(s.Fields[i], s.Unescaped[c]) : std::string_view();
  }
  bool leadingGood = true;
  for (std::size_t i = from; i < count; ++i) {
    if (i < s.ColumnRole.size() && s.ColumnRole[i] < Columns) continue;
    if (IsUtf8(std::string_view(s.Fields[i].Data, s.Fields[i].Size))) continue;
    ReportColumnNotUtf8(s, line, i);
    leadingGood = leadingGood && i >= s.LeadingColumns;
  }
  return leadingGood;
}

// Opens the record that the row starts; the row's own problems so far
// decide whether its first part may stand for the rows after it.
void OpenCsvRecord(LoadState& s, const char* row, std::int64_t line, std::uint64_t number,
                   const std::string_view (&text)[Columns], const TextValue& name, int course, int group,
                   bool leadingGood) {
  EndCsvRecord(s);
  CsvRecord& r = s.Current;
  r.Open = true;
  r.Bad = false;
  r.Number = number;
  r.Line = line;
  r.RawName.assign(text[ColName]);
  r.RawCourse.assign(text[ColCourse]);
  r.RawGroup.assign(text[ColGroup]);
  r.Course = course;
  r.Group = group;
  r.Prefix.clear();
  r.PrefixLines = 0;
  if (leadingGood && s.LeadingColumns > 0 && s.Fields.size() > s.LeadingColumns) {
    const auto size = static_cast<std::size_t>(s.Fields[s.LeadingColumns].Start - row);
    if (size <= PrefixLimit) {
      r.Prefix.assign(row, size);
      r.PrefixLines = s.RowLines == 0 ? 0 : LineEndsIn(row, row + size);
    }
  }
  std::memset(r.ExamLine, 0, sizeof(r.ExamLine));
  std::memset(&r.Record, 0, sizeof(r.Record));
  StoreValue(r.Record.FullName, name);
  r.Record.Course = static_cast<std::uint8_t>(course < 0 ? 0 : course);
  r.Record.Group = static_cast<std::uint8_t>(group < 0 ? 0 : group);
  if (NumberSeen(s, number)) {
    Report(s, line, ColumnNames[ColN],
           Join("строки записи "_cp, static_cast<std::int64_t>(number),
                " разорваны, они должны идти подряд"_cp));
    r.Bad = true;
  }
}

// The record's own columns of a row that goes on with its record: the same
// as its first row had. A field with the same bytes as there needs no second
// reading, and its problem, if it had one, was told there.
bool CheckContinuingRow(LoadState& s, std::int64_t line, const std::string_view (&text)[Columns],
                        int* course) {
  CsvRecord& r = s.Current;
  bool good = true;
  auto differs = [&](int column) {
    Report(s, line, ColumnNames[column], Join("не совпадает со строкой "_cp, r.Line, " той же записи"_cp));
    good = false;
  };
  if (text[ColName] != r.RawName) {
    TextValue name(NameCapacity);
    AddUtf8(name, text[ColName]);
    if (CheckText(s, line, ColumnNames[ColName], name)) differs(ColName);
    good = false;
  }
  *course = r.Course;
  if (text[ColCourse] != r.RawCourse) {
    const int value = CsvByte(s, line, ColCourse, text[ColCourse]);
    if (value >= 0 && r.Course >= 0 && value != r.Course) differs(ColCourse);
    good = good && value >= 0;
  }
  if (text[ColGroup] != r.RawGroup) {
    const int value = CsvByte(s, line, ColGroup, text[ColGroup]);
    if (value >= 0 && r.Group >= 0 && value != r.Group) differs(ColGroup);
    good = good && value >= 0;
  }
  return good;
}

// The exam a row gives, if it gives one, into the record (when `record`).
bool ReadCsvExam(LoadState& s, std::int64_t line, const std::string_view (&text)[Columns], int course,
                 bool record, bool rowGood) {
  if (TrimBlanks(text[ColSession]).empty() && TrimBlanks(text[ColExamNumber]).empty()) {
    if (TrimBlanks(text[ColExam]).empty() && TrimBlanks(text[ColMark]).empty()) return true;
    Report(s, line, "exam, mark", "заданы без session и exam_number"_cp);
    return false;
  }
  const int session =
      CsvPlace(s, line, ColSession, text[ColSession], SessionCapacity, "нужен номер сессии от 1 до 10"_cp);
  const int exam = CsvPlace(s, line, ColExamNumber, text[ColExamNumber], ExamsPerSession,
                            "нужен номер экзамена от 1 до 5"_cp);
  const TextValue& name = ExamNameOf(s, text[ColExam]);
  const bool nameGood = CheckText(s, line, ColumnNames[ColExam], name);
  const int mark = CsvByte(s, line, ColMark, text[ColMark]);
  bool good = session > 0 && exam > 0 && nameGood && mark >= 0;
  if (session > 0 && course >= 0) {
    good = CheckSessionCount(s, line, ColumnNames[ColSession], course, session, "это сессия "_cp) && good;
  }
  if (!record || session < 0 || exam < 0) return good;
  std::int64_t& given = s.Current.ExamLine[session - 1][exam - 1];
  if (given != 0) {
    Report(s, line, "", Join("экзамен "_cp, exam, " сессии "_cp, session, " уже указан в строке "_cp, given));
    return false;
  }
  given = line;
  if (good && rowGood) {
    ExamResult& result = s.Current.Record.Sessions[session - 1].Exams[exam - 1];
    StoreValue(result.ExamName, name);
    result.Mark = static_cast<std::uint8_t>(mark);
  }
  return good;
}

void ReadCsvRecordRow(LoadState& s, const char* row, std::int64_t line, bool prefixed) {
  std::string_view(&text)[Columns] = s.RowText;
  const std::int64_t problemsBefore = s.ProblemCount;
  const bool leadingGood = GatherCsvFields(s, line, prefixed ? s.LeadingColumns : 0, text);
  bool rowGood = s.ProblemCount == problemsBefore;
  CsvRecord& r = s.Current;
  int course = r.Course;
  bool numbered = true;
  if (!prefixed) {
    const NumberValue n = CsvNumber(TrimBlanks(text[ColN]));
    const std::uint64_t number = n.Value;
    numbered = IsRecordNumber(n);
    if (!numbered) {
      Report(s, line, ColumnNames[ColN],
             IsUtf8(text[ColN]) ? RecordNumberProblem(n) : "недопустимая последовательность UTF-8"_cp);
      rowGood = false;
    }
    if (numbered && r.Open && number == r.Number) {
      rowGood = CheckContinuingRow(s, line, text, &course) && rowGood;
    } else {
      TextValue name(NameCapacity);
      AddUtf8(name, text[ColName]);
      const bool nameGood = CheckText(s, line, ColumnNames[ColName], name);
      course = CsvByte(s, line, ColCourse, text[ColCourse]);
      const int group = CsvByte(s, line, ColGroup, text[ColGroup]);
      rowGood = rowGood && nameGood && course >= 0 && group >= 0;
      if (numbered) OpenCsvRecord(s, row, line, number, text, name, course, group, leadingGood && rowGood);
      if (!numbered) course = -1;
    }
  }
  rowGood = ReadCsvExam(s, line, text, course, numbered, rowGood) && rowGood;
  if (!rowGood && numbered) r.Bad = true;
}

// Digits from `p` up to the byte `stop`, at most `most` of them: their
// value, or -1 when anything else stands there.
int PlainDigits(const char*& p, char stop, int most) {
  int value = 0;
  const char* start = p;
  while (*p >= '0' && *p <= '9' && p - start < most) value = value * 10 + (*p++ - '0');
  return p > start && *p == stop ? value : -1;
}

// A row as list writes it, once its record's first part is behind `p`:
// session, exam number, a plain exam name and the mark, then the line end,
// all of them good and the exam new to the record. It is read straight and
// its end returned; anything else (a problem, a quote, a row the buffer cuts)
// gives nullptr, and the row is read the general way from its start, to the
// same result for a row that is good.
const char* ReadPlainCsvTail(LoadState& s, const char* p, const char* end, std::int64_t line) {
  const char separator = s.Separator;
  const int session = PlainDigits(p, separator, 2);
  if (session < 1 || session > SessionCapacity) return nullptr;
  const int exam = PlainDigits(++p, separator, 1);
  if (exam < 1 || exam > ExamsPerSession) return nullptr;
  const char* name = ++p;
  p = ScanUnquoted(p, s.Stop, separator);
  if (p >= end || *p != separator) return nullptr;
  const std::string_view raw(name, static_cast<std::size_t>(p - name));
  const char* digits = ++p;
  int mark = 0;
  while (*p >= '0' && *p <= '9' && p - digits < 3) mark = mark * 10 + (*p++ - '0');
  // A line feed ends the row; a carriage return needs the byte after it.
  if (p == digits || mark > 255 || p >= end) return nullptr;
  const char* next = nullptr;
  if (*p == '\n') {
    next = p + 1;
  } else if (*p == '\r' && p + 1 < end) {
    next = p[1] == '\n' ? p + 2 : p + 1;
  } else {
    return nullptr;
  }
  CsvRecord& r = s.Current;
  if (session > std::min(SessionsPerCourse * r.Course, SessionCapacity)) return nullptr;
  std::int64_t& given = r.ExamLine[session - 1][exam - 1];
  if (given != 0) return nullptr;
  const TextValue& text = ExamNameOf(s, raw);
  if (text.BadUtf8 || text.HasLacking || text.Count > text.Capacity) return nullptr;
  given = line;
  ExamResult& result = r.Record.Sessions[session - 1].Exams[exam - 1];
  StoreValue(result.ExamName, text);
  result.Mark = static_cast<std::uint8_t>(mark);
  return next;
}

void ReadCsvRow(LoadState& s, const char* row, std::int64_t line, const CsvSyntax& syntax, bool prefixed) {
  if (!syntax.Message.empty()) {
    // Where the quoting went wrong the fields cannot be told apart: the
    // row's one problem is that, and the record it may belong to is not whole.
    Report(s, syntax.Line, "", syntax.Message);
    if (!s.HeaderRead) s.HeaderRead = s.HeaderBad = true;
    s.Current.Bad = true;
    return;
  }
  if (!prefixed && IsBlankRow(s)) return;
  if (!s.HeaderRead) {
    ReadCsvHeader(s, line);
    return;
  }
  if (s.HeaderBad) return;  // no row can be read without its columns
  ReadCsvRecordRow(s, row, line, prefixed);
}

// ---- JSON ----------------------------------------------------------------------------

// A JSON value read from its start in the buffer, over as many lines as it
// takes; the first syntax problem stops it. A value cut by the end of the
// buffer fails there, at End, and is read again once more input is in.
struct JsonCursor {
  const char* P;
  const char* End;
  std::string_view Failure;
  int Depth = 0;
  const char* FailedAt = nullptr;
  std::int64_t Lines = 0;  // line ends passed
};

bool Failed(const JsonCursor& j) {
  return !j.Failure.empty();
}

void FailJson(JsonCursor& j, std::string_view message) {
  if (!j.Failure.empty()) return;
  j.Failure = message;
  j.FailedAt = j.P;
}

// Blanks and line ends; CR LF, LF and CR each count as one line end.
void SkipSpace(JsonCursor& j) {
  const char* p = j.P;
  if (p == j.End) return;
  if (static_cast<unsigned char>(*p) > ' ') return;  // most calls find no blank
  if (Failed(j)) return;  // the line ends after a problem are the resync's to count
  while (p < j.End) {
    const char c = *p;
    if (c == ' ' || c == '\t') {
      ++p;
    } else if (c == '\n' || c == '\r') {
      if (c == '\n' || p + 1 == j.End || p[1] != '\n') ++j.Lines;
      ++p;
    } else {
      break;
    }
  }
  j.P = p;
}

bool Peek(JsonCursor& j, char c) {
  SkipSpace(j);
  return j.P < j.End && *j.P == c;
}

bool Take(JsonCursor& j, char c) {
  if (!Peek(j, c)) return false;
  ++j.P;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits of a \u escape.
std::int32_t HexQuad(JsonCursor& j) {
  if (j.End - j.P < 4) {
    j.P = j.End;  // cut short: more input may complete it
    return -1;
  }
  std::int32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = HexValue(j.P[k]);
    if (digit < 0) return -1;
    value = value << 4 | digit;
  }
  j.P += 4;
  return value;
}

// A string at the cursor (after blanks), its characters into `text` when
// given; a string's bytes must be UTF-8 whether or not they are kept.
void ReadString(JsonCursor& j, TextValue* text) {
  SkipSpace(j);
  if (j.P == j.End || *j.P != '"') {
    FailJson(j, "JSON: ждётся строка в кавычках"_cp);
    return;
  }
  ++j.P;
  for (;;) {
    const char* run = j.P;
    // The line's end is a line end or the line feed after the buffered
    // input: a control character, which stops the scan.
    const char* q = ScanString(run);
    j.P = q < j.End ? q : j.End;
    const std::string_view plain(run, static_cast<std::size_t>(j.P - run));
    if (text != nullptr) {
      AddUtf8(*text, plain);
    } else if (!IsUtf8(plain)) {
      FailJson(j, "недопустимая последовательность UTF-8"_cp);
      return;
    }
    if (j.P == j.End) {
      FailJson(j, "JSON: строка не закрыта"_cp);
      return;
    }
    const char c = *j.P++;
    if (c == '"') return;
    if (c == '\n' || c == '\r') {
      --j.P;  // a string ends on its line; the line end is the next one's
      FailJson(j, "JSON: строка не закрыта"_cp);
      return;
    }
    if (c != '\\') {
      FailJson(j, "JSON: управляющий символ в строке"_cp);
      return;
    }
    if (j.P == j.End) {
      FailJson(j, "JSON: строка не закрыта"_cp);
      return;
    }
    const char e = *j.P++;
    const char* simple = "\"\\/bfnrt";
    const char* meant = "\"\\/\b\f\n\r\t";
    const char* found = e != '\0' ? std::strchr(simple, e) : nullptr;
    char32_t character;
    if (found != nullptr) {
      character = static_cast<unsigned char>(meant[found - simple]);
    } else if (e == 'u') {
      std::int32_t unit = HexQuad(j);
      if (unit >= 0xD800 && unit <= 0xDBFF && j.End - j.P < 6) {
        j.P = j.End;  // its second half may come with more input
        unit = -1;
      } else if (unit >= 0xD800 && unit <= 0xDBFF && j.P[0] == '\\' && j.P[1] == 'u') {
        j.P += 2;
        const std::int32_t low = HexQuad(j);
        unit = low >= 0xDC00 && low <= 0xDFFF ? 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00) : -1;
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        unit = -1;  // half of a pair alone
      }
      if (unit < 0) {
        FailJson(j, "JSON: неверная escape-последовательность"_cp);
        return;
      }
      character = static_cast<char32_t>(unit);
    } else {
      FailJson(j, "JSON: неверная escape-последовательность"_cp);
      return;
    }
    if (text != nullptr) AddCharacter(*text, character);
  }
}

// A number at the cursor, in JSON's syntax: no leading zero, a digit after
// the point and in the exponent.
NumberValue ReadNumber(JsonCursor& j) {
  SkipSpace(j);
  const char* start = j.P;
  const char* digits = start < j.End && *start == '-' ? start + 1 : start;
  const char* stop = nullptr;
  const NumberValue number = ScanNumber(start, j.End, &stop);
  if (stop == start || (digits + 1 < stop && *digits == '0' && digits[1] >= '0' && digits[1] <= '9')) {
    // A number cut by the end of the buffer may yet be one.
    const char* p = start;
    while (p < j.End && *p != '\0' && std::strchr("-+.eE0123456789", *p) != nullptr) ++p;
    if (p == j.End) j.P = j.End;
    FailJson(j, "JSON: неверное число"_cp);
    return NumberValue{};
  }
  j.P = stop;
  return number;
}

bool StartsNumber(JsonCursor& j) {
  SkipSpace(j);
  return j.P < j.End && (*j.P == '-' || (*j.P >= '0' && *j.P <= '9'));
}

void SkipValue(JsonCursor& j);

// The members or items of an object or array after its opening bracket;
// `member` reads one of them.
template <class Member>
void ReadItems(JsonCursor& j, char close, Member member) {
  if (++j.Depth > NestingLimit) {
    FailJson(j, "JSON: слишком глубокая вложенность"_cp);
    return;
  }
  if (Take(j, close)) {
    --j.Depth;
    return;
  }
  for (;;) {
    member();
    if (Failed(j)) return;
    if (Take(j, ',')) continue;
    if (Take(j, close)) break;
    FailJson(j, close == '}' ? "JSON: ждётся «,» или «}»"_cp : "JSON: ждётся «,» или «]»"_cp);
    return;
  }
  --j.Depth;
}

// A key and its colon; the key's first characters into `key`.
void ReadKey(JsonCursor& j, TextValue& key) {
  // A key of plain letters, as every writer gives the ones that mean
  // something, is taken as it stands.
  SkipSpace(j);
  const char* q = j.P + 1;
  if (j.P < j.End && *j.P == '"') {
    while (q < j.End && q - j.P <= static_cast<std::ptrdiff_t>(key.Capacity) &&
           ((*q >= 'a' && *q <= 'z') || *q == '_'))
      ++q;
  }
  if (q < j.End && *q == '"' && q - j.P > 1) {
    const auto size = static_cast<std::size_t>(q - j.P - 1);
    std::memcpy(key.Chars, j.P + 1, size);
    key.Count = key.Kept = size;
    j.P = q + 1;
    if (!Take(j, ':')) FailJson(j, "JSON: ждётся «:»"_cp);
    return;
  }
  ReadString(j, &key);
  if (Failed(j)) return;
  if (key.BadUtf8) FailJson(j, "недопустимая последовательность UTF-8"_cp);
  if (!Take(j, ':')) FailJson(j, "JSON: ждётся «:»"_cp);
}

bool IsKey(const TextValue& key, std::string_view name) {
  return !key.BadUtf8 && key.Count == key.Kept && std::string_view(key.Chars, key.Kept) == name;
}

void SkipValue(JsonCursor& j) {
  SkipSpace(j);
  if (j.P == j.End) {
    FailJson(j, "JSON: ждётся значение"_cp);
    return;
  }
  const char c = *j.P;
  if (c == '"') {
    ReadString(j, nullptr);
  } else if (c == '{') {
    ++j.P;
    ReadItems(j, '}', [&j] {
      TextValue key(NameCapacity);
      ReadKey(j, key);
      if (!Failed(j)) SkipValue(j);
    });
  } else if (c == '[') {
    ++j.P;
    ReadItems(j, ']', [&j] { SkipValue(j); });
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    (void)ReadNumber(j);
  } else {
    const auto left = static_cast<std::size_t>(j.End - j.P);
    for (std::string_view word : {"true", "false", "null"}) {
      if (left >= word.size() && std::string_view(j.P, word.size()) == word) {
        j.P += word.size();
        return;
      }
      if (left < word.size() && word.substr(0, left) == std::string_view(j.P, left)) j.P = j.End;
    }
    FailJson(j, "JSON: ждётся значение"_cp);
  }
}

// The record of one JSON line as it is read, and what its checks found.
struct JsonRecord {
  StudentRecord Record{};
  bool Bad = false;
  bool Seen[5] = {};  // n, name, course, group, sessions
  int Course = -1;
  int Sessions = 0;
};

enum JsonKey : std::uint8_t { KeyN, KeyName, KeyCourse, KeyGroup, KeySessions, Keys };
constexpr std::string_view JsonKeyNames[Keys] = {"n", "name", "course", "group", "sessions"};

// A byte value (course, group, mark), or -1 after its problem.
int JsonByte(LoadState& s, JsonCursor& j, std::int64_t line, const Place& where) {
  NumberValue number;
  if (StartsNumber(j)) {
    number = ReadNumber(j);
    if (Failed(j)) return -1;
    if (number.Kind == NumberKind::Whole && !number.Negative && number.Value <= 255) {
      return static_cast<int>(number.Value);
    }
  } else {
    SkipValue(j);
    if (Failed(j)) return -1;
  }
  Report(s, line, where, number.Kind == NumberKind::Fraction ? FractionRule() : ByteRule());
  return -1;
}

void ReadExam(LoadState& s, JsonCursor& j, std::int64_t line, JsonRecord& r, int session, int exam) {
  const Place where("", session + 1, exam + 1);
  if (!Peek(j, '{')) {
    SkipValue(j);
    if (Failed(j)) return;
    Report(s, line, where, "ждётся объект"_cp);
    r.Bad = true;
    return;
  }
  ++j.P;
  TextValue name(ExamNameCapacity);
  int mark = -1;
  bool named = false;
  bool marked = false;
  ReadItems(j, '}', [&] {
    TextValue key(NameCapacity);
    ReadKey(j, key);
    if (Failed(j)) return;
    const bool isName = IsKey(key, std::string_view("exam"));
    const bool isMark = IsKey(key, std::string_view("mark"));
    if ((isName && named) || (isMark && marked)) {
      Report(s, line, where, Join("ключ «"_cp, isName ? "exam" : "mark", "» повторён"_cp));
      r.Bad = true;
    }
    if (isName) {
      named = true;
      if (Peek(j, '"')) {
        ClearText(name);  // a key given twice is read anew
        ReadString(j, &name);
        if (Failed(j)) return;
        if (!CheckText(s, line, Place("exam", session + 1, exam + 1), name)) r.Bad = true;
      } else {
        SkipValue(j);
        if (Failed(j)) return;
        Report(s, line, Place("exam", session + 1, exam + 1), "ждётся строка"_cp);
        r.Bad = true;
      }
    } else if (isMark) {
      marked = true;
      mark = JsonByte(s, j, line, Place("mark", session + 1, exam + 1));
      if (mark < 0) r.Bad = true;
    } else {
      SkipValue(j);
    }
  });
  if (Failed(j)) return;
  for (std::string_view key : {"exam", "mark"}) {
    if ((key == "exam" && named) || (key == "mark" && marked)) continue;
    Report(s, line, where, Join("нет ключа «"_cp, key, "»"_cp));
    r.Bad = true;
  }
  if (session < SessionCapacity && mark >= 0) {
    ExamResult& result = r.Record.Sessions[session].Exams[exam];
    StoreValue(result.ExamName, name);
    result.Mark = static_cast<std::uint8_t>(mark);
  }
}

// Whether the nine bytes at `p` are `text`: a word and a byte, as a call of
// memcmp for every exam would cost more than the comparison.
bool StartsWithNine(const char* p, const char (&text)[10]) {
  std::uint64_t have;
  std::uint64_t want;
  std::memcpy(&have, p, sizeof(have));
  std::memcpy(&want, text, sizeof(want));
  return have == want && p[8] == text[8];
}

// An exam in the form every writer of this program gives it, read straight:
// {"exam":"…","mark":N} without a blank, an escape or a mark above 255.
// Anything else is read by ReadExam from the same place, to the same result.
bool ReadPlainExam(LoadState& s, JsonCursor& j, std::int64_t line, JsonRecord& r, int session, int exam) {
  const char* p = j.P;
  if (j.End - p < 9 || !StartsWithNine(p, "{\"exam\":\"")) return false;
  const char* name = p + 9;
  const char* q = ScanString(name);  // the line's end stops it
  if (q >= j.End || *q != '"' || j.End - q < 9 + 2 || !StartsWithNine(q, "\",\"mark\":")) return false;
  const char* digits = q + 9;
  const char* d = digits;
  std::uint64_t mark = 0;
  while (d < j.End && *d >= '0' && *d <= '9' && d - digits < 3)
    mark = mark * 10 + static_cast<unsigned>(*d++ - '0');
  if (d == digits || d >= j.End || *d != '}' || (d - digits > 1 && *digits == '0') || mark > 255)
    return false;
  const TextValue& text = ExamNameOf(s, std::string_view(name, static_cast<std::size_t>(q - name)));
  if (!CheckText(s, line, Place("exam", session + 1, exam + 1), text)) r.Bad = true;
  if (session < SessionCapacity) {
    ExamResult& result = r.Record.Sessions[session].Exams[exam];
    StoreValue(result.ExamName, text);
    result.Mark = static_cast<std::uint8_t>(mark);
  }
  j.P = d + 1;
  return true;
}

void ReadSessions(LoadState& s, JsonCursor& j, std::int64_t line, JsonRecord& r) {
  if (!Peek(j, '[')) {
    SkipValue(j);
    if (Failed(j)) return;
    Report(s, line, "sessions", "ждётся массив сессий"_cp);
    r.Bad = true;
    return;
  }
  ++j.P;
  ReadItems(j, ']', [&] {
    const int session = r.Sessions++;
    if (!Peek(j, '[')) {
      SkipValue(j);
      if (Failed(j)) return;
      Report(s, line, Place("", session + 1), "ждётся массив экзаменов"_cp);
      r.Bad = true;
      return;
    }
    ++j.P;
    int exams = 0;
    ReadItems(j, ']', [&] {
      const int exam = exams++;
      if (exam < ExamsPerSession) {
        SkipSpace(j);
        if (!ReadPlainExam(s, j, line, r, session, exam)) ReadExam(s, j, line, r, session, exam);
        return;
      }
      SkipValue(j);
      if (exam == ExamsPerSession) {
        Report(s, line, Place("", session + 1), "больше 5 экзаменов"_cp);
        r.Bad = true;
      }
    });
  });
}

// The members of an object at the cursor, after its opening brace, into
// the record of a JSON value that starts on `line`.
void ReadJsonMembers(LoadState& s, JsonCursor& j, std::int64_t line, JsonRecord& r) {
  ReadItems(j, '}', [&] {
    TextValue key(NameCapacity);
    ReadKey(j, key);
    if (Failed(j)) return;
    int which = Keys;
    for (int k = 0; k < Keys; ++k) {
      if (IsKey(key, JsonKeyNames[k])) which = k;
    }
    if (which == Keys) {
      SkipValue(j);
      return;
    }
    if (r.Seen[which]) {
      Report(s, line, "", Join("ключ «"_cp, JsonKeyNames[which], "» повторён"_cp));
      r.Bad = true;
    }
    r.Seen[which] = true;
    switch (which) {
      case KeyN: {
        NumberValue number;
        if (StartsNumber(j)) {
          number = ReadNumber(j);
        } else {
          SkipValue(j);
        }
        if (!Failed(j) && !IsRecordNumber(number)) {
          Report(s, line, "n", RecordNumberProblem(number));
          r.Bad = true;
        }
        break;
      }
      case KeyName: {
        if (!Peek(j, '"')) {
          SkipValue(j);
          if (Failed(j)) return;
          Report(s, line, "name", "ждётся строка"_cp);
          r.Bad = true;
          break;
        }
        TextValue name(NameCapacity);
        ReadString(j, &name);
        if (Failed(j)) return;
        if (!CheckText(s, line, "name", name)) r.Bad = true;
        StoreValue(r.Record.FullName, name);
        break;
      }
      case KeyCourse:
      case KeyGroup: {
        const int value = JsonByte(s, j, line, JsonKeyNames[which]);
        if (value < 0) r.Bad = true;
        if (which == KeyCourse) r.Course = value;
        (which == KeyCourse ? r.Record.Course : r.Record.Group) =
            static_cast<std::uint8_t>(value < 0 ? 0 : value);
        break;
      }
      case KeySessions: ReadSessions(s, j, line, r); break;
    }
  });
}

// The checks of a record once its object was read whole.
void EndJsonRecord(LoadState& s, std::int64_t line, JsonRecord& r) {
  for (int k = KeyName; k <= KeyGroup; ++k) {
    if (r.Seen[k]) continue;
    Report(s, line, "", Join("нет ключа «"_cp, JsonKeyNames[k], "»"_cp));
    r.Bad = true;
  }
  if (r.Course >= 0 && !CheckSessionCount(s, line, "sessions", r.Course, r.Sessions, "их "_cp)) r.Bad = true;
  if (!r.Bad) Emit(s, r.Record);
}

// The problems met while a value is read are held until it is read whole:
// a value cut by the end of the buffer is read again, and told once.
void HoldProblems(LoadState& s) {
  s.Holding = true;
  s.Held.clear();
}

void TellHeldProblems(LoadState& s) {
  s.Holding = false;
  for (const auto& [line, message] : s.Held) s.Sink.Problem(s.Sink.Context, line, message);
  s.Held.clear();
}

// The column of `p` on its line, as far back as the buffer goes.
std::int64_t ColumnOf(const LoadState& s, const char* p) {
  const char* start = s.In.Bytes.get();
  const char* q = p;
  while (q > start && !IsLineEnd(q[-1])) --q;
  return (q == start ? s.In.FirstColumn : 0) + (p - q);
}

// After a syntax problem the value's end is unknown: the reading goes on at
// the first line whose first byte other than a blank stands at the value's
// column or to the left of it and is not a '}', ',' or ':' that go on with one
// (the next object of JSON Lines, of `jq .` and of `jq -s .` all start so,
// and lines inside a value that `jq` indents do not).
void StartJsonResync(LoadState& s, std::int64_t column) {
  s.JsonResync = true;
  s.ResyncAtLineStart = false;
  s.ResyncColumn = column;
}

// Consumes bytes of the value being skipped; reading goes on where the
// resync ends.
void JsonResync(LoadState& s) {
  LoadInput& in = s.In;
  const char* begin = in.Bytes.get() + in.Start;
  const char* end = in.Bytes.get() + in.End;
  const char* p = begin;
  for (; p < end; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r') {
      if (c == '\r' || !s.AfterReturn) ++s.Line;
      s.AfterReturn = c == '\r';
      s.ResyncAtLineStart = true;
      s.LineColumn = 0;
      continue;
    }
    s.AfterReturn = false;
    if (!s.ResyncAtLineStart) continue;
    if (c == ' ' || c == '\t') {
      ++s.LineColumn;
      continue;
    }
    s.ResyncAtLineStart = false;
    if (c != '}' && c != ',' && c != ':' && s.LineColumn <= s.ResyncColumn) {
      s.JsonResync = false;
      if (s.Array == JsonArray::AfterValue || s.Array == JsonArray::ExpectValue ||
          s.Array == JsonArray::ExpectFirst) {
        s.Array = c == ']' ? JsonArray::AfterValue : JsonArray::ExpectValue;
      }
      break;
    }
  }
  in.Start += static_cast<std::size_t>(p - begin);
}

// A value read: its line ends counted, the bytes up to `to` used.
void UseJson(LoadState& s, const JsonCursor& j, const char* from, const char* to) {
  s.Line += j.Lines;
  s.AfterReturn = false;
  s.In.Start += static_cast<std::size_t>(to - from);
}

// Reports the syntax problem of a value that starts at `from` on `line`,
// and skips what is left of it.
void FailJsonValue(LoadState& s, const JsonCursor& j, const char* from, std::int64_t line) {
  Report(s, line, "", j.Failure);
  const std::int64_t column = ColumnOf(s, from);
  UseJson(s, j, from, j.FailedAt);
  StartJsonResync(s, column);
}

// Whether the cursor stopped at the end of the buffer while more input may
// come: the value is then read again with it.
bool NeedsMore(const LoadState& s, const JsonCursor& j) {
  return !s.In.Ended && (Failed(j) ? j.FailedAt : j.P) == j.End;
}

// The object of one record, from its '{' at `p`; false when more input is
// needed. `alone`: no array holds it, and the rest of its line must be blank.
bool ReadJsonObject(LoadState& s, const char* p, const char* end, std::int64_t line, bool alone) {
  JsonCursor j{p + 1, end, {}};
  JsonRecord r;
  HoldProblems(s);
  ReadJsonMembers(s, j, line, r);
  if (!Failed(j) && alone) {
    while (j.P < j.End && (*j.P == ' ' || *j.P == '\t')) ++j.P;
    if (j.P < j.End && !IsLineEnd(*j.P)) FailJson(j, "JSON: лишний текст после объекта"_cp);
  }
  if (NeedsMore(s, j)) {
    s.Holding = false;
    s.Held.clear();
    return false;
  }
  TellHeldProblems(s);
  if (Failed(j)) {
    FailJsonValue(s, j, p, line);
    return true;
  }
  EndJsonRecord(s, line, r);
  UseJson(s, j, p, j.P);
  return true;
}

// A value that is no object where a record's object should stand: the rest
// of its line is skipped with it.
void RefuseJsonValue(LoadState& s, const char* p, std::int64_t line) {
  Report(s, line, "", "ждётся объект JSON"_cp);
  StartJsonResync(s, ColumnOf(s, p));
}

// One step of the JSON input: the blanks and line ends before the next
// value, or the value, or a bracket or a comma of the array that holds the
// records (`jq -s`, pandas' records). Records stand one after another (JSON
// Lines, `jq .`), or in one array that is the whole input. False when more
// input is needed.
bool ReadJsonUnit(LoadState& s) {
  if (s.JsonResync) {
    JsonResync(s);
    return true;
  }
  LoadInput& in = s.In;
  const char* p = in.Bytes.get() + in.Start;
  const char* end = in.Bytes.get() + in.End;
  while (p < end && (*p == ' ' || *p == '\t' || IsLineEnd(*p))) {
    if (*p == '\r' || (*p == '\n' && !s.AfterReturn)) ++s.Line;
    s.AfterReturn = *p == '\r';
    ++p;
  }
  in.Start = static_cast<std::size_t>(p - in.Bytes.get());
  if (p == end) return true;
  s.AfterReturn = false;
  const char c = *p;
  const std::int64_t line = s.Line;
  const bool first = !s.JsonValueSeen;
  s.JsonValueSeen = true;
  switch (s.Array) {
    case JsonArray::None:
      if (c == '[' && first) {
        s.Array = JsonArray::ExpectFirst;
        s.ArrayLine = line;
        ++in.Start;
        return true;
      }
      if (c == '{') return ReadJsonObject(s, p, end, line, true);
      RefuseJsonValue(s, p, line);
      return true;
    case JsonArray::ExpectFirst:
    case JsonArray::ExpectValue:
      if (c == ']') {
        if (s.Array == JsonArray::ExpectValue) Report(s, line, "", "JSON: ждётся значение"_cp);
        s.Array = JsonArray::Closed;
        ++in.Start;
        return true;
      }
      if (c != '{') {
        RefuseJsonValue(s, p, line);
        return true;
      }
      if (!ReadJsonObject(s, p, end, line, false)) return false;
      // After a problem the resync has placed the reading.
      if (!s.JsonResync) s.Array = JsonArray::AfterValue;
      return true;
    case JsonArray::AfterValue:
      if (c == ',' || c == ']') {
        s.Array = c == ',' ? JsonArray::ExpectValue : JsonArray::Closed;
        ++in.Start;
        return true;
      }
      Report(s, line, "", "JSON: ждётся «,» или «]»"_cp);
      StartJsonResync(s, ColumnOf(s, p));
      return true;
    case JsonArray::Closed:
      Report(s, line, "", "JSON: лишний текст после массива"_cp);
      s.Array = JsonArray::Trailing;
      return true;
    case JsonArray::Trailing: in.Start = in.End; return true;
  }
  return true;
}

// The end of the JSON input: an array of records must have been closed.
void EndJsonInput(LoadState& s) {
  if (s.JsonResync) return;  // its problem was told
  if (s.Array == JsonArray::ExpectFirst || s.Array == JsonArray::ExpectValue ||
      s.Array == JsonArray::AfterValue) {
    Report(s, s.ArrayLine, "", "JSON: массив не закрыт до конца ввода"_cp);
  }
}

// ---- Rows and lines too long -------------------------------------------------------------

// Goes through a CSV row that does not fit into the buffer, to its end:
// returns where the next one starts, or nullptr when all of [p, end) was
// part of it. Line ends inside its quotes move the line count on.
const char* SkipLongRow(LoadState& s, const char* p, const char* end) {
  for (; p < end; ++p) {
    const char c = *p;
    if (s.SkipAfterReturn) {  // an LF right after a CR belongs to it
      s.SkipAfterReturn = false;
      if (!s.SkipInQuotes) return c == '\n' ? p + 1 : p;
      if (c == '\n') continue;
    }
    if (c == '"') {
      s.SkipInQuotes = !s.SkipInQuotes;
    } else if (c == '\r') {
      if (s.SkipInQuotes) ++s.Line;
      s.SkipAfterReturn = true;
    } else if (c == '\n') {
      if (!s.SkipInQuotes) return p + 1;
      ++s.Line;
    }
  }
  return nullptr;
}

// ---- The whole input -----------------------------------------------------------------------

// Parses the CSV row at the buffer's start; false when more input is needed.
bool ReadCsvUnit(LoadState& s) {
  LoadInput& in = s.In;
  const char* p = in.Bytes.get() + in.Start;
  const char* end = in.Bytes.get() + in.End;
  const std::int64_t line = s.Line;
  const std::string& prefix = s.Current.Prefix;
  if (s.PlainTail && s.Current.Open && !prefix.empty() && static_cast<std::size_t>(end - p) > prefix.size() &&
      std::memcmp(p, prefix.data(), prefix.size()) == 0) {
    if (const char* tail = ReadPlainCsvTail(s, p + prefix.size(), end, line)) {
      s.Line += 1 + s.Current.PrefixLines;
      in.Start += static_cast<std::size_t>(tail - p);
      return true;
    }
  }
  std::int64_t lines = 0;
  CsvSyntax syntax;
  bool prefixed = false;
  const char* next = ParseCsvRow(s, p, end, in.Ended, &lines, &syntax, &prefixed);
  if (next == nullptr) return false;
  s.RowLines = lines;
  ReadCsvRow(s, p, line, syntax, prefixed);
  s.Line += 1 + lines;
  in.Start += static_cast<std::size_t>(next - p);
  return true;
}

// Skips the byte-order mark and the blanks and line ends before the first
// row or line; false at the end of the input.
bool SkipToFirstUnit(LoadState& s) {
  LoadInput& in = s.In;
  while (in.End - in.Start < 3 && FillInput(in) == Fill::More) {
  }
  if (in.End - in.Start >= 3 && std::memcmp(in.Bytes.get() + in.Start, "\xEF\xBB\xBF", 3) == 0) in.Start += 3;
  bool afterReturn = false;
  for (;;) {
    while (in.Start < in.End) {
      const char c = in.Bytes[in.Start];
      if (c == '\n') {
        if (!afterReturn) ++s.Line;
      } else if (c == '\r') {
        ++s.Line;
      } else if (c != ' ' && c != '\t') {
        return true;
      }
      afterReturn = c == '\r';
      ++in.Start;
    }
    if (FillInput(in) != Fill::More) return false;
  }
}

}  // namespace

int ReadLoadInput(InputSource source, LoadFormat format, const LoadSink& sink) {
  auto s = std::make_unique<LoadState>();
  s->Sink = sink;
  s->In.Source = source;
  std::memset(s->In.Bytes.get(), '\n', ScanSlack);
  for (char c : {',', ';', '"', '\r', '\n'}) s->Stop[static_cast<unsigned char>(c)] = true;
  if (SkipToFirstUnit(*s)) {
    const char first = s->In.Bytes[s->In.Start];
    s->Format = format != LoadFormat::Detect   ? format
                : first == '{' || first == '[' ? LoadFormat::Json
                                               : LoadFormat::Csv;
    LoadInput& in = s->In;
    while (in.Start < in.End || !in.Ended) {
      if (in.Start < in.End && (s->Format == LoadFormat::Json ? ReadJsonUnit(*s) : ReadCsvUnit(*s))) continue;
      const Fill fill = FillInput(in);
      if (fill != Fill::Full) continue;
      // A row or line longer than the whole buffer.
      Report(*s, s->Line, "", "строка длиннее 1 МиБ"_cp);
      if (s->Format == LoadFormat::Json) {
        // Whatever it was, the reading goes on at the next record's line.
        s->JsonValueSeen = true;
        StartJsonResync(*s, 0);
        continue;
      }
      if (s->Current.Open) s->Current.Bad = true;
      s->SkipInQuotes = false;
      s->SkipAfterReturn = false;
      for (;;) {
        const char* from = in.Bytes.get() + in.Start;
        const char* next = SkipLongRow(*s, from, in.Bytes.get() + in.End);
        if (next != nullptr) {
          in.Start += static_cast<std::size_t>(next - from);
          break;
        }
        in.Start = in.End;
        if (FillInput(in) != Fill::More) break;
      }
      s->Line += 1;
    }
  }
  if (s->Format == LoadFormat::Csv) EndCsvRecord(*s);
  if (s->Format == LoadFormat::Json) EndJsonInput(*s);
  return s->In.Status;
}
