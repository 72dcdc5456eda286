// The queries: count, list, find, best and check, each reading its record
// file once, in order, through the record store, and writing what it found
// through the queries' output (UQueryOutput.cpp); with --sort they read
// the records they show a second time, in their order; and the report.
#include <algorithm>
#include <memory>
#include <thread>

#include "../dialogue/UCp1251.h"
#include "../platform/UPlatform.h"
#include "../records/URecordStore.h"
#include "../records/USelection.h"
#include "UFilters.h"
#include "UJoin.h"
#include "UNameSearch.h"
#include "UQueryLine.h"
#include "UReport.h"
#include "UReportWriter.h"

namespace {

// ---- Reading ----------------------------------------------------------------------

// The file a query reads, through the record store; its name as messages
// show it, in the system's encoding.
RecordReader Reader;
std::string ReaderName;

void CloseRecords() {
  CloseReader(Reader);
}

bool OpenRecords(const std::string& name) {
  const bool standardInput = name == "-";
  ReaderName = standardInput ? SystemText("стандартный ввод"_cp) : name;
  const int status = OpenReader(Reader, name, standardInput);
  if (status != OsOk) {
    ReportFileError(ReaderName, status);
    return false;
  }
  return true;
}

// Takes the next whole record; false at the end of the file (a trailing piece shorter
// than a record is left in Reader.PieceBytes) or on a read error (*failed),
// which it has reported.
bool TakeRecord(StudentRecord& record, bool* failed) {
  bool taken = false;
  const int status = NextRecord(Reader, record, &taken);
  if (status != OsOk) {
    ReportFileError(ReaderName, status);
    *failed = true;
  }
  return taken;
}

// Starts reading at the record numbered `first` (from 1).
void SkipToRecord(std::int64_t first, StudentRecord& record, bool* failed) {
  const int status = SkipTo(Reader, first, record);
  if (status != OsOk) {
    ReportFileError(ReaderName, status);
    *failed = true;
  }
}

// A record read again by its number, for a sort.
bool FetchRecord(void*, std::uint32_t number, StudentRecord& record) {
  const int status = StoreRead(Reader.Store, std::int64_t{number} - 1, &record, 1);
  if (status == OsOk) return true;
  ReportFileError(ReaderName, status);
  return false;
}

// A sort reads the records again: a stream, read once, cannot be sorted.
// The entries' room is made at once, so that it is 16 bytes a record.
bool StartSort(const QueryLine& line, std::vector<SortEntry>* sorted) {
  if (Reader.InOrder) {
    Complain(ReaderName, "--sort читает записи дважды и не сортирует поток: сохраните его в файл"_cp);
    return false;
  }
  std::int64_t size = 0;
  const int status = StoreSize(Reader.Store, &size);
  if (status != OsOk) {
    ReportFileError(ReaderName, status);
    return false;
  }
  std::int64_t records = ExtentOf(size).Records;
  records = std::min(records, line.To) - std::min(records, line.From - 1);
  sorted->reserve(static_cast<std::size_t>(records));
  return true;
}

// The report's table for a reader: on a terminal each row with its bar,
// the table in the system's encoding, the bar in UTF-8 where the terminal
// reads UTF-8 and in '#' where it does not.
void ShowReportText(const Report& report) {
  const bool terminal = OsStandardOutputIsTerminal();
  StartOutput(true);
  const std::vector<std::string> lines = ReportTextLines(report, terminal);
  if (!terminal) {
    for (const std::string& line : lines) AddTextLine(line);
    FinishQueryOutput();
    return;
  }
  const BarStyle style{SystemText("Ж"_cp) == "\xD0\x96", OsTerminalHasColours()};
  std::vector<const ReportFigures*> figures{nullptr};
  std::vector<ReportRow> rows = ReportRows(report);
  for (const ReportRow& row : rows) figures.push_back(&row.Figures);
  figures.push_back(&report.Total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    AddOutputBytes(Join(lines[i], "  "));
    FinishQueryOutput();
    std::string bar = figures[i] == nullptr ? "" : ReportBar(*figures[i], style);
    bar.push_back('\n');
    WriteOutputBytes(bar);
  }
}

// list, find and best: the records that pass `keep`, in the line's shape,
// counted in *shown. False after an error, which it has reported.
template <class Keep>
bool ShowQuery(const QueryLine& line, const std::string& name, Keep keep, std::int64_t* shown) {
  if (!OpenRecords(name)) return false;
  StartOutput(line.Shape == QueryShape::Text);
  if (line.Shape == QueryShape::Csv) ShowCsvHeader(line.Bom);
  StudentRecord record{};
  bool failed = false;
  std::vector<SortEntry> sorted;
  if (line.Sorted) failed = !StartSort(line, &sorted);
  if (!failed && line.From > 1) SkipToRecord(line.From, record, &failed);
  while (!failed && Reader.Number < line.To && TakeRecord(record, &failed)) {
    if (!Passes(line.Filter, record) || !keep(record)) continue;
    ++*shown;
    if (!line.Sorted) {
      ShowRecord(line.Shape, Reader.Number, record);
      continue;
    }
    sorted.push_back(SortEntry{});
    PrepareSortEntry(sorted.back(), static_cast<std::uint32_t>(Reader.Number), record, line.Sort);
  }
  if (!failed && line.Sorted) {
    // Read again in their order, under the same shared lock, by threads
    // that read ahead of the showing.
    failed = !SortRecords(sorted, line.Sort, FetchRecord, nullptr);
    AheadReaderHandle ahead;
    if (!failed && !sorted.empty()) {
      ahead = StartReadingAhead(Reader.Store, &sorted[0].Number, sizeof(SortEntry),
                                static_cast<std::int64_t>(sorted.size()),
                                static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U)));
    }
    for (std::size_t i = 0; !failed && i < sorted.size(); ++i) {
      const StudentRecord* again = nullptr;
      const int status = NextAhead(*ahead, &again);
      if (status != OsOk) {
        ReportFileError(ReaderName, status);
        failed = true;
        break;
      }
      ShowRecord(line.Shape, sorted[i].Number, *again);
    }
  }
  CloseRecords();
  FinishQueryOutput();
  return !failed;
}

void Problem(std::int64_t number, std::string_view what, int* count) {
  AddTextLine(Join("Запись "_cp, number, ": ", what));
  ++*count;
}

}  // namespace

int CountQuery(const QueryLine& line) {
  if (!OpenRecords(line.Operands[0])) return QueryFailed;
  std::int64_t records = 0;
  std::int64_t pieceBytes = 0;
  if (!KeepsAll(line.Filter)) {
    // The records the filters keep: each one read.
    StudentRecord record{};
    bool failed = false;
    while (TakeRecord(record, &failed)) records += Passes(line.Filter, record) ? 1 : 0;
    if (failed) {
      CloseRecords();
      return QueryFailed;
    }
    pieceBytes = Reader.PieceBytes;
  } else if (Reader.InOrder) {
    // Nothing tells how long a stream is but its end.
    StudentRecord record{};
    bool failed = false;
    while (TakeRecord(record, &failed)) {
    }
    if (failed) {
      CloseRecords();
      return QueryFailed;
    }
    records = Reader.Number;
    pieceBytes = Reader.PieceBytes;
  } else {
    std::int64_t size = 0;
    int status = StoreSize(Reader.Store, &size);
    if (status != OsOk) {
      CloseRecords();
      ReportFileError(ReaderName, status);
      return QueryFailed;
    }
    records = ExtentOf(size).Records;
    pieceBytes = ExtentOf(size).PieceBytes;
  }
  CloseRecords();
  StartOutput(false);  // digits only: nothing to convert
  AddTextLine(std::to_string(records));
  FinishQueryOutput();
  if (pieceBytes != 0) Complain(ReaderName, Join("в конце файла обрывок записи, байт: "_cp, pieceBytes));
  return QueryOk;
}

// list, find and best: the records that pass `keep`, in the line's shape,

int CheckQuery(const QueryLine& line) {
  const std::string& name = line.Operands[0];
  if (!OpenRecords(name)) return QueryFailed;
  StartOutput(true);
  int errors = 0;
  int warnings = 0;
  StudentRecord record{};
  bool failed = false;
  while (TakeRecord(record, &failed)) {
    const std::int64_t n = Reader.Number;
    if (record.FullName.Length > sizeof(record.FullName.Chars)) {
      Problem(n, Join("длина ФИО "_cp, record.FullName.Length, " больше "_cp, static_cast<int>(NameLength)),
              &errors);
    }
    if (record.Course < 1 || record.Course > MaxCourse) {
      Problem(n, Join("курс "_cp, record.Course, " вне 1.."_cp, MaxCourse), &errors);
    }
    const int sessions = MeaningfulSessions(record);
    for (int s = 0; s < sessions; ++s) {
      for (int j = 0; j < ExamsPerSession; ++j) {
        const ExamResult& exam = record.Sessions[s].Exams[j];
        const std::string where = Join("сессия "_cp, s + 1, ", экзамен "_cp, j + 1, ": ");
        if (exam.ExamName.Length > sizeof(exam.ExamName.Chars)) {
          Problem(n,
                  Join(where, "длина названия "_cp, exam.ExamName.Length, " больше "_cp,
                       static_cast<int>(ExamNameLength)),
                  &errors);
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
  std::int64_t shown = 0;
  return ShowQuery(
             line, line.Operands[0], [](const StudentRecord&) { return true; }, &shown)
             ? QueryOk
             : QueryFailed;
}

int FindQuery(const QueryLine& line) {
  SetOutputFailureCode(QueryFindFailed);
  std::int64_t shown = 0;
  bool done = false;
  std::string text;
  if (!OsSystemTextToCp1251(line.Operands[0], &text)) {
    // A letter Windows-1251 lacks is in no name: nothing is found.
    done = ShowQuery(
        line, line.Operands[1], [](const StudentRecord&) { return false; }, &shown);
  } else {
    for (char& c : text) c = FoldCase(c);
    done = ShowQuery(
        line, line.Operands[1], [&text](const StudentRecord& r) { return NameContains(r, text); }, &shown);
  }
  if (!done) return QueryFindFailed;
  return shown > 0 ? QueryOk : QueryNothingFound;
}

int BestQuery(const QueryLine& line) {
  std::int64_t shown = 0;
  return ShowQuery(
             line, line.Operands[0], [](const StudentRecord& r) { return IsTopStudent(r); }, &shown)
             ? QueryOk
             : QueryFailed;
}

// The report: the records the filters keep, counted as they come.
int ReportQuery(const QueryLine& line) {
  if (!OpenRecords(line.Operands[0])) return QueryFailed;
  // The rows by exam name grow with the names; the rest is of fixed size.
  auto report = std::make_unique<Report>();
  report->By = line.By;
  StudentRecord record{};
  bool failed = false;
  while (TakeRecord(record, &failed)) {
    if (Passes(line.Filter, record)) AddToReport(*report, record);
  }
  const std::int64_t pieceBytes = Reader.PieceBytes;
  CloseRecords();
  if (failed) return QueryFailed;
  std::string out;
  switch (line.Shape) {
    case QueryShape::Csv:
      if (line.Bom) out.append("\xEF\xBB\xBF");
      AppendReportCsv(out, *report);
      break;
    case QueryShape::Json: AppendReportJson(out, *report); break;
    case QueryShape::Html: {
      std::string name;
      (void)OsSystemTextToCp1251(
          line.Operands[0] == "-" ? SystemText("стандартный ввод"_cp) : line.Operands[0], &name);
      AppendReportHtml(out, *report, name, OsTodayText());
      break;
    }
    case QueryShape::Text: break;
  }
  if (line.Shape != QueryShape::Text) {
    StartOutput(false);
    AddOutputBytes(out);
    FinishQueryOutput();
  } else {
    ShowReportText(*report);
  }
  if (pieceBytes != 0) Complain(ReaderName, Join("в конце файла обрывок записи, байт: "_cp, pieceBytes));
  return QueryOk;
}
