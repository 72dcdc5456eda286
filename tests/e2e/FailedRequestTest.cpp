// Single requests to the system made to fail under the tracer: reads, looks
// at a file, record writes, a cut, a reservation of room, and look-ups by
// name that fail or are interrupted. Each failure ends the command with its
// report, and once a record file has been opened again it is as before the
// failed command; an interrupted call is made again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "FaultRun.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "StrictFormats.h"

namespace {

using recordbytes::SignificantOf;

constexpr std::int64_t RecordSize = recordbytes::RecordSize;

// ---- Injected failures of single requests -----------------------------------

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
  std::vector<strict::Json> shown;
  ASSERT_NO_THROW(shown = strict::ParseJsonLines(list.Out)) << "a record shown in part:\n" << list.Out;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    EXPECT_EQ(shown[k]["n"].Int(), static_cast<std::int64_t>(k + 1));
    EXPECT_EQ(shown[k]["name"].Str(), Numbered("Old", static_cast<int>(k)));
  }
  EXPECT_GT(shown.size(), 0u);
  EXPECT_LT(shown.size(), static_cast<std::size_t>(count));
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
    systemcalls::Tracer tracer;
    for (const Fault& fault : c.Faults) {
      WriteFileBytes(At("f"), OldRecords(3));
      // The putting back is no call of a delete that goes through: it is
      // the write after the move.
      const int call = CallOn(input, fault.Call, "f", 1) + (fault.PuttingBack ? 1 : 0);
      ASSERT_GT(call, 0);
      tracer.Faults.push_back(systemcalls::Fault(fault.Call, fault.Injected, call));
    }
    WriteFileBytes(At("f"), OldRecords(3));
    RunResult run = RunProgram(Dir, input, tracer.Options());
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
    const systemcalls::Tracer interrupting{
        .Calls = syscall, .Log = trace, .Faults = {systemcalls::Fault(syscall, "error=EINTR", after + 1, 2)}};
    RunResult run = RunProgram(Dir, input, interrupting.Options());
    EXPECT_NE(ReadFileBytes(trace).find("(INJECTED)"), std::string::npos) << "no call was interrupted";
    std::filesystem::remove(trace);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, clean.Out);
    EXPECT_EQ(files(), cleanFiles);
  }
}

}  // namespace
