// The command line: its table, the parsing of its words, the read-only
// record reader, the output writer and one function per command (the load's
// own work is in ULoad.cpp).
#include "UQueries.h"

#include <charconv>
#include <iterator>

#include "../dialogue/UByteWriter.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UErrorTexts.h"
#include "../platform/UPlatform.h"
#include "../records/USelection.h"
#include "../records/UStudentForm.h"
#include "UJoin.h"
#include "ULoad.h"
#include "UQueryFormats.h"

enum class QueryShape : std::uint8_t { Text, Csv, Json };

struct QueryLine {
  const QueryCommand* Command = nullptr;
  std::vector<std::string> Operands;
  QueryShape Shape = QueryShape::Text;
  std::int64_t From = 1;
  std::int64_t To = INT64_MAX;
  bool Append = false;       // load: after FILE's records
  bool Bom = false;          // CSV: a byte-order mark first
  std::string_view Version;  // the program's, for --version
};

namespace {

// ---- Messages -------------------------------------------------------------------

// A usage error: the command line makes no sense.
void UsageError(std::string_view what, std::string_view message) {
  Complain(what, Join(message, "; справка: students --help"_cp));
}

void ReportFileError(const std::string& name, int code) {
  Complain(name, QueryMessage(code));
}

// ---- Output -----------------------------------------------------------------------

// Output held in memory and written in large pieces. Text shapes hold
// Windows-1251 bytes and their sink converts them; CSV and JSON hold UTF-8
// and compose each record straight into the buffer.
constexpr std::size_t OutputPiece = std::size_t{1} << 18;

struct QueryOutput {
  ByteWriter Bytes;
  ListingReader Reader;  // a terminal gets no byte of a name that could drive it
  CsvExamNames ExamNames{};
  char Buffer[OutputPiece];
};

QueryOutput Output;

[[noreturn]] void EndForOutput(int code) {
  if (code == OsBrokenPipe) OsExit(QueryOk);  // the reader has gone: a quiet end
  Complain(SystemText("стандартный вывод"_cp), QueryMessage(code));
  OsExit(QueryFailed);
}

void Written(int status) {
  if (status != OsOk) EndForOutput(status);
}

int WriteBytes(void*, const char* data, std::int64_t size) {
  return OsWriteStandardOutputBytes(data, size);
}

int WriteSystemText(void*, const char* data, std::int64_t size) {
  return OsWriteStandardOutputAsSystemText(data, size);
}

// Text the program composes in Windows-1251 is converted on its way out;
// CSV and JSON are UTF-8 already.
void StartOutput(bool systemText) {
  const OutputSink sink{systemText ? WriteSystemText : WriteBytes, nullptr, false};
  Output.Bytes = StartWriter(sink, Output.Buffer, sizeof(Output.Buffer));
  Output.Reader = OsStandardOutputIsTerminal() ? ListingReader::Terminal : ListingReader::File;
}

void FinishQueryOutput() {
  Written(WriteOutHeld(Output.Bytes));
}

void ShowRecord(QueryShape shape, std::int64_t number, const StudentRecord& record) {
  switch (shape) {
    case QueryShape::Text:
      Written(PutComposed<ListingLimit>(Output.Bytes, [&](char* to) {
        return ComposeListing(to, static_cast<std::uint64_t>(number), record, CommandLineEnd, Output.Reader);
      }));
      return;
    case QueryShape::Csv:
      Written(PutComposed<CsvRecordRoom>(Output.Bytes, [&](char* to) {
        return PutCsvRows(to, number, record, Output.ExamNames, Output.Reader);
      }));
      return;
    case QueryShape::Json:
      Written(PutComposed<JsonRecordRoom>(Output.Bytes,
                                          [&](char* to) { return PutJsonLine(to, number, record); }));
      return;
  }
}

void AddTextLine(std::string_view cp1251) {
  Written(PutBytes(Output.Bytes, cp1251));
  Written(PutBytes(Output.Bytes, "\n"));
}

// ---- Reading ----------------------------------------------------------------------

// One read of one record at a time, as the menu's commands read: a program
// writing the file meanwhile sees the same reader as it does there. A file on
// a disk is read at the records' offsets; one that can only be read in order
// (a pipe, a FIFO, a terminal, and FILE "-", standard input, as every tool
// reads it) from where it stands, each record as many reads as it comes in.
struct RecordReader {
  std::string Name;  // as messages show it, in the system's encoding
  OsHandle Handle = OsNoHandle;
  bool InOrder = false;
  std::int64_t Offset = 0;  // of the next read, when not in order
  bool Ended = false;
  std::int64_t Number = 0;      // of the record last taken, from 1
  std::int64_t PieceBytes = 0;  // a trailing piece shorter than a record, once met
};

RecordReader Reader;

void CloseRecords() {
  (void)OsClose(Reader.Handle);
}

bool OpenRecords(const std::string& name) {
  const bool standardInput = name == "-";
  Reader.Name = standardInput ? SystemText("стандартный ввод"_cp) : name;
  int status = standardInput ? OsOpenStandardInput(&Reader.Handle) : OsOpenReadOnly(name, &Reader.Handle);
  if (status == OsOk) {
    bool seekable = false;
    status = OsCanSeek(Reader.Handle, &seekable);
    Reader.InOrder = standardInput || !seekable;
    // The shared lock of the menu's listing, held to the end of the query
    // where the file can hold one: a copy of the program that edits the file
    // waits, so no record is seen half moved. Standard input is the caller's
    // opening of its file, which not every system lets hold a lock (Wine
    // refuses one on an inherited handle): refused there, it is read without.
    if (status == OsOk && seekable) {
      const int locked = OsLock(Reader.Handle, false);
      if (!standardInput) status = locked;
    }
    if (status != OsOk) CloseRecords();
  }
  if (status != OsOk) {
    ReportFileError(Reader.Name, status);
    return false;
  }
  return true;
}

// Reads up to `size` bytes in order, as many requests as the stream hands
// them over in; fewer only at its end.
int ReadInOrder(char* to, std::int64_t size, std::int64_t* done) {
  *done = 0;
  while (*done < size) {
    std::int64_t got = 0;
    int status = OsRead(Reader.Handle, to + *done, size - *done, &got);
    if (status != OsOk) return status;
    if (got == 0) break;
    *done += got;
  }
  return OsOk;
}

// Takes the next whole record; false at the end of the file (a piece shorter
// than a record is left in PieceBytes) or on a read error (*failed).
bool NextRecord(StudentRecord& record, bool* failed) {
  const auto size = static_cast<std::int64_t>(RecordSize);
  if (Reader.Ended) return false;
  char* to = reinterpret_cast<char*>(&record);
  std::int64_t done = 0;
  int status =
      Reader.InOrder ? ReadInOrder(to, size, &done) : OsReadAt(Reader.Handle, Reader.Offset, to, size, &done);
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

// Starts reading at the record numbered `first` (from 1); read in order, the
// records before it are read and passed over.
void SkipTo(std::int64_t first, StudentRecord& record, bool* failed) {
  if (Reader.InOrder) {
    while (Reader.Number < first - 1 && NextRecord(record, failed)) {
    }
    return;
  }
  Reader.Number = first - 1;
  // Far beyond any file there can be; the offsets of the reads must not
  // overflow on the way there.
  if (first - 1 > INT64_MAX / static_cast<std::int64_t>(RecordSize) / 2) {
    Reader.Ended = true;
    return;
  }
  Reader.Offset = (first - 1) * static_cast<std::int64_t>(RecordSize);
}

// ---- Command line ------------------------------------------------------------------

bool ParseNumber(const std::string& text, std::int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && ptr == end && *value >= 1;
}

// The option bits.
constexpr std::uint8_t FormatOption = 1;
constexpr std::uint8_t FromOption = 2;
constexpr std::uint8_t ToOption = 4;
constexpr std::uint8_t AppendOption = 8;
constexpr std::uint8_t BomOption = 16;

bool TakeCsv(QueryLine& line, const QueryOption&, const std::string*) {
  line.Shape = QueryShape::Csv;
  return true;
}

bool TakeJson(QueryLine& line, const QueryOption&, const std::string*) {
  line.Shape = QueryShape::Json;
  return true;
}

bool TakeBom(QueryLine& line, const QueryOption&, const std::string*) {
  line.Bom = true;
  return true;
}

bool TakeAppend(QueryLine& line, const QueryOption&, const std::string*) {
  line.Append = true;
  return true;
}

bool TakeRecordNumber(const QueryLine& line, const QueryOption& option, const std::string* value,
                      std::int64_t* number) {
  if (value != nullptr && ParseNumber(*value, number)) return true;
  UsageError(line.Command->Name, Join(option.Name, " ждёт номер записи от 1"_cp));
  return false;
}

bool TakeFrom(QueryLine& line, const QueryOption& option, const std::string* value) {
  return TakeRecordNumber(line, option, value, &line.From);
}

bool TakeTo(QueryLine& line, const QueryOption& option, const std::string* value) {
  return TakeRecordNumber(line, option, value, &line.To);
}

constexpr QueryOption Options[] = {
    {"--csv", FormatOption, "", TakeCsv},
    {"--json", FormatOption, "", TakeJson},
    // with --csv: the UTF-8 byte-order mark by which spreadsheets know UTF-8
    {"--bom", BomOption, "", TakeBom},
    {"--from", FromOption, "N", TakeFrom},
    {"--to", ToOption, "M", TakeTo},
    // load: the records after FILE's instead of in their place
    {"--append", AppendOption, "", TakeAppend},
};
static_assert(std::size(Options) <= 32, "ParseLine keeps one bit for each option");

// The names of the options of one choice, joined by `between`, each with the
// name of its value.
std::string ChoiceOf(std::uint8_t bit, std::string_view between) {
  std::string names;
  for (const QueryOption& option : Options) {
    if (option.Bit != bit) continue;
    if (!names.empty()) names.append(between);
    names.append(option.Name);
    if (!option.Value.empty()) names.append(Join(" ", option.Value));
  }
  return names;
}

std::size_t OperandCount(const QueryCommand& command) {
  return command.OperandNames[1].empty() ? (command.OperandNames[0].empty() ? 0 : 1) : 2;
}

// What the options given so far have said.
struct GivenOptions {
  std::uint32_t Options = 0;  // one bit for each option of the table
  std::uint8_t Choices = 0;   // the Bits of the choices made
};

// The option `word` (an option's name, or "name=value") that stands at
// arguments[*i]; its value is what follows "=", or else the next word, which
// it then takes. False after a usage error, which it has reported.
bool TakeOption(const std::vector<std::string>& arguments, std::size_t* i, GivenOptions& given,
                QueryLine& line) {
  const QueryCommand& command = *line.Command;
  const std::string& word = arguments[*i];
  const std::size_t equals = word.find('=');
  const std::string_view name = std::string_view(word).substr(0, equals);
  std::size_t index = 0;
  while (index < std::size(Options) && Options[index].Name != name) ++index;
  if (index == std::size(Options)) {
    std::string shown;
    (void)OsSystemTextToCp1251(name, &shown);
    UsageError(command.Name, Join("неизвестный параметр «"_cp, shown, "»"_cp));
    return false;
  }
  const QueryOption& option = Options[index];
  std::string_view refusal;
  if ((command.Options & option.Bit) == 0) {
    refusal = "» не для этого запроса"_cp;
  } else if ((given.Options & (1u << index)) != 0) {
    refusal = "» дан дважды"_cp;
  } else if (option.Value.empty() && equals != std::string::npos) {
    refusal = "» не принимает значения"_cp;
  }
  if (!refusal.empty()) {
    UsageError(command.Name, Join("параметр «"_cp, option.Name, refusal));
    return false;
  }
  if ((given.Choices & option.Bit) != 0) {
    UsageError(command.Name, Join("только один из "_cp, ChoiceOf(option.Bit, " и "_cp)));
    return false;
  }
  given.Options |= 1u << index;
  given.Choices |= option.Bit;
  std::string inlineValue;
  const std::string* value = nullptr;
  if (equals != std::string::npos) {
    inlineValue = word.substr(equals + 1);
    value = &inlineValue;
  } else if (!option.Value.empty() && *i + 1 < arguments.size()) {
    value = &arguments[++*i];
  }
  return option.Take(line, option, value);
}

// Options may stand anywhere after the command's name; "--" ends them, and
// "-" alone is an operand (FILE "-" is standard input).
bool ParseLine(const std::vector<std::string>& arguments, QueryLine& line) {
  const QueryCommand& command = *line.Command;
  const std::size_t wanted = OperandCount(command);
  bool optionsEnded = false;
  GivenOptions given;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (wanted == 0) break;  // --help and --version take nothing at all
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      line.Operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!TakeOption(arguments, &i, given, line)) return false;
  }
  if (wanted == 0 && arguments.size() > 1) {
    UsageError("", "неизвестные аргументы"_cp);
    return false;
  }
  const bool optional = !command.OptionalOperand.empty();
  if (line.Operands.size() < wanted || line.Operands.size() > wanted + (optional ? 1 : 0)) {
    const std::string_view* names = command.OperandNames;
    if (optional) {
      UsageError(command.Name, Join("нужны "_cp, names[0], " и, если нужно, "_cp, command.OptionalOperand));
    } else {
      UsageError(command.Name, wanted == 2 ? Join("нужны "_cp, names[0], " и "_cp, names[1])
                                           : Join("нужен ровно один "_cp, names[0]));
    }
    return false;
  }
  return true;
}

// ---- The queries --------------------------------------------------------------------

int CountQuery(const QueryLine& line) {
  if (!OpenRecords(line.Operands[0])) return QueryFailed;
  const auto recordSize = static_cast<std::int64_t>(RecordSize);
  std::int64_t records = 0;
  std::int64_t pieceBytes = 0;
  if (Reader.InOrder) {
    // Nothing tells how long a stream is but its end.
    StudentRecord record{};
    bool failed = false;
    while (NextRecord(record, &failed)) {
    }
    if (failed) {
      CloseRecords();
      return QueryFailed;
    }
    records = Reader.Number;
    pieceBytes = Reader.PieceBytes;
  } else {
    std::int64_t size = 0;
    int status = OsFileSize(Reader.Handle, &size);
    if (status != OsOk) {
      CloseRecords();
      ReportFileError(Reader.Name, status);
      return QueryFailed;
    }
    records = size / recordSize;
    pieceBytes = size % recordSize;
  }
  CloseRecords();
  StartOutput(false);  // digits only: nothing to convert
  Written(PutBytes(Output.Bytes, std::to_string(records) + "\n"));
  FinishQueryOutput();
  if (pieceBytes != 0) Complain(Reader.Name, Join("в конце файла обрывок записи, байт: "_cp, pieceBytes));
  return QueryOk;
}

// list, find and best: the records that pass `keep`, in the line's shape.
template <class Keep>
int ShowQuery(const QueryLine& line, const std::string& name, Keep keep) {
  if (line.Bom && line.Shape != QueryShape::Csv) {
    UsageError(line.Command->Name, "параметр «--bom» только вместе с --csv"_cp);
    return QueryUsage;
  }
  if (!OpenRecords(name)) return QueryFailed;
  StartOutput(line.Shape == QueryShape::Text);
  if (line.Shape == QueryShape::Csv) {
    std::string header = line.Bom ? "\xEF\xBB\xBF" : "";
    AppendCsvHeader(header);
    Written(PutBytes(Output.Bytes, header));
  }
  StudentRecord record{};
  bool failed = false;
  if (line.From > 1) SkipTo(line.From, record, &failed);
  while (!failed && Reader.Number < line.To && NextRecord(record, &failed)) {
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
  StartOutput(true);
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

int ListQuery(const QueryLine& line) {
  return ShowQuery(line, line.Operands[0], [](const StudentRecord&) { return true; });
}

int FindQuery(const QueryLine& line) {
  std::string text;
  if (!OsSystemTextToCp1251(line.Operands[0], &text)) {
    // A letter Windows-1251 lacks is in no name: nothing is found.
    return ShowQuery(line, line.Operands[1], [](const StudentRecord&) { return false; });
  }
  for (char& c : text) c = FoldCase(c);
  return ShowQuery(line, line.Operands[1], [&text](const StudentRecord& r) { return NameContains(r, text); });
}

int BestQuery(const QueryLine& line) {
  return ShowQuery(line, line.Operands[0], [](const StudentRecord& r) { return IsTopStudent(r); });
}

// The load checks the whole input before FILE is touched (ULoad.cpp).
int LoadCommand(const QueryLine& line) {
  const LoadFormat format = line.Shape == QueryShape::Csv    ? LoadFormat::Csv
                            : line.Shape == QueryShape::Json ? LoadFormat::Json
                                                             : LoadFormat::Detect;
  const std::string* input = line.Operands.size() > 1 ? &line.Operands[1] : nullptr;
  return RunLoad(LoadRequest{line.Operands[0], input, format, line.Append});
}

// --help and --version are text like the queries' own: in the system's
// encoding whatever the stream is, lines ended by LF.
int HelpCommand(const QueryLine&);

int VersionCommand(const QueryLine& line) {
  StartOutput(true);
  AddTextLine(Join("students ", line.Version));
  FinishQueryOutput();
  return QueryOk;
}

constexpr std::string_view File = "ФАЙЛ"_cp;

// What --help says above the queries and above the load, and what the load does.
constexpr std::string_view QueriesHeading =
    "Запросы только читают ФАЙЛ и выводят результат в кодировке системы:"_cp;
constexpr std::string_view LoadHeading =
    "Загрузка записывает ФАЙЛ, только если во ВВОДЕ (UTF-8) нет ни одной ошибки:"_cp;
constexpr std::string_view LoadSummary =
    "записи из CSV или JSON Lines, как их\n"
    "выводит list, вместо записей ФАЙЛА\n"
    "(--append: после них); без ВВОДА\n"
    "или с «-» читает стандартный ввод"_cp;

constexpr QueryCommand Commands[] = {
    {"count", CountQuery, 0, {File, ""}, "", "число записей"_cp, QueriesHeading},
    {"list",
     ListQuery,
     FormatOption | BomOption | FromOption | ToOption,
     {File, ""},
     "",
     "записи с N-й по M-ю"_cp,
     ""},
    {"find",
     FindQuery,
     FormatOption | BomOption,
     {"ТЕКСТ"_cp, File},
     "",
     "записи, в ФИО которых есть ТЕКСТ"_cp,
     ""},
    {"best", BestQuery, FormatOption | BomOption, {File, ""}, "", "лучшие студенты (как пункт 7)"_cp, ""},
    {"check", CheckQuery, 0, {File, ""}, "", "проверка записей"_cp, ""},
    {"load", LoadCommand, FormatOption | AppendOption, {File, ""}, "ВВОД"_cp, LoadSummary, LoadHeading},
    {"--help", HelpCommand, 0, {"", ""}, "", "эта справка"_cp, "", "-h"},
    {"--version", VersionCommand, 0, {"", ""}, "", "версия программы"_cp, ""},
};

// A command's lines of the help: its heading, if any; its names, operands
// and options, the operand that may be left out last and in brackets; and what it
// does in a column of its own (from the next line on when they reach it).
void ShowCommandHelp(const QueryCommand& command) {
  constexpr std::size_t Column = 39;
  if (!command.Heading.empty()) AddTextLine(command.Heading);
  std::string usage = Join("  students ", command.Name);
  if (!command.ShortName.empty()) usage.append(Join(", ", command.ShortName));
  for (std::string_view operand : command.OperandNames) {
    if (!operand.empty()) usage.append(Join(" ", operand));
  }
  std::uint8_t shown = 0;
  for (const QueryOption& option : Options) {
    if ((command.Options & option.Bit) == 0 || (shown & option.Bit) != 0) continue;
    shown |= option.Bit;
    usage.append(Join(" [", ChoiceOf(option.Bit, "|"), "]"));
  }
  if (!command.OptionalOperand.empty()) usage.append(Join(" [", command.OptionalOperand, "]"));
  std::string_view summary = command.Summary;
  if (usage.size() < Column) {
    usage.resize(Column, ' ');
  } else {
    AddTextLine(usage);
    usage.assign(Column, ' ');
  }
  for (;;) {
    const std::size_t end = summary.find('\n');
    AddTextLine(Join(usage, summary.substr(0, end)));
    if (end == std::string_view::npos) break;
    summary.remove_prefix(end + 1);
    usage.assign(Column, ' ');
  }
}

int HelpCommand(const QueryLine&) {
  StartOutput(true);
  AddTextLine("students — база данных студентов в файле записей."_cp);
  AddTextLine("");
  AddTextLine("Без аргументов программа открывает меню."_cp);
  for (const QueryCommand& command : Commands) ShowCommandHelp(command);
  AddTextLine("");
  AddTextLine("ФАЙЛ «-» — стандартный ввод. Параметр пишется и так: --from=N."_cp);
  AddTextLine("После «--» параметров нет: students list -- -x читает файл «-x»."_cp);
  AddTextLine("--bom: метка порядка байтов UTF-8 перед CSV, для табличных редакторов."_cp);
  AddTextLine("Других аргументов программа не принимает. Подробно: man students."_cp);
  FinishQueryOutput();
  return QueryOk;
}

// The command that `name` names, or nullptr.
const QueryCommand* FindQueryCommand(std::string_view name) {
  for (const QueryCommand& command : Commands) {
    if (command.Name == name || (!command.ShortName.empty() && command.ShortName == name)) return &command;
  }
  return nullptr;
}

}  // namespace

std::span<const QueryCommand> QueryCommands() {
  return Commands;
}

std::span<const QueryOption> QueryOptions() {
  return Options;
}

std::string SystemText(std::string_view cp1251) {
  std::string text;
  OsCp1251ToSystemText(cp1251, text);
  return text;
}

void Complain(std::string_view what, std::string_view message) {
  std::string line = "students: ";
  if (!what.empty()) line.append(Join(what, ": "));
  OsCp1251ToSystemText(message, line);
  line.push_back('\n');
  OsWriteStandardError(line.data(), static_cast<std::int64_t>(line.size()));
}

int RunCommandLine(const std::vector<std::string>& arguments, std::string_view version) {
  QueryLine line;
  line.Version = version;
  line.Command = FindQueryCommand(arguments[0]);
  if (line.Command == nullptr) {
    UsageError("", "неизвестные аргументы"_cp);
    return QueryUsage;
  }
  if (!ParseLine(arguments, line)) return QueryUsage;
  return line.Command->Run(line);
}
