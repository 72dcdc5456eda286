// The scratch file of a sort larger than its memory: its sorted runs of keys
// side by side, in the temporary folder, without a name that another
// program could open, and gone when it is closed or the process ends.
#pragma once

#include <cstdint>
#include <string>

#include "../platform/UPlatform.h"

struct SortScratch {
  OsHandle Handle = OsNoHandle;
  std::string Folder;  // the temporary folder, as messages name it
};

// Makes the file in the temporary folder and keeps `room` bytes for it on
// its disk (OsDiskFull when the disk has them not): OsOk or an error number.
int OpenSortScratch(SortScratch& scratch, std::int64_t room);
// Every byte at `offset`, in as many requests as the system needs.
int WriteSortScratch(const SortScratch& scratch, std::int64_t offset, const void* data, std::int64_t size);
int ReadSortScratch(const SortScratch& scratch, std::int64_t offset, void* data, std::int64_t size);
void CloseSortScratch(SortScratch& scratch);
