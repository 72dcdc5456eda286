// Benchmark wrapper: runs one command as a whole process with its standard
// input and output redirected to files, and prints the wall-clock seconds from
// start to exit, the process's peak resident memory in KiB (from the kernel's
// rusage of that child alone), its exit code and the processor seconds it
// used (user and system, of all its threads). /usr/bin/time gives only
// hundredths of a second, too coarse for commands that take a millisecond.
//
//   Measure IN OUT COMMAND [ARGS...]    prints "SECONDS PEAK_KIB EXIT CPU_SECONDS"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: Measure IN OUT COMMAND [ARGS...]\n");
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    std::perror("Measure: open");
    return 2;
  }
  timespec start{};
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("Measure: fork");
    return 2;
  }
  if (child == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execvp(argv[3], argv + 3);
    std::fprintf(stderr, "Measure: %s: %s\n", argv[3], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("Measure: wait4");
      return 2;
    }
  }
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds =
      static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto secondsOf = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  const double cpu = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  std::printf("%.6f %ld %d %.6f\n", seconds, usage.ru_maxrss, code, cpu);
  return 0;
}
