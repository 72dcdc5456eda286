// The program's one failure path: every failed console or file operation ends
// here, in a fixed three-line report on standard error and exit code 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/UErrorCodes.h"

// The place in the sources from which an operation was called. Operations
// take it as a defaulted last argument, HereNow(), which the compiler fills
// in at each call site through the compilers' own built-ins, which clang and
// GCC have with every standard library the program is built with.
struct Here {
  const char* File;
  unsigned Line;
};
constexpr Here HereNow(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  return Here{file, line};
}

// Identifies the place of a failed operation in the fatal report: the same
// place gives the same value in every run and every build folder.
using Place = std::uint32_t;
Place PlaceOf(const Here& where);

// Writes out pending output, writes the three-line report to standard error and
// ends the process with exit code 1.
[[noreturn]] void FatalIoError(int code, Place place);
[[noreturn]] void FatalOutOfMemory();

// The check of every status an operation returns: anything but success ends
// the program with the report of that code.
inline void FailUnless(int status, const Here& where) {
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
}

// What the failure path does once the report is made, before the process
// ends: tests and fuzz targets hand in one that throws, so that one process
// can run case after case. None (the program's own way) writes the report to
// standard error and ends with exit code 1, as does an ending that returns.
using FatalEnding = void (*)(int code, const char* report, std::size_t size);
void SetFatalEnding(FatalEnding ending);

// What the failure path does first, before the report: the record store
// hands in the rollback of a change under way, so that a failing command
// leaves its file as before it. It runs once, and not again from a failure
// inside it.
using FatalCleanup = void (*)();
void SetFatalCleanup(FatalCleanup cleanup);

// What the failure path writes out before the report, ignoring a failure:
// the dialogue's pending output, so that the user sees what came before the
// report. The dialogue hands it in when it starts on its streams; the
// failure path lies below the dialogue and cannot name it.
using FatalFlush = void (*)();
void SetFatalFlush(FatalFlush flush);
