// Writing the coverage counts at the program's end, in the coverage build
// only. A child process writes them: the tests trace the program's calls and
// make them fail, limit the size of its files and run it as another user, and
// none of that may see the writing or leave a count file cut short, which
// would spoil the counts of every later run. The child holds none of the
// program's files, so that no lock or pipe outlives the program because of it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "UOsSystem.h"

extern "C" void __gcov_dump(void);

void WriteCoverageCounts() {
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close_range(0, ~0U, 0);
    // Its complaints (a count file another user owns) go nowhere.
    for (int fd = 0; fd < 3; ++fd) ::open("/dev/null", O_RDWR);
    rlimit size{};
    if (::getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_max == RLIM_INFINITY) {
      size.rlim_cur = RLIM_INFINITY;
      if (::setrlimit(RLIMIT_FSIZE, &size) == 0) __gcov_dump();
    }
    ::_exit(0);
  }
  if (writer > 0) {
    while (::waitpid(writer, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}
