// The process's processors: those of its affinity mask, which a start with
// an affinity or a job object may make fewer than the machine has.
#include <bit>

#include "UOsWin32.h"

int OsUsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 1;
  const int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? count : 1;
}

// The console's control events come on a thread of their own, never on a
// worker: there is nothing to block.
void OsBlockInterruptsOfThisThread() {}
