// Writing the coverage counts at the program's end, in the coverage build
// only: the counts of lines and branches run are written by the C library's
// exit, which ExitProcess skips, so the program writes them itself before it
// ends.
#include "UOsSystem.h"

extern "C" void __gcov_dump(void);

void WriteCoverageCounts() {
  __gcov_dump();
}
