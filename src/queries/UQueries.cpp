// The queries: count, list, find, best and check, each reading its record
// file once, in order, through the record store, and writing what it found
// through the queries' output (UQueryOutput.cpp); with --sort they read
// the records they show a second time, in their order; and the report.
#include "UQueries.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../base/UJoin.h"
#include "../base/UPipeline.h"
#include "../commandline/UFilters.h"
#include "../commandline/UQueryLine.h"
#include "../formats/UCsvColumns.h"
#include "../formats/UReport.h"
#include "../formats/UReportWriter.h"
#include "../formats/UWorkbook.h"
#include "../platform/UPlatform.h"
#include "../records/UNameSearch.h"
#include "../records/URecordStore.h"
#include "../records/USelection.h"
#include "USort.h"

namespace {

// ---- Reading ----------------------------------------------------------------------

// What a query works with while it runs, made by the query and handed to
// each of its steps: the file it reads, through the record store, that
// file's name as messages show it (in the system's encoding), and the
// command line's output.
struct QueryRun {
  QueryOutput& Out;
  RecordReader Reader{};
  std::string ReaderName{};
};

void CloseRecords(QueryRun& q) {
  CloseReader(q.Reader);
}

bool OpenRecords(QueryRun& q, const std::string& name) {
  const bool standardInput = name == "-";
  q.ReaderName = standardInput ? SystemText("стандартный ввод"_cp) : name;
  const int status = OpenReader(q.Reader, name, standardInput);
  if (status == ErrorForeignJournal) {
    Complain(q.ReaderName, StoreMessage(q.Reader.Store, status));
    return false;
  }
  if (status != OsOk) {
    ReportFileError(q.ReaderName, status);
    return false;
  }
  return true;
}

// Takes the next whole record; false at the end of the file (a trailing piece shorter
// than a record is left in the reader's PieceBytes) or on a read error (*failed),
// which it has reported.
bool TakeRecord(QueryRun& q, StudentRecord& record, bool* failed) {
  bool taken = false;
  const int status = NextRecord(q.Reader, record, &taken);
  if (status != OsOk) {
    ReportFileError(q.ReaderName, status);
    *failed = true;
  }
  return taken;
}

// Starts reading at the record numbered `first` (from 1).
void SkipToRecord(QueryRun& q, std::int64_t first, StudentRecord& record, bool* failed) {
  const int status = SkipTo(q.Reader, first, record);
  if (status != OsOk) {
    ReportFileError(q.ReaderName, status);
    *failed = true;
  }
}

// A record read again by its number, for a sort.
bool FetchRecord(QueryRun& q, std::uint32_t number, StudentRecord& record) {
  const int status = StoreRead(q.Reader.Store, std::int64_t{number} - 1, &record, 1);
  if (status == OsOk) return true;
  ReportFileError(q.ReaderName, status);
  return false;
}

// The part of a sort's budget its entries, runs and numbers have. The
// budget is the sort's whole memory beside the program's own: a large one
// pays for the windows of the reading and of the second reading (their
// records and composed bytes, 3 MiB on four workers) and for what the
// program's libraries hold beyond the 4 MiB of the others. A small one
// (below 32 MiB) is the entries' alone.
constexpr std::int64_t SortWindowsAllowance = std::int64_t{4} << 20;

std::int64_t EntriesBudget(const QueryLine& line) {
  return line.SortBudget >= 8 * SortWindowsAllowance ? line.SortBudget - SortWindowsAllowance
                                                     : line.SortBudget;
}

// A sort reads the records again: a stream, read once, cannot be sorted.
// The sort of the records of the line's range, or null when it is refused
// (as reported): its memory cannot merge its runs, or their scratch file
// cannot be made or cannot have the room they need.
std::unique_ptr<RecordSort> StartSort(QueryRun& q, const QueryLine& line) {
  if (q.Reader.InOrder) {
    Complain(q.ReaderName, "--sort читает записи дважды и не сортирует поток: сохраните его в файл"_cp);
    return nullptr;
  }
  std::int64_t size = 0;
  const int status = StoreSize(q.Reader.Store, &size);
  if (status != OsOk) {
    ReportFileError(q.ReaderName, status);
    return nullptr;
  }
  const std::int64_t records = ExtentOf(size).Records;
  // A range that ends before it begins holds no record.
  const std::int64_t most =
      std::max<std::int64_t>(0, std::min(records, line.To) - std::min(records, line.From - 1));
  SortStart start;
  const std::int64_t budget = EntriesBudget(line);
  std::unique_ptr<RecordSort> sort = StartRecordSort(line.Sort, budget, most, &start);
  if (start.Refusal == SortRefusal::BudgetTooSmall) {
    // The least whole budget: with the windows' part where the entries' part is of a large one.
    std::int64_t least = start.Least;
    if (budget != line.SortBudget || least >= 8 * SortWindowsAllowance) least += SortWindowsAllowance;
    Complain(q.ReaderName, Join("--buffer-size: для сортировки "_cp, most, " записей нужно не меньше "_cp,
                                (least + 1023) / 1024, " КиБ памяти"_cp));
  } else if (start.Refusal == SortRefusal::Scratch) {
    // The runs' room is asked for at once: a disk too small refuses the sort before anything is shown.
    Complain(start.Folder, Join("временный файл сортировки на "_cp, (start.Needed + (1 << 20) - 1) >> 20,
                                " МиБ: "_cp, QueryMessage(start.Status)));
  }
  return sort;
}

// ---- Reading in windows, on the work pipeline ----------------------------------------

// Every query reads its records in windows, each a chunk of the work
// pipeline: a worker reads a window of a file on a disk at its place and
// works on it (composes what is shown, counts what is reported), and the
// calling thread takes the windows in the file's order, writing what was
// composed. A stream, read in order, is read by the calling thread alone,
// and so is everything when the process has one processor: the same
// windows, the same work, no worker. Four workers compose faster than a
// pipe or a file takes the bytes, and more cost processor time for nothing.
// A window that is counted or keyed is 208 records (133,744 bytes: a
// large piece); one that is composed is 104 records composed into 320 KiB
// of its own, which the records of most files fill by a third (text) to
// nine tenths (CSV, whose row is repeated for every exam); the records a
// window's room lacks are composed as it is taken. Handing a window over
// costs the system some microseconds: the counted windows are larger, as
// their memory is their records' alone (a report on four workers spent 1.30
// times one processor's CPU with windows of 104 records, 1.19 with 208),
// and the composed ones keep their memory (windows of 208 records and 640
// KiB gave no steady gain and 1.7 MiB more). A terminal takes what it
// is shown more slowly than one thread composes it: there the calling
// thread composes. A sort's records are read a request each, which costs
// more than composing them; a window of them is as large as any other, so
// that the hand-over of a window stays small beside its reads.
constexpr int ListingWorkersMost = 4;
constexpr int SortWorkersMost = 4;
constexpr std::int64_t WindowRecords = 208;
constexpr std::int64_t ShownWindowRecords = 104;
constexpr std::int64_t SortWindowRecords = 104;
constexpr std::size_t WindowOutputBytes = std::size_t{320} << 10;
// The windows the calling thread reads and works alone first, timed, to
// learn whether the workers are worth their processor time (see
// UPipeline.h): a count or a test of a field takes a window's read and a
// few nanoseconds a record, less than handing the window over costs.
constexpr int ProbeWindows = 4;

// One window of the order, as read.
struct RecordWindow {
  const StudentRecord* Records = nullptr;
  std::int64_t Count = 0;  // records read, the first `Count` of the window
  std::int64_t First = 0;  // its first record's place in the order (0-based)
  int Status = OsOk;       // of the reading: the records before a failed read are given
  bool Ended = false;      // the file ended in it
};

struct WindowReading {
  // The order: `Count` records from record `First` (0-based) of a file on a
  // disk, or of a stream from where it stands; or the records of a sort's
  // numbers (from 1), in their order.
  std::int64_t First = 0;
  std::int64_t Count = 0;
  const std::uint32_t* Numbers = nullptr;
  std::int64_t Window = WindowRecords;
  int WorkersMost = ListingWorkersMost;
  int SlotsPerWorker = 2;  // a worker reads ahead into its second slot while the first waits to be taken
  // On a worker (or the calling thread), a window read without a failure.
  std::function<void(int worker, int slot, const RecordWindow& window)> Work;
  // On the calling thread, each window in turn; false ends the reading there.
  std::function<bool(int slot, const RecordWindow& window)> Take;
};

int WorkersFor(QueryRun& q, const WindowReading& job) {
  return q.Reader.InOrder ? 0 : PipelineWorkers(job.WorkersMost);
}

int SlotsFor(const WindowReading& job, int workers) {
  return std::max(1, job.SlotsPerWorker * workers);
}

// Reads the order to its end, or to a failed window, whose error it reports
// after everything of the windows before it: false then.
bool ReadWindows(QueryRun& q, const WindowReading& job) {
  const int workers = WorkersFor(q, job);
  OrderedMap map;
  map.Workers = workers;
  map.Slots = SlotsFor(job, workers);
  map.Chunks = job.Count <= 0 ? 0 : job.Count / job.Window + (job.Count % job.Window != 0 ? 1 : 0);
  map.Probe = ProbeWindows;
  map.CallerWorks = true;
  std::vector<StudentRecord> ring(static_cast<std::size_t>(map.Slots * job.Window));
  std::vector<RecordWindow> windows(static_cast<std::size_t>(map.Slots));
  // A worker's own opening each; the calling thread, the last of them, reads through the query's.
  std::vector<RecordStore> own(static_cast<std::size_t>(workers + 1));
  for (int w = 0; w < workers; ++w) OpenAgainForReading(q.Reader, own[static_cast<std::size_t>(w)]);
  own[static_cast<std::size_t>(workers)].Handle = q.Reader.Store.Handle;
  map.Work = [&](int worker, int slot, std::int64_t chunk) {
    RecordWindow& window = windows[static_cast<std::size_t>(slot)];
    StudentRecord* into = &ring[static_cast<std::size_t>(slot * job.Window)];
    window = RecordWindow{into, 0, chunk * job.Window, OsOk, false};
    const std::int64_t count = std::min(job.Window, job.Count - window.First);
    RecordStore& store = own[static_cast<std::size_t>(worker)];
    if (q.Reader.InOrder) {
      // No worker: the stream's windows come in order on the calling thread.
      for (std::int64_t i = 0; i < count && window.Status == OsOk && !window.Ended; ++i) {
        bool taken = false;
        window.Status = NextRecord(q.Reader, into[i], &taken);
        window.Count += taken ? 1 : 0;
        window.Ended = window.Status == OsOk && !taken;
      }
    } else if (job.Numbers == nullptr) {
      window.Status = StoreReadUpTo(store, job.First + window.First, into, count, &window.Count);
      window.Ended = window.Status == OsOk && window.Count < count;
    } else {
      // A number the file no longer reaches is a failed read.
      for (std::int64_t i = 0; i < count && window.Status == OsOk; ++i) {
        window.Status = StoreRead(store, std::int64_t{job.Numbers[window.First + i]} - 1, &into[i], 1);
        window.Count += window.Status == OsOk ? 1 : 0;
      }
    }
    if (job.Work) job.Work(worker, slot, window);
    return window.Status;
  };
  bool failed = false;
  map.Take = [&](int slot, std::int64_t, int status) {
    const RecordWindow& window = windows[static_cast<std::size_t>(slot)];
    // A failure of the work itself (no memory) is no window to take.
    const bool more = status != window.Status || job.Take(slot, window);
    if (status == OsOk) return more && !window.Ended;
    ReportFileError(q.ReaderName, status);
    failed = true;
    return false;
  };
  RunOrderedMap(map);
  for (int w = 0; w < workers; ++w) CloseAgain(q.Reader, own[static_cast<std::size_t>(w)]);
  return !failed;
}

// The order of the records from number `from` to `to` (from 1): of a file,
// those it holds, from its size under the shared lock, which no copy of the
// program changes while it is held; of a stream, those it gives. False after
// a failure, which it has reported.
bool OrderOf(QueryRun& q, std::int64_t from, std::int64_t to, WindowReading* job,
             std::int64_t* pieceBytes = nullptr) {
  if (q.Reader.InOrder) {
    StudentRecord record{};
    const int status = SkipTo(q.Reader, from, record);
    if (status != OsOk) {
      ReportFileError(q.ReaderName, status);
      return false;
    }
    job->First = 0;
    job->Count = to < from ? 0 : to - from + 1;
    return true;
  }
  std::int64_t size = 0;
  const int status = StoreSize(q.Reader.Store, &size);
  if (status != OsOk) {
    ReportFileError(q.ReaderName, status);
    return false;
  }
  const std::int64_t records = ExtentOf(size).Records;
  if (pieceBytes != nullptr) *pieceBytes = ExtentOf(size).PieceBytes;
  job->First = std::min(records, from - 1);
  job->Count = std::max<std::int64_t>(0, std::min(records, to) - job->First);
  return true;
}

// The number of the order's first record.
std::int64_t FirstNumberOf(QueryRun& q, const WindowReading& job, std::int64_t from) {
  return q.Reader.InOrder ? from : job.First + 1;
}

// A window's composed bytes.
struct WindowOutput {
  std::unique_ptr<char[]> Bytes;
  std::size_t Used = 0;
  std::int64_t Composed = 0;  // of the window's records; the rest lacked room, and are composed when taken
  std::int64_t Shown = 0;
};

// Shows the records of the order that `shows` keeps, numbered from
// `firstNumber` on or by the sort's entries; counted in *shown.
template <class Shows>
bool ShowWindows(QueryRun& q, WindowReading job, QueryShape shape, std::int64_t firstNumber,
                 const Shows& shows, std::int64_t* shown) {
  // Composed bytes take much room: a slot a worker, but for a sort's second
  // reading, whose windows take unequal times (a request a record, at
  // places far apart): there a worker goes on to its next window while the
  // one before waits for a slower one of another worker, within the room
  // that the sort's budget keeps for its windows.
  job.SlotsPerWorker = job.Numbers != nullptr ? 2 : 1;
  job.Window = std::min(job.Window, ShownWindowRecords);
  const int workers = WorkersFor(q, job);
  const int slots = SlotsFor(job, workers);
  const bool compose = !OsStandardOutputIsTerminal();
  std::vector<WindowOutput> outputs(static_cast<std::size_t>(slots));
  if (compose) {
    for (WindowOutput& out : outputs)
      out.Bytes.reset(new char[WindowOutputBytes]);  // touched only as far as used
  }
  std::vector<CsvExamNames> names(static_cast<std::size_t>(workers + 1));
  const auto numberOf = [&](std::int64_t i) {
    return job.Numbers != nullptr ? std::int64_t{job.Numbers[i]} : firstNumber + i;
  };
  job.Work = [&](int worker, int slot, const RecordWindow& window) {
    WindowOutput& out = outputs[static_cast<std::size_t>(slot)];
    out.Used = 0;
    out.Shown = 0;
    std::int64_t i = 0;
    if (compose) {
      const std::size_t room = ShownRoom(shape);
      for (; i < window.Count && WindowOutputBytes - out.Used >= room; ++i) {
        const StudentRecord& record = window.Records[i];
        if (!shows(record)) continue;
        char* end = ComposeShown(q.Out, out.Bytes.get() + out.Used, shape, numberOf(window.First + i), record,
                                 names[static_cast<std::size_t>(worker)]);
        out.Used = static_cast<std::size_t>(end - out.Bytes.get());
        ++out.Shown;
      }
    }
    out.Composed = i;
  };
  job.Take = [&](int slot, const RecordWindow& window) {
    const WindowOutput& out = outputs[static_cast<std::size_t>(slot)];
    if (out.Used > 0) WriteOutputBytes(q.Out, std::string_view(out.Bytes.get(), out.Used));
    *shown += out.Shown;
    if (out.Composed == window.Count) return true;
    for (std::int64_t i = out.Composed; i < window.Count; ++i) {
      if (!shows(window.Records[i])) continue;
      ShowRecord(q.Out, shape, numberOf(window.First + i), window.Records[i]);
      ++*shown;
    }
    if (compose) FinishQueryOutput(q.Out);
    return true;
  };
  // What the writer holds goes first: the windows are written past it.
  if (compose) FinishQueryOutput(q.Out);
  return ReadWindows(q, job);
}

// The sort's entries of the records of the order that `shows` keeps, each
// window's made on a worker and handed to the sort on the calling thread;
// counted in *kept. Where the sort's memory cannot take another window's,
// the reading stops there, the sort writes what it holds as a run, and the
// reading goes on from there (a job takes no other job).
template <class Shows>
bool PrepareEntries(QueryRun& q, const WindowReading& job, RecordSort& sort, std::int64_t firstNumber,
                    const Shows& shows, std::int64_t* kept) {
  const std::size_t bytes = sort.EntryBytes();
  const int slots = SlotsFor(job, WorkersFor(q, job));
  std::vector<unsigned char> entries(static_cast<std::size_t>(slots * job.Window) * bytes);
  std::vector<std::int64_t> made(static_cast<std::size_t>(slots));
  std::int64_t done = 0;  // records of the order whose entries the sort has
  for (;;) {
    WindowReading part = job;
    part.First = job.First + done;
    part.Count = job.Count - done;
    std::int64_t reached = done;
    bool full = false;
    part.Work = [&](int, int slot, const RecordWindow& window) {
      unsigned char* into = &entries[static_cast<std::size_t>(slot * job.Window) * bytes];
      std::int64_t n = 0;
      for (std::int64_t i = 0; i < window.Count; ++i) {
        if (!shows(window.Records[i])) continue;
        const auto number = static_cast<std::uint32_t>(firstNumber + done + window.First + i);
        sort.Make(into + static_cast<std::size_t>(n++) * bytes, number, window.Records[i]);
      }
      made[static_cast<std::size_t>(slot)] = n;
    };
    part.Take = [&](int slot, const RecordWindow& window) {
      const std::int64_t n = made[static_cast<std::size_t>(slot)];
      sort.Add(&entries[static_cast<std::size_t>(slot * job.Window) * bytes], n);
      *kept += n;
      reached = done + window.First + window.Count;
      full = sort.Room() < std::min(job.Window, job.Count - reached);
      return !full;
    };
    if (!ReadWindows(q, part)) return false;
    if (!full) return true;
    const int status = sort.Spill();
    if (status != OsOk) {
      ReportFileError(q.ReaderName, status);
      return false;
    }
    done = reached;
  }
}

// The records of a sort, read again in its order, a batch of its numbers at
// a time, and shown as `show` shows a window's numbers. False after a
// failure, which it has reported.
template <class Show>
bool ShowSorted(RecordSort& sort, std::int64_t budget, const Show& show) {
  int status = sort.Finish();
  std::vector<std::uint32_t> numbers(static_cast<std::size_t>(SortBatchNumbers(budget)));
  for (;;) {
    std::int64_t got = 0;
    if (status == OsOk) status = sort.Next(numbers.data(), static_cast<std::int64_t>(numbers.size()), &got);
    if (status != OsOk) {
      ReportFileError(SystemText("временный файл сортировки"_cp), status);
      return false;
    }
    if (got == 0) return true;
    if (!show(numbers.data(), got)) return false;
  }
}

// The text report. At a terminal (or with --color=always) each row has its
// bar after it and a legend line follows, fitted to the terminal's width
// (FitReportText): the bars shrink first, then the keys, then the bars go;
// at a terminal the least important columns then go too, and a line under
// the table names them. The bar is in UTF-8 where the terminal reads UTF-8
// and in '#' where it does not; redirected output is never fitted.
void ShowReportText(QueryRun& q, const Report& report, ColourWhen when) {
  const bool terminal = OsStandardOutputIsTerminal();
  StartOutput(q.Out, true);
  const bool bars = terminal || when == ColourWhen::Always;
  if (!bars) {
    for (const std::string& line : ReportTextLines(report, false)) AddTextLine(q.Out, line);
    FinishQueryOutput(q.Out);
    return;
  }
  BarStyle style{
      SystemText("Ж"_cp) == "\xD0\x96",
      when == ColourWhen::Always || (when == ColourWhen::Auto && terminal && OsTerminalHasColours())};
  const auto columns = static_cast<std::size_t>(OsTerminalColumns());
  // Without colours each bar has up to one figure per mark before its blocks.
  const ReportTextFit fit = FitReportText(report, columns, style.Colours ? 0 : MarkColumns, terminal);
  const std::vector<std::string> lines = ReportTextLines(report, terminal, fit);
  style.Width = fit.BarWidth;
  std::vector<const ReportFigures*> rowFigures{nullptr};
  std::vector<ReportRow> rows = ReportRows(report);
  for (const ReportRow& row : rows) rowFigures.push_back(&row.Figures);
  rowFigures.push_back(&report.Total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (style.Width == 0 || rowFigures[i] == nullptr) {
      AddTextLine(q.Out, lines[i]);
      FinishQueryOutput(q.Out);
      continue;
    }
    AddOutputBytes(q.Out, Join(lines[i], "  "));
    FinishQueryOutput(q.Out);
    std::string bar = ReportBar(*rowFigures[i], style);
    bar.push_back('\n');
    WriteOutputBytes(q.Out, bar);
  }
  std::string hidden;
  for (std::size_t c = 0; c < ReportFigureColumns; ++c) {
    if (fit.Hidden[c]) hidden.append(Join(hidden.empty() ? "" : ", ", ReportFigureHeading(c)));
  }
  if (!hidden.empty()) {
    AddTextLine(q.Out, Join("не вошли в ширину окна: "_cp, hidden));
    FinishQueryOutput(q.Out);
  }
  if (style.Width == 0) return;
  const std::vector<std::string> legend = ReportLegend(style);
  for (std::size_t i = 0; i < legend.size(); ++i) {
    if (i % 2 == 0) {
      AddOutputBytes(q.Out, legend[i]);
      FinishQueryOutput(q.Out);
    } else {
      WriteOutputBytes(q.Out, legend[i]);
    }
  }
  AddOutputBytes(q.Out, "\n");
  FinishQueryOutput(q.Out);
}

// ---- Spreadsheets: the workbook ---------------------------------------------------

// Copies the file `path` to standard output, or to the file `output`
// (Windows-1251), which it replaces whole or not at all.
bool CopyWorkbook(QueryRun& q, const std::string& path, const std::string& output) {
  OsHandle in = OsNoHandle;
  int status = OsOpenReadOnly(path, &in);
  if (status != OsOk) {
    ReportFileError(path, status);
    return false;
  }
  OsHandle out = OsNoHandle;
  OsReplacement replacement;
  const std::string shownOutput = SystemText(output);
  if (!output.empty()) {
    status = OsCreateForWriting(output, OsNoHandle, &out, &replacement);
    if (status != OsOk) {
      OsClose(in);
      ReportFileError(shownOutput, status);
      return false;
    }
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    std::int64_t got = 0;
    status = OsRead(in, buffer.data(), static_cast<std::int64_t>(buffer.size()), &got);
    if (status != OsOk) {
      ReportFileError(path, status);
      break;
    }
    if (got == 0) break;
    if (output.empty()) {
      WriteOutputBytes(q.Out, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      continue;
    }
    status = OsWrite(out, buffer.data(), got);
    if (status != OsOk) {
      ReportFileError(shownOutput, status);
      break;
    }
  }
  OsClose(in);
  if (output.empty()) return status == OsOk;
  if (status != OsOk) {
    // The new file is left unnamed: the old one stays as it was.
    OsClose(out);
    return false;
  }
  status = OsPutInPlace(&out, &replacement);
  if (status != OsOk) ReportFileError(shownOutput, status);
  return status == OsOk;
}

// Where a workbook is written before it is copied to where the line says:
// a scratch folder of the program's own. False after an error, which it has
// reported.
struct WorkbookPlace {
  std::string Output;  // the line's --output (Windows-1251), empty for standard output
  std::string Folder;
  std::string Path;
};

bool MakeWorkbookPlace(const QueryLine& line, WorkbookPlace* place) {
  if (!line.Output.empty() && !OsSystemTextToCp1251(line.Output, &place->Output)) {
    ReportFileError(line.Output, OsPathNotFound);
    return false;
  }
  const int status = OsMakeScratchFolder(&place->Folder);
  if (status != OsOk) {
    ReportFileError(SystemText("временная папка"_cp), status);
    return false;
  }
  place->Path = Join(place->Folder, "/book.xlsx");
  return true;
}

// The workbook written (`done`) or not, with the library's error: copied to
// where the line says, and its scratch folder removed either way.
bool EndWorkbookPlace(QueryRun& q, const QueryLine& line, const WorkbookPlace& place, bool done,
                      const std::string& error) {
  if (!done && !error.empty()) Complain(line.Command->Name, error);
  done = done && CopyWorkbook(q, place.Path, place.Output);
  OsRemoveScratchFolder(place.Folder);
  return done;
}

// The workbook of `sheets` and `chart`.
bool WriteSheets(QueryRun& q, const QueryLine& line, const std::vector<Sheet>& sheets,
                 const SheetChart* chart) {
  WorkbookPlace place;
  if (!MakeWorkbookPlace(line, &place)) return false;
  std::string error;
  const bool done = WriteWorkbook(place.Path, sheets, chart, &error);
  return EndWorkbookPlace(q, line, place, done, error);
}

// ---- Spreadsheets: a row per student ---------------------------------------------

// A column of the wide table: a session and an exam name in it, the second
// exam of one name in one session told apart as its Occurrence 2.
struct WideKey {
  int Session = 0;
  std::string Name;  // Windows-1251
  int Occurrence = 1;
  auto operator<=>(const WideKey&) const = default;
};

// Calls see(key, mark) for each exam of the record, in its order.
template <class See>
void ForEachExam(const StudentRecord& record, See see) {
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    std::vector<std::string_view> met;
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      if (!IsExam(exam)) continue;
      const std::string_view name = TextOf(exam.ExamName);
      const int occurrence = 1 + static_cast<int>(std::count(met.begin(), met.end(), name));
      met.push_back(name);
      see(WideKey{s + 1, std::string(name), occurrence}, exam.Mark);
    }
  }
}

// The exam columns of the records listed: by session, and in a session in
// the order their names were first met.
struct WideTable {
  std::map<WideKey, std::size_t> Column;
  std::vector<WideKey> Keys;
  bool Ordered = false;
};

void MeetColumns(WideTable& table, const StudentRecord& record) {
  ForEachExam(record, [&table](const WideKey& key, int) {
    if (table.Column.emplace(key, table.Keys.size()).second) table.Keys.push_back(key);
  });
}

void OrderColumns(WideTable& table) {
  std::stable_sort(table.Keys.begin(), table.Keys.end(),
                   [](const WideKey& a, const WideKey& b) { return a.Session < b.Session; });
  for (std::size_t i = 0; i < table.Keys.size(); ++i) table.Column[table.Keys[i]] = i;
  table.Ordered = true;
}

// The average of a record's exams in hundredths, rounded half up as the
// report rounds it; empty without exams.
SheetCell AverageCell(const ExamTally& tally) {
  if (tally.Exams == 0) return {};
  return SheetCell::OfHundredths((std::int64_t{tally.MarkSum} * 200 + tally.Exams) / (2 * tally.Exams));
}

SheetRow RecordStart(std::int64_t number, const StudentRecord& record) {
  return {SheetCell::OfWhole(number), SheetCell::OfText(std::string(TextOf(record.FullName))),
          SheetCell::OfWhole(record.Course), SheetCell::OfWhole(record.Group)};
}

// The columns of a record's own fields, named as the CSV of marks names them.
std::vector<std::string> RecordColumns() {
  return {std::begin(CsvColumnNames), std::begin(CsvColumnNames) + ColSession};
}

std::vector<std::string> WideHeader(const WideTable& table) {
  std::vector<std::string> header = RecordColumns();
  for (const WideKey& key : table.Keys) {
    header.push_back(Join(key.Session, ": ", key.Name));
    if (key.Occurrence > 1) header.back().append(Join(" (", key.Occurrence, ")"));
  }
  header.push_back("average");
  header.push_back("debts");
  return header;
}

SheetRow WideRow(const WideTable& table, std::int64_t number, const StudentRecord& record) {
  SheetRow row = RecordStart(number, record);
  const std::size_t first = row.size();
  row.resize(first + table.Keys.size());
  ForEachExam(record, [&](const WideKey& key, int mark) {
    row[first + table.Column.at(key)] = SheetCell::OfWhole(mark);
  });
  const ExamTally tally = TallyOf(record);
  row.push_back(AverageCell(tally));
  row.push_back(SheetCell::OfWhole(tally.Failing));
  return row;
}

// The sheet of a row per student without a column per exam.
std::vector<std::string> StudentHeader() {
  std::vector<std::string> header = RecordColumns();
  header.insert(header.end(), {"average", "debts", "exams"});
  return header;
}

SheetRow StudentRow(std::int64_t number, const StudentRecord& record) {
  SheetRow row = RecordStart(number, record);
  const ExamTally tally = TallyOf(record);
  row.push_back(AverageCell(tally));
  row.push_back(SheetCell::OfWhole(tally.Failing));
  row.push_back(SheetCell::OfWhole(tally.Exams));
  return row;
}

// The sheet of the marks: the columns and rows of the CSV, a row for each
// exam place of the sessions the record holds.
std::vector<std::string> MarkHeader() {
  return {std::begin(CsvColumnNames), std::end(CsvColumnNames)};
}

// The rows of «Оценки» for one record, each handed to `add`: false from it
// ends them.
template <class Add>
bool AddMarkRows(std::int64_t number, const StudentRecord& record, Add add) {
  std::vector<SheetRow> rows;
  const int sessions = MeaningfulSessions(record);
  if (sessions == 0) {
    rows.push_back(RecordStart(number, record));
    rows.back().resize(MarkHeader().size());
  }
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      rows.push_back(RecordStart(number, record));
      rows.back().push_back(SheetCell::OfWhole(s + 1));
      rows.back().push_back(SheetCell::OfWhole(j + 1));
      rows.back().push_back(SheetCell::OfText(std::string(TextOf(exam.ExamName))));
      rows.back().push_back(SheetCell::OfWhole(exam.Mark));
    }
  }
  for (const SheetRow& row : rows) {
    if (!add(row)) return false;
  }
  return true;
}

// list, find and best for a spreadsheet: the records that pass `keep`, each
// met by `meet` as it is read, then handed to `show` in the order shown (a
// show that says false ends it, a failure it has reported).
// A wide table or a sort reads them twice, the second time by their
// numbers, which a stream cannot do. False after an error, which it has
// reported.
template <class Keep, class Meet, class Show>
bool ReadForSheet(QueryRun& q, const QueryLine& line, const std::string& name, Keep keep, Meet meet,
                  Show show, std::int64_t* shown) {
  if (!OpenRecords(q, name)) return false;
  const bool twice = line.Wide || line.Sorted;
  bool failed = false;
  // Without --sort, the records' own order: a sort by no key.
  std::unique_ptr<RecordSort> sort;
  if (!line.Sorted && twice && q.Reader.InOrder) {
    Complain(q.ReaderName, "--wide читает записи дважды и не читает поток: сохраните его в файл"_cp);
    failed = true;
  } else if (twice) {
    sort = StartSort(q, line);
    failed = sort == nullptr;
  }
  std::vector<unsigned char> entry(sort != nullptr ? sort->EntryBytes() : 0);
  StudentRecord record{};
  if (!failed && line.From > 1) SkipToRecord(q, line.From, record, &failed);
  while (!failed && q.Reader.Number < line.To && TakeRecord(q, record, &failed)) {
    if (!Passes(line.Filter, record) || !keep(record)) continue;
    ++*shown;
    meet(record);
    if (!twice) {
      failed = !show(q.Reader.Number, record);
      continue;
    }
    if (sort->Room() == 0) {
      const int status = sort->Spill();
      if (status != OsOk) {
        ReportFileError(q.ReaderName, status);
        failed = true;
        break;
      }
    }
    sort->Make(entry.data(), static_cast<std::uint32_t>(q.Reader.Number), record);
    sort->Add(entry.data(), 1);
  }
  if (!failed && twice) {
    failed = !ShowSorted(*sort, EntriesBudget(line), [&](const std::uint32_t* numbers, std::int64_t count) {
      for (std::int64_t i = 0; i < count; ++i) {
        if (!FetchRecord(q, numbers[i], record) || !show(numbers[i], record)) return false;
      }
      return true;
    });
  }
  CloseRecords(q);
  return !failed;
}

// The wide CSV: its header once the columns are known, then a row a record.
template <class Keep>
bool ShowWideCsv(QueryRun& q, const QueryLine& line, const std::string& name, Keep keep,
                 std::int64_t* shown) {
  StartOutput(q.Out, false);
  // A terminal gets no byte of a name that could drive it, as in the CSV.
  const ListingReader reader = OsStandardOutputIsTerminal() ? ListingReader::Terminal : ListingReader::File;
  WideTable table;
  std::string out = line.Bom ? "\xEF\xBB\xBF" : "";
  const auto header = [&] {
    OrderColumns(table);
    SheetRow cells;
    for (std::string& title : WideHeader(table)) cells.push_back(SheetCell::OfText(std::move(title)));
    AppendCsvCells(out, cells, reader, line.Separator);
  };
  const bool done = ReadForSheet(
      q, line, name, keep, [&table](const StudentRecord& r) { MeetColumns(table, r); },
      [&](std::int64_t number, const StudentRecord& r) {
        if (!table.Ordered) header();
        AppendCsvCells(out, WideRow(table, number, r), reader, line.Separator);
        AddOutputBytes(q.Out, out);
        out.clear();
        return true;
      },
      shown);
  if (done && !table.Ordered) header();
  AddOutputBytes(q.Out, out);
  FinishQueryOutput(q.Out);
  return done;
}

// The workbook of list, find and best: «Студенты», a row per student (with
// --wide a column per exam), and «Оценки», the rows of the CSV.
template <class Keep>
bool ShowWorkbook(QueryRun& q, const QueryLine& line, const std::string& name, Keep keep,
                  std::int64_t* shown) {
  WideTable table;
  // The sheets' names as constants first: clang 14 crashes on a literal of
  // Windows-1251 text made into a string inside a braced list here.
  constexpr std::string_view studentsName = "Студенты"_cp;
  constexpr std::string_view marksName = "Оценки"_cp;
  WorkbookPlace place;
  if (!MakeWorkbookPlace(line, &place)) return false;
  std::string error;
  WorkbookWriter book =
      StartWorkbook(place.Path, {std::string(studentsName), std::string(marksName)}, &error);
  if (book == nullptr) return EndWorkbookPlace(q, line, place, false, error);
  // The students' header waits for the first row: with --wide its columns
  // are known once every record was met.
  const auto start = [&] {
    if (line.Wide && !table.Ordered) OrderColumns(table);
    StartSheetTable(*book, 0, {}, line.Wide ? WideHeader(table) : StudentHeader());
    StartSheetTable(*book, 1, {}, MarkHeader());
  };
  const auto addMark = [&](const SheetRow& row) { return AddSheetRow(*book, 1, row, &error); };
  const bool read = ReadForSheet(
      q, line, name, keep,
      [&](const StudentRecord& r) {
        if (line.Wide) MeetColumns(table, r);
      },
      [&](std::int64_t number, const StudentRecord& r) {
        start();
        const SheetRow row = line.Wide ? WideRow(table, number, r) : StudentRow(number, r);
        const bool added = AddSheetRow(*book, 0, row, &error) && AddMarkRows(number, r, addMark);
        // A sheet that holds no more rows: the workbook is given up.
        if (!added) Complain(line.Command->Name, error);
        return added;
      },
      shown);
  if (!read) {
    book.reset();
    return EndWorkbookPlace(q, line, place, false, "");
  }
  start();
  const bool done = FinishWorkbook(std::move(book), nullptr, &error);
  return EndWorkbookPlace(q, line, place, done, error);
}

// list, find and best: the records that pass `keep`, in the line's shape,
// counted in *shown. False after an error, which it has reported.
template <class Keep>
bool ShowQuery(QueryRun& q, const QueryLine& line, const std::string& name, Keep keep, std::int64_t* shown) {
  if (line.Shape == QueryShape::Xlsx) return ShowWorkbook(q, line, name, keep, shown);
  if (line.Wide) return ShowWideCsv(q, line, name, keep, shown);
  if (!OpenRecords(q, name)) return false;
  StartOutput(q.Out, line.Shape == QueryShape::Text);
  bool failed = false;
  std::unique_ptr<RecordSort> sort;
  // A sort refused writes nothing: the header waits for it.
  if (line.Sorted) {
    sort = StartSort(q, line);
    failed = sort == nullptr;
  }
  if (!failed && line.Shape == QueryShape::Csv) ShowCsvHeader(q.Out, line.Bom, line.Separator);
  WindowReading job;
  if (!failed) failed = !OrderOf(q, line.From, line.To, &job);
  const std::int64_t firstNumber = FirstNumberOf(q, job, line.From);
  const auto shows = [&](const StudentRecord& r) { return Passes(line.Filter, r) && keep(r); };
  if (!failed && !line.Sorted) failed = !ShowWindows(q, job, line.Shape, firstNumber, shows, shown);
  if (!failed && line.Sorted) {
    failed = !PrepareEntries(q, job, *sort, firstNumber, shows, shown);
    // Read again in their order, under the same shared lock.
    if (!failed) {
      failed = !ShowSorted(*sort, EntriesBudget(line), [&](const std::uint32_t* numbers, std::int64_t count) {
        WindowReading again;
        again.Count = count;
        again.Numbers = numbers;
        again.Window = SortWindowRecords;
        again.WorkersMost = SortWorkersMost;
        std::int64_t shownAgain = 0;
        return ShowWindows(
            q, again, line.Shape, 0, [](const StudentRecord&) { return true; }, &shownAgain);
      });
    }
  }
  CloseRecords(q);
  FinishQueryOutput(q.Out);
  return !failed;
}

void Problem(QueryRun& q, std::int64_t number, std::string_view what, int* count) {
  AddTextLine(q.Out, Join("Запись "_cp, number, ": ", what));
  ++*count;
}

}  // namespace

int CountQuery(const QueryLine& line) {
  QueryRun q{*line.Out, {}, {}};
  if (!OpenRecords(q, line.Operands[0])) return QueryFailed;
  std::int64_t records = 0;
  std::int64_t pieceBytes = 0;
  if (!KeepsAll(line.Filter) || q.Reader.InOrder) {
    // The records the filters keep, each one read; nothing tells how long
    // a stream is but its end. Each window's count in its slot, added up as
    // the windows are taken.
    WindowReading job;
    bool failed = !OrderOf(q, 1, INT64_MAX, &job, &pieceBytes);
    std::vector<std::int64_t> kept(static_cast<std::size_t>(SlotsFor(job, WorkersFor(q, job))));
    job.Work = [&](int, int slot, const RecordWindow& window) {
      std::int64_t n = 0;
      for (std::int64_t i = 0; i < window.Count; ++i) n += Passes(line.Filter, window.Records[i]) ? 1 : 0;
      kept[static_cast<std::size_t>(slot)] = n;
    };
    job.Take = [&](int slot, const RecordWindow&) {
      records += kept[static_cast<std::size_t>(slot)];
      return true;
    };
    if (!failed) failed = !ReadWindows(q, job);
    if (failed) {
      CloseRecords(q);
      return QueryFailed;
    }
    if (q.Reader.InOrder) pieceBytes = q.Reader.PieceBytes;
  } else {
    std::int64_t size = 0;
    int status = StoreSize(q.Reader.Store, &size);
    if (status != OsOk) {
      CloseRecords(q);
      ReportFileError(q.ReaderName, status);
      return QueryFailed;
    }
    records = ExtentOf(size).Records;
    pieceBytes = ExtentOf(size).PieceBytes;
  }
  CloseRecords(q);
  StartOutput(q.Out, false);  // digits only: nothing to convert
  AddTextLine(q.Out, std::to_string(records));
  FinishQueryOutput(q.Out);
  if (pieceBytes != 0) Complain(q.ReaderName, Join("в конце файла обрывок записи, байт: "_cp, pieceBytes));
  return QueryOk;
}

int CheckQuery(const QueryLine& line) {
  QueryRun q{*line.Out, {}, {}};
  const std::string& name = line.Operands[0];
  if (!OpenRecords(q, name)) return QueryFailed;
  StartOutput(q.Out, true);
  int errors = 0;
  int warnings = 0;
  StudentRecord record{};
  bool failed = false;
  while (TakeRecord(q, record, &failed)) {
    const std::int64_t n = q.Reader.Number;
    if (record.FullName.Length > sizeof(record.FullName.Chars)) {
      Problem(q, n,
              Join("длина ФИО "_cp, record.FullName.Length, " больше "_cp, static_cast<int>(NameLength)),
              &errors);
    }
    if (record.Course < 1 || record.Course > MaxCourse) {
      Problem(q, n, Join("курс "_cp, record.Course, " вне 1.."_cp, MaxCourse), &errors);
    }
    const int sessions = MeaningfulSessions(record);
    for (int s = 0; s < sessions; ++s) {
      for (int j = 0; j < ExamsPerSession; ++j) {
        const ExamResult& exam = record.Sessions[s].Exams[j];
        const std::string where = Join("сессия "_cp, s + 1, ", экзамен "_cp, j + 1, ": ");
        if (exam.ExamName.Length > sizeof(exam.ExamName.Chars)) {
          Problem(q, n,
                  Join(where, "длина названия "_cp, exam.ExamName.Length, " больше "_cp,
                       static_cast<int>(ExamNameLength)),
                  &errors);
        }
        // An empty place (no name, mark 0) is no exam: it has no mark to warn of.
        if (IsExam(exam) && (exam.Mark < 2 || exam.Mark > 5)) {
          Problem(q, n, Join(where, "оценка "_cp, exam.Mark, " вне 2..5 (предупреждение)"_cp), &warnings);
        }
      }
    }
  }
  if (!failed && q.Reader.PieceBytes > 0) {
    Problem(q, q.Reader.Number + 1, Join("обрывок записи, байт: "_cp, q.Reader.PieceBytes), &errors);
  }
  CloseRecords(q);
  if (!failed) {
    AddTextLine(q.Out, Join("Записей: "_cp, q.Reader.Number, ", ошибок: "_cp, errors, ", предупреждений: "_cp,
                            warnings, "."));
  }
  FinishQueryOutput(q.Out);
  return failed || errors > 0 ? QueryFailed : QueryOk;
}

int ListQuery(const QueryLine& line) {
  QueryRun q{*line.Out, {}, {}};
  std::int64_t shown = 0;
  return ShowQuery(
             q, line, line.Operands[0], [](const StudentRecord&) { return true; }, &shown)
             ? QueryOk
             : QueryFailed;
}

int FindQuery(const QueryLine& line) {
  QueryRun q{*line.Out, {}, {}};
  SetOutputFailureCode(q.Out, QueryFindFailed);
  std::int64_t shown = 0;
  bool done = false;
  std::string text;
  if (!OsSystemTextToCp1251(line.Operands[0], &text)) {
    // A letter Windows-1251 lacks is in no name: nothing is found.
    done = ShowQuery(
        q, line, line.Operands[1], [](const StudentRecord&) { return false; }, &shown);
  } else {
    for (char& c : text) c = FoldCase(c);
    done = ShowQuery(
        q, line, line.Operands[1], [&text](const StudentRecord& r) { return NameContains(r, text); }, &shown);
  }
  if (!done) return QueryFindFailed;
  return shown > 0 ? QueryOk : QueryNothingFound;
}

int BestQuery(const QueryLine& line) {
  QueryRun q{*line.Out, {}, {}};
  std::int64_t shown = 0;
  return ShowQuery(
             q, line, line.Operands[0], [](const StudentRecord& r) { return IsTopStudent(r); }, &shown)
             ? QueryOk
             : QueryFailed;
}

// The report: the records the filters keep, counted as they come.
int ReportQuery(const QueryLine& line) {
  QueryRun q{*line.Out, {}, {}};
  if (!OpenRecords(q, line.Operands[0])) return QueryFailed;
  // The rows by exam name grow with the names; the rest is of fixed size.
  auto report = std::make_unique<Report>();
  report->By = line.By;
  // Each worker counts into a table of its own; the tables are added up at
  // the end (one table when the calling thread reads alone).
  WindowReading job;
  std::int64_t pieceBytes = 0;
  bool failed = !OrderOf(q, 1, INT64_MAX, &job, &pieceBytes);
  std::vector<Report> parts(static_cast<std::size_t>(WorkersFor(q, job) + 1));
  for (Report& part : parts) part.By = line.By;
  job.Work = [&](int worker, int, const RecordWindow& window) {
    Report& part = parts[static_cast<std::size_t>(worker)];
    for (std::int64_t i = 0; i < window.Count; ++i) {
      if (Passes(line.Filter, window.Records[i])) AddToReport(part, window.Records[i]);
    }
  };
  job.Take = [](int, const RecordWindow&) { return true; };
  if (!failed) failed = !ReadWindows(q, job);
  for (const Report& part : parts) {
    if (!failed) AddReport(*report, part);
  }
  if (q.Reader.InOrder) pieceBytes = q.Reader.PieceBytes;
  CloseRecords(q);
  if (failed) return QueryFailed;
  std::string name;
  (void)OsSystemTextToCp1251(line.Operands[0] == "-" ? SystemText("стандартный ввод"_cp) : line.Operands[0],
                             &name);
  std::string out;
  // A terminal gets no byte of a name that could drive it, in any shape.
  const ListingReader reader = OsStandardOutputIsTerminal() ? ListingReader::Terminal : ListingReader::File;
  switch (line.Shape) {
    case QueryShape::Xlsx: {
      const std::string heading = ReportHeading(name, line.By, FilterText(line.Filter));
      SheetChart chart;
      const Sheet sheet = ReportSheet(*report, {heading, Join("Дата: "_cp, OsTodayText())}, &chart);
      if (!WriteSheets(q, line, {sheet}, &chart)) return QueryFailed;
      break;
    }
    case QueryShape::Csv:
      if (line.Bom) out.append("\xEF\xBB\xBF");
      AppendReportCsv(out, *report, reader, line.Separator);
      break;
    case QueryShape::Json: AppendReportJson(out, *report); break;
    case QueryShape::Html: {
      AppendReportHtml(out, *report, name, FilterText(line.Filter), OsTodayText(), reader);
      break;
    }
    case QueryShape::Text: break;
  }
  if (line.Shape == QueryShape::Xlsx) {
    // written already
  } else if (line.Shape != QueryShape::Text) {
    StartOutput(q.Out, false);
    AddOutputBytes(q.Out, out);
    FinishQueryOutput(q.Out);
  } else {
    ShowReportText(q, *report, line.Colour);
  }
  if (pieceBytes != 0) Complain(q.ReaderName, Join("в конце файла обрывок записи, байт: "_cp, pieceBytes));
  return QueryOk;
}
