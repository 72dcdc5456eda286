// The CSV and JSON Lines readers of the load. The input is read in pieces
// into one buffer; a row (CSV) or a line (JSON) is parsed once it lies in
// the buffer whole, so the parsers work on plain contiguous bytes and a row
// cut by the end of a piece is simply parsed again after the next read.
// Texts are UTF-8 and become Windows-1251 character by character.
#include "ULoadFormats.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../dialogue/UCp1251.h"
#include "../platform/UErrorCodes.h"
#include "UQueryFormats.h"

namespace {

constexpr std::size_t NameCapacity = sizeof(BoundedText<40>::Chars);
constexpr std::size_t ExamNameCapacity = sizeof(BoundedText<10>::Chars);
constexpr std::size_t ReadPiece = std::size_t{1} << 18;
// Objects and arrays inside each other, deeper than any record needs; the
// limit keeps the reader's stack small whatever a line holds.
constexpr int NestingLimit = 64;

// ---- Messages ----------------------------------------------------------------------

void JoinPiece(std::string& out, std::string_view piece) {
  out.append(piece);
}
void JoinPiece(std::string& out, std::int64_t number) {
  out.append(std::to_string(number));
}
void JoinPiece(std::string& out, int number) {
  out.append(std::to_string(number));
}

template <class... Pieces>
std::string Join(const Pieces&... pieces) {
  std::string out;
  (JoinPiece(out, pieces), ...);
  return out;
}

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

  explicit TextValue(std::size_t capacity) : Capacity(capacity), Chars{} {}
};

void AddCharacter(TextValue& text, char32_t c) {
  ++text.Count;
  const int byte = Cp1251ByteOf(c);
  if (byte < 0) {
    if (!text.HasLacking) text.Lacking = c;
    text.HasLacking = true;
    return;
  }
  if (text.Kept <= text.Capacity) text.Chars[text.Kept++] = static_cast<char>(byte);
}

void AddUtf8(TextValue& text, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::int32_t c = NextCharacter(p, end);
    if (c < 0) {
      text.BadUtf8 = true;
      return;
    }
    AddCharacter(text, static_cast<char32_t>(c));
  }
}

template <std::size_t N>
void StoreValue(BoundedText<N>& field, const TextValue& text) {
  StoreText(field, std::string_view(text.Chars, text.Kept));
}

// ---- Numbers ---------------------------------------------------------------------------

constexpr std::uint64_t NumberCeiling = std::uint64_t{1} << 62;

// Decimal digits only, nothing else; a value beyond NumberCeiling stays there.
bool ParseDigits(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v >= NumberCeiling ? v : v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- The input buffer ----------------------------------------------------------------

// The bytes read and not yet used lie at [Start, End); a row or a line that
// does not fit into the whole buffer is longer than LoadLineLimit.
struct LoadInput {
  InputSource Source{};
  std::unique_ptr<char[]> Bytes{new char[LoadLineLimit]};
  std::size_t Start = 0;
  std::size_t End = 0;
  bool Ended = false;
  int Status = OsOk;
};

enum class Fill : std::uint8_t { More, Ended, Full };

// Moves what is left to the front and reads after it.
Fill FillInput(LoadInput& in) {
  if (in.Ended) return Fill::Ended;
  if (in.Start > 0) {
    std::memmove(in.Bytes.get(), in.Bytes.get() + in.Start, in.End - in.Start);
    in.End -= in.Start;
    in.Start = 0;
  }
  if (in.End == LoadLineLimit) return Fill::Full;
  const std::size_t room = std::min(ReadPiece, LoadLineLimit - in.End);
  std::int64_t got = 0;
  const int status = in.Source.Read(in.Source.Context, in.Bytes.get() + in.End, static_cast<std::int64_t>(room), &got);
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
  return Fill::More;
}

// ---- The state of a load ---------------------------------------------------------------

// The columns of the CSV that mean something; the others are ignored.
enum Column : std::uint8_t { ColN, ColName, ColCourse, ColGroup, ColSession, ColExamNumber, ColExam, ColMark, Columns };
constexpr std::string_view ColumnNames[Columns] = {"n",       "name",        "course", "group",
                                                   "session", "exam_number", "exam",   "mark"};
constexpr std::size_t NoColumn = static_cast<std::size_t>(-1);

// One field of a CSV row: its bytes in the buffer, between the quotes when
// it was quoted; `Doubled` when a doubled quote in it stands for one.
struct CsvField {
  const char* Data;
  std::size_t Size;
  bool Doubled;
};

// The CSV record being gathered from consecutive rows with one number.
struct CsvRecord {
  bool Open = false;
  bool Bad = false;
  std::uint64_t Number = 0;
  std::int64_t Line = 0;
  std::string RawName;        // the name's field as the first row had it
  int Course = -1;            // -1 when the first row's was not a number
  int Group = -1;
  std::int64_t ExamLine[SessionCapacity][ExamsPerSession] = {};  // where each exam was given, 0 for none
  StudentRecord Record{};
};

struct LoadState {
  LoadSink Sink{};
  LoadInput In;
  std::int64_t Line = 1;  // of the next byte to be used
  LoadFormat Format = LoadFormat::Detect;

  // CSV
  bool HeaderRead = false;
  bool HeaderBad = false;
  char Separator = 0;  // ',' or ';', chosen by the header
  std::size_t ColumnOf[Columns] = {};
  std::vector<CsvField> Fields;
  std::string Unescaped;
  CsvRecord Current;
  std::map<std::uint64_t, std::uint64_t> SeenNumbers;  // runs of record numbers already ended: first -> last
  bool Stop[256] = {};                                 // the bytes that end an unquoted field

  // Skipping a row or line too long to parse.
  bool SkipInQuotes = false;
  bool SkipAfterReturn = false;
};

void Report(LoadState& s, std::int64_t line, std::string_view where, std::string_view what) {
  if (where.empty()) {
    s.Sink.Problem(s.Sink.Context, line, what);
  } else {
    s.Sink.Problem(s.Sink.Context, line, Join(where, ": ", what));
  }
}

// The problems of a text value; true when it has none.
bool CheckText(LoadState& s, std::int64_t line, std::string_view where, const TextValue& text) {
  bool good = true;
  if (text.BadUtf8) {
    Report(s, line, where, "недопустимая последовательность UTF-8"_cp);
    return false;
  }
  if (text.HasLacking) {
    Report(s, line, where, Join("у символа "_cp, CodePointName(text.Lacking), " нет формы в Windows-1251"_cp));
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

std::string_view ByteRule() {
  return "нужно целое число от 0 до 255"_cp;
}
std::string_view NumberRule() {
  return "нужен номер записи, целое число от 1"_cp;
}

// At most min(2 x course, 10) sessions: what the listing would show.
// `sessions` is the count, or the number of the session a row gives, as the
// message says after "а ".
bool CheckSessionCount(LoadState& s, std::int64_t line, std::string_view where, int course, int sessions,
                       std::string_view given) {
  const int most = std::min(SessionsPerCourse * course, SessionCapacity);
  if (sessions <= most) return true;
  Report(s, line, where, Join("у курса "_cp, course, " сессий не больше "_cp, most, ", а "_cp, given, sessions));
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
const char* ParseCsvRow(LoadState& s, const char* p, const char* end, bool atEnd, std::int64_t* lines,
                        CsvSyntax* syntax) {
  s.Fields.clear();
  *lines = 0;
  auto fail = [&](std::string_view message) {
    if (syntax->Message.empty()) *syntax = CsvSyntax{message, s.Line + *lines};
  };
  for (;;) {
    CsvField field{p, 0, false};
    if (p < end && *p == '"') {
      const char* open = p++;
      field.Data = p;
      for (;;) {
        const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
        if (found == nullptr) {
          if (!atEnd) return nullptr;
          fail("кавычки не закрыты до конца ввода"_cp);
          *lines += LineEndsIn(open, end);
          field.Size = static_cast<std::size_t>(end - field.Data);
          s.Fields.push_back(field);
          return end;
        }
        const char* quote = static_cast<const char*>(found);
        if (quote + 1 == end && !atEnd) return nullptr;
        if (quote + 1 < end && quote[1] == '"') {
          field.Doubled = true;
          p = quote + 2;
          continue;
        }
        *lines += LineEndsIn(open, quote);
        field.Size = static_cast<std::size_t>(quote - field.Data);
        p = quote + 1;
        break;
      }
      if (p < end && !IsSeparator(s, *p) && !IsLineEnd(*p)) {
        fail("после закрывающей кавычки нет разделителя"_cp);
        while (p < end && !IsSeparator(s, *p) && !IsLineEnd(*p)) ++p;
      }
    } else {
      for (;;) {
        while (p < end && !s.Stop[static_cast<unsigned char>(*p)]) ++p;
        if (p < end && *p == '"') {
          fail("кавычка внутри поля без кавычек"_cp);
          ++p;
          continue;
        }
        break;
      }
      field.Size = static_cast<std::size_t>(p - field.Data);
    }
    s.Fields.push_back(field);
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

// A field's bytes, a doubled quote as one.
std::string_view FieldText(LoadState& s, const CsvField& field) {
  if (!field.Doubled) return std::string_view(field.Data, field.Size);
  s.Unescaped.clear();
  for (std::size_t i = 0; i < field.Size; ++i) {
    s.Unescaped.push_back(field.Data[i]);
    if (field.Data[i] == '"') ++i;
  }
  return s.Unescaped;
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
    const std::string_view name = TrimBlanks(FieldText(s, s.Fields[i]));
    if (!IsUtf8(name)) {
      Report(s, line, Join("столбец "_cp, static_cast<std::int64_t>(i + 1)),
             "недопустимая последовательность UTF-8"_cp);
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
  // From here on the separator is known: only it ends a field.
  if (s.Separator == 0) ChooseSeparator(s, ',');
}

// The run of record numbers holding `n`, or none.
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
  std::uint64_t value = 0;
  if (ParseDigits(TrimBlanks(text), &value) && value <= 255) return static_cast<int>(value);
  Report(s, line, ColumnNames[column], IsUtf8(text) ? ByteRule() : "недопустимая последовательность UTF-8"_cp);
  return -1;
}

// A number of a row from 1 to `most`, or -1 after its problem.
int CsvPlace(LoadState& s, std::int64_t line, int column, std::string_view text, int most,
             std::string_view rule) {
  std::uint64_t value = 0;
  if (ParseDigits(TrimBlanks(text), &value) && value >= 1 && value <= static_cast<std::uint64_t>(most)) {
    return static_cast<int>(value);
  }
  Report(s, line, ColumnNames[column], IsUtf8(text) ? rule : "недопустимая последовательность UTF-8"_cp);
  return -1;
}

void ReadCsvRecordRow(LoadState& s, std::int64_t line) {
  std::string_view text[Columns];
  // Fields that are missing at the end of a row count as empty; the others
  // are read only for whether they are UTF-8. The texts of the columns that
  // mean something are gathered first, as a doubled quote makes a copy.
  std::string unescaped[Columns];
  for (int c = 0; c < Columns; ++c) {
    const std::size_t i = s.ColumnOf[c];
    if (i >= s.Fields.size()) continue;
    if (s.Fields[i].Doubled) {
      unescaped[c] = FieldText(s, s.Fields[i]);
      text[c] = unescaped[c];
    } else {
      text[c] = std::string_view(s.Fields[i].Data, s.Fields[i].Size);
    }
  }
  bool rowBad = false;
  for (std::size_t i = 0; i < s.Fields.size(); ++i) {
    bool meant = false;
    for (std::size_t column : s.ColumnOf) meant = meant || column == i;
    if (meant || IsUtf8(std::string_view(s.Fields[i].Data, s.Fields[i].Size))) continue;
    Report(s, line, Join("столбец "_cp, static_cast<std::int64_t>(i + 1)), "недопустимая последовательность UTF-8"_cp);
    rowBad = true;
  }

  std::uint64_t number = 0;
  const bool numbered = ParseDigits(TrimBlanks(text[ColN]), &number) && number >= 1;
  if (!numbered) {
    Report(s, line, ColumnNames[ColN], IsUtf8(text[ColN]) ? NumberRule() : "недопустимая последовательность UTF-8"_cp);
    rowBad = true;
  }
  CsvRecord& r = s.Current;
  const bool continues = numbered && r.Open && number == r.Number;
  // A row that goes on with its record names it as the record's first row
  // did: the same bytes need no second reading.
  const bool sameName = continues && text[ColName] == r.RawName;
  TextValue name(NameCapacity);
  bool nameGood = sameName;
  if (!sameName) {
    AddUtf8(name, text[ColName]);
    nameGood = CheckText(s, line, ColumnNames[ColName], name);
  }
  const int course = CsvByte(s, line, ColCourse, text[ColCourse]);
  const int group = CsvByte(s, line, ColGroup, text[ColGroup]);
  rowBad = rowBad || !nameGood || course < 0 || group < 0;

  if (numbered && !continues) {
    EndCsvRecord(s);
    r.Open = true;
    r.Bad = false;
    r.Number = number;
    r.Line = line;
    r.RawName.assign(text[ColName]);
    r.Course = course;
    r.Group = group;
    std::memset(r.ExamLine, 0, sizeof(r.ExamLine));
    std::memset(&r.Record, 0, sizeof(r.Record));
    StoreValue(r.Record.FullName, name);
    r.Record.Course = static_cast<std::uint8_t>(course < 0 ? 0 : course);
    r.Record.Group = static_cast<std::uint8_t>(group < 0 ? 0 : group);
    if (NumberSeen(s, number)) {
      Report(s, line, ColumnNames[ColN],
             Join("строки записи "_cp, static_cast<std::int64_t>(number), " разорваны, они должны идти подряд"_cp));
      rowBad = true;
    }
  } else if (continues) {
    auto differs = [&](int column) {
      Report(s, line, ColumnNames[column], Join("не совпадает со строкой "_cp, r.Line, " той же записи"_cp));
      rowBad = true;
    };
    if (nameGood && !sameName) differs(ColName);
    if (course >= 0 && r.Course >= 0 && course != r.Course) differs(ColCourse);
    if (group >= 0 && r.Group >= 0 && group != r.Group) differs(ColGroup);
  }

  // The exam of the row, if it has one.
  const bool placed = !TrimBlanks(text[ColSession]).empty() || !TrimBlanks(text[ColExamNumber]).empty();
  if (!placed) {
    if (!TrimBlanks(text[ColExam]).empty() || !TrimBlanks(text[ColMark]).empty()) {
      Report(s, line, "exam, mark", "заданы без session и exam_number"_cp);
      rowBad = true;
    }
  } else {
    const int session = CsvPlace(s, line, ColSession, text[ColSession], SessionCapacity,
                                 "нужен номер сессии от 1 до 10"_cp);
    const int exam = CsvPlace(s, line, ColExamNumber, text[ColExamNumber], ExamsPerSession,
                              "нужен номер экзамена от 1 до 5"_cp);
    TextValue examName(ExamNameCapacity);
    AddUtf8(examName, text[ColExam]);
    const bool examGood = CheckText(s, line, ColumnNames[ColExam], examName);
    const int mark = CsvByte(s, line, ColMark, text[ColMark]);
    rowBad = rowBad || session < 0 || exam < 0 || !examGood || mark < 0;
    const int recordCourse = numbered ? (continues ? r.Course : course) : -1;
    if (session > 0 && recordCourse >= 0 &&
        !CheckSessionCount(s, line, ColumnNames[ColSession], recordCourse, session, "это сессия "_cp)) {
      rowBad = true;
    }
    if (numbered && session > 0 && exam > 0) {
      std::int64_t& given = r.ExamLine[session - 1][exam - 1];
      if (given != 0) {
        Report(s, line, "",
               Join("экзамен "_cp, exam, " сессии "_cp, session, " уже указан в строке "_cp, given));
        rowBad = true;
      } else {
        given = line;
      }
      if (!rowBad) {
        ExamResult& result = r.Record.Sessions[session - 1].Exams[exam - 1];
        StoreValue(result.ExamName, examName);
        result.Mark = static_cast<std::uint8_t>(mark);
      }
    }
  }
  if (rowBad && numbered) r.Bad = true;
}

void ReadCsvRow(LoadState& s, std::int64_t line, const CsvSyntax& syntax) {
  if (!syntax.Message.empty()) {
    // Where the quoting went wrong the fields cannot be told apart: the
    // row's one problem is that, and the record it may belong to is not whole.
    Report(s, syntax.Line, "", syntax.Message);
    if (!s.HeaderRead) s.HeaderRead = s.HeaderBad = true;
    s.Current.Bad = true;
    return;
  }
  if (IsBlankRow(s)) return;
  if (!s.HeaderRead) {
    ReadCsvHeader(s, line);
    return;
  }
  if (s.HeaderBad) return;  // no row can be read without its columns
  ReadCsvRecordRow(s, line);
}

// ---- JSON Lines ------------------------------------------------------------------------

// A JSON text of one line, read from its start; the first syntax problem
// stops it.
struct JsonCursor {
  const char* P;
  const char* End;
  std::string_view Failure;
  int Depth = 0;
};

bool Failed(const JsonCursor& j) {
  return !j.Failure.empty();
}

void FailJson(JsonCursor& j, std::string_view message) {
  if (j.Failure.empty()) j.Failure = message;
}

void SkipSpace(JsonCursor& j) {
  while (j.P < j.End && (*j.P == ' ' || *j.P == '\t')) ++j.P;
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
  if (j.End - j.P < 4) return -1;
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
    while (j.P < j.End && *j.P != '"' && *j.P != '\\' && static_cast<unsigned char>(*j.P) >= 0x20) ++j.P;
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
      if (unit >= 0xD800 && unit <= 0xDBFF && j.End - j.P >= 2 && j.P[0] == '\\' && j.P[1] == 'u') {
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

// A number at the cursor: *whole when it has neither sign, fraction nor
// exponent, its value then in *value (held at NumberCeiling beyond it).
void ReadNumber(JsonCursor& j, bool* whole, std::uint64_t* value) {
  SkipSpace(j);
  const char* start = j.P;
  *whole = true;
  if (j.P < j.End && *j.P == '-') {
    *whole = false;
    ++j.P;
  }
  const char* digits = j.P;
  while (j.P < j.End && *j.P >= '0' && *j.P <= '9') ++j.P;
  const std::size_t count = static_cast<std::size_t>(j.P - digits);
  if (count == 0 || (count > 1 && *digits == '0')) {
    j.P = start;
    FailJson(j, "JSON: неверное число"_cp);
    return;
  }
  (void)ParseDigits(std::string_view(digits, count), value);
  if (j.P < j.End && *j.P == '.') {
    *whole = false;
    ++j.P;
    const char* fraction = j.P;
    while (j.P < j.End && *j.P >= '0' && *j.P <= '9') ++j.P;
    if (j.P == fraction) FailJson(j, "JSON: неверное число"_cp);
  }
  if (j.P < j.End && (*j.P == 'e' || *j.P == 'E')) {
    *whole = false;
    ++j.P;
    if (j.P < j.End && (*j.P == '+' || *j.P == '-')) ++j.P;
    const char* exponent = j.P;
    while (j.P < j.End && *j.P >= '0' && *j.P <= '9') ++j.P;
    if (j.P == exponent) FailJson(j, "JSON: неверное число"_cp);
  }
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
    bool whole = false;
    std::uint64_t value = 0;
    ReadNumber(j, &whole, &value);
  } else {
    for (std::string_view word : {"true", "false", "null"}) {
      if (static_cast<std::size_t>(j.End - j.P) >= word.size() && std::string_view(j.P, word.size()) == word) {
        j.P += word.size();
        return;
      }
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
int JsonByte(LoadState& s, JsonCursor& j, std::int64_t line, std::string_view where) {
  if (StartsNumber(j)) {
    bool whole = false;
    std::uint64_t value = 0;
    ReadNumber(j, &whole, &value);
    if (Failed(j)) return -1;
    if (whole && value <= 255) return static_cast<int>(value);
  } else {
    SkipValue(j);
    if (Failed(j)) return -1;
  }
  Report(s, line, where, ByteRule());
  return -1;
}

void ReadExam(LoadState& s, JsonCursor& j, std::int64_t line, JsonRecord& r, int session, int exam) {
  const std::string where = Join("сессия "_cp, session + 1, ", экзамен "_cp, exam + 1);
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
    const bool isName = IsKey(key, "exam");
    const bool isMark = IsKey(key, "mark");
    if ((isName && named) || (isMark && marked)) {
      Report(s, line, where, Join("ключ «"_cp, isName ? "exam" : "mark", "» повторён"_cp));
      r.Bad = true;
    }
    if (isName) {
      named = true;
      if (Peek(j, '"')) {
        TextValue value(ExamNameCapacity);
        ReadString(j, &value);
        if (Failed(j)) return;
        if (!CheckText(s, line, Join(where, ", exam"), value)) r.Bad = true;
        name = value;
      } else {
        SkipValue(j);
        if (Failed(j)) return;
        Report(s, line, Join(where, ", exam"), "ждётся строка"_cp);
        r.Bad = true;
      }
    } else if (isMark) {
      marked = true;
      mark = JsonByte(s, j, line, Join(where, ", mark"));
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
      Report(s, line, Join("сессия "_cp, session + 1), "ждётся массив экзаменов"_cp);
      r.Bad = true;
      return;
    }
    ++j.P;
    int exams = 0;
    ReadItems(j, ']', [&] {
      const int exam = exams++;
      if (exam < ExamsPerSession) {
        ReadExam(s, j, line, r, session, exam);
        return;
      }
      SkipValue(j);
      if (exam == ExamsPerSession) {
        Report(s, line, Join("сессия "_cp, session + 1), "больше 5 экзаменов"_cp);
        r.Bad = true;
      }
    });
  });
}

void ReadJsonLine(LoadState& s, const char* p, const char* end, std::int64_t line) {
  JsonCursor j{p, end, {}};
  SkipSpace(j);
  if (j.P == j.End) return;  // a blank line
  JsonRecord r;
  if (!Take(j, '{')) {
    Report(s, line, "", "ждётся объект JSON"_cp);
    return;
  }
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
        bool whole = false;
        std::uint64_t value = 0;
        if (StartsNumber(j)) {
          ReadNumber(j, &whole, &value);
        } else {
          SkipValue(j);
        }
        if (!Failed(j) && !(whole && value >= 1)) {
          Report(s, line, "n", NumberRule());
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
        (which == KeyCourse ? r.Record.Course : r.Record.Group) = static_cast<std::uint8_t>(value < 0 ? 0 : value);
        break;
      }
      case KeySessions: ReadSessions(s, j, line, r); break;
    }
  });
  if (!Failed(j)) {
    SkipSpace(j);
    if (j.P != j.End) FailJson(j, "JSON: лишний текст после объекта"_cp);
  }
  if (Failed(j)) {
    Report(s, line, "", j.Failure);
    return;
  }
  for (int k = KeyName; k <= KeyGroup; ++k) {
    if (r.Seen[k]) continue;
    Report(s, line, "", Join("нет ключа «"_cp, JsonKeyNames[k], "»"_cp));
    r.Bad = true;
  }
  if (r.Course >= 0 && !CheckSessionCount(s, line, "sessions", r.Course, r.Sessions, "их "_cp)) r.Bad = true;
  if (!r.Bad) Emit(s, r.Record);
}

// The end of the JSON line at `p` (its line end included), or nullptr when
// the buffer ends first and more may come.
const char* JsonLineEnd(const char* p, const char* end, bool atEnd, const char** content) {
  const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  const char* stop = feed != nullptr ? static_cast<const char*>(feed) : end;
  const void* ret = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
  if (ret != nullptr) stop = static_cast<const char*>(ret);
  *content = stop;
  if (stop == end) return atEnd ? end : nullptr;
  if (*stop == '\n') return stop + 1;
  if (stop + 1 == end && !atEnd) return nullptr;
  return stop + 1 < end && stop[1] == '\n' ? stop + 2 : stop + 1;
}

// ---- Rows and lines too long -------------------------------------------------------------

// Goes through a row or line that does not fit into the buffer, to its end:
// returns where the next one starts, or nullptr when all of [p, end) was
// part of it. Line ends inside its quotes move the line count on.
const char* SkipLongUnit(LoadState& s, const char* p, const char* end) {
  const bool csv = s.Format == LoadFormat::Csv;
  for (; p < end; ++p) {
    const char c = *p;
    if (s.SkipAfterReturn) {  // an LF right after a CR belongs to it
      s.SkipAfterReturn = false;
      if (!s.SkipInQuotes) return c == '\n' ? p + 1 : p;
      if (c == '\n') continue;
    }
    if (csv && c == '"') {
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

// Parses the row or line at the buffer's start; false when more input is needed.
bool ReadUnit(LoadState& s) {
  LoadInput& in = s.In;
  const char* p = in.Bytes.get() + in.Start;
  const char* end = in.Bytes.get() + in.End;
  const std::int64_t line = s.Line;
  if (s.Format == LoadFormat::Json) {
    const char* content = nullptr;
    const char* next = JsonLineEnd(p, end, in.Ended, &content);
    if (next == nullptr) return false;
    ReadJsonLine(s, p, content, line);
    s.Line += 1;
    in.Start += static_cast<std::size_t>(next - p);
    return true;
  }
  std::int64_t lines = 0;
  CsvSyntax syntax;
  const char* next = ParseCsvRow(s, p, end, in.Ended, &lines, &syntax);
  if (next == nullptr) return false;
  ReadCsvRow(s, line, syntax);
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
  for (char c : {',', ';', '"', '\r', '\n'}) s->Stop[static_cast<unsigned char>(c)] = true;
  if (SkipToFirstUnit(*s)) {
    s->Format = format != LoadFormat::Detect ? format : s->In.Bytes[s->In.Start] == '{' ? LoadFormat::Json
                                                                                      : LoadFormat::Csv;
    LoadInput& in = s->In;
    while (in.Start < in.End || !in.Ended) {
      if (in.Start < in.End && ReadUnit(*s)) continue;
      const Fill fill = FillInput(in);
      if (fill != Fill::Full) continue;
      // A row or line longer than the whole buffer.
      Report(*s, s->Line, "", "строка длиннее 1 МиБ"_cp);
      if (s->Format == LoadFormat::Csv && s->Current.Open) s->Current.Bad = true;
      s->SkipInQuotes = false;
      s->SkipAfterReturn = false;
      for (;;) {
        const char* from = in.Bytes.get() + in.Start;
        const char* next = SkipLongUnit(*s, from, in.Bytes.get() + in.End);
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
  return s->In.Status;
}
