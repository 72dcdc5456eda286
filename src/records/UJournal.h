// The rollback journal of a record file: before a command changes a byte of
// the file, the bytes it will overwrite or cut and the file's length are kept
// in a file beside it (its name with "-journal" appended) and synced; once
// the file itself is synced, the journal is removed, and that removal is the
// moment the change is made. A journal found at an opening is what a command
// left that ended before that moment: a whole one is played back, so that
// the file is as it was before that command, and a torn one (the command
// ended before the file was touched) is removed.
//
// Every function returns OsOk or the error number of the call that failed.
// `name` is the record file's own name, in Windows-1251 or, with
// `systemName`, in the system's encoding as the command line gave it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "../platform/UPlatform.h"

// Bytes of the record file that a command is about to overwrite or cut.
struct JournalRun {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

// The journal's name for a record file of that name.
std::string JournalNameOf(const std::string& name);

// Keeps the length of `file` (open for reading) and the bytes of each run as
// they are now (a run is cut at the file's end), then syncs the journal and
// its folder. Under the file's exclusive lock, before its first change. A
// file that is no plain file (a device) gets no journal.
int WriteJournal(OsHandle file, const std::string& name, bool systemName, std::span<const JournalRun> runs);

// The commit: syncs the file, then removes its journal and syncs the folder.
// *committed tells whether the journal is gone, and so the change made: a
// failed sync of the folder after that still returns its error.
int CommitJournal(OsHandle file, const std::string& name, bool systemName, bool* committed);

enum class JournalState : std::uint8_t { None, Torn, Whole };

// What lies beside the record file: no journal, a torn one or a whole one.
int FindJournal(const std::string& name, bool systemName, JournalState* state);

// At an opening of `file` (open for reading and writing): under its exclusive
// lock, taken here and given back, a whole journal is played back (the bytes
// written back, the length restored, the file synced) and removed; a torn one
// is removed. Nothing happens when there is none. Another copy of the program
// that is writing the file holds its lock, so its journal is never taken for
// one that was left behind. Where the folder takes no changes from this run,
// a whole journal is ErrorUnfinishedChange, the file untouched, and a torn
// one stays (it changed nothing).
int RecoverJournal(OsHandle file, const std::string& name, bool systemName);
