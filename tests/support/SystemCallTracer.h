// Test support: the system-call tracer and fault injector. strace runs the
// program, logs the calls a test names and makes a chosen one fail, come back
// short or bring a signal; the log's lines are read back here into calls with
// their arguments, the paths of their descriptors and the bytes of their
// strings. Only the POSIX program can be traced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRun.h"

namespace systemcalls {

// Whether strace can trace a program here (it is installed and ptrace is
// allowed); `dir` is the working folder of the probe.
bool CanTrace(const std::string& dir);

// A test that needs the tracer: skipped with the reason where strace is
// missing (failed under CI, as SKIP_WITHOUT_TOOL does) or may not trace.
#define SKIP_WITHOUT_TRACER(dir)                                                                      \
  do {                                                                                                \
    SKIP_WITHOUT_TOOL("strace", "the calls are not traced");                                          \
    if (!systemcalls::CanTrace(dir)) GTEST_SKIP() << "strace cannot trace here: ptrace is forbidden"; \
  } while (false)

// The strace command put before the program's (RunOptions::Prefix).
struct Tracer {
  std::string Calls = {};         // the calls logged, as trace= takes them ("pwrite64,fsync"); empty: all
  std::string Log = "/dev/null";  // where the log goes
  bool Threads = false;           // every thread's calls too (-f); each thread's line starts with its number
  bool Paths = false;             // every descriptor with its path: 3</d/f> (-y)
  bool Hex = false;               // every byte of every string as \xNN, so no string holds ", " (-xx)
  int StringBytes = 0;            // how much of a string is logged (-s); 0: strace's own 32
  bool Signals = true;            // the signals the program gets are logged too
  std::vector<std::string> Faults = {};  // each as Fault() spells it

  std::vector<std::string> Prefix() const;
  // Options that run the program under this tracer.
  RunOptions Options() const;
};

// A fault for the `when`-th call of `call` (counted from the process's first,
// start-up included; under Tracer::Threads, each thread's on their own):
// `what` is as strace's inject= takes it ("error=EIO", "retval=0",
// "signal=SIGTERM", "error=EIO:signal=SIGKILL"). With `every`, also each
// every-th call after it (1: all of them).
std::string Fault(const std::string& call, const std::string& what, int when, int every = 0);

// One call of a log: its name, its arguments as strace wrote them, split at
// ", " (whole arguments only under Tracer::Hex, where no string holds one;
// the first and the last are whole in any case), and what it returned.
struct Call {
  std::string Name;
  std::vector<std::string> Arguments;
  std::string Result;  // "0", "3</d/f>", "-1 EIO (Input/output error) (INJECTED)", "?"
  std::string Line;
  bool Failed() const { return Result.starts_with("-1"); }
};

// The call on one line of a log (after the thread's number, if any); nullopt
// for a line of something else (a signal, an exit, a call left unfinished).
std::optional<Call> ParseCall(std::string_view line);
// The lines of a log, without their line feeds.
std::vector<std::string> LinesOf(std::string_view log);
// The calls of a log, in order.
std::vector<Call> CallsOf(std::string_view log);

// Bytes as strace -xx writes a string's: every byte as \xNN.
std::string Hex(std::string_view bytes);
// Text with every \xNN in it as its byte.
std::string Unescaped(std::string_view text);
// A string argument: "\x41\x42" is "AB". One cut short by Tracer::StringBytes
// ends in "..." and is no use: nullopt.
std::optional<std::string> StringOf(std::string_view argument);

// A descriptor under Tracer::Paths, "3<\x2f\x64>", "4<...>(deleted)" or
// "AT_FDCWD<...>": its number (-100 for AT_FDCWD) and its path.
struct Descriptor {
  int Number = -1;
  std::string Path;
};
Descriptor DescriptorOf(std::string_view argument);

// A call of a log made under Tracer::Paths and Tracer::Hex, with its
// how-manieth place among the log's calls of its name (the number Fault()
// takes) and the file it works on, named from `folder`: "." for the folder
// itself, empty for anything outside it (the console, a pipe, a library).
// The file is the one of its descriptor, or for a call that takes names, the
// last name it gives (the new one of a rename).
struct FileCall : Call {
  int Number = 0;
  std::string File;
};
std::vector<FileCall> FileCallsOf(std::string_view log, const std::string& folder);

}  // namespace systemcalls
