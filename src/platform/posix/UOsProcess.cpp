// The process on a POSIX system: its start (the standard descriptors, the
// signals that must come back as errors, the console), its name for the
// report, its end (what must not outlive it, the coverage counts of
// UOsCoverage.cpp), the processors it may use, the passing of time
// and the shared libraries it loads when it needs them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

std::string ExecutableName;

// A standard stream the program was started without would let the first
// file opened take its number, and the dialogue or the fatal report would
// then be read from or written into that file. Each missing one is taken by
// the null device opened the other way round, so that its reads or writes
// fail (EBADF) just as on a closed descriptor and reach no file.
void TakeMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (RetryInterrupted([&] { return ::fcntl(fd, F_GETFD); }) != -1 || errno != EBADF) continue;
    const int direction = fd == 0 ? O_WRONLY : O_RDONLY;
    int taken = RetryInterrupted([&] { return ::open("/dev/null", direction | O_NOCTTY); });
    if (taken != fd) {
      // Without the null device nothing can stand in: end before any file
      // could be reached through the missing stream.
      std::_Exit(1);
    }
  }
}

void FindExecutableName(const char* argv0) {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string full =
      n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0 != nullptr ? argv0 : "");
  // The report is Windows-1251 text like the rest of the program's output.
  ExecutableName = NameFromSystem(LastNameOfPath(full));
}

}  // namespace

void OsStartProcess(const char* argv0) {
  TakeMissingStandardDescriptors();
  // A reader that has gone, and a file over its size limit, must fail the
  // write they concern (and so reach the fatal report) rather than kill us.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  StartConsole();
  // Only now is the locale the user's, whose character set names are in.
  FindExecutableName(argv0);
}

std::string_view OsExecutableName() {
  return ExecutableName;
}

void OsAnsiToOem(char*, std::int64_t) {
  // This system has no ANSI and OEM code pages: the report, the executable's
  // name included, is Windows-1251 like every other output.
}

void OsExit(int code) {
  RemovePendingFile();
#ifdef STUDENTS_COVERAGE
  WriteCoverageCounts();
#endif
  std::_Exit(code);
}

int OsUsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void OsPause(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Bound now (RTLD_NOW), so that a library lacking a symbol a function needs
// fails here, not halfway through a workbook; local, so that its names never
// stand in for the program's own.
int OsLoadLibraryFunctions(const char* library, const char* const* names, OsFunction* into, int count,
                           int* missing) {
  void* loaded = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (loaded == nullptr) return OsModuleNotFound;
  for (int i = 0; i < count; ++i) {
    void* found = ::dlsym(loaded, names[i]);
    if (found == nullptr) {
      *missing = i;
      ::dlclose(loaded);
      return OsProcedureNotFound;
    }
    into[i] = reinterpret_cast<OsFunction>(found);
  }
  return OsOk;
}
