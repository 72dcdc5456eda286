// The queries: argument parsing, the read-only record reader, the output
// writer and one function per query.
#include "UQueries.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "../dialogue/UConsole.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UFailure.h"
#include "../dialogue/UShow.h"
#include "../platform/UPlatform.h"
#include "../records/USelection.h"
#include "../records/UStudentForm.h"
#include "UJoin.h"
#include "ULoad.h"
#include "UQueryFormats.h"

namespace {

enum class Format : std::uint8_t { Text, Csv, Json };

struct QueryLine {
  std::string Name;  // the query's name
  std::vector<std::string> Operands;
  Format Shape = Format::Text;
  std::int64_t From = 1;
  std::int64_t To = INT64_MAX;
  bool HasRange = false;
};

// ---- Messages -------------------------------------------------------------------

void WriteErrorLine(std::string_view cp1251) {
  std::string line;
  OsCp1251ToSystemText(cp1251, line);
  line.push_back('\n');
  OsWriteStandardError(line.data(), static_cast<std::int64_t>(line.size()));
}

std::string MessageOf(int code) {
  switch (code) {
    case OsFileNotFound: return std::string("нет такого файла"_cp);
    case OsPathNotFound: return std::string("нет такого пути"_cp);
    case OsAccessDenied: return std::string("доступ запрещён"_cp);
    case OsSharingViolation: return std::string("файл занят другой программой"_cp);
    case OsInvalidName: return std::string("недопустимое имя файла"_cp);
    case OsTooManyOpenFiles: return std::string("слишком много открытых файлов"_cp);
    case OsDiskFull: return std::string("нет места на диске"_cp);
    case OsFileTooLarge: return std::string("файл стал бы слишком большим"_cp);
    case OsIsDirectory: return std::string("это каталог, а не файл"_cp);
    case ErrorNotOpenForOutput: return std::string("поток закрыт"_cp);
    default: return Join("ошибка ввода-вывода "_cp, code);
  }
}

// ---- Output -----------------------------------------------------------------------

// Output held in memory and written in large pieces. Text shapes hold
// Windows-1251 bytes and are converted when written; CSV and JSON hold UTF-8
// and compose each record straight into the buffer. The piece is written once
// it is full; beyond it lies the room of the largest record, so that one check
// per record is all a record needs.
constexpr std::size_t OutputPiece = std::size_t{1} << 18;
constexpr std::size_t RecordRoom = CsvRecordRoom > JsonRecordRoom ? CsvRecordRoom : JsonRecordRoom;

struct QueryOutput {
  std::size_t Used = 0;  // bytes held in Bytes
  bool Convert = false;
  bool PendingReturn = false;  // a CR at the end of the last piece of the listing
  std::string Converted;
  CsvExamNames ExamNames{};
  char Bytes[OutputPiece + RecordRoom];
};

QueryOutput Output;

[[noreturn]] void EndForOutput(int code) {
  if (code == OsBrokenPipe) OsExit(QueryOk);  // the reader has gone: a quiet end
  std::string line = Join("students: стандартный вывод: "_cp, MessageOf(code));
  WriteErrorLine(line);
  OsExit(QueryFailed);
}

// Converted text is written in slices: converting the whole piece at once
// would hold up to four times its size again. Windows-1251 has one byte per
// character, so a slice may end anywhere.
void WriteHeld() {
  if (Output.Used == 0) return;
  constexpr std::size_t slice = std::size_t{1} << 16;
  int status = OsOk;
  if (!Output.Convert) {
    status = OsWriteStandardOutputBytes(Output.Bytes, static_cast<std::int64_t>(Output.Used));
  }
  for (std::size_t from = 0; Output.Convert && from < Output.Used && status == OsOk; from += slice) {
    Output.Converted.clear();
    OsCp1251ToSystemText(std::string_view(Output.Bytes + from, std::min(slice, Output.Used - from)),
                         Output.Converted);
    status = OsWriteStandardOutputBytes(Output.Converted.data(),
                                        static_cast<std::int64_t>(Output.Converted.size()));
  }
  Output.Used = 0;
  if (status != OsOk) EndForOutput(status);
}

void WriteIfFull() {
  if (Output.Used >= OutputPiece) WriteHeld();
}

// Text of any length, in pieces of what is left of the buffer's piece.
void Hold(std::string_view text) {
  while (!text.empty()) {
    WriteIfFull();
    std::size_t n = std::min(text.size(), OutputPiece - Output.Used);
    std::memcpy(Output.Bytes + Output.Used, text.data(), n);
    Output.Used += n;
    text.remove_prefix(n);
  }
}

// The listing's lines come through the dialogue, which ends them with CR LF
// as the menu does; on the command line they end with LF alone.
int TakeListing(void*, const char* data, std::int64_t size) {
  const char* end = data + size;
  while (data < end) {
    if (Output.PendingReturn) {
      Output.PendingReturn = false;
      if (*data != '\n') Hold("\r");
    }
    const void* found = std::memchr(data, '\r', static_cast<std::size_t>(end - data));
    const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
    Hold(std::string_view(data, static_cast<std::size_t>(stop - data)));
    if (stop == end) break;
    Output.PendingReturn = true;
    data = stop + 1;
  }
  WriteIfFull();
  return OsOk;
}

int NoInput(void*, char*, std::int64_t, std::int64_t* got) {
  *got = 0;
  return OsOk;
}

void StartOutput(Format shape) {
  Output.Convert = shape == Format::Text;
  if (shape == Format::Text)
    UseConsole(InputSource{NoInput, nullptr}, OutputSink{TakeListing, nullptr, false});
  if (shape == Format::Csv) {
    std::string header;
    AppendCsvHeader(header);
    Hold(header);
  }
}

void FinishQueryOutput() {
  FinishOutput();  // the dialogue's held listing, into Output
  if (Output.PendingReturn) Hold("\r");
  Output.PendingReturn = false;
  WriteHeld();
}

void ShowRecord(Format shape, std::int64_t number, const StudentRecord& record) {
  switch (shape) {
    case Format::Text:
      ShowPrompt("№"_cp, number, " ");
      PrintStudent(record);
      return;
    case Format::Csv:
      Output.Used = PutCsvRows(Output.Bytes + Output.Used, number, record, Output.ExamNames) - Output.Bytes;
      break;
    case Format::Json:
      Output.Used = PutJsonLine(Output.Bytes + Output.Used, number, record) - Output.Bytes;
      break;
  }
  WriteIfFull();
}

void AddTextLine(std::string_view cp1251) {
  Hold(cp1251);
  Hold("\n");
  WriteIfFull();
}

// ---- Reading ----------------------------------------------------------------------

// One positioned read of one record at a time, as the menu's commands read:
// a program writing the file meanwhile sees the same reader as it does there.
struct RecordReader {
  std::string Name;
  OsHandle Handle = OsNoHandle;
  std::int64_t Offset = 0;  // of the next read
  bool Ended = false;
  std::int64_t Number = 0;      // of the record last taken, from 1
  std::int64_t PieceBytes = 0;  // a trailing piece shorter than a record, once met
};

RecordReader Reader;

void CloseRecords() {
  (void)OsClose(Reader.Handle);
}

bool OpenRecords(const std::string& name) {
  Reader.Name = name;
  int status = OsOpenReadOnly(name, &Reader.Handle);
  // The shared lock of the menu's listing, held to the end of the query: a
  // copy of the program that edits the file waits, so no record is seen
  // half moved.
  if (status == OsOk) {
    status = OsLock(Reader.Handle, false);
    if (status != OsOk) CloseRecords();
  }
  if (status != OsOk) {
    ReportFileError(name, status);
    return false;
  }
  return true;
}

// Starts reading at the record numbered `first` (from 1).
void SkipTo(std::int64_t first) {
  Reader.Number = first - 1;
  // Far beyond any file there can be; the offsets of the reads must not
  // overflow on the way there.
  if (first - 1 > INT64_MAX / static_cast<std::int64_t>(RecordSize) / 2) {
    Reader.Ended = true;
    return;
  }
  Reader.Offset = (first - 1) * static_cast<std::int64_t>(RecordSize);
}

// Takes the next whole record; false at the end of the file (a piece shorter
// than a record is left in PieceBytes) or on a read error (*failed).
bool NextRecord(StudentRecord& record, bool* failed) {
  const auto size = static_cast<std::int64_t>(RecordSize);
  if (Reader.Ended) return false;
  std::int64_t done = 0;
  int status = OsReadAt(Reader.Handle, Reader.Offset, reinterpret_cast<char*>(&record), size, &done);
  if (status != OsOk) {
    ReportFileError(Reader.Name, status);
    *failed = true;
    return false;
  }
  if (done < size) {
    Reader.Ended = true;
    Reader.PieceBytes = done;
    return false;
  }
  Reader.Offset += size;
  ++Reader.Number;
  return true;
}

// ---- Command line ------------------------------------------------------------------

bool ParseNumber(const std::string& text, std::int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && ptr == end && *value >= 1;
}

// Options may stand anywhere after the query's name; "--" ends them.
bool ParseLine(const std::vector<std::string>& arguments, QueryLine& line) {
  line.Name = arguments[0];
  const bool takesFormat = line.Name == "list" || line.Name == "find" || line.Name == "best";
  const bool takesRange = line.Name == "list";
  bool optionsEnded = false;
  bool formatGiven = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      line.Operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (takesFormat && (word == "--csv" || word == "--json")) {
      if (formatGiven) {
        ReportUsageError(Join(line.Name, ": только один из --csv и --json"_cp));
        return false;
      }
      formatGiven = true;
      line.Shape = word == "--csv" ? Format::Csv : Format::Json;
    } else if (takesRange && (word == "--from" || word == "--to")) {
      std::int64_t value = 0;
      if (i + 1 >= arguments.size() || !ParseNumber(arguments[i + 1], &value)) {
        ReportUsageError(Join(line.Name, ": ", word, " ждёт номер записи от 1"_cp));
        return false;
      }
      ++i;
      (word == "--from" ? line.From : line.To) = value;
      line.HasRange = true;
    } else {
      std::string shown;
      (void)OsSystemTextToCp1251(word, &shown);
      ReportUsageError(Join(line.Name, ": неизвестный параметр «"_cp, shown, "»"_cp));
      return false;
    }
  }
  const std::size_t wanted = line.Name == "find" ? 2 : 1;
  if (line.Operands.size() != wanted) {
    ReportUsageError(Join(line.Name, wanted == 2 ? ": нужны ТЕКСТ и ФАЙЛ"_cp : ": нужен ровно один ФАЙЛ"_cp));
    return false;
  }
  return true;
}

// ---- The queries --------------------------------------------------------------------

int CountQuery(const QueryLine& line) {
  const std::string& name = line.Operands[0];
  if (!OpenRecords(name)) return QueryFailed;
  std::int64_t size = 0;
  int status = OsFileSize(Reader.Handle, &size);
  CloseRecords();
  if (status != OsOk) {
    ReportFileError(name, status);
    return QueryFailed;
  }
  const auto recordSize = static_cast<std::int64_t>(RecordSize);
  Hold(std::to_string(size / recordSize) + "\n");  // digits only: nothing to convert
  WriteHeld();
  if (size % recordSize != 0) {
    std::string warning = "students: " + name + ": ";
    OsCp1251ToSystemText(Join("в конце файла обрывок записи, байт: "_cp, size % recordSize), warning);
    warning.push_back('\n');
    OsWriteStandardError(warning.data(), static_cast<std::int64_t>(warning.size()));
  }
  return QueryOk;
}

// list, find and best: the records that pass `keep`, in the line's shape.
template <class Keep>
int ShowQuery(const QueryLine& line, const std::string& name, Keep keep) {
  if (!OpenRecords(name)) return QueryFailed;
  StartOutput(line.Shape);
  if (line.From > 1) SkipTo(line.From);
  StudentRecord record{};
  bool failed = false;
  while (Reader.Number < line.To && NextRecord(record, &failed)) {
    if (keep(record)) ShowRecord(line.Shape, Reader.Number, record);
  }
  CloseRecords();
  FinishQueryOutput();
  return failed ? QueryFailed : QueryOk;
}

void Problem(std::int64_t number, std::string_view what, int* count) {
  AddTextLine(Join("Запись "_cp, number, ": ", what));
  ++*count;
}

int CheckQuery(const QueryLine& line) {
  const std::string& name = line.Operands[0];
  if (!OpenRecords(name)) return QueryFailed;
  StartOutput(Format::Text);
  int errors = 0;
  int warnings = 0;
  StudentRecord record{};
  bool failed = false;
  while (NextRecord(record, &failed)) {
    const std::int64_t n = Reader.Number;
    if (record.FullName.Length > sizeof(record.FullName.Chars)) {
      Problem(n, Join("длина ФИО "_cp, record.FullName.Length, " больше 40"_cp), &errors);
    }
    if (record.Course < 1 || record.Course > MaxCourse) {
      Problem(n, Join("курс "_cp, record.Course, " вне 1..5"_cp), &errors);
    }
    const int sessions = MeaningfulSessions(record);
    for (int s = 0; s < sessions; ++s) {
      for (int j = 0; j < ExamsPerSession; ++j) {
        const ExamResult& exam = record.Sessions[s].Exams[j];
        const std::string where = Join("сессия "_cp, s + 1, ", экзамен "_cp, j + 1, ": ");
        if (exam.ExamName.Length > sizeof(exam.ExamName.Chars)) {
          Problem(n, Join(where, "длина названия "_cp, exam.ExamName.Length, " больше 10"_cp), &errors);
        }
        if (exam.Mark < 2 || exam.Mark > 5) {
          Problem(n, Join(where, "оценка "_cp, exam.Mark, " вне 2..5 (предупреждение)"_cp), &warnings);
        }
      }
    }
  }
  if (!failed && Reader.PieceBytes > 0) {
    Problem(Reader.Number + 1, Join("обрывок записи, байт: "_cp, Reader.PieceBytes), &errors);
  }
  CloseRecords();
  if (!failed) {
    AddTextLine(
        Join("Записей: "_cp, Reader.Number, ", ошибок: "_cp, errors, ", предупреждений: "_cp, warnings, "."));
  }
  FinishQueryOutput();
  return failed || errors > 0 ? QueryFailed : QueryOk;
}

}  // namespace

bool IsQueryName(std::string_view name) {
  return name == "count" || name == "list" || name == "find" || name == "best" || name == "check" ||
         name == "load";
}

void ReportFileError(const std::string& name, int code) {
  std::string line = "students: " + name + ": ";
  OsCp1251ToSystemText(MessageOf(code), line);
  line.push_back('\n');
  OsWriteStandardError(line.data(), static_cast<std::int64_t>(line.size()));
}

void ReportUsageError(std::string_view cp1251What) {
  WriteErrorLine(Join("students: ", cp1251What, "; справка: students --help"_cp));
}

int RunQuery(const std::vector<std::string>& arguments) {
  if (arguments[0] == "load") return RunLoad(arguments);
  QueryLine line;
  if (!ParseLine(arguments, line)) return QueryUsage;
  if (line.Name == "count") return CountQuery(line);
  if (line.Name == "check") return CheckQuery(line);
  if (line.Name == "best") {
    return ShowQuery(line, line.Operands[0], [](const StudentRecord& r) { return IsTopStudent(r); });
  }
  if (line.Name == "find") {
    std::string text;
    if (!OsSystemTextToCp1251(line.Operands[0], &text)) {
      // A letter Windows-1251 lacks is in no name: nothing is found.
      return ShowQuery(line, line.Operands[1], [](const StudentRecord&) { return false; });
    }
    for (char& c : text) c = FoldCase(c);
    return ShowQuery(line, line.Operands[1],
                     [&text](const StudentRecord& r) { return NameContains(r, text); });
  }
  return ShowQuery(line, line.Operands[0], [](const StudentRecord&) { return true; });
}
