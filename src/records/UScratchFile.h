// A scratch file in the temporary folder, without a name that another
// program could open, and gone when it is closed or the process ends: the
// sorted runs of a sort larger than its memory, and the listing that choice 6
// composes under the file's lock and pages after giving the lock back.
#pragma once

#include <cstdint>
#include <string>

#include "../platform/UPlatform.h"

struct ScratchFile {
  OsHandle Handle = OsNoHandle;
  std::string Folder;  // the temporary folder, as messages name it
};

// Makes the file in the temporary folder and keeps `room` bytes for it on
// its disk (OsDiskFull when the disk has them not): OsOk or an error number.
int OpenScratchFile(ScratchFile& scratch, std::int64_t room);
// Every byte at `offset`, in as many requests as the system needs: a write
// the disk took only in part is OsDiskFull, a read short of `size`
// ErrorReadBeyondEnd.
int WriteScratchFile(const ScratchFile& scratch, std::int64_t offset, const void* data, std::int64_t size);
int ReadScratchFile(const ScratchFile& scratch, std::int64_t offset, void* data, std::int64_t size);
void CloseScratchFile(ScratchFile& scratch);
