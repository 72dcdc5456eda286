// What the record store and its journal share: how many records move in one
// request, and the lock that copies of the program take on a record file.
#pragma once

#include <cstdint>

#include "../platform/UPlatform.h"

// How many records a sequential reader or writer moves in one request:
// 408 records, 262,344 bytes. A request a record costs the system more than
// the program's own work on the record; under the lock no copy of the
// program moves a record, so nothing is lost by reading ahead.
constexpr std::int64_t BatchRecords = 408;

// Takes the lock of OsLock on a record file, waiting as long as it takes. A
// wait of more than LockPatience milliseconds is told to the person at the
// terminal, once (OsNoteOnTerminal); nothing else shows it.
constexpr int LockPatience = 1000;
constexpr int LockPoll = 50;
int LockRecordFile(OsHandle handle, bool exclusive);
