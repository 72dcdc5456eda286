// The scratch file in the temporary folder (see UScratchFile.h).
#include "UScratchFile.h"

int OpenScratchFile(ScratchFile& scratch, std::int64_t room) {
  const int status = OsOpenTemporaryScratch(&scratch.Handle, &scratch.Folder);
  if (status != OsOk) return status;
  return OsReserve(scratch.Handle, room);
}

int WriteScratchFile(const ScratchFile& scratch, std::int64_t offset, const void* data, std::int64_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::int64_t done = 0;
    const int status = OsWriteAt(scratch.Handle, offset, bytes, size, &done);
    if (status != OsOk) return status;
    if (done <= 0) return OsDiskFull;
    offset += done;
    bytes += done;
    size -= done;
  }
  return OsOk;
}

int ReadScratchFile(const ScratchFile& scratch, std::int64_t offset, void* data, std::int64_t size) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    std::int64_t done = 0;
    const int status = OsReadAt(scratch.Handle, offset, bytes, size, &done);
    if (status != OsOk) return status;
    // The run was written whole: a file shorter than that is a failure.
    if (done <= 0) return ErrorReadBeyondEnd;
    offset += done;
    bytes += done;
    size -= done;
  }
  return OsOk;
}

void CloseScratchFile(ScratchFile& scratch) {
  if (scratch.Handle != OsNoHandle) (void)OsClose(scratch.Handle);
  scratch.Handle = OsNoHandle;
}
