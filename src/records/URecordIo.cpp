// The record file's lock, taken by the record store and by the recovery of
// its journal.
#include "URecordIo.h"

#include "../base/UCp1251.h"

int LockRecordFile(OsHandle handle, bool exclusive) {
  // Most waits are short; one that is not would look like a hang.
  for (int waited = 0; waited < LockPatience; waited += LockPoll) {
    bool had = false;
    const int status = OsTryLock(handle, exclusive, &had);
    if (status != OsOk || had) return status;
    OsPause(LockPoll);
  }
  OsNoteOnTerminal("Файл занят другой программой, ожидание..."_cp);
  return OsLock(handle, exclusive);
}
