// What the record store and its journal share: how many records move in one
// request, the runs of bytes a change may touch, the lock that copies of the program take on a record file,
// and how they tell the progress of a long copy.
#pragma once

#include <cstdint>

#include "../platform/UPlatform.h"

// How many records a sequential reader or writer moves in one request:
// 408 records, 262,344 bytes. A request a record costs the system more than
// the program's own work on the record; under the lock no copy of the
// program moves a record, so nothing is lost by reading ahead.
constexpr std::int64_t BatchRecords = 408;

// Bytes of the record file that a change may overwrite or cut.
struct JournalRun {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

// Takes the lock of OsLock on a record file, waiting as long as it takes. A
// wait of more than LockPatience milliseconds is told to the person at the
// terminal, once (OsNoteOnTerminal); nothing else shows it.
constexpr int LockPatience = 1000;
constexpr int LockPoll = 50;
int LockRecordFile(OsHandle handle, bool exclusive);

// The long copies of a change: the journal's copy of the bytes a change may
// overwrite (all of a large file, for a change that replaces it), and the
// copy of records from a scratch file (StoreCopyRecords).
enum class StoreStep : std::uint8_t { Journal, Copy };
// Told, after each batch of a long copy, how far it has come: `done` of
// `total` records. The store knows no terminal: whoever hands it this shows
// the progress, or nothing.
struct StoreProgress {
  void (*Tell)(void* context, StoreStep step, std::int64_t done, std::int64_t total) = nullptr;
  void* Context = nullptr;
};
inline void TellProgress(const StoreProgress& progress, StoreStep step, std::int64_t done,
                         std::int64_t total) {
  if (progress.Tell != nullptr) progress.Tell(progress.Context, step, done, total);
}
