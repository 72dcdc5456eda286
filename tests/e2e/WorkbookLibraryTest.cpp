// The workbook library is the program's only large shared library, loaded
// for --xlsx alone: a command without it must not map it (the library and
// what it brings doubled every command's memory), --xlsx must still write
// its workbook, and a library that cannot be loaded, or lacks a function the
// program calls, must refuse --xlsx with a message and write nothing.
//
// The program is watched while it waits: in the menu for an answer, or in a
// listing on a full pipe of one page that the test does not read yet, when
// /proc/PID/maps shows what the loader has mapped by then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DialogueTexts.h"
#include "FaultRun.h"
#include "ProgramRun.h"

extern char** environ;

namespace {

// What the program had mapped while it waited, and how it ended.
struct Watched {
  std::string Maps;
  std::string Out;
  int ExitCode = -1;
};

// Whether /proc/PID/maps names a file whose name holds `part`.
bool Maps(const std::string& maps, std::string_view part) {
  return maps.find(part) != std::string::npos;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The workbook library's file name as the program asks the loader for it
// ("libxlsxwriter.so." and its major version).
std::string LibraryName(const std::string& program) {
  const std::string stem = "libxlsxwriter.so.";
  const std::size_t at = program.find(stem);
  if (at == std::string::npos) return "";
  std::size_t end = at + stem.size();
  while (end < program.size() && program[end] >= '0' && program[end] <= '9') ++end;
  return program.substr(at, end - at);
}

class WorkbookLibrary : public ::testing::Test {
 protected:
  std::string Dir = MakeScratchDir();
  std::string Program;  // the program file's bytes
  std::string Library;  // the workbook library's name in it
  ~WorkbookLibrary() override { RemoveTree(Dir); }

  void SetUp() override {
    if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program links its workbook library in";
    Program = ReadFileBytes(ProgramPath());
    Library = LibraryName(Program);
    if (Library.empty()) GTEST_SKIP() << "this program is built without the workbook library";
    // A listing of these records is many pages long: it fills the pipe.
    WriteFileBytes(Dir + "/f.dat", OldRecords(200));
  }

  // Runs `argv` in Dir with standard input and output pipes; `waiting`
  // is asked with the output's read end until it answers true (the program
  // waits now), then the maps are read, standard input is closed and the
  // rest of the output read to the end.
  template <class Waiting>
  Watched Watch(const std::vector<std::string>& argv, Waiting waiting) {
    Watched watched;
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return watched;
    }
    (void)::fcntl(out[1], F_SETPIPE_SZ, 4096);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    for (const std::string& entry : QueryLocale()) environment.push_back(entry);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0 || ::chdir(Dir.c_str()) != 0) ::_exit(126);
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waits = false;
    while (!(waits = waiting(out[0], pid, watched.Out)) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waits) << "the program never came to wait";
    watched.Maps = ReadFileBytes("/proc/" + std::to_string(pid) + "/maps");
    ::close(in[1]);
    watched.Out += ReadAll(out[0]);
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) watched.ExitCode = WEXITSTATUS(status);
    return watched;
  }

  // A query whose output waits on the full pipe: output has come, and the
  // program's main thread has slept with the pipe unchanged for a while.
  Watched WatchQuery(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {ProgramPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int calm = 0;
    int before = -1;
    return Watch(argv, [&calm, &before](int fd, pid_t pid, std::string&) {
      int queued = 0;
      if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
      const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
      const std::size_t name = stat.rfind(')');
      const bool sleeps = name != std::string::npos && stat.compare(name, 3, ") S") == 0;
      calm = queued > 0 && queued == before && sleeps ? calm + 1 : 0;
      before = queued;
      return calm >= 4;
    });
  }
};

TEST_F(WorkbookLibrary, OnlyTheWorkbookMapsIt) {
  // The menu, once it has shown itself and waits for a choice.
  const Watched menu = Watch({ProgramPath()}, [](int fd, pid_t, std::string& out) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1) {
      char buffer[4096];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
    }
    return out.find(MenuText()) != std::string::npos;
  });
  EXPECT_TRUE(Maps(menu.Maps, "libc.so")) << menu.Maps;  // the maps were read at all
  EXPECT_FALSE(Maps(menu.Maps, "libxlsxwriter")) << menu.Maps;
  EXPECT_EQ(menu.ExitCode, 0);

  for (const auto& shape : std::vector<std::vector<std::string>>{{}, {"--csv"}, {"--json"}}) {
    std::vector<std::string> arguments = {"list", "f.dat"};
    arguments.insert(arguments.end(), shape.begin(), shape.end());
    SCOPED_TRACE(arguments.back());
    const Watched list = WatchQuery(arguments);
    EXPECT_FALSE(Maps(list.Maps, "libxlsxwriter")) << list.Maps;
    EXPECT_EQ(list.ExitCode, 0);
  }

  // The same watch sees the library where a workbook is written: it is
  // copied out of the finished workbook onto the full pipe.
  const Watched book = WatchQuery({"list", "f.dat", "--xlsx"});
  EXPECT_TRUE(Maps(book.Maps, "libxlsxwriter")) << book.Maps;
  EXPECT_EQ(book.ExitCode, 0);
  EXPECT_EQ(book.Out.substr(0, 4), std::string("PK\x03\x04", 4)) << "not a workbook (a zip file)";
}

// A copy of the program in which every `asked` (a file name or a function's
// name it asks the loader for) is `other`, of the same length: the very same
// program, asking for what the system has not.
std::string ProgramAsking(const std::string& dir, std::string bytes, const std::string& asked,
                          const std::string& other) {
  EXPECT_EQ(asked.size(), other.size());
  std::size_t changed = 0;
  for (std::size_t at = bytes.find(asked); at != std::string::npos; at = bytes.find(asked, at + 1)) {
    bytes.replace(at, asked.size(), other);
    ++changed;
  }
  EXPECT_GT(changed, 0u) << "the program does not name " << asked;
  const std::string path = dir + "/students-copy";
  WriteFileBytes(path, bytes);
  EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
  return path;
}

TEST_F(WorkbookLibrary, WithoutItTheWorkbookIsRefusedAndNothingWritten) {
  const std::string& program = Program;
  const std::string& library = Library;
  // The same length, and a name no system gives the library.
  const std::string absent = "libxlsxwriter.so." + std::string(library.size() - 17, 'x');
  struct Case {
    std::string Asked;
    std::string Other;
    std::vector<std::string> Said;
  };
  const std::vector<Case> cases = {
      // The message names the library, but an optimizing compiler may keep
      // another copy of its name there than the one the loader is handed and
      // the copy changes: the version is not held to the changed one.
      {library,
       absent,
       {"--xlsx не работает: не загружается библиотека книг libxlsxwriter.so.", " (установите её пакет, "}},
      {"lxw_strerror",
       "lxw_strerrox",
       {"--xlsx не работает: в библиотеке книг " + library + " нет функции lxw_strerrox"}},
  };
  RunOptions options;
  options.Environment = QueryLocale();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Other);
    const std::string copy = ProgramAsking(Dir, program, c.Asked, c.Other);
    // Only its workbook is refused: the copy runs every other command.
    const RunResult count = RunCommand({copy, "count", "f.dat"}, Dir, "", options);
    EXPECT_EQ(count.ExitCode, 0) << count.Err;
    EXPECT_EQ(count.Out, "200\n");
    for (const std::string output : {"", "--output=book.xlsx"}) {
      std::vector<std::string> argv = {copy, "list", "f.dat", "--xlsx"};
      RunOptions written = options;
      written.StdoutPath = Dir + "/out";
      if (!output.empty()) argv.push_back(output);
      const RunResult run = RunCommand(argv, Dir, "", written);
      EXPECT_EQ(run.ExitCode, 1);
      for (const std::string& said : c.Said)
        EXPECT_NE(run.Err.find(QueryText(said)), std::string::npos) << run.Err;
      EXPECT_EQ(FileSize(Dir + "/out"), 0);
      EXPECT_FALSE(FileExists(Dir + "/book.xlsx"));
    }
  }
}

}  // namespace
