// The standard streams through the built program: redirected and failing
// standard input and output, the fatal report with its place, and running out
// of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "ProgramRun.h"

namespace {

const std::string Separator = "_____________________\r\n";
const std::string Guard = Separator + Cp("Никакой файл не открыт! Откройте сначала нужный файл!") + "\r\n";

std::string ProgramName() {
  std::string path = ProgramPath();
  return path.substr(path.find_last_of('/') + 1);
}

// The three report lines; returns the place after "at", or "" (with a test
// failure) when the report has another shape.
std::string PlaceInReport(const std::string& err, const std::string& className, const std::string& message) {
  const std::string head = "Exception " + className + " in module " + ProgramName() + " at ";
  const std::string tail = ".\r\n" + message + ".\r\n\r\n";
  std::string place;
  if (err.size() == head.size() + 8 + tail.size() && err.starts_with(head) && err.ends_with(tail)) {
    place = err.substr(head.size(), 8);
  }
  if (place.empty() || place.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    ADD_FAILURE() << "report " << ::testing::PrintToString(err) << " is not the one for " << message;
    return "";
  }
  return place;
}

struct StreamRun {
  std::string Err;
  int ExitCode = -1;
  int Signal = 0;
};

// Runs the program on the given descriptors as its standard input and output
// (-1 leaves that stream closed), with the default reaction to SIGPIPE, so
// that only the program's own handling can keep it alive on a closed pipe.
StreamRun RunOnStreams(const std::string& dir, int inputFd, int outputFd) {
  int err[2];
  const std::vector<std::string> command = ProgramCommand();
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  if (pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(125);
    if (inputFd >= 0) {
      dup2(inputFd, 0);
    } else {
      close(0);
    }
    if (outputFd >= 0) {
      dup2(outputFd, 1);
    } else {
      close(1);
    }
    dup2(err[1], 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  StreamRun run;
  for (;;) {
    pollfd fd{err[0], POLLIN, 0};
    int ready = poll(&fd, 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    char buffer[4096];
    ssize_t got = read(err[0], buffer, sizeof(buffer));
    if (got <= 0) break;
    run.Err.append(buffer, static_cast<std::size_t>(got));
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.Signal = WTERMSIG(status);
  return run;
}

struct ConsoleRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ConsoleRun() override { RemoveTree(Dir); }

  int OpenInput(const std::string& bytes) {
    WriteFileBytes(Dir + "/input", bytes);
    return open((Dir + "/input").c_str(), O_RDONLY);
  }
};

TEST_F(ConsoleRun, OutputRedirectedToAFileHoldsTheDialogueButNotTheReport) {
  RunOptions options;
  options.StdoutPath = Dir + "/out";
  RunResult run = RunProgram(Dir, "6\nabc\n0\n", options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(Dir + "/out"), MenuText() + Guard + MenuText());
  PlaceInReport(run.Err, "EInOutError", "Invalid numeric input");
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
    int in = -1;
    if (c.In == Input::Menu0) in = OpenInput("0\n");
    if (c.In == Input::Directory) in = open(Dir.c_str(), O_RDONLY | O_DIRECTORY);
    int out = -1;
    if (c.Out == Output::File) out = open((Dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (c.Out == Output::DevFull) out = open("/dev/full", O_WRONLY);
    if (c.Out == Output::PipeWithoutReader) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      out = ends[1];
    }
    ASSERT_TRUE(c.In == Input::Closed || in >= 0);
    ASSERT_TRUE(c.Out == Output::Closed || out >= 0);
    StreamRun run = RunOnStreams(Dir, in, out);
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.ExitCode, 1);
    PlaceInReport(run.Err, "EInOutError", c.Message);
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
  std::string record(643, '\0');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('a' + i % 26);
  record[0] = 5;   // the name "bcdef"
  record[41] = 1;  // course 1
  const std::string before = record + record;
  struct Case {
    const char* Name;
    std::string Input;
    std::string OutputEnd;  // what the dialogue shows last
  };
  const std::string opened = "2\na.dat\n";
  const Case cases[] = {
      // The listing leaves the file open; the wrong answer that follows is fatal.
      {"a wrong number after the listing", opened + "6\nabc\n", Cp("Вывод закончен!\r\n") + MenuText()},
      // The selection holds the file open while the result cannot be made.
      {"a result file in a missing folder", opened + "7\nnodir/r\n",
       Cp("Введите имя файла для оезультатов: ")},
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
  std::string endPlace = PlaceInReport(run.Err, "EInOutError", "I/O error 223");
  std::string out = ReadFileBytes(Dir + "/out");
  EXPECT_EQ(out.size(), 512u);
  EXPECT_TRUE(out.starts_with(MenuText() + Guard)) << out;

  // The same input without the limit: everything arrives, exit 0.
  RunResult whole = RunProgram(Dir, input + "0\n");
  EXPECT_EQ(whole.ExitCode, 0);
  std::string expected = MenuText();
  for (int i = 0; i < 5; ++i) expected += Guard + MenuText();
  EXPECT_EQ(whole.Out, expected);

  // A write that fails at the menu's read is another place in the program.
  int in = OpenInput("0\n");
  int full = open("/dev/full", O_WRONLY);
  StreamRun atRead = RunOnStreams(Dir, in, full);
  close(in);
  close(full);
  std::string readPlace = PlaceInReport(atRead.Err, "EInOutError", "I/O error 112");
  EXPECT_NE(endPlace, readPlace);
}

TEST_F(ConsoleRun, ThePlaceNamesTheFailingCallSiteAndStaysTheSameFromRunToRun) {
  auto placeOf106 = [&](const std::string& input) {
    RemoveTree(Dir + "/f");
    return PlaceInReport(RunProgram(Dir, input).Err, "EInOutError", "Invalid numeric input");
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
  EXPECT_EQ(run.Out, MenuText() + Separator + Cp("Имя нового файла: "));
  PlaceInReport(run.Err, "EOutOfMemory", "Out of memory");
#endif
}

}  // namespace
