// Test support: runs the built program as a whole process in a fresh scratch
// folder, feeding it standard input bytes and collecting what it wrote, and
// builds the texts the tests feed and expect.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct RunResult {
  std::string Out;    // standard output, bytes as written
  std::string Err;    // standard error
  int ExitCode = -1;  // -1 when the process did not exit by itself
  int Signal = 0;     // the signal that ended it, if any
  bool TimedOut = false;
  bool Killed = false;          // sent RunOptions::KillSignal by RunOptions::KillWhen
  bool OutputOverflow = false;  // killed for writing more than 256 MiB to a stream
};

// One more piece of standard input, given only once the program has shown
// `AfterOutput` (looked for past where the previous stage found its text), so
// that the test can change the world between two commands with `Action`.
struct RunStage {
  std::string AfterOutput;
  std::function<void()> Action;  // may be empty
  std::string Input;
};

struct RunOptions {
  std::vector<std::string> Prefix;       // e.g. {"setpriv", "--reuid=65534", ...}
  std::vector<std::string> Environment;  // extra NAME=value entries
  std::string StdoutPath;                // when set, standard output goes to this file instead
  int StdoutFd = -1;  // when set, standard output is this descriptor instead (RunResult::Out stays empty)
  // When set, standard input is this file (or folder) opened for reading,
  // and the run's input and stages go nowhere.
  std::string StdinPath;
  int TimeoutSeconds = 60;
  bool CloseStdin = false;   // start with standard input closed
  bool CloseStdout = false;  // start with standard output closed (RunResult::Out stays empty)
  bool CloseStderr = false;  // start with standard error closed (RunResult::Err stays empty)
  // Fed after the run's input, in order; standard input stays open until the
  // last stage has been fed (or the program has ended).
  std::vector<RunStage> Stages;
  // Asked every few milliseconds while the program runs; when it answers
  // true, the process is sent KillSignal once (RunResult::Killed).
  std::function<bool()> KillWhen;
  int KillSignal = SIGKILL;
  // Called at once after the signal is sent, so that a test can look at
  // what the program had done by then.
  std::function<void()> AfterKill;
};

// The program under test: STUDENTS_PROGRAM from the environment when set
// (for instance another build of it), else the one this build made.
std::string ProgramPath();

// The words that start the program under test: the launcher named by
// STUDENTS_PROGRAM_PREFIX (blank-separated words, such as a Windows program
// loader), if any, then ProgramPath().
std::vector<std::string> ProgramCommand();

// The program's file name without its folder, as its fatal report names it.
std::string ProgramFileName();

// True when the program under test is the Windows build (STUDENTS_TARGET is
// "windows"): the few cases that hold on one platform only ask this.
bool TestingWindowsProgram();

// True when the tests run under CI (CI=true), which installs every tool
// that a test uses (.ci/prerequisites tools).
bool RunByCi();
// Whether `tool` is an executable file in a folder of PATH.
bool ToolInstalled(const std::string& tool);

// A test that needs `tool` (a string) where it is not installed: skipped
// with the reason, but failed under CI, so that CI cannot skip it silently.
#define SKIP_WITHOUT_TOOL(tool, what)                                                                  \
  do {                                                                                                 \
    if (!ToolInstalled(tool)) {                                                                        \
      if (RunByCi()) GTEST_FAIL() << (tool) << " is not installed, and CI must have it: " << (what);   \
      GTEST_SKIP() << (tool) << " is not installed (.ci/prerequisites tools installs it): " << (what); \
    }                                                                                                  \
  } while (false)

// A fresh folder under the system's temporary folder, removed by RemoveTree.
std::string MakeScratchDir();
void RemoveTree(const std::string& path);

// Runs the program with the working directory `dir`.
RunResult RunProgram(const std::string& dir, std::string_view input, const RunOptions& options = {});

// Runs any command (argv[0] looked up on PATH) the same way.
RunResult RunCommand(const std::vector<std::string>& argv, const std::string& dir, std::string_view input,
                     const RunOptions& options = {});

// The locale the command line's queries are run under: UTF-8 for the Linux
// program; a Russian one for the Windows program, whose ANSI code page,
// and so its messages' encoding, is Windows-1251.
std::vector<std::string> QueryLocale();
// UTF-8 text of the test sources as the program's messages come under it.
std::string QueryText(std::string_view utf8);
// The program with `arguments`, run in `dir` as RunCommand runs it, under
// QueryLocale() besides the options' own environment.
RunResult RunStudents(const std::string& dir, const std::vector<std::string>& arguments,
                      std::string_view input = "", RunOptions options = {});

// The names in a folder, sorted.
std::vector<std::string> EntriesOf(const std::string& dir);

// A tmpfs of `size` (as mount's -o size= takes it, "64k") mounted on a new
// folder `at` for the life of the object; where this machine does not allow
// it (not root, no mount), Mounted is false and Why says why.
struct SmallFileSystem {
  std::string At;
  bool Mounted = false;
  std::string Why;
  SmallFileSystem(const std::string& at, const std::string& size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
};

// Takes (F_WRLCK, F_RDLCK) or gives back (F_UNLCK) the lock that copies of
// the program take on a record file open at `fd`, without waiting: true
// when it was had.
bool SetRecordFileLock(int fd, short type);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
std::int64_t FileSize(const std::string& path);  // -1 when absent
// The size of the largest file that some process of this machine has open in
// `folder`, named or not (a file being written before it takes its name);
// -1 when none is. With `namePrefix`, only files whose name there starts so
// ("#" for the unnamed ones).
std::int64_t LargestOpenFileIn(const std::string& folder, std::string_view namePrefix = "");
// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// UTF-8 text of the test sources as Windows-1251 bytes (Cyrillic, Ё/ё, №, « », —),
// for building inputs and expected outputs.
std::string Cp(std::string_view utf8);

// The parts one after the other, integers other than char in decimal: Concat("S", 3, ".", 4)
// is "S3.4". Built by appending, since chains such as `"S" + std::to_string(n)`
// make GCC's optimiser warn of overlapping copies that cannot happen.
template <typename... Parts>
std::string Concat(const Parts&... parts) {
  std::string text;
  auto add = [&text](const auto& part) {
    using Part = std::decay_t<decltype(part)>;
    if constexpr (std::is_same_v<Part, char>)
      text += part;
    else if constexpr (std::is_integral_v<Part>)
      text += std::to_string(part);
    else
      text += std::string_view(part);
  };
  (add(parts), ...);
  return text;
}
