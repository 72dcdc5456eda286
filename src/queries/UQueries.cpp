// The queries: count, list, find, best and check, each reading its record
// file once, in order, through the record store, and writing what it found
// through the queries' output (UQueryOutput.cpp); with --sort they read
// the records they show a second time, in their order; and the report.
#include <algorithm>
#include <memory>
#include <string_view>
#include <thread>

#include "../dialogue/UCp1251.h"
#include "../platform/UPlatform.h"
#include "../records/UNameSearch.h"
#include "../records/URecordCrew.h"
#include "../records/URecordStore.h"
#include "../records/USelection.h"
#include "UFilters.h"
#include "UJoin.h"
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
  if (status == ErrorForeignJournal) {
    Complain(ReaderName, StoreMessage(Reader.Store, status));
    return false;
  }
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
  const std::int64_t records = ExtentOf(size).Records;
  // A range that ends before it begins holds no record.
  sorted->reserve(static_cast<std::size_t>(
      std::max<std::int64_t>(0, std::min(records, line.To) - std::min(records, line.From - 1))));
  return true;
}

// ---- Reading by several threads ---------------------------------------------------

// A file on a disk is read by a crew of threads: a query spends most of
// its time composing what it shows (or counting what it reports), and the
// threads share that. Not for a stream, read in order, nor for a terminal,
// which takes what it is shown more slowly than one thread composes it.
// Four threads compose faster than a pipe or a file takes the bytes. Each
// reads 104 records a request (66,872 bytes: a large piece), and composes
// them into 320 KiB of its own, which the records of most files fill by
// a third (text) to nine tenths (CSV, whose row is repeated for every
// exam); the records a window's room lacks are composed as it is written.
// A sort's records are read a request each, which costs more than
// composing them: eight threads read them, in windows of 16.
constexpr unsigned CrewThreadsMost = 4;
constexpr unsigned SortCrewThreadsMost = 8;
constexpr std::int64_t CrewWindowRecords = 104;
constexpr std::int64_t SortCrewWindowRecords = 16;
constexpr std::size_t CrewOutputBytes = std::size_t{320} << 10;

int CrewThreads(unsigned most = CrewThreadsMost) {
  return static_cast<int>(std::min(std::thread::hardware_concurrency(), most));
}

// The records from number `from` to `to` (from 1) that the file holds,
// as a crew reads them: from its size under the shared lock, which no
// copy of the program changes while it is held.
bool CrewRange(std::int64_t from, std::int64_t to, std::int64_t* first, std::int64_t* count,
               std::int64_t* pieceBytes = nullptr) {
  std::int64_t size = 0;
  const int status = StoreSize(Reader.Store, &size);
  if (status != OsOk) {
    ReportFileError(ReaderName, status);
    return false;
  }
  const std::int64_t records = ExtentOf(size).Records;
  if (pieceBytes != nullptr) *pieceBytes = ExtentOf(size).PieceBytes;
  *first = std::min(records, from - 1);
  *count = std::max<std::int64_t>(0, std::min(records, to) - *first);
  return true;
}

// A window whose reading failed ends the crew's work there: its error is
// reported after everything of the windows before it.
void NoteFailedRead(const CrewWindow& window, bool* failed) {
  if (window.Status == OsOk) return;
  ReportFileError(ReaderName, window.Status);
  *failed = true;
}

// A job of the crew over the whole file: false after a failure, which it has
// reported.
bool WholeFileJob(CrewJob* job, std::int64_t* pieceBytes) {
  if (!CrewRange(1, INT64_MAX, &job->First, &job->Count, pieceBytes)) return false;
  job->Store = &Reader.Store;
  job->Window = CrewWindowRecords;
  job->Threads = CrewThreads();
  return true;
}

// A window's composed bytes.
struct CrewOutput {
  std::unique_ptr<char[]> Bytes;
  std::size_t Used = 0;
  std::int64_t Composed = 0;  // of the window's records; the rest lacked room, and are composed when taken
  std::int64_t Shown = 0;
};

struct ListingCrew {
  QueryShape Shape = QueryShape::Text;
  // The records shown: those that pass the filter and `Keep`; every one
  // where there is no filter (a sort's, chosen before).
  const RecordFilter* Filter = nullptr;
  bool (*Keep)(const void* context, const StudentRecord& record) = nullptr;
  const void* KeepContext = nullptr;
  std::int64_t FirstNumber = 1;           // of the first record of the order, in the file's order
  const SortEntry* Sorted = nullptr;      // or the order of a sort
  std::unique_ptr<CrewOutput[]> Slots;    // of the crew's ring
  std::unique_ptr<CsvExamNames[]> Names;  // a thread's
  std::int64_t Shown = 0;
  bool Failed = false;
};

bool Shows(const ListingCrew& crew, const StudentRecord& record) {
  return crew.Filter == nullptr || (Passes(*crew.Filter, record) && crew.Keep(crew.KeepContext, record));
}

std::int64_t NumberOf(const ListingCrew& crew, std::int64_t i) {
  return crew.Sorted != nullptr ? crew.Sorted[i].Number : crew.FirstNumber + i;
}

void ComposeWindow(void* context, int worker, int slot, const CrewWindow& window) {
  ListingCrew& crew = *static_cast<ListingCrew*>(context);
  CrewOutput& out = crew.Slots[slot];
  out.Used = 0;
  out.Shown = 0;
  const std::size_t room = ShownRoom(crew.Shape);
  std::int64_t i = 0;
  for (; i < window.Count && CrewOutputBytes - out.Used >= room; ++i) {
    const StudentRecord& record = window.Records[i];
    if (!Shows(crew, record)) continue;
    char* end = ComposeShown(out.Bytes.get() + out.Used, crew.Shape, NumberOf(crew, window.First + i), record,
                             crew.Names[worker]);
    out.Used = static_cast<std::size_t>(end - out.Bytes.get());
    ++out.Shown;
  }
  out.Composed = i;
}

bool TakeWindow(void* context, int slot, const CrewWindow& window) {
  ListingCrew& crew = *static_cast<ListingCrew*>(context);
  const CrewOutput& out = crew.Slots[slot];
  if (out.Used > 0) WriteOutputBytes(std::string_view(out.Bytes.get(), out.Used));
  crew.Shown += out.Shown;
  if (out.Composed < window.Count) {
    for (std::int64_t i = out.Composed; i < window.Count; ++i) {
      if (!Shows(crew, window.Records[i])) continue;
      ShowRecord(crew.Shape, NumberOf(crew, window.First + i), window.Records[i]);
      ++crew.Shown;
    }
    FinishQueryOutput();
  }
  NoteFailedRead(window, &crew.Failed);
  return true;
}

// A sort's first reading: each window's entries of the records shown, made
// by the crew, and put after those before in the calling thread.
struct SortingCrew {
  const ListingCrew* Choice = nullptr;  // which records are shown
  const std::vector<SortField>* Keys = nullptr;
  std::int64_t FirstNumber = 1;
  std::unique_ptr<SortEntry[]> Entries;  // a window's room in each slot
  std::unique_ptr<std::int64_t[]> Made;  // in each slot
  std::int64_t Window = 0;
  std::vector<SortEntry>* Sorted = nullptr;
  bool Failed = false;
};

void PrepareWindow(void* context, int, int slot, const CrewWindow& window) {
  SortingCrew& crew = *static_cast<SortingCrew*>(context);
  SortEntry* entries = &crew.Entries[static_cast<std::size_t>(slot * crew.Window)];
  std::int64_t made = 0;
  for (std::int64_t i = 0; i < window.Count; ++i) {
    if (!Shows(*crew.Choice, window.Records[i])) continue;
    const auto number = static_cast<std::uint32_t>(crew.FirstNumber + window.First + i);
    PrepareSortEntry(entries[made++], number, window.Records[i], *crew.Keys);
  }
  crew.Made[slot] = made;
}

bool TakePrepared(void* context, int slot, const CrewWindow& window) {
  SortingCrew& crew = *static_cast<SortingCrew*>(context);
  const SortEntry* entries = &crew.Entries[static_cast<std::size_t>(slot * crew.Window)];
  crew.Sorted->insert(crew.Sorted->end(), entries, entries + crew.Made[slot]);
  NoteFailedRead(window, &crew.Failed);
  return true;
}

// Makes the sort's entries of the records `choice` shows by a crew: false
// when the system gave no threads, and none was made.
bool PrepareByCrew(const ListingCrew& choice, const QueryLine& line, CrewJob job,
                   std::vector<SortEntry>* sorted, bool* failed) {
  SortingCrew crew;
  crew.Choice = &choice;
  crew.Keys = &line.Sort;
  crew.FirstNumber = job.First + 1;
  crew.Window = job.Window;
  crew.Entries = std::make_unique<SortEntry[]>(static_cast<std::size_t>(CrewSlots(job) * job.Window));
  crew.Made = std::make_unique<std::int64_t[]>(static_cast<std::size_t>(CrewSlots(job)));
  crew.Sorted = sorted;
  job.Store = &Reader.Store;
  job.Work = PrepareWindow;
  job.Take = TakePrepared;
  job.Context = &crew;
  if (!RunCrew(job)) {
    sorted->clear();
    return false;
  }
  *failed = crew.Failed;
  return true;
}

// Shows the records of the order by a crew: false when the system gave no
// threads, and nothing was shown.
bool ShowByCrew(ListingCrew& crew, CrewJob job, std::int64_t* shown, bool* failed) {
  const int threads = job.Threads;
  crew.Slots = std::make_unique<CrewOutput[]>(static_cast<std::size_t>(CrewSlots(job)));
  for (int s = 0; s < CrewSlots(job); ++s)
    crew.Slots[s].Bytes.reset(new char[CrewOutputBytes]);  // touched only as far as it is used
  crew.Names = std::make_unique<CsvExamNames[]>(static_cast<std::size_t>(threads));
  job.Store = &Reader.Store;
  job.Work = ComposeWindow;
  job.Take = TakeWindow;
  job.Context = &crew;
  // What the writer holds goes first: the crew writes past it.
  FinishQueryOutput();
  if (!RunCrew(job)) return false;
  *shown += crew.Shown;
  *failed = crew.Failed;
  return true;
}

// A report's figures, counted by each thread of a crew on its own and added
// up at the end.
struct ReportCrew {
  const RecordFilter* Filter = nullptr;
  std::unique_ptr<Report[]> Parts;  // a thread's
  bool Failed = false;
};

void CountWindow(void* context, int worker, int, const CrewWindow& window) {
  ReportCrew& crew = *static_cast<ReportCrew*>(context);
  for (std::int64_t i = 0; i < window.Count; ++i) {
    if (Passes(*crew.Filter, window.Records[i])) AddToReport(crew.Parts[worker], window.Records[i]);
  }
}

bool TakeCounted(void* context, int, const CrewWindow& window) {
  ReportCrew& crew = *static_cast<ReportCrew*>(context);
  NoteFailedRead(window, &crew.Failed);
  return true;
}

// The records a filter keeps, counted by a crew: each window's count in
// its slot, added up as the windows are taken.
struct CountingCrew {
  const RecordFilter* Filter = nullptr;
  std::unique_ptr<std::int64_t[]> Kept;  // in each slot
  std::int64_t Records = 0;
  bool Failed = false;
};

void CountKept(void* context, int, int slot, const CrewWindow& window) {
  CountingCrew& crew = *static_cast<CountingCrew*>(context);
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < window.Count; ++i) kept += Passes(*crew.Filter, window.Records[i]) ? 1 : 0;
  crew.Kept[slot] = kept;
}

bool TakeKept(void* context, int slot, const CrewWindow& window) {
  CountingCrew& crew = *static_cast<CountingCrew*>(context);
  crew.Records += crew.Kept[slot];
  NoteFailedRead(window, &crew.Failed);
  return true;
}

// Whether a crew reads the file: one on a disk, shown to no terminal, by
// a machine with more than one processor.
bool ReadByCrew() {
  return !Reader.InOrder && CrewThreads() > 1;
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
  StudentRecord record{};
  bool failed = false;
  std::vector<SortEntry> sorted;
  // A sort refused writes nothing: the header waits for it.
  if (line.Sorted) failed = !StartSort(line, &sorted);
  if (!failed && line.Shape == QueryShape::Csv) ShowCsvHeader(line.Bom);
  const bool byCrew = ReadByCrew() && !OsStandardOutputIsTerminal();
  bool done = false;
  // A sort reads its records twice, and each time a crew may read them.
  if (!failed && (line.Sorted ? ReadByCrew() : byCrew)) {
    std::int64_t first = 0;
    std::int64_t count = 0;
    failed = !CrewRange(line.From, line.To, &first, &count);
    if (!failed) {
      ListingCrew crew;
      crew.Shape = line.Shape;
      crew.Filter = &line.Filter;
      crew.Keep = [](const void* context, const StudentRecord& r) {
        return (*static_cast<const Keep*>(context))(r);
      };
      crew.KeepContext = &keep;
      crew.FirstNumber = first + 1;
      CrewJob job;
      job.First = first;
      job.Count = count;
      job.Threads = CrewThreads();
      job.Window = CrewWindowRecords;
      if (line.Sorted) {
        done = PrepareByCrew(crew, line, job, &sorted, &failed);
        *shown += static_cast<std::int64_t>(sorted.size());
      } else {
        // A slot a thread: each window's composed bytes take much room.
        job.SlotsPerThread = 1;
        done = ShowByCrew(crew, job, shown, &failed);
      }
    }
  }
  if (!done && !failed && line.From > 1) SkipToRecord(line.From, record, &failed);
  while (!done && !failed && Reader.Number < line.To && TakeRecord(record, &failed)) {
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
    // Read again in their order, under the same shared lock.
    failed = !SortRecords(sorted, line.Sort, FetchRecord, nullptr);
    done = false;
    if (!failed && byCrew) {
      ListingCrew crew;
      crew.Shape = line.Shape;
      crew.Sorted = sorted.data();
      CrewJob job;
      job.Count = static_cast<std::int64_t>(sorted.size());
      job.Numbers = sorted.empty() ? nullptr : &sorted[0].Number;
      job.Stride = sizeof(SortEntry);
      job.Threads = CrewThreads(SortCrewThreadsMost);
      job.Window = SortCrewWindowRecords;
      std::int64_t again = 0;
      done = ShowByCrew(crew, job, &again, &failed);
    }
    for (std::size_t i = 0; !done && !failed && i < sorted.size(); ++i) {
      failed = !FetchRecord(nullptr, sorted[i].Number, record);
      if (!failed) ShowRecord(line.Shape, sorted[i].Number, record);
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
    bool done = false;
    if (ReadByCrew()) {
      CrewJob job;
      failed = !WholeFileJob(&job, &pieceBytes);
      if (!failed) {
        CountingCrew crew;
        crew.Filter = &line.Filter;
        crew.Kept = std::make_unique<std::int64_t[]>(static_cast<std::size_t>(CrewSlots(job)));
        job.Work = CountKept;
        job.Take = TakeKept;
        job.Context = &crew;
        done = RunCrew(job);
        failed = done && crew.Failed;
        records = crew.Records;
      }
    }
    while (!done && !failed && TakeRecord(record, &failed)) records += Passes(line.Filter, record) ? 1 : 0;
    if (failed) {
      CloseRecords();
      return QueryFailed;
    }
    if (!done) pieceBytes = Reader.PieceBytes;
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
        // An empty place (no name, mark 0) is no exam: it has no mark to warn of.
        if (IsExam(exam) && (exam.Mark < 2 || exam.Mark > 5)) {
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
  bool done = false;
  std::int64_t pieceBytes = 0;
  if (ReadByCrew()) {
    CrewJob job;
    failed = !WholeFileJob(&job, &pieceBytes);
    if (!failed) {
      ReportCrew crew;
      crew.Filter = &line.Filter;
      crew.Parts = std::make_unique<Report[]>(static_cast<std::size_t>(job.Threads));
      for (int t = 0; t < job.Threads; ++t) crew.Parts[t].By = line.By;
      job.Work = CountWindow;
      job.Take = TakeCounted;
      job.Context = &crew;
      done = RunCrew(job);
      failed = done && crew.Failed;
      for (int t = 0; done && t < job.Threads; ++t) AddReport(*report, crew.Parts[t]);
    }
  }
  while (!done && !failed && TakeRecord(record, &failed)) {
    if (Passes(line.Filter, record)) AddToReport(*report, record);
  }
  if (!done) pieceBytes = Reader.PieceBytes;
  CloseRecords();
  if (failed) return QueryFailed;
  std::string out;
  // A terminal gets no byte of a name that could drive it, in any shape.
  const ListingReader reader = OsStandardOutputIsTerminal() ? ListingReader::Terminal : ListingReader::File;
  switch (line.Shape) {
    case QueryShape::Csv:
      if (line.Bom) out.append("\xEF\xBB\xBF");
      AppendReportCsv(out, *report, reader);
      break;
    case QueryShape::Json: AppendReportJson(out, *report); break;
    case QueryShape::Html: {
      std::string name;
      (void)OsSystemTextToCp1251(
          line.Operands[0] == "-" ? SystemText("стандартный ввод"_cp) : line.Operands[0], &name);
      AppendReportHtml(out, *report, name, OsTodayText(), reader);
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
