// The pager on a POSIX system: a child process reading a pipe, started as
// the user's shell would start the command in PAGER.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../UPlatform.h"
#include "../UTerminal.h"
#include "UOsSystem.h"

namespace {

struct sigaction WasInterrupt {
}, WasQuit{};

// Whether `program` is an executable file in a folder of PATH (an empty
// folder being the current one).
bool Installed(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    char candidate[4096];
    const int length = std::snprintf(candidate, sizeof(candidate), "%.*s/%s", static_cast<int>(folder.size()),
                                     folder.empty() ? "." : folder.data(), program);
    if (folder.empty()) std::snprintf(candidate, sizeof(candidate), "./%s", program);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof(candidate) &&
        ::access(candidate, X_OK) == 0) {
      return true;
    }
    if (end == std::string_view::npos) return false;
    folders.remove_prefix(end + 1);
  }
}

}  // namespace

bool OsStartPager(OsPager* pager) {
  const char* own = std::getenv("PAGER");
  const bool hasOwn = own != nullptr && *own != '\0';
  if (!hasOwn && !Installed("less")) return false;
  int ends[2];
  if (::pipe(ends) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  if (child == 0) {
    ::close(ends[1]);
    if (::dup2(ends[0], 0) < 0) ::_exit(127);
    ::close(ends[0]);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    // The C and POSIX locales are the program's UTF-8: less is told so.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    if (locale != nullptr && (std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)) {
      ::setenv("LESSCHARSET", "utf-8", 0);
    }
    if (hasOwn) {
      ::execl("/bin/sh", "sh", "-c", own, static_cast<char*>(nullptr));
    } else {
      ::execlp("less", "less", "-FRX", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(ends[0]);
  // Ctrl+C and Ctrl+\ reach the whole terminal's group: they are the
  // pager's to take while it runs.
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  sigemptyset(&ignoring.sa_mask);
  (void)::sigaction(SIGINT, &ignoring, &WasInterrupt);
  (void)::sigaction(SIGQUIT, &ignoring, &WasQuit);
  pager->Pipe = ends[1];
  pager->Process = child;
  return true;
}

int OsWriteToPager(OsPager& pager, std::string_view text) {
  if (pager.Pipe < 0) return OsBrokenPipe;
  std::string converted;
  OsCp1251ToSystemText(text, converted);
  const int status = WriteAll(static_cast<int>(pager.Pipe), converted.data(), converted.size(), OsBrokenPipe);
  return status == OsOk ? OsOk : OsBrokenPipe;
}

void OsEndPager(OsPager& pager) {
  if (pager.Pipe >= 0) ::close(static_cast<int>(pager.Pipe));
  if (pager.Process > 0) {
    int status = 0;
    (void)RetryInterrupted([&] { return ::waitpid(static_cast<pid_t>(pager.Process), &status, 0); });
    (void)::sigaction(SIGINT, &WasInterrupt, nullptr);
    (void)::sigaction(SIGQUIT, &WasQuit, nullptr);
  }
  pager = OsPager{};
}
