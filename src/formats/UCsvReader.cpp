// The load's CSV reader. A row is parsed once it lies in the buffer whole,
// so the parser works on plain contiguous bytes and a row cut by the end of
// a chunk is simply parsed again after the next read.
#include "UCsvReader.h"

#include <algorithm>
#include <cstring>

#include "ULoadRounds.h"
#include "ULoadScan.h"
#include "ULoadState.h"

namespace loadformats {

namespace {

void EndCsvRecord(LoadState& s);

// A column that means nothing to the load still holds UTF-8.
void ReportColumnNotUtf8(LoadState& s, std::int64_t line, std::size_t column) {
  const std::string where = Join("столбец "_cp, static_cast<std::int64_t>(column + 1));
  Report(s, line, std::string_view(where), "недопустимая последовательность UTF-8"_cp);
}

// Line ends inside a quoted field: CR LF, LF and CR each count once.
std::int64_t LineEndsIn(const char* from, const char* end) {
  const auto size = static_cast<std::size_t>(end - from);
  if (std::memchr(from, '\n', size) == nullptr && std::memchr(from, '\r', size) == nullptr) return 0;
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
// Goes through a CSV row that does not fit into the buffer, to its end:
// returns where the next one starts, or nullptr when all of [p, end) was
// part of it. Line ends inside its quotes move the line count on.
const char* SkipLongRowBytes(LoadState& s, const char* p, const char* end) {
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

// Parses the CSV row at the buffer's start; false when more input is needed.
bool ReadCsvUnit(LoadState& s) {
  LoadInput& in = s.In;
  const char* p = in.Reader.Buffer + in.Reader.Position;
  const char* end = in.Reader.Buffer + in.Reader.Length;
  const std::int64_t line = s.Line;
  const std::string& prefix = s.Current.Prefix;
  if (s.PlainTail && s.Current.Open && !prefix.empty() && static_cast<std::size_t>(end - p) > prefix.size() &&
      std::memcmp(p, prefix.data(), prefix.size()) == 0) {
    if (const char* tail = ReadPlainCsvTail(s, p + prefix.size(), end, line)) {
      s.Line += 1 + s.Current.PrefixLines;
      in.Reader.Position += static_cast<std::size_t>(tail - p);
      return true;
    }
  }
  std::int64_t lines = 0;
  CsvSyntax syntax;
  bool prefixed = false;
  const char* next = ParseCsvRow(s, p, end, in.Reader.Ended, &lines, &syntax, &prefixed);
  if (next == nullptr) return false;
  s.RowLines = lines;
  ReadCsvRow(s, p, line, syntax, prefixed);
  s.Line += 1 + lines;
  in.Reader.Position += static_cast<std::size_t>(next - p);
  return true;
}

void EndCsvRecord(LoadState& s) {
  CsvRecord& r = s.Current;
  if (r.Open && !r.Bad) Emit(s, r.Record);
  if (r.Open) RememberNumber(s, r.Number);
  r.Open = false;
}

void SkipLongRow(LoadState& s) {
  LoadInput& in = s.In;
  if (s.Current.Open) s.Current.Bad = true;
  s.SkipInQuotes = false;
  s.SkipAfterReturn = false;
  for (;;) {
    const char* from = in.Reader.Buffer + in.Reader.Position;
    const char* next = SkipLongRowBytes(s, from, in.Reader.Buffer + in.Reader.Length);
    if (next != nullptr) {
      in.Reader.Position += static_cast<std::size_t>(next - from);
      break;
    }
    in.Reader.Position = in.Reader.Length;
    if (FillInput(in) != Fill::More) break;
  }
  s.Line += 1;
}

// A record number as list writes it at a row's start: digits without a
// leading zero, then the separator; 0 for anything else.
std::uint64_t PlainRecordNumber(const char* p, const char* end, char separator) {
  const char* start = p;
  std::uint64_t value = 0;
  while (p < end && *p >= '0' && *p <= '9' && p - start < 10)
    value = value * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == start || p >= end || *p != separator || *start == '0' || value > MostRecordNumber) return 0;
  return value;
}

// Whether a record number of the run [first, last] is among those whose rows have ended.
bool RunSeen(const LoadState& s, std::uint64_t first, std::uint64_t last) {
  auto after = s.SeenNumbers.upper_bound(last);
  if (after == s.SeenNumbers.begin()) return false;
  --after;
  return after->second >= first;
}

// The CSV reader's part of the reading by several threads. A cut stands
// between two plain lines (no quote, and no line end inside) whose plain
// record numbers differ: the row after it starts a record as the one thread
// would read it, and ends the record before as it stands. The row after the
// cut must be plain too, as a row whose quoting went wrong leaves the record
// before it unfinished: were the cut before such a row, the stretch before
// would have handed that record on. Whether a cut is a row's start at all is
// what the reading of the stretch before it shows: a quote open at its end
// is a problem there, and the one thread reads it again.
struct CsvRounds {
  static std::size_t StretchOf(std::size_t stretch) { return stretch; }
  static bool CanStart(const LoadState& s) {
    return s.HeaderRead && !s.HeaderBad && s.Separator != 0 && s.ColumnOf[ColN] == 0;
  }
  // [row, feed) holds no quote, and no line end but a CR just before `feed`.
  static bool PlainLine(const char* row, const char* feed) {
    const auto size = static_cast<std::size_t>(feed - row);
    if (std::memchr(row, '"', size) != nullptr) return false;
    const void* ret = std::memchr(row, '\r', size);
    return ret == nullptr || ret == feed - 1;
  }
  static const char* NextCut(const LoadState& s, const char* from, const char* target, const char* last) {
    const char separator = s.Separator;
    const char* row = from;
    if (target > from) {
      const void* feed = std::memchr(target - 1, '\n', static_cast<std::size_t>(last - (target - 1)));
      if (feed == nullptr) return nullptr;
      row = static_cast<const char*>(feed) + 1;
    }
    // A line's plain record number, 0 when it has none or is no plain line.
    auto plainNumber = [&](const char* line, const char* feed) -> std::uint64_t {
      const std::uint64_t number = PlainRecordNumber(line, feed, separator);
      return number != 0 && PlainLine(line, feed) ? number : 0;
    };
    const void* found = std::memchr(row, '\n', static_cast<std::size_t>(last - row));
    if (found == nullptr) return nullptr;
    const char* feed = static_cast<const char*>(found);
    std::uint64_t number = plainNumber(row, feed);
    for (;;) {
      const char* next = feed + 1;
      if (next >= last) return nullptr;
      found = std::memchr(next, '\n', static_cast<std::size_t>(last - next));
      if (found == nullptr) return nullptr;
      feed = static_cast<const char*>(found);
      const std::uint64_t after = plainNumber(next, feed);
      if (after != 0 && number != 0 && after != number) return next;
      number = after;
    }
  }
  static void Configure(LoadState& w, const LoadState& s) {
    w.HeaderRead = s.HeaderRead;
    w.HeaderBad = s.HeaderBad;
    w.Separator = s.Separator;
    std::copy(std::begin(s.ColumnOf), std::end(s.ColumnOf), w.ColumnOf);
    w.ColumnRole = s.ColumnRole;
    w.LeadingColumns = s.LeadingColumns;
    w.PlainTail = s.PlainTail;
    std::copy(std::begin(s.Stop), std::end(s.Stop), w.Stop);
  }
  static void Read(LoadState& w) { ReadCsvInput(w); }
  static bool CatchUp(LoadState& s, const char* to) {
    const char* base = s.In.Reader.Buffer;
    while (base + s.In.Reader.Position < to) {
      if (!ReadCsvUnit(s)) break;
    }
    return base + s.In.Reader.Position == to;
  }
  // The record the stretch's first row ends is ended now; a record number
  // that an earlier stretch or round has ended is told by the one thread.
  static bool Apply(LoadState& s, const Stretch& t) {
    EndCsvRecord(s);
    for (const auto& [first, last] : t.SeenNumbers) {
      if (RunSeen(s, first, last)) return false;
    }
    for (const auto& [first, last] : t.SeenNumbers) {
      for (std::uint64_t n = first; n <= last; ++n) RememberNumber(s, n);
    }
    return true;
  }
};

}  // namespace

void StartCsv(LoadState& s) {
  for (char c : {',', ';', '"', '\r', '\n'}) s.Stop[static_cast<unsigned char>(c)] = true;
}

void ReadCsvInput(LoadState& s) {
  ReadUnitsInRounds<CsvRounds>(s, ReadCsvUnit, SkipLongRow);
  EndCsvRecord(s);
}

}  // namespace loadformats
