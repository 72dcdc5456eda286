// The lock of a record file on Windows: a lock of one byte far beyond the
// data, so that copies of this program that edit one file wait for each
// other while nobody else is refused anything (every opening of a record
// file shares reading and writing).
#include "../UOsShared.h"
#include "UOsSystem.h"

int OsLock(OsHandle handle, bool exclusive) {
  OVERLAPPED where = OverlappedAt(LockByteOffset);
  DWORD flags = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  return LockFileEx(AsHandle(handle), flags, 0, 1, 0, &where) ? OsOk : LastErrorCode();
}

int OsTryLock(OsHandle handle, bool exclusive, bool* had) {
  OVERLAPPED where = OverlappedAt(LockByteOffset);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  *had = LockFileEx(AsHandle(handle), flags, 0, 1, 0, &where) != 0;
  if (*had) return OsOk;
  const int error = LastErrorCode();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? OsOk : error;
}

int OsUnlock(OsHandle handle) {
  OVERLAPPED where = OverlappedAt(LockByteOffset);
  return UnlockFileEx(AsHandle(handle), 0, 1, 0, &where) ? OsOk : LastErrorCode();
}
