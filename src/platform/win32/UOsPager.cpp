// The pager on Windows: none is started; the dialogue pages a long listing
// itself with a prompt of its own.
#include "../UPlatform.h"
#include "../UTerminal.h"

bool OsStartPager(OsPager*) {
  return false;
}

int OsWriteToPager(OsPager&, std::string_view) {
  return OsBrokenPipe;
}

void OsEndPager(OsPager& pager) {
  pager = OsPager{};
}
