// The sort's scratch file (see USortScratch.h).
#include "USortScratch.h"

int OpenSortScratch(SortScratch& scratch, std::int64_t room) {
  const int status = OsOpenSortScratch(&scratch.Handle, &scratch.Folder);
  if (status != OsOk) return status;
  // When the reservation fails, scratch.Handle stays set, so CloseSortScratch is still due.
  return OsReserve(scratch.Handle, room);
}

int WriteSortScratch(const SortScratch& scratch, std::int64_t offset, const void* data, std::int64_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::int64_t done = 0;
    const int status = OsWriteAt(scratch.Handle, offset, bytes, size, &done);
    if (status != OsOk) return status;
    // Success with no bytes moved would repeat this loop forever, so it ends as a full disk.
    if (done <= 0) return OsDiskFull;
    // If 60 of 100 bytes were taken, the next request starts 60 further on in both file and
    // buffer, with 40 left.
    offset += done;
    bytes += done;
    size -= done;
  }
  return OsOk;
}

// On failure, data may already hold the bytes of earlier requests.
int ReadSortScratch(const SortScratch& scratch, std::int64_t offset, void* data, std::int64_t size) {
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

void CloseSortScratch(SortScratch& scratch) {
  if (scratch.Handle != OsNoHandle) (void)OsClose(scratch.Handle);
  // Clearing the handle makes a second call do nothing.
  scratch.Handle = OsNoHandle;
}
