// The process's processors: those the scheduler lets it run on, which a
// taskset or a container's cpuset may make fewer than the machine has.
#include <sched.h>

#include "../UPlatform.h"

int OsUsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}
