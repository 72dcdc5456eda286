// The standard streams through the built program: redirected and failing
// standard input and output, the fatal report with its place, and running out
// of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

struct ConsoleRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ConsoleRun() override { RemoveTree(Dir); }

  // Runs the program with standard input read from a file holding `bytes`.
  RunResult RunOnInputFile(const std::string& bytes, RunOptions options) {
    WriteFileBytes(Dir + "/input", bytes);
    options.StdinPath = Dir + "/input";
    return RunProgram(Dir, "", options);
  }
};

TEST_F(ConsoleRun, OutputRedirectedToAFileHoldsTheDialogueButNotTheReport) {
  RunOptions options;
  options.StdoutPath = Dir + "/out";
  RunResult run = RunProgram(Dir, "6\nabc\n0\n", options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(Dir + "/out"), MenuText() + NoFileGuard + MenuText());
  ExpectFatalReport(run, "Invalid numeric input");
}

// Each broken standard stream ends the run with the report for its cause; the
// dialogue shown before that still reaches a standard output that works.
TEST_F(ConsoleRun, BrokenStandardStreamsEndWithTheirReport) {
  enum class Input { Menu0, Closed, Directory };
  enum class Output { File, DevFull, PipeWithoutReader, Closed };
  struct Case {
    const char* Name;
    Input In;
    Output Out;
    const char* Message;
  };
  const Case cases[] = {
      {"output is /dev/full", Input::Menu0, Output::DevFull, "I/O error 112"},
      {"output pipe reader has gone", Input::Menu0, Output::PipeWithoutReader, "I/O error 232"},
      {"output closed", Input::Menu0, Output::Closed, "I/O error 105"},
      {"input closed", Input::Closed, Output::File, "I/O error 104"},
      {"input is a directory", Input::Directory, Output::File, "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Under Wine a closed descriptor 0 and a directory as standard input reach
    // the program as handles that fail to read with ERROR_INVALID_FUNCTION;
    // Windows itself gives a program no such standard input.
    if (TestingWindowsProgram() && c.In != Input::Menu0) continue;
    RunOptions options;
    if (c.In == Input::Menu0) {
      WriteFileBytes(Dir + "/input", "0\n");
      options.StdinPath = Dir + "/input";
    }
    if (c.In == Input::Closed) options.CloseStdin = true;
    if (c.In == Input::Directory) options.StdinPath = Dir;
    if (c.Out == Output::File) options.StdoutPath = Dir + "/out";
    if (c.Out == Output::DevFull) options.StdoutPath = "/dev/full";
    if (c.Out == Output::Closed) options.CloseStdout = true;
    // A pipe whose reader has gone: the program meets SIGPIPE with its
    // default reaction, as ProgramRun starts it.
    int ends[2] = {-1, -1};
    if (c.Out == Output::PipeWithoutReader) {
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      options.StdoutFd = ends[1];
    }
    RunResult run = RunProgram(Dir, "", options);
    if (ends[1] >= 0) close(ends[1]);
    EXPECT_EQ(run.Signal, 0);
    ExpectFatalReport(run, c.Message);
    if (c.Out == Output::File) {
      EXPECT_EQ(ReadFileBytes(Dir + "/out"), MenuText());
    }
  }
}

// Started without standard error, the program must not let a record file
// take its number: the report that ends the run would be written over the
// file's first record. The run ends as with any broken stream, exit code 1,
// and the record file keeps every byte.
TEST_F(ConsoleRun, AClosedStandardErrorNeverReachesARecordFile) {
  std::string record(recordbytes::RecordSize, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('a' + i % 26);
  record[0] = 5;                          // the name "bcdef"
  record[recordbytes::CourseOffset] = 1;  // course 1
  const std::string before = record + record;
  struct Case {
    const char* Name;
    std::string Input;
    std::string OutputEnd;  // what the dialogue shows last
  };
  const std::string opened = "2\na.dat\n";
  const Case cases[] = {
      // The listing leaves the file open; the wrong answer that follows is fatal.
      {"a wrong number after the listing", opened + "6\nabc\n", ShowDone + "\r\n" + MenuText()},
      // The selection holds the file open while the result cannot be made.
      {"a result file in a missing folder", opened + "7\nnodir/r\n", SelectPrompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Dir + "/a.dat", before);
    RunOptions options;
    options.CloseStderr = true;
    RunResult run = RunProgram(Dir, c.Input, options);
    EXPECT_EQ(run.ExitCode, 1) << "signal " << run.Signal;
    EXPECT_TRUE(run.Out.ends_with(c.OutputEnd)) << ::testing::PrintToString(run.Out);
    EXPECT_EQ(ReadFileBytes(Dir + "/a.dat"), before);
    EXPECT_FALSE(FileExists(Dir + "/nodir"));
  }
}

// The output held back until the normal end is written out then, and a
// failure of that last write is reported like any other, never exit 0. The
// file size limit lets the first menu through and stops the rest.
TEST_F(ConsoleRun, FailedWriteOutAtTheNormalEndIsFatal) {
  if (TestingWindowsProgram()) {
    GTEST_SKIP() << "a file size limit (ulimit -f) is a POSIX resource limit: it ends a program under Wine "
                    "with SIGXFSZ, which a Windows program cannot refuse";
  }
  ASSERT_LT(MenuText().size(), 512u);
  RunOptions options;
  options.StdoutPath = Dir + "/out";
  std::string input;
  for (int i = 0; i < 5; ++i) input += "6\n";
  RunResult run =
      RunCommand({"sh", "-c", "ulimit -f 1 && exec \"$0\"", ProgramPath()}, Dir, input + "0\n", options);
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 1);
  std::string endPlace = ExpectFatalReport(run, "I/O error 223");
  std::string out = ReadFileBytes(Dir + "/out");
  EXPECT_EQ(out.size(), 512u);
  EXPECT_TRUE(out.starts_with(MenuText() + NoFileGuard)) << out;

  // The same input without the limit: everything arrives, exit 0.
  RunResult whole = RunProgram(Dir, input + "0\n");
  EXPECT_EQ(whole.ExitCode, 0);
  std::string expected = MenuText();
  for (int i = 0; i < 5; ++i) expected += NoFileGuard + MenuText();
  EXPECT_EQ(whole.Out, expected);

  // A write that fails at the menu's read is another place in the program.
  RunOptions full;
  full.StdoutPath = "/dev/full";
  RunResult atRead = RunOnInputFile("0\n", full);
  EXPECT_EQ(atRead.Signal, 0);
  std::string readPlace = ExpectFatalReport(atRead, "I/O error 112");
  EXPECT_NE(endPlace, readPlace);
}

TEST_F(ConsoleRun, ThePlaceNamesTheFailingCallSiteAndStaysTheSameFromRunToRun) {
  auto placeOf106 = [&](const std::string& input) {
    RemoveTree(Dir + "/f");
    return ExpectFatalReport(RunProgram(Dir, input), "Invalid numeric input");
  };
  const std::string form = "1\nf\n3\n" + Cp("Иванов") + "\n";
  // The menu's choice twice; then the course and the group of the entry form,
  // two questions of one source file.
  const std::string atMenu1 = placeOf106("abc\n");
  const std::string atMenu2 = placeOf106("6\n12x\n");
  const std::string atCourse = placeOf106(form + "abc\n");
  const std::string atGroup = placeOf106(form + "1\nabc\n");
  EXPECT_EQ(atMenu1, atMenu2);
  EXPECT_NE(atMenu1, atCourse);
  EXPECT_NE(atCourse, atGroup);
  EXPECT_NE(atMenu1, atGroup);
}

TEST_F(ConsoleRun, RunningOutOfMemoryEndsWithItsOwnReport) {
  if (TestingWindowsProgram()) {
    GTEST_SKIP() << "a limit of virtual memory (ulimit -v) stops Wine itself from starting, long before the "
                    "program could run out of memory";
  }
#ifdef STUDENTS_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not work under a limit of virtual memory";
#else
  // A file name line far larger than the memory the program may take.
  std::string input = "1\n" + std::string(64 * 1024 * 1024, 'a') + "\n0\n";
  RunResult run = RunCommand({"sh", "-c", "ulimit -v 40000 && exec \"$0\"", ProgramPath()}, Dir, input);
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, MenuText() + Separator + CreatePrompt);
  ExpectFatalReport(run, "Out of memory", "EOutOfMemory");
#endif
}

}  // namespace
