// The scratch file in the temporary folder (see UScratchFile.h).
#include "UScratchFile.h"

int OpenScratchFile(ScratchFile& scratch, std::int64_t room) {
  const int status = OsOpenTemporaryScratch(&scratch.Handle, &scratch.Folder);
  if (status != OsOk) return status;
  return OsReserve(scratch.Handle, room);
}

int WriteScratchFile(const ScratchFile& scratch, std::int64_t offset, const void* data, std::int64_t size) {
  std::int64_t done = 0;
  const int status = OsWriteAt(scratch.Handle, offset, data, size, &done);
  if (status != OsOk) return status;
  return done < size ? OsDiskFull : OsOk;
}

int ReadScratchFile(const ScratchFile& scratch, std::int64_t offset, void* data, std::int64_t size) {
  std::int64_t done = 0;
  const int status = OsReadAt(scratch.Handle, offset, data, size, &done);
  if (status != OsOk) return status;
  // The run was written whole: a file shorter than that is a failure.
  return done < size ? ErrorReadBeyondEnd : OsOk;
}

void CloseScratchFile(ScratchFile& scratch) {
  if (scratch.Handle != OsNoHandle) (void)OsClose(scratch.Handle);
  scratch.Handle = OsNoHandle;
}
