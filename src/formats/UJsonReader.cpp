// The load's JSON reader. A value is parsed once it lies in the buffer
// whole, so the parser works on plain contiguous bytes and a value cut by
// the end of a chunk is simply parsed again after the next read.
#include "UJsonReader.h"

#include <cstring>

#include "ULoadRounds.h"
#include "ULoadScan.h"
#include "ULoadState.h"

namespace loadformats {

namespace {

void StartJsonResync(LoadState& s, std::int64_t column);

// Objects and arrays inside each other, deeper than any record needs; the
// limit keeps the reader's stack small whatever a line holds.
constexpr int NestingLimit = 64;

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

// Four hexadecimal digits of a \u escape.
std::int32_t HexQuad(JsonCursor& j) {
  if (j.End - j.P < 4) {
    j.P = j.End;  // cut short: more input may complete it
    return -1;
  }
  std::int32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = HexDigitValue(j.P[k]);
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

// The problems met while a value is read are deferred until it is read whole:
// a value cut by the end of the buffer is read again, and told once.
void HoldProblems(LoadState& s) {
  s.Deferring = true;
  s.Deferred.clear();
}

void TellDeferredProblems(LoadState& s) {
  s.Deferring = false;
  for (const auto& [line, message] : s.Deferred) s.Sink.Problem(s.Sink.Context, line, message);
  s.Deferred.clear();
}

// The column of `p` on its line, as far back as the buffer goes.
std::int64_t ColumnOf(const LoadState& s, const char* p) {
  const char* start = s.In.Reader.Buffer;
  const char* q = p;
  while (q > start && !IsLineEnd(q[-1])) --q;
  return (q == start ? s.In.FirstColumn : 0) + (p - q);
}

// The first line end in [p, end), or `end`.
const char* SkipToLineEnd(const char* p, const char* end) {
  const auto size = static_cast<std::size_t>(end - p);
  const void* feed = std::memchr(p, '\n', size);
  const char* stop = feed == nullptr ? end : static_cast<const char*>(feed);
  const void* ret = std::memchr(p, '\r', static_cast<std::size_t>(stop - p));
  return ret == nullptr ? stop : static_cast<const char*>(ret);
}

// Consumes bytes of the value being skipped; reading goes on where the
// resync ends.
void JsonResync(LoadState& s) {
  LoadInput& in = s.In;
  const char* begin = in.Reader.Buffer + in.Reader.Position;
  const char* end = in.Reader.Buffer + in.Reader.Length;
  const char* p = begin;
  for (; p < end; ++p) {
    if (!s.ResyncAtLineStart) {
      // The rest of the line is skipped whole: to its first line end.
      const char* next = SkipToLineEnd(p, end);
      if (next != p) s.AfterReturn = false;
      p = next;
      if (p == end) break;
    }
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
  in.Reader.Position += static_cast<std::size_t>(p - begin);
}

// A value read: its line ends counted, the bytes up to `to` used.
void UseJson(LoadState& s, const JsonCursor& j, const char* from, const char* to) {
  s.Line += j.Lines;
  s.AfterReturn = false;
  s.In.Reader.Position += static_cast<std::size_t>(to - from);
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
  return !s.In.Reader.Ended && (Failed(j) ? j.FailedAt : j.P) == j.End;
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
    s.Deferring = false;
    s.Deferred.clear();
    return false;
  }
  TellDeferredProblems(s);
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
  const char* p = in.Reader.Buffer + in.Reader.Position;
  const char* end = in.Reader.Buffer + in.Reader.Length;
  while (p < end && (*p == ' ' || *p == '\t' || IsLineEnd(*p))) {
    if (*p == '\r' || (*p == '\n' && !s.AfterReturn)) ++s.Line;
    s.AfterReturn = *p == '\r';
    ++p;
  }
  in.Reader.Position = static_cast<std::size_t>(p - in.Reader.Buffer);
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
        ++in.Reader.Position;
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
        ++in.Reader.Position;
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
        ++in.Reader.Position;
        return true;
      }
      Report(s, line, "", "JSON: ждётся «,» или «]»"_cp);
      StartJsonResync(s, ColumnOf(s, p));
      return true;
    case JsonArray::Closed:
      Report(s, line, "", "JSON: лишний текст после массива"_cp);
      s.Array = JsonArray::Trailing;
      return true;
    case JsonArray::Trailing: in.Reader.Position = in.Reader.Length; return true;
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

// A row or line longer than the whole buffer: whatever it was, the reading
// goes on at the next record's line.
void SkipLongValue(LoadState& s) {
  s.JsonValueSeen = true;
  StartJsonResync(s, 0);
}

// The JSON reader's part of the reading by several threads: records one
// after another, no array holding them. A cut stands before a '{' that
// starts a line: a line end stands in no string, so there one object has
// ended and the next begins, unless the input is no JSON there (the one
// thread then tells what is wrong).
struct JsonRounds {
  // JSON gives twice the records of CSV for its bytes: a smaller stretch
  // keeps the records of the stretches within the same memory.
  static std::size_t StretchOf(std::size_t stretch) { return stretch * 2 / 3; }
  static bool CanStart(const LoadState& s) {
    return s.Array == JsonArray::None && s.JsonValueSeen && !s.JsonResync && !s.Deferring;
  }
  static const char* NextCut(const LoadState&, const char* from, const char* target, const char* last) {
    for (const char* p = target > from ? target - 1 : from; p < last;) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
      if (feed == nullptr) return nullptr;
      p = static_cast<const char*>(feed) + 1;
      if (p < last && *p == '{') return p;
    }
    return nullptr;
  }
  static void Configure(LoadState& w, const LoadState&) {
    w.Array = JsonArray::None;
    w.JsonValueSeen = true;
  }
  static void Read(LoadState& w) { ReadJsonInput(w); }
  // Values up to `to`, and the blanks and line ends before it used as
  // ReadJsonUnit uses them.
  static bool CatchUp(LoadState& s, const char* to) {
    LoadInput& in = s.In;
    for (;;) {
      if (s.JsonResync) return false;
      const char* p = in.Reader.Buffer + in.Reader.Position;
      const char* q = p;
      while (q < to && (*q == ' ' || *q == '\t' || IsLineEnd(*q))) ++q;
      if (q == to) {
        for (; p < to; ++p) {
          if (*p == '\r' || (*p == '\n' && !s.AfterReturn)) ++s.Line;
          s.AfterReturn = *p == '\r';
        }
        in.Reader.Position = static_cast<std::size_t>(to - in.Reader.Buffer);
        return true;
      }
      if (p > to || !ReadJsonUnit(s)) return false;
    }
  }
  static bool Apply(LoadState& s, const Stretch&) {
    s.AfterReturn = false;
    return true;
  }
};

}  // namespace

void ReadJsonInput(LoadState& s) {
  ReadUnitsInRounds<JsonRounds>(s, ReadJsonUnit, SkipLongValue);
  EndJsonInput(s);
}

}  // namespace loadformats
