// The lock of a record file on a POSIX system: an open-file-description
// lock on one byte far beyond the data, so that copies of this program that
// edit one file wait for each other while nobody else is refused anything.
#include <fcntl.h>

#include <cerrno>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

int SetLock(OsHandle handle, short type, int command = F_OFD_SETLKW) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = LockByteOffset;
  range.l_len = 1;
  range.l_pid = 0;  // open-file-description locks require it
  int result = RetryInterrupted([&] { return ::fcntl(static_cast<int>(handle), command, &range); });
  return result == 0 ? OsOk : WindowsErrorCode(errno);
}

}  // namespace

int OsLock(OsHandle handle, bool exclusive) {
  return SetLock(handle, exclusive ? F_WRLCK : F_RDLCK);
}

int OsTryLock(OsHandle handle, bool exclusive, bool* had) {
  const int status = SetLock(handle, exclusive ? F_WRLCK : F_RDLCK, F_OFD_SETLK);
  *had = status == OsOk;
  return status == OsLockViolation || status == OsAccessDenied ? OsOk : status;
}

int OsUnlock(OsHandle handle) {
  return SetLock(handle, F_UNLCK);
}
