// Faults from outside the program: a full disk, failing reads and writes,
// failing and interrupted look-ups, a file-size limit, a kill in the middle of a long command, refused
// access, missing folders, files removed behind the program's back and record files beyond 2 GiB. Each fault
// must end with the fatal report and exit code 1, and nothing already written may be lost or left torn: once
// a record file has been opened again, it is as before the failed command, or as after it where the failure
// came after the command's commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::Record;
using recordbytes::SignificantOf;

constexpr std::int64_t RecordSize = recordbytes::RecordSize;

// ---- Records with a recognisable content ------------------------------------

std::string Numbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s %07d", prefix, i);
  return text;
}

// A course-1 record with the given name and exams; every other byte is zero.
std::string CourseOneRecord(std::string_view name, int group, const std::vector<std::string>& examNames,
                            const std::function<int(int, int)>& mark) {
  Record record;
  record.Name(name).Course(1).Group(group);
  for (int s = 1; s <= 2; ++s) {
    for (int j = 1; j <= 5; ++j)
      record.Exam(s, j, examNames[static_cast<std::size_t>(j - 1)], mark(s - 1, j - 1));
  }
  return record.Bytes;
}

// The records a test puts into a file before the program runs.
std::string OldRecord(int i) {
  return CourseOneRecord(Numbered("Old", i), (i * 3) % 256, {"Old1", "Old2", "Old3", "Old4", "Old5"},
                         [i](int s, int j) { return (i * 7 + s + j) % 256; });
}

std::string OldRecords(int count) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count * RecordSize));
  for (int i = 0; i < count; ++i) bytes += OldRecord(i);
  return bytes;
}

// The records the program writes: the import of NewText, or the entry form of
// AddInput; both give the exam names as the text and the form spell them.
std::string NewRecord(int i) {
  return CourseOneRecord(Numbered("New", i), i % 256, {"Ex1", "Ex2", "Ex3", "Ex4", "Ex5"},
                         [i](int s, int j) { return (i + 2 * s + j) % 256; });
}

std::string NewText(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 100);
  for (int i = 0; i < count; ++i) {
    text += Numbered("New", i) + ": 1 " + std::to_string(i % 256) + " \r\n";
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j < 5; ++j)
        text += "Ex" + std::to_string(j + 1) + ": " + std::to_string((i + 2 * s + j) % 256) + " ";
      text += "\r\n";
    }
  }
  return text;
}

// Menu 3 and the whole entry form for AddedRecord(i), the same record that
// the import of NewText gives.
std::string AddInput(int i) {
  std::string input = "3\n" + Numbered("New", i) + "\n1\n" + std::to_string(i % 256) + "\n";
  for (int s = 0; s < 2; ++s) {
    for (int j = 0; j < 5; ++j)
      input += "Ex" + std::to_string(j + 1) + "\n" + std::to_string((i + 2 * s + j) % 256) + "\n";
  }
  return input;
}

std::string AddedRecord(int i) {
  return CourseOneRecord(Numbered("New", i), i % 256, {"Ex1", "Ex2", "Ex3", "Ex4", "Ex5"},
                         [i](int s, int j) { return (i + 2 * s + j) % 256; });
}

std::string RecordAt(std::string_view file, std::int64_t index) {
  return recordbytes::RecordAt(file, static_cast<std::size_t>(index));
}

// One record of a file, read without reading the whole file (which may be
// huge, or being written by the program at this moment); empty when the file
// does not reach that far.
std::string RecordOnDisk(const std::string& path, std::int64_t index) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  std::string got(RecordSize, '\0');
  ssize_t n = ::pread(fd, got.data(), got.size(), index * RecordSize);
  ::close(fd);
  return n == RecordSize ? got : "";
}

// ---- Runs and reports -------------------------------------------------------

std::string Open(const std::string& name) {
  return "2\n" + name + "\n";
}

// Strace's system call names, the file-size limit with its EFBIG, and SIGKILL
// sent to the process itself belong to the POSIX program; a Windows program
// runs under a launcher that none of them reaches alike.
constexpr const char* PosixOnly = "this fault is made for the POSIX program only";

struct FaultRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~FaultRun() override { RemoveTree(Dir); }
  std::string At(const std::string& name) const { return Dir + "/" + name; }
};

// ---- A full disk ------------------------------------------------------------

// A tiny file system of its own (64 KiB), mounted for each test.
struct FullDiskRun : FaultRun {
  std::string Mount = At("small");
  std::optional<SmallFileSystem> Small;

  void SetUp() override {
    if (!Small.emplace(Mount, "64k").Mounted) GTEST_SKIP() << Small->Why;
  }

  // Takes every free page of the small file system.
  void FillUp() {
    int fd = ::open((Mount + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string page(4096, 'x');
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    ::close(fd);
  }

  // Gives `pages` of the filler back.
  void FreePages(std::int64_t pages) {
    const std::string filler = Mount + "/filler";
    std::filesystem::resize_file(filler,
                                 static_cast<std::uintmax_t>((FileSize(filler) / 4096 - pages) * 4096));
  }

  // The record file as `bytes` once its next opening has put right what a
  // failed command left, and no journal beside it.
  void ExpectOpenedAs(const std::string& bytes) {
    RunResult reopen = RunProgram(Dir, Open("small/f") + "0\n");
    EXPECT_EQ(reopen.ExitCode, 0) << reopen.Err;
    EXPECT_TRUE(ReadFileBytes(Mount + "/f") == bytes) << "the file is not as it was";
    EXPECT_FALSE(FileExists(Mount + "/f-journal"));
  }
};

TEST_F(FullDiskRun, AddOnAFullDiskLeavesTheRecordFileAsItWas) {
  struct Case {
    int Records;
    int PieceBytes;  // a partial record at the end
  };
  // Six records leave 238 bytes free in their last page, so the new record
  // goes in only in part before the disk is full; no record leaves none.
  // One page is left for the journal, which keeps only the file's length.
  for (Case c : {Case{0, 0}, Case{6, 0}, Case{6, 100}}) {
    SCOPED_TRACE("records " + std::to_string(c.Records) + ", piece " + std::to_string(c.PieceBytes));
    std::filesystem::remove(Mount + "/filler");
    const std::string before =
        OldRecords(c.Records) + std::string(static_cast<std::size_t>(c.PieceBytes), 'p');
    WriteFileBytes(Mount + "/f", before);
    FillUp();
    FreePages(1);
    RunResult run = RunProgram(Dir, Open("small/f") + AddInput(1) + "0\n");
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_NE(run.Out.find(InputDone), std::string::npos);
    EXPECT_EQ(run.Out.find(RecordAdded), std::string::npos);
    // The failing command rolled its change back before its report.
    EXPECT_FALSE(FileExists(Mount + "/f-journal"));
    const std::string after = ReadFileBytes(Mount + "/f");
    ASSERT_EQ(after.size(), before.size()) << "the torn record must not stay at the end";
    EXPECT_EQ(after.substr(0, static_cast<std::size_t>(c.Records * RecordSize)),
              before.substr(0, static_cast<std::size_t>(c.Records * RecordSize)));
    ExpectOpenedAs(before);
  }
}

// The room an import needs is made before its first record is written: a disk
// that cannot hold the records refuses the import and leaves the record file
// byte for byte as it was. An import that stays within the file needs room
// for its journal only (the records it overwrites): a full disk refuses it,
// the file as it was after the next opening; room for the journal alone is
// enough.
TEST_F(FullDiskRun, AnImportTheDiskCannotHoldLeavesTheRecordFileAsItWas) {
  const std::string before = OldRecords(3) + std::string(100, 'p');
  WriteFileBytes(Mount + "/f", before);
  WriteFileBytes(At("t.txt"), NewText(200));  // 200 records do not fit in 64 KiB
  RunResult run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n");
  ExpectFatalReport(run, "I/O error 112");
  EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
  EXPECT_EQ(ReadFileBytes(Mount + "/f"), before);
  ExpectOpenedAs(before);
  // Where the file system cannot reserve room, the disk's free space is
  // looked at instead.
  if (!TestingWindowsProgram() && RunCommand({"strace", "-o", "/dev/null", "true"}, Dir, "").ExitCode == 0) {
    RunOptions unreserved;
    unreserved.Prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "inject=fallocate:error=EOPNOTSUPP"};
    run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n", unreserved);
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_EQ(ReadFileBytes(Mount + "/f"), before);
    ExpectOpenedAs(before);
  }

  WriteFileBytes(Mount + "/f", OldRecords(40));
  FillUp();
  WriteFileBytes(At("t.txt"), NewText(30));
  run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n");
  ExpectFatalReport(run, "I/O error 112");
  EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
  ExpectOpenedAs(OldRecords(40));

  // The journal: a header of 64 bytes, and the 30 records overwritten after
  // a head of 16 bytes, in whole pages.
  FreePages((64 + 16 + 30 * RecordSize + 4095) / 4096);
  run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find(ImportStarted + Done), std::string::npos);
  const std::string after = ReadFileBytes(Mount + "/f");
  ASSERT_EQ(static_cast<std::int64_t>(after.size()), 40 * RecordSize);
  for (int k = 0; k < 40; ++k) {
    if (k < 30) {
      EXPECT_EQ(SignificantOf(RecordAt(after, k)), SignificantOf(NewRecord(k))) << "record " << k + 1;
    } else {
      EXPECT_EQ(RecordAt(after, k), OldRecord(k)) << "record " << k + 1;
    }
  }
}

// The export writes out its whole text before it says it is done: a text too
// long for the disk fails on the way, and a short one, held until the end,
// fails with its last write, never after «Выполнено!».
TEST_F(FullDiskRun, ExportOnAFullDiskFailsBeforeItSaysDoneAndLeavesTheRecordFileUnchanged) {
  struct Case {
    const char* Name;
    int Records;
    bool FillFirst;
  };
  for (Case c : {Case{"a text longer than the disk", 3000, false},  // about 340 KiB of text
                 Case{"a short text on a full disk", 100, true}}) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Mount + "/filler");
    std::filesystem::remove(Mount + "/t.txt");
    const std::string records = OldRecords(c.Records);
    WriteFileBytes(At("f"), records);
    RunResult full = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
    ASSERT_EQ(full.ExitCode, 0) << full.Err;
    const std::string wholeText = ReadFileBytes(At("all.txt"));
    if (c.FillFirst) FillUp();

    RunResult run = RunProgram(Dir, Open("f") + "8\nsmall/t.txt\n0\n");
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_TRUE(run.Out.ends_with(ExportStarted)) << run.Out;
    EXPECT_EQ(ReadFileBytes(At("f")), records);
    const std::string partial = ReadFileBytes(Mount + "/t.txt");
    EXPECT_LT(partial.size(), wholeText.size());
    EXPECT_TRUE(wholeText.starts_with(partial))
        << "the text written before the failure is the export's beginning";
  }
}

// ---- Injected failures of single requests -----------------------------------

// ---- Traces of a run -------------------------------------------------------

// One call in a trace by strace (-xx -y, so that every string and name
// comes as \xNN): its name, its how-manieth call of that name in the run
// (the number that strace's injection counts, start-up included), the file
// it works on, named from the run's folder ("." for the folder itself, empty
// for anything else, such as the console or a pipe), and its whole line.
struct TracedCall {
  std::string Name;
  int Number = 0;
  std::string File;
  bool Failed = false;
  std::string Line;
};

std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The file a call works on: the name after its descriptor (-y), or for a
// call that takes names, the last name it gives (the new one of a rename).
std::string FileOfCall(std::string_view name, std::string_view arguments) {
  if (!arguments.empty() && arguments[0] >= '0' && arguments[0] <= '9') {
    const std::size_t open = arguments.find('<');
    const std::size_t close = arguments.find('>', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return "";
    return Unescaped(arguments.substr(open + 1, close - open - 1));
  }
  std::string last;
  for (std::size_t at = arguments.find('"'); at != std::string_view::npos;) {
    const std::size_t end = arguments.find('"', at + 1);
    if (end == std::string_view::npos) break;
    last = Unescaped(arguments.substr(at + 1, end - at - 1));
    if (name == "unlink") break;
    at = arguments.find('"', end + 1);
  }
  return last;
}

std::vector<TracedCall> ParseTrace(const std::string& lines, const std::string& dir) {
  const std::string folder = std::filesystem::canonical(dir).string();
  std::vector<TracedCall> calls;
  std::map<std::string, int> counts;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    const std::size_t paren = line.find('(');
    const std::size_t result = line.rfind(") = ");
    if (paren == std::string::npos || result == std::string::npos || paren == 0 || !std::islower(line[0]))
      continue;
    TracedCall call;
    call.Name = line.substr(0, paren);
    call.Number = ++counts[call.Name];
    std::string file = FileOfCall(call.Name, std::string_view(line).substr(paren + 1, result - paren - 1));
    if (file == folder) {
      call.File = ".";
    } else if (file.starts_with(folder + "/")) {
      call.File = file.substr(folder.size() + 1);
    } else if (!file.empty() && file[0] != '/' && file.find(':') == std::string::npos) {
      call.File = file;  // a name from the run's folder
    }
    call.Failed = line.compare(result + 4, 2, "-1") == 0;
    call.Line = line;
    calls.push_back(call);
  }
  return calls;
}

// Runs the program under strace, making the `when`-th call of `syscall` by
// the program fail as `fault` says (error=EIO, retval=0, ...).
struct InjectedRun : FaultRun {
  void SetUp() override {
    if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
    SKIP_WITHOUT_TOOL("strace", "the calls are not traced");
    if (!CanTrace(Dir)) GTEST_SKIP() << "strace cannot trace here: ptrace is forbidden";
  }

  // The loader and the runtime make calls of their own (the loader reads
  // libraries with pread64) before the program's first one; the injection
  // counts past them.
  int StartUpCalls(const std::string& syscall) {
    const std::string trace = At("startup.trace");
    RunOptions options;
    options.Prefix = {"strace", "-qq", "-o", trace, "-e", "trace=" + syscall};
    RunResult run = RunProgram(Dir, "0\n", options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string lines = Concat("\n", ReadFileBytes(trace));
    std::filesystem::remove(trace);
    int count = 0;
    for (std::size_t at = lines.find("\n" + syscall + "("); at != std::string::npos;
         at = lines.find("\n" + syscall + "(", at + 1)) {
      ++count;
    }
    return count;
  }

  // Injects into exactly the `call`-th call of `syscall`, counted from the
  // process's first (start-up included).
  RunOptions InjectingAt(const std::string& syscall, const std::string& fault, int call) {
    RunOptions options;
    options.Prefix = {"strace", "-qq",
                      "-o",     "/dev/null",
                      "-e",     "trace=" + syscall,
                      "-e",     "inject=" + syscall + ":" + fault + ":when=" + std::to_string(call)};
    return options;
  }

  // In a traced run of `input`, the number of the newfstatat call that looks
  // `name` up for the `occurrence`-th time; with `heldFile`, of the call just
  // before it, which looks up the open record file the name is compared with.
  // 0 when the run has no such call.
  int LookUpCall(const std::string& input, const std::string& name, int occurrence, bool heldFile) {
    const std::string trace = At("lookup.trace");
    RunOptions options;
    options.Prefix = {"strace", "-qq", "-o", trace, "-e", "trace=newfstatat"};
    RunProgram(Dir, input, options);
    std::vector<std::string> calls;
    std::string lines = ReadFileBytes(trace);
    std::filesystem::remove(trace);
    for (std::size_t at = 0; at < lines.size();) {
      std::size_t end = lines.find('\n', at);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(at, end - at);
      if (line.starts_with("newfstatat(")) calls.push_back(line);
      at = end + 1;
    }
    const std::string byName = "newfstatat(AT_FDCWD, \"" + name + "\",";
    int seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!calls[i].starts_with(byName) || ++seen < occurrence) continue;
      if (!heldFile) return static_cast<int>(i + 1);
      EXPECT_TRUE(i > 0 && calls[i - 1].find(", \"\", ") != std::string::npos)
          << "no look-up of the open file before " << calls[i];
      return static_cast<int>(i);
    }
    ADD_FAILURE() << "no look-up number " << occurrence << " of " << name;
    return 0;
  }

  RunOptions Injecting(const std::string& syscall, const std::string& fault, int when) {
    const int after = StartUpCalls(syscall);
    RunOptions options;
    options.Prefix = {"strace", "-qq",
                      "-o",     "/dev/null",
                      "-e",     "trace=" + syscall,
                      "-e",     "inject=" + syscall + ":" + fault + ":when=" + std::to_string(after + when)};
    return options;
  }

  // Runs a query (in a UTF-8 locale) with `fault` injected into the
  // `when`-th call of `syscall` that it makes once it has opened `file`
  // (`andLater`: and into every call after it).
  RunResult QueryFailing(const std::vector<std::string>& arguments, const std::string& file,
                         const std::string& syscall, const std::string& fault, int when,
                         bool andLater = false) {
    auto command = [&](std::vector<std::string> words) {
      for (const std::string& word : ProgramCommand()) words.push_back(word);
      words.insert(words.end(), arguments.begin(), arguments.end());
      return words;
    };
    RunOptions locale;
    locale.Environment = {"LC_ALL=C.UTF-8"};
    const std::string trace = At("query.trace");
    RunCommand(command({"strace", "-qq", "-o", trace, "-e", "trace=openat," + syscall}), Dir, "", locale);
    const std::string lines = Concat("\n", ReadFileBytes(trace));
    std::filesystem::remove(trace);
    const std::size_t opened = lines.find("\nopenat(AT_FDCWD, \"" + file + "\",");
    EXPECT_NE(opened, std::string::npos) << "the query does not open " << file << ":" << lines;
    int before = 0;
    for (std::size_t at = lines.find("\n" + syscall + "("); at < opened;
         at = lines.find("\n" + syscall + "(", at + 1)) {
      ++before;
    }
    // Into the calls of every thread: each thread's are counted on their own.
    return RunCommand(command({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                               "inject=" + syscall + ":" + fault + ":when=" + std::to_string(before + when) +
                                   (andLater ? "+" : "")}),
                      Dir, "", locale);
  }

  // The calls of a run that write, sync, cut, reserve, remove or rename,
  // traced by strace with the file each works on.
  static constexpr const char* ChangingCalls =
      "pwrite64,write,ftruncate,fallocate,fdatasync,fsync,unlink,rename,linkat";

  // Runs `run` (a run of the program given its options) under strace and
  // returns the calls that `calls` names, in order; `wholeStrings` keeps the
  // whole of every string written (to look for a line of the dialogue).
  std::vector<TracedCall> Trace(const std::function<RunResult(const RunOptions&)>& run,
                                const std::string& calls = ChangingCalls, bool wholeStrings = false) {
    const std::string trace = Traces + "/run.trace";
    RunOptions options;
    options.Prefix = {"strace", "-qq", "-xx",           "-y", "-s", wholeStrings ? "1000000" : "32", "-o",
                      trace,    "-e",  "trace=" + calls};
    const RunResult result = run(options);
    EXPECT_EQ(result.ExitCode, 0) << "the traced run failed: " << result.Err;
    std::vector<TracedCall> traced = ParseTrace(ReadFileBytes(trace), Dir);
    std::filesystem::remove(trace);
    return traced;
  }

  // The number (as the injection counts) of the `k`-th call `name` on `file`
  // in a traced run of the menu with `input`.
  int CallOn(const std::string& input, const std::string& name, const std::string& file, int k) {
    int seen = 0;
    for (const TracedCall& call :
         Trace([&](const RunOptions& options) { return RunProgram(Dir, input, options); }, name)) {
      if (call.File == file && ++seen == k) return call.Number;
    }
    ADD_FAILURE() << "no call " << name << " number " << k << " on " << file;
    return 0;
  }

  // The next opening of the record file `name` by the menu puts right what a
  // failed command left: the file is then `bytes`, and no journal is left.
  void ExpectOpenedAs(const std::string& name, const std::string& bytes) {
    RunResult open = RunProgram(Dir, Open(name) + "0\n");
    EXPECT_EQ(open.ExitCode, 0) << open.Err;
    EXPECT_TRUE(ReadFileBytes(At(name)) == bytes) << name << " is not as before the command";
    EXPECT_FALSE(FileExists(At(name + "-journal")));
  }

  // A folder of its own for the traces, so that they are no files of the run.
  std::string Traces = MakeScratchDir();
  ~InjectedRun() override { RemoveTree(Traces); }
};

TEST_F(InjectedRun, AFailedReadEndsAQueryWithOneErrorLineAfterWhatItFound) {
  // Ten batches of records and five more. Every read from the second on
  // fails: the second of the one thread that reads a stream or checks a
  // file, and of each thread that reads a file for a listing (strace counts
  // each thread's calls on their own), whose windows come in the file's
  // order: some records come before the failure, and the file's last never.
  const int count = 10 * recordbytes::BatchRecords + 5;
  WriteFileBytes(At("f"), OldRecords(count));
  const std::string failed = "students: f: ошибка ввода-вывода 1117\n";
  struct Case {
    std::vector<std::string> Arguments;
    std::string Out;  // what the query wrote before the failure, up to its first line end
  };
  const Case cases[] = {
      {{"list", "f"}, "№1 Old 0000000, 1 курс, 0 группа.\n"},
      {{"list", "f", "--csv"}, "n,name,course,group,session,exam_number,exam,mark\r\n"},
      {{"list", "f", "--json"}, "{\"n\":1,\"name\":\"Old 0000000\","},
      {{"list", "f", "--json", "--sort=-n"}, ""},
      {{"find", "old", "f"}, "№1 Old 0000000, 1 курс, 0 группа.\n"},
      {{"best", "f", "--json"}, ""},
      {{"report", "f"}, ""},
      {{"check", "f"}, "Запись 1: сессия 1, экзамен 1: оценка 0 вне 2..5 (предупреждение)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    RunResult run = QueryFailing(c.Arguments, "f", "pread64", "error=EIO", 2, true);
    // find's errors are 2, as grep's: 1 says that nothing matched.
    EXPECT_EQ(run.ExitCode, c.Arguments[0] == "find" ? 2 : 1);
    EXPECT_EQ(run.Err, failed);
    EXPECT_EQ(run.Out.substr(0, c.Out.size()), c.Out);
    EXPECT_EQ(run.Out.find(Numbered("Old", count - 1)), std::string::npos)
        << "nothing of the records not read";
    EXPECT_EQ(run.Out.find("Записей:"), std::string::npos) << "no summary of a check that did not end";
    EXPECT_EQ(run.Out.find("итого"), std::string::npos) << "no report of records not all read";
  }
  // The listing shows the records before the failure, each whole, in
  // their order from the first.
  RunResult list = QueryFailing({"list", "f", "--json"}, "f", "pread64", "error=EIO", 2, true);
  int shown = 0;
  for (std::size_t at = list.Out.find("{\"n\":"); at != std::string::npos;
       at = list.Out.find("{\"n\":", at + 1)) {
    ++shown;
    EXPECT_EQ(list.Out.substr(at, Concat("{\"n\":", shown, ",").size()), Concat("{\"n\":", shown, ","));
  }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, count);
  EXPECT_EQ(list.Out.back(), '\n');
  EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(count));
}

// The thread sanitizer's wrappers of fstat make calls of their own, and the
// looks at a file are counted here.
constexpr bool CallsAsTheProgramMakesThem =
#ifdef STUDENTS_THREAD_SANITIZED
    false;
#else
    true;
#endif
constexpr const char* SanitizerCalls =
    "the thread sanitizer's wrappers make the program's looks at files otherwise";

TEST_F(InjectedRun, AFailedLookAtTheFileEndsCountWithOneErrorLine) {
  if (!CallsAsTheProgramMakesThem) GTEST_SKIP() << SanitizerCalls;
  WriteFileBytes(At("f"), OldRecords(3));
  // The opening looks at the file once (a folder is refused), then at
  // whether it can be read at any offset, then count asks its size.
  for (int when : {2, 3}) {
    SCOPED_TRACE(when);
    RunResult run = QueryFailing({"count", "f"}, "f", "newfstatat", "error=EIO", when);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "students: f: ошибка ввода-вывода 1117\n");
  }
}

// A failed write of the import ends the program with its code; the records
// written before it are undone by the next opening of the file.
TEST_F(InjectedRun, AFailedRecordWriteEndsTheImportAndTheNextOpeningUndoesIt) {
  // The record file holds 10 old records; the text has three batches of new
  // ones and 20 more, written in four requests.
  WriteFileBytes(At("t.txt"), NewText(3 * recordbytes::BatchRecords + 20));
  const std::string input = Open("f") + "9\nt.txt\n0\n";
  struct Case {
    const char* Fault;
    int Write;  // the how-manieth write to the record file fails
    const char* Message;
  };
  for (Case c : {Case{"error=EIO", 2, "I/O error 1117"}, Case{"error=ENOSPC", 4, "I/O error 112"},
                 Case{"error=EFBIG", 1, "I/O error 223"}, Case{"retval=0", 3, "Disk full"}}) {
    SCOPED_TRACE(std::string(c.Fault) + " at write " + std::to_string(c.Write));
    WriteFileBytes(At("f"), OldRecords(10));
    const int call = CallOn(input, "pwrite64", "f", c.Write);
    ASSERT_GT(call, 0);
    WriteFileBytes(At("f"), OldRecords(10));
    RunResult run = RunProgram(Dir, input, InjectingAt("pwrite64", c.Fault, call));
    ExpectFatalReport(run, c.Message);
    EXPECT_EQ(run.Out.find(ImportStarted + Done), std::string::npos);
    ExpectOpenedAs("f", OldRecords(10));
  }
}

TEST_F(InjectedRun, AShortRecordWriteWithoutAnErrorIsADiskFull) {
  WriteFileBytes(At("f"), OldRecords(2));
  const std::string input = Open("f") + AddInput(1) + "0\n";
  // The record's write, not the journal's.
  const int call = CallOn(input, "pwrite64", "f", 1);
  ASSERT_GT(call, 0);
  WriteFileBytes(At("f"), OldRecords(2));
  RunResult run = RunProgram(Dir, input, InjectingAt("pwrite64", "retval=0", call));
  ExpectFatalReport(run, "Disk full");
  EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(2));
  ExpectOpenedAs("f", OldRecords(2));
}

TEST_F(InjectedRun, AFailedRecordReadEndsTheProgramAndChangesNoRecordFile) {
  // Records 1, 3, 5, ... are top students; the file holds two batches and
  // eight records more, and the third batch's read fails.
  std::string records;
  for (int i = 0; i < 2 * recordbytes::BatchRecords + 8; ++i) {
    std::string record = OldRecord(i);
    for (std::size_t j = 0; j < 5; ++j)
      record[recordbytes::ExamOffset(1, j) + recordbytes::MarkInExam] = static_cast<char>(i % 2 == 0 ? 5 : 3);
    records += record;
  }
  struct Case {
    const char* Name;
    std::string Input;
    std::function<void()> Check;
  };
  const Case cases[] = {
      {"show", "6\n", [] {}},
      {"export", "8\nt.txt\n",
       [this] { EXPECT_EQ(ReadFileBytes(At("t.txt")), "") << "the text is held back until the end"; }},
      {"selection", "7\nr\n",
       [this] {
         // The old result was cut, and a batch of the records found
         // written, before the failure; the next opening gives the old
         // result back.
         ExpectOpenedAs("r", OldRecords(2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(At("f"), records);
    WriteFileBytes(At("r"), OldRecords(2));
    RunResult run = RunProgram(Dir, Open("f") + c.Input + "0\n", Injecting("pread64", "error=EIO", 3));
    ExpectFatalReport(run, "I/O error 1117");
    EXPECT_EQ(ReadFileBytes(At("f")), records);
    c.Check();
  }
  // The listing shows the records of the batch read before the failure.
  WriteFileBytes(At("f"), records);
  RunResult show = RunProgram(Dir, Open("f") + "6\n0\n", Injecting("pread64", "error=EIO", 2));
  ExpectFatalReport(show, "I/O error 1117");
  const int last = recordbytes::BatchRecords;
  EXPECT_NE(show.Out.find(Cp(Concat("№", last, " ")) + Numbered("Old", last - 1) + ", 1 "), std::string::npos)
      << show.Out;
  EXPECT_EQ(show.Out.find(Cp(Concat("№", last + 1, " "))), std::string::npos);
}

// A selection that fails while it writes its result ends the program; the
// next opening of the result gives back the old result it had emptied.
TEST_F(InjectedRun, AFailedResultWriteLeavesTheOldResultAfterTheNextOpening) {
  // Every record is a top student: the result is written in three requests,
  // two batches and six records.
  const int count = 2 * recordbytes::BatchRecords + 6;
  std::string records;
  for (int i = 0; i < count; ++i) {
    std::string record = OldRecord(i);
    for (std::size_t j = 0; j < 5; ++j) record[recordbytes::ExamOffset(1, j) + recordbytes::MarkInExam] = 5;
    records += record;
  }
  WriteFileBytes(At("f"), records);
  const std::string oldResult = OldRecords(2) + "pp";
  const std::string input = Open("f") + "7\nr\n0\n";
  WriteFileBytes(At("r"), oldResult);
  const int call = CallOn(input, "pwrite64", "r", 3);
  ASSERT_GT(call, 0);
  WriteFileBytes(At("r"), oldResult);
  RunResult run = RunProgram(Dir, input, InjectingAt("pwrite64", "error=ENOSPC", call));
  ExpectFatalReport(run, "I/O error 112");
  EXPECT_NE(run.Out.find(Concat(RecordFound, count, "\r\n")), std::string::npos)
      << "the failure was meant for the third write, after the last record was found";
  ExpectOpenedAs("r", oldResult);
  EXPECT_EQ(ReadFileBytes(At("f")), records);
}

// A delete copies the last record into the deleted one's place, then cuts
// the last one off. A failure of either ends the program with the first
// failure's code, also when putting the old record back fails too; the
// next opening gives the file back as it was in every case.
TEST_F(InjectedRun, AFailedDeleteReportsItsFirstFailureAndTheNextOpeningUndoesIt) {
  struct Fault {
    const char* Call;
    const char* Injected;
    bool PuttingBack;  // the call after the first such call on the record file, not that one
  };
  struct Case {
    const char* Name;
    std::vector<Fault> Faults;
    const char* Message;
  };
  const Case cases[] = {
      {"the cut fails", {{"ftruncate", "error=EIO", false}}, "I/O error 1117"},
      {"the move fails", {{"pwrite64", "error=ENOSPC", false}}, "I/O error 112"},
      {"the cut and the putting back fail",
       {{"ftruncate", "error=EIO", false}, {"pwrite64", "error=ENOSPC", true}},
       "I/O error 1117"},
  };
  const std::string input = Open("f") + "4\n1\n0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunOptions options;
    options.Prefix = {"strace", "-qq", "-o", "/dev/null"};
    for (const Fault& fault : c.Faults) {
      WriteFileBytes(At("f"), OldRecords(3));
      // The putting back is no call of a delete that goes through: it is
      // the write after the move.
      const int call = CallOn(input, fault.Call, "f", 1) + (fault.PuttingBack ? 1 : 0);
      ASSERT_GT(call, 0);
      options.Prefix.insert(options.Prefix.end(),
                            {"-e", Concat("inject=", fault.Call, ":", fault.Injected, ":when=", call)});
    }
    WriteFileBytes(At("f"), OldRecords(3));
    RunResult run = RunProgram(Dir, input, options);
    ExpectFatalReport(run, c.Message);
    EXPECT_EQ(run.Out.find(RecordDeleted), std::string::npos);
    ExpectOpenedAs("f", OldRecords(3));
  }
}

// The room for an import is made before its first record is written; when
// the system refuses it, the record file is left byte for byte as it was. A
// file system that cannot reserve room at all gets the import written as
// it comes.
TEST_F(InjectedRun, AnImportRefusedItsRoomLeavesTheRecordFileAsItWas) {
  WriteFileBytes(At("t.txt"), NewText(20));
  const std::string before = OldRecords(10) + "piece";
  struct Case {
    const char* Fault;
    const char* Message;  // nullptr: the import goes through
  };
  for (Case c : {Case{"error=ENOSPC", "I/O error 112"}, Case{"error=EFBIG", "I/O error 223"},
                 Case{"error=EDQUOT", "I/O error 112"}, Case{"error=EIO", "I/O error 1117"},
                 Case{"error=EOPNOTSUPP", nullptr}}) {
    SCOPED_TRACE(c.Fault);
    WriteFileBytes(At("f"), before);
    RunResult run = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", Injecting("fallocate", c.Fault, 1));
    if (c.Message != nullptr) {
      ExpectFatalReport(run, c.Message);
      EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
      EXPECT_EQ(ReadFileBytes(At("f")), before);
      continue;
    }
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string after = ReadFileBytes(At("f"));
    ASSERT_EQ(static_cast<std::int64_t>(after.size()), 20 * RecordSize);
    for (int k = 0; k < 20; ++k)
      EXPECT_EQ(SignificantOf(RecordAt(after, k)), SignificantOf(NewRecord(k))) << "record " << k + 1;
  }
}

// ---- Done means on disk ---------------------------------------------------------

// Each command that writes, with the line that tells it is done (the
// selection says nothing at its end: the next menu comes), the file it
// changes, and the syncs it makes before it: fdatasync of the journal it
// keeps beside a record file and of the file it wrote, and fsync of the
// folder after the journal was made and after it was removed (or, for the
// export's text, after the text took its name).
struct WritingCommand {
  const char* Name;
  std::string Input;
  std::string DoneLine;
  std::string File;
  bool Journaled;
  int JournalSyncs;
  int DataSyncs;
  int FolderSyncs;
};

std::vector<WritingCommand> WritingCommands() {
  const std::string modify = "5\n2\n" + AddInput(2).substr(2);
  return {
      {"add", AddInput(1), RecordAdded, "f", true, 1, 1, 2},
      {"delete", "4\n1\n", RecordDeleted, "f", true, 1, 1, 2},
      {"modify", modify, RecordModified, "f", true, 1, 1, 2},
      {"import", "9\nt.txt\n", ImportStarted + Done, "f", true, 1, 1, 2},
      {"export", "8\nout.txt\n", ExportStarted + Done, "out.txt", false, 0, 1, 1},
      {"create", "1\nnew\n", FileCreated("new"), "new", true, 1, 1, 2},
      // The old result is emptied in the same change as the records are written.
      {"selection", "7\nr\n", RecordFound + "3\r\n" + MenuText(), "r", true, 1, 1, 2},
  };
}

// Top students, so that the selection has records to write.
std::string TopRecords(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    std::string record = OldRecord(i);
    for (std::size_t j = 0; j < 5; ++j) record[recordbytes::ExamOffset(1, j) + recordbytes::MarkInExam] = 5;
    records += record;
  }
  return records;
}

// In a trace of the run, the command's change is made in this order, and
// only then does it write its done line to standard output: the journal
// written, synced and its folder synced before the first byte of the file
// changes; the file synced after its last change; the journal removed and
// the folder synced (the commit). The export's text is synced before it
// takes its name, and its folder after. Nothing is said done before the
// disk has it all.
TEST_F(InjectedRun, EveryWritingCommandSyncsBeforeItSaysDone) {
  for (const WritingCommand& c : WritingCommands()) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(At("f"), TopRecords(3));
    WriteFileBytes(At("t.txt"), NewText(3));
    WriteFileBytes(At("out.txt"), "the old text");
    const std::vector<TracedCall> calls = Trace(
        [&](const RunOptions& options) { return RunProgram(Dir, Open("f") + c.Input + "0\n", options); },
        ChangingCalls, true);
    std::size_t told = calls.size();
    for (std::size_t i = 0; i < calls.size() && told == calls.size(); ++i) {
      if (calls[i].Line.starts_with("write(1<") &&
          calls[i].Line.find(StraceHex(c.DoneLine)) != std::string::npos)
        told = i;
    }
    ASSERT_LT(told, calls.size()) << "the done line is never written";
    const std::string journal = c.File + "-journal";
    auto isJournal = [&](const TracedCall& call) { return call.File == journal; };
    auto isFolder = [](const TracedCall& call) { return call.File == "."; };
    // The file written: the record file, or the export's new text (unnamed,
    // or of a name of its own until it is whole).
    auto isWritten = [&](const TracedCall& call) {
      if (call.File == c.File) return true;
      return !c.Journaled && !call.File.empty() && !isFolder(call) && call.File != "f" &&
             call.File != "t.txt";
    };
    auto isChange = [](const TracedCall& call) {
      return call.Name == "pwrite64" || call.Name == "write" || call.Name == "ftruncate";
    };
    int journalSyncs = 0, dataSyncs = 0, folderSyncs = 0;
    std::size_t firstChange = told, lastChange = 0, journalWritten = 0, journalSynced = told, commit = told;
    for (std::size_t i = 0; i < told; ++i) {
      const TracedCall& call = calls[i];
      EXPECT_FALSE(call.Failed) << call.Line;
      if (isChange(call) && isWritten(call)) {
        firstChange = std::min(firstChange, i);
        lastChange = i;
      }
      if (isChange(call) && isJournal(call)) journalWritten = i;
      if (call.Name == "fdatasync" && isJournal(call) && ++journalSyncs == 1) journalSynced = i;
      if (call.Name == "fdatasync" && isWritten(call)) ++dataSyncs;
      if (call.Name == "fsync" && isFolder(call)) ++folderSyncs;
      if ((call.Name == "unlink" && isJournal(call)) || (call.Name == "rename" && call.File == c.File))
        commit = i;
    }
    EXPECT_EQ(journalSyncs, c.JournalSyncs) << "syncs of the journal";
    EXPECT_EQ(dataSyncs, c.DataSyncs) << "syncs of the file written";
    EXPECT_EQ(folderSyncs, c.FolderSyncs) << "syncs of the folder";
    auto anyBetween = [&](std::size_t from, std::size_t to, auto&& is) {
      for (std::size_t i = from + 1; i < to; ++i) {
        if (is(calls[i])) return true;
      }
      return false;
    };
    ASSERT_LT(commit, told) << "the command says it is done before its commit";
    EXPECT_TRUE(
        anyBetween(lastChange, commit,
                   [&](const TracedCall& call) { return call.Name == "fdatasync" && isWritten(call); }))
        << "no sync of the file between its last change and the commit: " << calls[lastChange].Line;
    EXPECT_TRUE(anyBetween(commit, told, [&](const TracedCall& call) {
      return call.Name == "fsync" && isFolder(call);
    })) << "no sync of the folder between the commit and the done line";
    if (c.Journaled) {
      EXPECT_LT(journalWritten, journalSynced) << "the journal is written after its sync";
      EXPECT_LT(journalSynced, firstChange) << "the file is changed before its journal is synced";
      EXPECT_TRUE(anyBetween(journalSynced, firstChange, [&](const TracedCall& call) {
        return call.Name == "fsync" && isFolder(call);
      })) << "the file is changed before the journal's folder is synced";
    }
    for (const char* name : {"out.txt", "new", "r"}) std::filesystem::remove(At(name));
  }
}

// A sync the disk fails ends the program through the fatal report, and the
// command never says it is done.
TEST_F(InjectedRun, AFailedSyncEndsTheProgramBeforeTheCommandSaysDone) {
  for (const WritingCommand& c : WritingCommands()) {
    for (const char* syscall : {"fdatasync", "fsync"}) {
      const int syncs =
          std::string_view(syscall) == "fdatasync" ? c.JournalSyncs + c.DataSyncs : c.FolderSyncs;
      for (int when = 1; when <= syncs; ++when) {
        SCOPED_TRACE(Concat(c.Name, ", ", syscall, " ", when));
        WriteFileBytes(At("f"), TopRecords(3));
        WriteFileBytes(At("t.txt"), NewText(3));
        RunResult run = RunProgram(Dir, Open("f") + c.Input + "0\n", Injecting(syscall, "error=EIO", when));
        ExpectFatalReport(run, "I/O error 1117");
        EXPECT_EQ(run.Out.find(c.DoneLine), std::string::npos) << run.Out;
        for (const char* name : {"out.txt", "new", "r"}) std::filesystem::remove(At(name));
      }
    }
  }
}

// The export's new text takes the old one's name last of all: a failure of
// any step on the way (the sync, the name it is given first, the renaming)
// ends the program with the old text as it was and nothing left beside it.
TEST_F(InjectedRun, AnExportThatFailsBeforeItsTextTakesTheNameLeavesTheOldText) {
  WriteFileBytes(At("f"), TopRecords(3));
  for (const char* syscall : {"fdatasync", "linkat", "rename"}) {
    for (const char* fault : {"error=EIO", "error=ENOSPC"}) {
      SCOPED_TRACE(Concat(syscall, " ", fault));
      WriteFileBytes(At("out.txt"), "the old text");
      const std::vector<std::string> names = NamesIn(Dir);
      RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", Injecting(syscall, fault, 1));
      ExpectFatalReport(run, std::string_view(fault) == "error=EIO" ? "I/O error 1117" : "I/O error 112");
      EXPECT_EQ(run.Out.find(ExportStarted + Done), std::string::npos) << run.Out;
      EXPECT_EQ(ReadFileBytes(At("out.txt")), "the old text");
      EXPECT_EQ(NamesIn(Dir), names);
    }
  }
}

// The export's text takes a name of its own before the old one's: a name no
// other program can guess, so that nothing planted at the name the program
// once gave it (its process number and 0) can fail the export or be written
// through; what is planted there stays as it was.
TEST_F(FaultRun, NothingPlantedWhereTheExportsTextOnceTookItsNameFailsTheExport) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  WriteFileBytes(At("f"), OldRecords(2));
  RunResult whole = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n");
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
  const std::string text = ReadFileBytes(At("out.txt"));
  struct Case {
    const char* Name;
    const char* Plant;  // a shell command, with $1 the planted name
  };
  const Case cases[] = {{"a file", "printf planted > \"$1\""},
                        {"a link to a missing file", "ln -s elsewhere \"$1\""},
                        {"a folder", "mkdir \"$1\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& name : NamesIn(Dir)) {
      if (name != "f") std::filesystem::remove_all(At(name));
    }
    WriteFileBytes(At("out.txt"), "the old text");
    // The shell plants the name for its own process number, which the
    // program it then becomes keeps.
    RunOptions planting;
    planting.Prefix = {
        "sh", "-c", Concat("set -- .students-$$-0.tmp \"$0\" \"$@\"; ", c.Plant, " && shift && exec \"$@\"")};
    RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", planting);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find(ExportStarted + Done), std::string::npos) << run.Out;
    EXPECT_EQ(ReadFileBytes(At("out.txt")), text);
    EXPECT_FALSE(FileExists(At("elsewhere"))) << "written through the planted link";
    std::vector<std::string> planted;
    for (const std::string& name : NamesIn(Dir)) {
      if (name.starts_with(".students-")) planted.push_back(name);
    }
    ASSERT_EQ(planted.size(), 1u) << ::testing::PrintToString(NamesIn(Dir));
    if (std::string_view(c.Name) == "a file") {
      EXPECT_EQ(ReadFileBytes(At(planted[0])), "planted");
    }
  }
}

// The hidden files a process left beside the text it wrote (killed before
// it could remove them) go with the next export into that folder: those of
// a process that is gone, and any untouched for more than a day (its number
// may be another process's by now). A fresh one of a live process, and every
// other name, stay.
TEST_F(FaultRun, TheNextExportRemovesTheHiddenFilesThatEndedProcessesLeft) {
  WriteFileBytes(At("f"), OldRecords(2));
  // No system gives a process a number this high.
  const std::string gone = "999999999";
  const std::string live = std::to_string(::getpid());
  struct Case {
    std::string Name;
    bool Old;
    bool Stays;
  };
  std::vector<Case> cases = {
      {Concat(".students-", gone, "-0.tmp"), false, false},
      {Concat(".students-", gone, "-0123456789abcdef.tmp"), false, false},
      {Concat(".students-load-", gone, "-3.tmp"), false, false},
      {Concat(".students-", live, "-00000000000000aa.tmp"), true, false},
      {".students-notes.tmp", true, true},
      {Concat(".students-", gone, ".tmp"), true, true},
      {Concat("students-", gone, "-0.tmp"), false, true},
  };
  // The Windows program cannot see the tests' processes.
  if (!TestingWindowsProgram())
    cases.push_back({Concat(".students-", live, "-00000000000000bb.tmp"), false, true});
  for (const Case& c : cases) {
    WriteFileBytes(At(c.Name), "left");
    if (c.Old) {
      const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(49);
      std::filesystem::last_write_time(At(c.Name), then);
    }
  }
  RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  for (const Case& c : cases) EXPECT_EQ(FileExists(At(c.Name)), c.Stays) << c.Name;
  EXPECT_FALSE(ReadFileBytes(At("out.txt")).empty());
}

// A kill between the export's naming of its text and the renaming leaves
// the text's own hidden name behind; the next export into that folder
// removes it.
TEST_F(InjectedRun, AKilledExportsHiddenTextGoesWithTheNextExport) {
  WriteFileBytes(At("f"), OldRecords(2));
  WriteFileBytes(At("out.txt"), "the old text");
  const std::string input = Open("f") + "8\nout.txt\n0\n";
  const int renaming = CallOn(input, "rename", "out.txt", 1);
  ASSERT_GT(renaming, 0);
  WriteFileBytes(At("out.txt"), "the old text");
  RunOptions killing;
  killing.Prefix = {
      "strace", "-qq",          "-o", "/dev/null",
      "-e",     "trace=rename", "-e", Concat("inject=rename:error=EIO:signal=SIGKILL:when=", renaming)};
  RunResult killed = RunProgram(Dir, input, killing);
  ASSERT_EQ(killed.Signal, SIGKILL) << killed.Err;
  EXPECT_EQ(ReadFileBytes(At("out.txt")), "the old text");
  auto hidden = [this] {
    std::vector<std::string> names;
    for (const std::string& name : NamesIn(Dir)) {
      if (name.starts_with(".students-")) names.push_back(name);
    }
    return names;
  };
  ASSERT_EQ(hidden().size(), 1u) << "the kill came before the text had a name of its own";
  RunResult next = RunProgram(Dir, input);
  ASSERT_EQ(next.ExitCode, 0) << next.Err;
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  EXPECT_NE(ReadFileBytes(At("out.txt")), "the old text");
}

// ---- Every call of a writing command failing, or a signal at it -------------

// A command that changes files: the files laid before it, and how it is run:
// the menu with its whole input, or the load with its arguments.
struct ChangeCase {
  const char* Name;  // letters only: it names the test
  std::vector<std::pair<std::string, std::string>> Files;
  std::string Input;
  std::vector<std::string> Load;
  std::string DoneLine;                  // what the menu says once the command is done
  std::vector<std::string> RecordFiles;  // the files the command changes, the load's FILE first
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << c.Name;
}

// A CSV of the records New 0, New 1, ... without sessions, for the load.
std::string LoadInput(int count) {
  std::string csv = "n,name,course,group,session,exam_number,exam,mark\n";
  for (int i = 0; i < count; ++i) csv += Concat(i + 1, ",", Numbered("New", i), ",1,", i % 256, ",,,,\n");
  return csv;
}

std::vector<ChangeCase> ChangeCases() {
  const std::string modify = "5\n2\n" + AddInput(2).substr(2);
  const std::string selected = RecordFound + "3\r\n" + MenuText();
  return {
      {"Add", {{"f", OldRecords(3)}}, Open("f") + AddInput(1) + "0\n", {}, RecordAdded, {"f"}},
      {"AddOverATrailingPiece",
       {{"f", OldRecords(3) + "piece"}},
       Open("f") + AddInput(1) + "0\n",
       {},
       RecordAdded,
       {"f"}},
      {"DeleteOfTheMiddleRecord", {{"f", OldRecords(3)}}, Open("f") + "4\n2\n0\n", {}, RecordDeleted, {"f"}},
      {"DeleteOfTheLastRecord", {{"f", OldRecords(3)}}, Open("f") + "4\n3\n0\n", {}, RecordDeleted, {"f"}},
      {"Modify", {{"f", OldRecords(3)}}, Open("f") + modify + "0\n", {}, RecordModified, {"f"}},
      {"ImportOverALargerFile",
       {{"f", OldRecords(4)}, {"t.txt", NewText(2)}},
       Open("f") + "9\nt.txt\n0\n",
       {},
       ImportStarted + Done,
       {"f"}},
      {"ImportOverASmallerFile",
       {{"f", OldRecords(2)}, {"t.txt", NewText(4)}},
       Open("f") + "9\nt.txt\n0\n",
       {},
       ImportStarted + Done,
       {"f"}},
      {"SelectionIntoANewFile", {{"f", TopRecords(3)}}, Open("f") + "7\nr\n0\n", {}, selected, {"r"}},
      {"SelectionIntoAnExistingFile",
       {{"f", TopRecords(3)}, {"r", OldRecords(4) + "pp"}},
       Open("f") + "7\nr\n0\n",
       {},
       selected,
       {"r"}},
      {"CreateOverAnExistingFile", {{"g", OldRecords(2)}}, "1\ng\ny\n0\n", {}, FileCreated("g"), {"g"}},
      {"ExportOverAnExistingText",
       {{"f", OldRecords(2)}, {"out.txt", "the old text"}},
       Open("f") + "8\nout.txt\n0\n",
       {},
       ExportStarted + Done,
       {}},
      {"LoadReplacingTheRecords",
       {{"f", OldRecords(3)}, {"in.csv", LoadInput(2)}},
       "",
       {"load", "f", "in.csv"},
       "",
       {"f"}},
      {"LoadAppendingRecords",
       {{"f", OldRecords(2) + "piece"}, {"in.csv", LoadInput(2)}},
       "",
       {"load", "--append", "f", "in.csv"},
       "",
       {"f"}},
      {"LoadIntoAMissingFile", {{"in.csv", LoadInput(2)}}, "", {"load", "m", "in.csv"}, "", {"m"}},
  };
}

// Every file of the run's folder, by name.
using Files = std::map<std::string, std::string>;

std::string Described(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += Concat(" ", name, " (", bytes.size(), " bytes)");
  return text;
}

// Runs one command of the table, first cleanly under strace to enumerate its
// calls (the injection's numbers) and the files before and after it, then
// once for each of those calls with something done to it.
struct EveryCall : InjectedRun, ::testing::WithParamInterface<ChangeCase> {
  std::vector<TracedCall> Calls;  // the calls on a file or a folder
  Files Before, After;
  std::size_t Commit = 0;  // from the call after this one on, the change is made

  void SetUp() override {
    InjectedRun::SetUp();
    if (IsSkipped()) return;
    Lay();
    Before = Snapshot();
    for (const TracedCall& call : Trace([this](const RunOptions& options) { return Run(options); })) {
      if (!call.File.empty()) Calls.push_back(call);
    }
    After = Snapshot();
    ASSERT_NE(After, Before) << "the command changed nothing";
    // The journal's removal is the commit; the export's is its text taking
    // the old one's name, and a load's into a missing FILE its scratch file
    // taking FILE's name (the last of the names an export's text takes).
    bool committed = false;
    for (std::size_t i = 0; i < Calls.size(); ++i) {
      if ((Calls[i].Name == "unlink" && Calls[i].File.ends_with("-journal")) || Calls[i].Name == "rename" ||
          Calls[i].Name == "linkat") {
        Commit = i;
        committed = true;
      }
    }
    ASSERT_TRUE(committed) << "no commit in the trace";
  }

  void Lay() {
    for (const std::string& name : NamesIn(Dir)) std::filesystem::remove_all(At(name));
    for (const auto& [name, bytes] : GetParam().Files) WriteFileBytes(At(name), bytes);
  }

  Files Snapshot() const {
    Files files;
    for (const std::string& name : NamesIn(Dir)) files[name] = ReadFileBytes(At(name));
    return files;
  }

  RunResult Run(const RunOptions& options) const {
    const ChangeCase& c = GetParam();
    if (c.Load.empty()) return RunProgram(Dir, c.Input, options);
    RunOptions locale = options;
    locale.Environment.push_back("LC_ALL=C.UTF-8");
    std::vector<std::string> command = ProgramCommand();
    command.insert(command.end(), c.Load.begin(), c.Load.end());
    return RunCommand(command, Dir, "", locale);
  }

  RunOptions Doing(const TracedCall& call, const std::string& what) const {
    RunOptions options;
    options.Prefix = {"strace", "-qq",
                      "-o",     "/dev/null",
                      "-e",     "trace=" + call.Name,
                      "-e",     Concat("inject=", call.Name, ":", what, ":when=", call.Number)};
    return options;
  }

  // The next run that opens each file the command changes: the menu's open,
  // or, after the load, a query.
  void OpenAgain() const {
    const ChangeCase& c = GetParam();
    for (const std::string& name : c.RecordFiles) {
      RunResult run;
      if (c.Load.empty()) {
        run = RunProgram(Dir, Open(name) + "0\n");
      } else {
        RunOptions locale;
        locale.Environment = {"LC_ALL=C.UTF-8"};
        std::vector<std::string> command = ProgramCommand();
        command.insert(command.end(), {"count", name});
        run = RunCommand(command, Dir, "", locale);
        if (!FileExists(At(name))) continue;
      }
      EXPECT_EQ(run.ExitCode, 0) << "the next opening of " << name << ": " << run.Err;
    }
  }
};

// A failed write, sync, cut, reservation, removal or renaming ends the
// command with its usual report of that failure's code, never with its done
// line; once the files have been opened again, each is byte for byte as
// before the command, or as after it where the failure came after the
// commit, and nothing is left beside them.
TEST_P(EveryCall, FailingEndsTheCommandWithTheFilesAsBeforeOrAfterIt) {
  const ChangeCase& c = GetParam();
  struct Fault {
    const char* Injected;
    const char* Report;  // the menu's
    const char* Line;    // the load's
  };
  const Fault faults[] = {{"error=EIO", "I/O error 1117", "ошибка ввода-вывода 1117"},
                          {"error=ENOSPC", "I/O error 112", "нет места на диске"}};
  for (std::size_t i = 0; i < Calls.size(); ++i) {
    const TracedCall& call = Calls[i];
    for (const Fault& fault : faults) {
      SCOPED_TRACE(
          Concat(fault.Injected, " at ", call.Name, " number ", call.Number, " (on ", call.File, ")"));
      Lay();
      RunResult run = Run(Doing(call, fault.Injected));
      if (c.Load.empty()) {
        ExpectFatalReport(run, fault.Report);
        EXPECT_EQ(run.Out.find(c.DoneLine), std::string::npos) << "the command says it is done";
      } else {
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, Concat("students: ", c.RecordFiles[0], ": ", fault.Line, "\n"));
      }
      OpenAgain();
      const Files now = Snapshot();
      const bool committed = i > Commit;
      EXPECT_TRUE(now == (committed ? After : Before))
          << "the files are" << Described(now) << ", not as " << (committed ? "after" : "before")
          << " the command:" << Described(committed ? After : Before);
    }
  }
}

// Ctrl+C, SIGTERM and SIGHUP wait from the first change of a file to the
// commit: SIGTERM that comes at any call of the command ends the program
// with the files as before the command (and nothing said done) or as after
// it, with no journal left, even before anything opens them again.
TEST_P(EveryCall, ASignalEndsTheCommandBeforeItsFirstChangeOrAfterItsCommit) {
  const ChangeCase& c = GetParam();
  auto withoutJournals = [](Files files) {
    std::erase_if(files, [](const auto& file) { return file.first.ends_with("-journal"); });
    return files;
  };
  for (const TracedCall& call : Calls) {
    SCOPED_TRACE(Concat("SIGTERM at ", call.Name, " number ", call.Number, " (on ", call.File, ")"));
    Lay();
    RunResult run = Run(Doing(call, "signal=SIGTERM"));
    EXPECT_EQ(run.Signal, SIGTERM) << "exit " << run.ExitCode << ": " << run.Err;
    const Files ended = Snapshot();
    const bool old = withoutJournals(ended) == Before;
    EXPECT_TRUE(old || ended == After)
        << "the signal ended the command between its first change and its commit:" << Described(ended);
    if (old && !c.DoneLine.empty()) {
      EXPECT_EQ(run.Out.find(c.DoneLine), std::string::npos) << "done, yet the files are as before";
    }
    OpenAgain();
    EXPECT_TRUE(Snapshot() == (old ? Before : After)) << Described(Snapshot());
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCall, ::testing::ValuesIn(ChangeCases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.Name; });

// ---- Failed and interrupted look-ups -----------------------------------------

// A look-up by name that fails for any other reason than a missing entry must
// end the program before the command touches a file: taken for "absent" or
// "another file", it would let create skip its question and empty a file, or
// let the export empty the current record file.
TEST_F(InjectedRun, AFailedLookUpEndsTheProgramBeforeAnyFileIsTouched) {
  if (!CallsAsTheProgramMakesThem) GTEST_SKIP() << SanitizerCalls;
  struct Case {
    const char* Name;
    std::string Input;
    std::string LookedUp;  // the name looked up
    int Occurrence;        // its how-manieth look-up in the run
    bool HeldFile;         // the look-up of the open record file, made just before
    std::function<void(const RunResult&)> Interrupted;  // the outcome when the call is only interrupted
  };
  const std::string opened = OpenedEnd;
  const Case cases[] = {
      {"create over an existing file", "1\ng\nn\n", "g", 1, false,
       [](const RunResult& run) {
         EXPECT_EQ(run.ExitCode, 0) << run.Err;
         EXPECT_NE(run.Out.find(ReplaceQuestion), std::string::npos);
       }},
      {"open", Open("f"), "f", 1, false,
       [&opened](const RunResult& run) {
         EXPECT_EQ(run.ExitCode, 0) << run.Err;
         EXPECT_NE(run.Out.find(opened), std::string::npos);
       }},
      {"selection into the current file, its name", Open("f") + "7\nf\n", "f", 2, false,
       [](const RunResult& run) {
         EXPECT_EQ(run.ExitCode, 0) << run.Err;
         EXPECT_NE(run.Out.find(Cp("Ошибка! Это текущий файл")), std::string::npos);
       }},
      {"selection into the current file, the open file", Open("f") + "7\nf\n", "f", 2, true,
       [](const RunResult& run) {
         EXPECT_NE(run.Out.find(Cp("Ошибка! Это текущий файл")), std::string::npos);
       }},
      {"export into the current file, its name", Open("f") + "8\nf\n", "f", 2, false,
       [](const RunResult& run) { ExpectFatalReport(run, "I/O error 32"); }},
      {"export into the current file, the open file", Open("f") + "8\nf\n", "f", 2, true,
       [](const RunResult& run) { ExpectFatalReport(run, "I/O error 32"); }},
      {"import, whether the text exists", Open("f") + "9\nt.txt\n", "t.txt", 1, false,
       [](const RunResult& run) {
         EXPECT_EQ(run.ExitCode, 0) << run.Err;
         EXPECT_NE(run.Out.find(Done), std::string::npos);
       }},
      {"import, whether the text is the current file", Open("f") + "9\nt.txt\n", "t.txt", 2, false,
       [](const RunResult& run) { EXPECT_NE(run.Out.find(Done), std::string::npos); }},
      {"import from the current file, the open file", Open("f") + "9\nf\n", "f", 3, true,
       [](const RunResult& run) { ExpectFatalReport(run, "I/O error 32"); }},
  };
  struct Fault {
    const char* Injected;
    const char* Message;
  };
  const Fault faults[] = {{"error=EIO", "I/O error 1117"}, {"error=EACCES", "File access denied"}};
  auto lay = [this] {
    WriteFileBytes(At("f"), OldRecords(3));
    WriteFileBytes(At("g"), OldRecords(2));
    WriteFileBytes(At("t.txt"), NewText(2));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    lay();
    const int call = LookUpCall(c.Input + "0\n", c.LookedUp, c.Occurrence, c.HeldFile);
    ASSERT_GT(call, 0);
    for (const Fault& fault : faults) {
      SCOPED_TRACE(fault.Injected);
      lay();
      RunResult run = RunProgram(Dir, c.Input + "0\n", InjectingAt("newfstatat", fault.Injected, call));
      ExpectFatalReport(run, fault.Message);
      EXPECT_EQ(run.Out.find(Cp("Файл с таким именем существует")), std::string::npos);
      EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(3));
      EXPECT_EQ(ReadFileBytes(At("g")), OldRecords(2));
      EXPECT_EQ(ReadFileBytes(At("t.txt")), NewText(2));
    }
    // Interrupted by a signal, the look-up is made again and the command goes
    // on as without it.
    lay();
    RunResult run = RunProgram(Dir, c.Input + "0\n", InjectingAt("newfstatat", "error=EINTR", call));
    c.Interrupted(run);
    EXPECT_EQ(ReadFileBytes(At("f")).size(), 3 * RecordSize);
    EXPECT_EQ(ReadFileBytes(At("g")), OldRecords(2));
  }
}

// Every call that a signal can interrupt is made again: with every second
// call of one kind interrupted, a run of every command gives the same
// dialogue and the same files as an undisturbed run.
TEST_F(InjectedRun, InterruptedCallsAreMadeAgain) {
  const std::string modify = "5\n2\n" + AddInput(2).substr(2);
  const std::string input = Open("f") + AddInput(1) + "4\n1\n" + modify + "6\n7\nr\n8\nout.txt\n9\nt.txt\n" +
                            "1\ng\nn\n1\nh\ny\n0\n";
  auto lay = [this] {
    for (const char* name : {"r", "out.txt", "h"}) std::filesystem::remove(At(name));
    WriteFileBytes(At("f"), OldRecords(4));
    WriteFileBytes(At("g"), OldRecords(2));
    WriteFileBytes(At("h"), OldRecords(2));
    WriteFileBytes(At("t.txt"), NewText(3));
  };
  auto files = [this] {
    std::string all;
    for (const char* name : {"f", "g", "h", "r", "out.txt", "t.txt"})
      all += Concat(name, ":", ReadFileBytes(At(name)), "\n");
    return all;
  };
  lay();
  const RunResult clean = RunProgram(Dir, input);
  ASSERT_EQ(clean.ExitCode, 0) << clean.Err;
  ASSERT_NE(clean.Out.find(Cp("Запись изменена!")), std::string::npos);
  ASSERT_NE(clean.Out.find(Done), std::string::npos);
  const std::string cleanFiles = files();
  // The removal of a journal, the export's text taking a name and then the
  // old one's (rename, or renameat where the system has no rename) among them.
  const std::string trace = At("interrupted.trace");
  for (const char* syscall : {"openat", "newfstatat", "pread64", "pwrite64", "read", "write", "ftruncate",
                              "fcntl", "fallocate", "fdatasync", "fsync", "unlink", "linkat", "rename"}) {
    SCOPED_TRACE(syscall);
    lay();
    const int after = StartUpCalls(syscall);
    RunOptions options;
    options.Prefix = {
        "strace", "-qq",
        "-o",     trace,
        "-e",     std::string("trace=") + syscall,
        "-e",     std::string("inject=") + syscall + ":error=EINTR:when=" + std::to_string(after + 1) + "+2"};
    RunResult run = RunProgram(Dir, input, options);
    EXPECT_NE(ReadFileBytes(trace).find("(INJECTED)"), std::string::npos) << "no call was interrupted";
    std::filesystem::remove(trace);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, clean.Out);
    EXPECT_EQ(files(), cleanFiles);
  }
}

// ---- A file-size limit ------------------------------------------------------

// The program under a limit of 20 blocks of 512 bytes (10240 bytes) per file.
RunOptions Limited() {
  RunOptions options;
  options.Prefix = {"sh", "-c", "ulimit -f 20 && exec \"$0\" \"$@\""};
  return options;
}

TEST_F(FaultRun, WritesBeyondTheFileSizeLimitFailWithoutATornRecord) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  // An import that would pass the limit is refused before its first record.
  WriteFileBytes(At("t.txt"), NewText(40));
  WriteFileBytes(At("f"), OldRecords(3));
  RunResult import = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", Limited());
  ExpectFatalReport(import, "I/O error 223");
  EXPECT_TRUE(import.Out.ends_with(ImportStarted)) << import.Out;
  EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(3));
  // 15 records take 9645 bytes: the 16th goes in only in part.
  WriteFileBytes(At("t.txt"), NewText(15));
  import = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", Limited());
  ASSERT_EQ(import.ExitCode, 0) << import.Err;
  std::string after = ReadFileBytes(At("f"));
  ASSERT_EQ(static_cast<std::int64_t>(after.size()), 15 * RecordSize);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(SignificantOf(RecordAt(after, k)), SignificantOf(NewRecord(k)));

  // The new record starts over the partial piece at the end; the file keeps
  // its length and its whole records.
  WriteFileBytes(At("f"), OldRecords(15) + std::string(100, 'p'));
  RunResult add = RunProgram(Dir, Open("f") + AddInput(1) + "0\n", Limited());
  ExpectFatalReport(add, "I/O error 223");
  after = ReadFileBytes(At("f"));
  EXPECT_EQ(static_cast<std::int64_t>(after.size()), 15 * RecordSize + 100);
  EXPECT_EQ(after.substr(0, 15 * RecordSize), OldRecords(15));
}

TEST_F(FaultRun, ExportBeyondTheFileSizeLimitLeavesTheRecordFileUnchanged) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  const std::string records = OldRecords(300);  // more than 10240 bytes of text
  WriteFileBytes(At("f"), records);
  RunResult full = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
  ASSERT_EQ(full.ExitCode, 0) << full.Err;
  const std::string wholeText = ReadFileBytes(At("all.txt"));

  // A text the limit cuts short never takes the name: an old text stays as
  // it was, a new name stays free, and nothing is left beside them.
  WriteFileBytes(At("old.txt"), "the old text");
  const std::vector<std::string> before = NamesIn(Dir);
  for (const char* name : {"t.txt", "old.txt"}) {
    SCOPED_TRACE(name);
    RunResult run = RunProgram(Dir, Open("f") + "8\n" + name + "\n0\n", Limited());
    ExpectFatalReport(run, "I/O error 223");
    EXPECT_EQ(ReadFileBytes(At("f")), records);
    EXPECT_EQ(NamesIn(Dir), before);
  }
  EXPECT_EQ(ReadFileBytes(At("old.txt")), "the old text");
  EXPECT_GT(wholeText.size(), 10240u);
}

// ---- Killed in the middle ---------------------------------------------------

// Linux checks for a fatal signal between the pages of one write, so a
// SIGKILL that comes while a record that crosses a page boundary is being
// copied ends that write at the boundary: the record in flight then holds its
// new bytes up to the boundary and its old bytes (or the end of the file)
// after it. No program can keep the kernel from doing so; this is the only
// torn record allowed, and only in exactly that form.
bool IsCutAtAPage(std::string_view piece, std::int64_t start, std::string_view newBytes,
                  std::string_view oldBytes) {
  constexpr std::int64_t Page = 4096;
  for (std::int64_t boundary = (start / Page + 1) * Page; boundary < start + RecordSize; boundary += Page) {
    const auto split = static_cast<std::size_t>(boundary - start);
    if (piece.substr(0, split) != newBytes.substr(0, split)) continue;
    if (piece.size() == split) return true;
    if (oldBytes.size() == piece.size() && piece.substr(split) == oldBytes.substr(split)) return true;
  }
  return false;
}

// A file that a killed command was writing record by record from record 1 on,
// over the old bytes `before`: every record is its old or its new content,
// the new ones first; a partial piece at the end is the one it had before, or
// none.
void ExpectOldOrNew(const std::string& file, const std::string& before, std::int64_t newCount,
                    const std::function<std::string(std::int64_t)>& newRecord) {
  bool oldSeen = false;
  bool cutSeen = false;
  for (std::int64_t k = 0; k * RecordSize < static_cast<std::int64_t>(file.size()); ++k) {
    const std::int64_t start = k * RecordSize;
    const std::string_view piece = std::string_view(file).substr(static_cast<std::size_t>(start), RecordSize);
    const std::string_view old =
        start < static_cast<std::int64_t>(before.size())
            ? std::string_view(before).substr(static_cast<std::size_t>(start), RecordSize)
            : std::string_view();
    const std::string fresh = k < newCount ? newRecord(k) : std::string();
    if (!oldSeen && !cutSeen && piece.size() == RecordSize && piece == fresh) continue;
    if (piece == old && (piece.size() == RecordSize || file.size() == before.size())) {
      oldSeen = true;
      continue;
    }
    ASSERT_TRUE(!oldSeen && !cutSeen && !fresh.empty() && IsCutAtAPage(piece, start, fresh, old))
        << "record " << k + 1 << " of a file of " << file.size() << " bytes is torn";
    std::printf("note: the kill cut record %lld at a page boundary, inside the kernel's copy of one write\n",
                static_cast<long long>(k + 1));
    cutSeen = true;
  }
}

TEST_F(FaultRun, AKilledImportLeavesEveryRecordOldOrNew) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  constexpr int OldCount = 50000;
  constexpr int NewCount = 200000;
  WriteFileBytes(At("t.txt"), NewText(NewCount));
  struct Case {
    const char* Name;
    int PieceBytes;
    std::int64_t KillAt;  // once this record (0-based) has its new content
  };
  for (Case c : {Case{"while replacing records", 100, 20000}, Case{"while appending records", 0, 120000}}) {
    SCOPED_TRACE(c.Name);
    const std::string before =
        OldRecords(OldCount) + std::string(static_cast<std::size_t>(c.PieceBytes), 'p');
    WriteFileBytes(At("f"), before);
    RunOptions options;
    const std::string path = At("f");
    const std::string target = NewRecord(static_cast<int>(c.KillAt));
    options.KillWhen = [&] {
      const std::string record = RecordOnDisk(path, c.KillAt);
      return !record.empty() && SignificantOf(record) == SignificantOf(target);
    };
    RunResult run = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", options);
    if (run.Killed) {
      EXPECT_EQ(run.Signal, SIGKILL);
    } else {
      std::printf("note: the import ended (exit %d) before it could be killed\n", run.ExitCode);
    }
    ExpectOldOrNew(ReadFileBytes(path), before, NewCount,
                   [](std::int64_t k) { return NewRecord(static_cast<int>(k)); });
  }
}

// Ctrl+C, SIGTERM and SIGHUP wait while a command writes: an import or an
// export that gets one in the middle writes all it was asked to, makes it
// durable, and then ends on that signal as it would have at once, without
// saying it is done.
TEST_F(FaultRun, AnInterruptedImportOrExportFinishesThenEndsOnTheSignal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  constexpr int OldCount = 1000;
  // Large enough that the import and the export, which move their records
  // in batches, still take long enough to be caught on a busy machine.
  constexpr int NewCount = 400000;
  WriteFileBytes(At("t.txt"), NewText(NewCount));
  const std::string path = At("f");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(Concat("signal ", signal));
    WriteFileBytes(path, OldRecords(OldCount));
    RunOptions importing;
    importing.KillSignal = signal;
    const std::string target = NewRecord(OldCount);
    importing.KillWhen = [&] {
      const std::string record = RecordOnDisk(path, OldCount);
      return !record.empty() && SignificantOf(record) == SignificantOf(target);
    };
    RunResult import = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", importing);
    ASSERT_TRUE(import.Killed) << "the import ended before the signal could be sent";
    EXPECT_EQ(import.Signal, signal);
    EXPECT_EQ(import.Out.find(Done), std::string::npos);
    const std::string imported = ReadFileBytes(path);
    ASSERT_EQ(static_cast<std::int64_t>(imported.size()), NewCount * RecordSize);
    for (std::int64_t k = 0; k < NewCount; ++k) {
      ASSERT_EQ(SignificantOf(RecordAt(imported, k)), SignificantOf(NewRecord(static_cast<int>(k))))
          << "record " << k + 1;
    }

    std::filesystem::remove(At("all.txt"));
    RunResult whole = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    WriteFileBytes(At("out.txt"), "the old text");
    RunOptions exporting;
    exporting.KillSignal = signal;
    const std::string out = At("out.txt");
    exporting.KillWhen = [&] { return LargestOpenFileIn(Dir) >= (1 << 20); };
    RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", exporting);
    ASSERT_TRUE(run.Killed) << "the export ended before the signal could be sent";
    EXPECT_EQ(run.Signal, signal);
    EXPECT_EQ(run.Out.find(Done), std::string::npos);
    EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(At("all.txt"))) << "the text is not whole";
  }
}

TEST_F(FaultRun, AKilledExportLeavesTheOldTextOrTheWholeNewOne) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  // Large enough that the export, which reads its records in batches, still
  // takes long enough to be caught half-way on a busy machine.
  WriteFileBytes(At("f"), OldRecords(300000));
  RunResult whole = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
  const std::string newText = ReadFileBytes(At("all.txt"));
  const std::string out = At("out.txt");
  // Killed half-way through the text, then killed at random moments.
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(Concat("attempt ", attempt));
    WriteFileBytes(out, "the old text");
    const std::vector<std::string> before = NamesIn(Dir);
    RunOptions killing;
    const std::int64_t at = (attempt + 1) * (std::int64_t{1} << 20);
    killing.KillWhen = [&] { return LargestOpenFileIn(Dir) >= at; };
    RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", killing);
    if (attempt == 0) {
      ASSERT_TRUE(run.Killed) << "the export ended before it could be killed";
    }
    const std::string text = ReadFileBytes(out);
    EXPECT_TRUE(text == "the old text" || text == newText) << "a text of " << text.size() << " bytes";
    if (run.Killed) {
      EXPECT_EQ(NamesIn(Dir), before);
    }
  }
}

TEST_F(FaultRun, AKilledSelectionLeavesWholeRecordsInTheResult) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  constexpr int Count = 100000;
  // Every even-numbered record (0-based) is a top student.
  std::string records;
  records.reserve(static_cast<std::size_t>(Count * RecordSize));
  for (int i = 0; i < Count; ++i) {
    std::string record = OldRecord(i);
    for (std::size_t j = 0; j < 5; ++j)
      record[recordbytes::ExamOffset(1, j) + recordbytes::MarkInExam] = static_cast<char>(i % 2 == 0 ? 5 : 2);
    records += record;
  }
  WriteFileBytes(At("f"), records);
  WriteFileBytes(At("r"), OldRecords(3) + "pp");  // emptied by the selection
  RunOptions options;
  const std::string result = At("r");
  options.KillWhen = [&] { return FileSize(result) >= 10000 * RecordSize; };
  RunResult run = RunProgram(Dir, Open("f") + "7\nr\n0\n", options);
  if (run.Killed) {
    EXPECT_EQ(run.Signal, SIGKILL);
  } else {
    std::printf("note: the selection ended (exit %d) before it could be killed\n", run.ExitCode);
  }
  const std::string selected = ReadFileBytes(result);
  ASSERT_LE(static_cast<std::int64_t>(selected.size()), Count / 2 * RecordSize);
  ExpectOldOrNew(selected, "", Count / 2, [&records](std::int64_t m) { return RecordAt(records, 2 * m); });
  EXPECT_TRUE(ReadFileBytes(At("f")) == records) << "the searched file must not change";
}

// ---- Refused access, missing folders, directories ----------------------------

TEST_F(FaultRun, AReadOnlyRecordFileOrFolderRefusesAccess) {
  if (TestingWindowsProgram()) {
    GTEST_SKIP() << "permission bits and unprivileged users belong to the POSIX program; the read-only "
                    "attribute of the Windows program is tested with the record commands";
  }
  // Permission bits do not stop root: such runs are made as an unprivileged user.
  RunOptions unprivileged;
  if (::geteuid() == 0) unprivileged.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  WriteFileBytes(At("ro"), OldRecords(2));
  ::chmod(At("ro").c_str(), 0444);
  std::filesystem::create_directory(At("locked"));
  ::chmod(At("locked").c_str(), 0555);
  struct Case {
    const char* Name;
    std::string Input;
  };
  const Case cases[] = {
      {"open a read-only file", Open("ro")},
      {"replace a read-only file", "1\nro\ny\n"},
      {"create in a read-only folder", "1\nlocked/f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunResult run = RunProgram(Dir, c.Input + "0\n", unprivileged);
    ExpectFatalReport(run, "File access denied");
    EXPECT_EQ(ReadFileBytes(At("ro")), OldRecords(2));
    EXPECT_FALSE(FileExists(At("locked/f")));
  }

  // The export's new text takes the old one's name, which a folder one may
  // not write in refuses: a text one may write there is written in place, a
  // read-only text is refused as before, and neither folder gets a new name.
  ::chmod(At("locked").c_str(), 0755);
  WriteFileBytes(At("f"), OldRecords(2));
  WriteFileBytes(At("locked/open.txt"), "old");
  WriteFileBytes(At("locked/ro.txt"), "old");
  ::chmod(At("locked/open.txt").c_str(), 0666);
  ::chmod(At("locked/ro.txt").c_str(), 0444);
  ::chmod(At("locked").c_str(), 0555);
  ::chmod(Dir.c_str(), 0777);
  ::chmod(At("f").c_str(), 0666);
  const std::vector<std::string> names = NamesIn(At("locked"));
  RunResult reference = RunProgram(Dir, Open("f") + "8\nref.txt\n0\n");
  ASSERT_EQ(reference.ExitCode, 0) << reference.Err;
  RunResult written = RunProgram(Dir, Open("f") + "8\nlocked/open.txt\n0\n", unprivileged);
  EXPECT_EQ(written.ExitCode, 0) << written.Err;
  EXPECT_EQ(ReadFileBytes(At("locked/open.txt")), ReadFileBytes(At("ref.txt")));
  RunResult refused = RunProgram(Dir, Open("f") + "8\nlocked/ro.txt\n0\n", unprivileged);
  ExpectFatalReport(refused, "File access denied");
  EXPECT_EQ(ReadFileBytes(At("locked/ro.txt")), "old");
  EXPECT_EQ(NamesIn(At("locked")), names);
}

TEST_F(FaultRun, MissingFoldersAndDirectoryNamesEndWithTheirCodes) {
  WriteFileBytes(At("f"), OldRecords(2));
  WriteFileBytes(At("plain"), "not a folder");
  std::filesystem::create_directory(At("sub"));
  struct Case {
    const char* Name;
    std::string Input;
    const char* Message;
  };
  const Case cases[] = {
      {"create in a missing folder", "1\nnodir/f\n", "Invalid filename"},
      {"create below a file", "1\nplain/f\n", "Invalid filename"},
      {"export into a missing folder", Open("f") + "8\nnodir/t.txt\n", "Invalid filename"},
      {"selection into a missing folder", Open("f") + "7\nnodir/r\n", "Invalid filename"},
      {"create a directory's name", "1\nsub\n", "File access denied"},
      {"export to a directory's name", Open("f") + "8\nsub\n", "File access denied"},
      {"selection into a directory's name", Open("f") + "7\nsub\n", "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunResult run = RunProgram(Dir, c.Input + "0\n");
    ExpectFatalReport(run, c.Message);
    EXPECT_EQ(run.Out.find(Cp("Файл с таким именем существует")), std::string::npos);
    EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(2));
    EXPECT_FALSE(FileExists(At("nodir")));
    EXPECT_TRUE(std::filesystem::is_directory(At("sub")));
    EXPECT_TRUE(std::filesystem::is_empty(At("sub")));
  }
}

TEST_F(FaultRun, ADirectoryIsNoFileToOpenOrImport) {
  WriteFileBytes(At("f"), OldRecords(2));
  std::filesystem::create_directory(At("sub"));
  RunResult open = RunProgram(Dir, Open("sub") + "6\n0\n");
  EXPECT_EQ(open.ExitCode, 0) << open.Err;
  EXPECT_NE(open.Out.find(Cp("Такого файла нет!\r\n")), std::string::npos);
  EXPECT_NE(open.Out.find(NoFileOpen), std::string::npos) << "no file is current afterwards";

  RunResult import = RunProgram(Dir, Open("f") + "9\nsub\n0\n");
  EXPECT_EQ(import.ExitCode, 0) << import.Err;
  EXPECT_NE(import.Out.find(Cp("Такого файла не существует!\r\n")), std::string::npos);
  EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(2));
}

// ---- The current file removed between two commands ---------------------------

TEST_F(FaultRun, ACurrentFileRemovedBetweenCommandsIsNotFound) {
  const std::string opened = OpenedEnd + MenuText();
  struct Case {
    const char* Name;
    std::string Input;
  };
  const Case cases[] = {
      {"add", AddInput(1)}, {"delete", "4\n1\n"},     {"modify", "5\n1\n"},     {"show", "6\n"},
      {"select", "7\nr\n"}, {"export", "8\nt.txt\n"}, {"import", "9\nt.txt\n"},
  };
  WriteFileBytes(At("t.txt"), NewText(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(At("f"), OldRecords(2));
    RunOptions options;
    options.Stages = {{opened, [this] { std::filesystem::remove(At("f")); }, c.Input + "0\n"}};
    RunResult run = RunProgram(Dir, Open("f"), options);
    ExpectFatalReport(run, "File not found");
    EXPECT_FALSE(FileExists(At("f")));
    EXPECT_FALSE(FileExists(At("r"))) << "the result file is made only after the current file opened";
    EXPECT_EQ(ReadFileBytes(At("t.txt")), NewText(2));
  }
}

TEST_F(FaultRun, ACurrentFileWhoseFolderWasRemovedHasAnInvalidName) {
  std::filesystem::create_directory(At("d"));
  WriteFileBytes(At("d/f"), OldRecords(2));
  RunOptions options;
  options.Stages = {{OpenedEnd + MenuText(), [this] { RemoveTree(At("d")); }, "6\n0\n"}};
  RunResult run = RunProgram(Dir, Open("d/f"), options);
  ExpectFatalReport(run, "Invalid filename");
  EXPECT_TRUE(run.Out.ends_with(MenuText() + Separator)) << run.Out;
}

// ---- Beyond 2 GiB -------------------------------------------------------------

TEST_F(FaultRun, ARecordFileBeyondTwoGibibytesGrowsAndShrinksByOneRecord) {
  constexpr std::int64_t Count = 3500000;
  const std::string path = At("big");
  {
    std::error_code failed;
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(Count * RecordSize), failed);
    if (failed) GTEST_SKIP() << "this file system cannot hold a sparse file of 2.25 GB: " << failed.message();
  }
  RunResult add = RunProgram(Dir, Open("big") + AddInput(7) + "0\n");
  ASSERT_EQ(add.ExitCode, 0) << add.Err;
  ASSERT_EQ(FileSize(path), (Count + 1) * RecordSize);
  const std::string appended = RecordOnDisk(path, Count);
  ASSERT_FALSE(appended.empty());
  EXPECT_EQ(SignificantOf(appended), SignificantOf(AddedRecord(7)));

  // Number 3,500,002 lies beyond the count; 1 is replaced by the last record.
  RunResult remove = RunProgram(Dir, Open("big") + "4\n3500002\n4\n1\n0\n");
  ASSERT_EQ(remove.ExitCode, 0) << remove.Err;
  EXPECT_NE(remove.Out.find(BadRecordNumber + "\r\n"), std::string::npos);
  EXPECT_NE(remove.Out.find(RecordDeleted + "\r\n"), std::string::npos);
  ASSERT_EQ(FileSize(path), Count * RecordSize);
  EXPECT_EQ(RecordOnDisk(path, 0), appended);
}

// ---- At the limit of record numbers --------------------------------------------

// Record numbers are signed 32-bit counts: a file of 2^31 - 1 records takes no
// more, and no command writes on a file of 2^31 records, which no count can
// name. Such a file is refused with code 223 (the file is too large) before
// anything is asked or written; below the limit the commands work as on any
// file. The files are sparse, about 1.38 TB long.
TEST_F(FaultRun, AFileAtTheLimitOfRecordNumbersIsRefusedUnchanged) {
  constexpr std::int64_t Limit = 2147483647;
  const std::string path = At("huge");
  // A file of `count` records of zero bytes but the first and the last.
  auto lay = [&](std::int64_t count) {
    std::error_code failed;
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(count * RecordSize), failed);
    if (failed) return failed.message();
    int fd = ::open(path.c_str(), O_WRONLY);
    bool marked = fd >= 0 && ::pwrite(fd, OldRecord(0).data(), RecordSize, 0) == RecordSize &&
                  ::pwrite(fd, OldRecord(1).data(), RecordSize, (count - 1) * RecordSize) == RecordSize;
    if (fd >= 0) ::close(fd);
    return marked ? std::string() : std::string("the records could not be written");
  };
  struct Snapshot {
    std::int64_t Size;
    std::int64_t ModifiedNs;
    std::string First, Last;
    bool operator==(const Snapshot&) const = default;
  };
  auto snapshot = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    const std::int64_t count = FileSize(path) / RecordSize;
    return Snapshot{FileSize(path), info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                    RecordOnDisk(path, 0), RecordOnDisk(path, count - 1)};
  };
  if (std::string failed = lay(Limit + 1); !failed.empty()) {
    GTEST_SKIP() << "the scratch folder's file system cannot hold a sparse file of 1.38 TB: " << failed;
  }
  WriteFileBytes(At("t.txt"), NewText(2));
  struct Case {
    const char* Name;
    std::int64_t Records;
    std::string Input;
    std::string NeverShown;  // what the command would have asked or said next
  };
  const Case cases[] = {
      {"add to 2^31 records", Limit + 1, AddInput(1), Cp("Введите ФИО: ")},
      {"delete from 2^31 records", Limit + 1, "4\n1\n", Cp("Введите номер записи")},
      {"modify in 2^31 records", Limit + 1, "5\n1\n", Cp("Введите номер записи")},
      {"import into 2^31 records", Limit + 1, "9\nt.txt\n", Done},
      {"add to 2^31 - 1 records", Limit, AddInput(1), Cp("Введите ФИО: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(lay(c.Records), "");
    const Snapshot before = snapshot();
    ASSERT_EQ(before.Size, c.Records * RecordSize);
    RunResult run = RunProgram(Dir, Open("huge") + c.Input + "0\n");
    ExpectFatalReport(run, "I/O error 223");
    EXPECT_EQ(run.Out.find(c.NeverShown), std::string::npos);
    EXPECT_TRUE(snapshot() == before) << "the file was written";
  }

  // Below the limit: delete from 2^31 - 1 records, then add the record that
  // makes the count 2^31 - 1 again.
  ASSERT_EQ(lay(Limit), "");
  RunResult remove = RunProgram(Dir, Open("huge") + "4\n1\n0\n");
  ASSERT_EQ(remove.ExitCode, 0) << remove.Err;
  EXPECT_NE(remove.Out.find(RecordDeleted + "\r\n"), std::string::npos);
  ASSERT_EQ(FileSize(path), (Limit - 1) * RecordSize);
  EXPECT_EQ(RecordOnDisk(path, 0), OldRecord(1));
  RunResult add = RunProgram(Dir, Open("huge") + AddInput(7) + "0\n");
  ASSERT_EQ(add.ExitCode, 0) << add.Err;
  ASSERT_EQ(FileSize(path), Limit * RecordSize);
  EXPECT_EQ(SignificantOf(RecordOnDisk(path, Limit - 1)), SignificantOf(AddedRecord(7)));
  std::filesystem::remove(path);
}

}  // namespace
