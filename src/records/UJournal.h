// The rollback journal of a record file: before a change overwrites or cuts a
// byte of the file, the bytes it may overwrite or cut and the file's length
// are kept in a file beside the record file's real name (its final path with
// "-journal" appended, every symbolic link resolved) and synced; once the
// file itself is synced, the journal is removed, and that removal is the
// moment the change is made. A journal found at an opening is what a change
// left that ended before that moment: a whole one is played back, so that the
// file is as it was before, and a torn one (the change ended before the file
// was touched) is removed.
//
// Only the file's own journal is ever played back: a regular file, no link,
// with one name, owned by the record file's owner or by the superuser, whole
// (its mark, its sizes, its checksum), its runs in order, apart, inside the
// length it keeps, and keeping every byte between the file's present end and
// that length. Anything else at the name is foreign: it is never played,
// followed, truncated or removed, and the opening refuses with
// ErrorForeignJournal, telling what it found (JournalLook).
//
// Every function returns OsOk or the error number of the call that failed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "../platform/UPlatform.h"
#include "URecordIo.h"

// Puts the checksum of a journal's image (its bytes as they lie in the file,
// the header first) into its header, so that the tests can make whole a
// journal that no change would write.
void SealJournalImage(std::string& bytes);

// The journal's path beside a record file of that final path.
std::string JournalPathOf(const std::string& finalPath);

enum class JournalFinding : std::uint8_t { None, Torn, Whole, Foreign };
enum class ForeignKind : std::uint8_t {
  Owner,     // another user's
  Link,      // a symbolic link
  NotFile,   // a folder, a FIFO, a device
  Names,     // a file of several names
  Unfitting  // whole, but its runs or length cannot be this file's
};

// What lies at a journal's path, and for a foreign thing what it is.
struct JournalLook {
  JournalFinding Finding = JournalFinding::None;
  ForeignKind Why = ForeignKind::Owner;
  std::string Owner;  // a foreign owner's name
};

// The text that tells what the foreign thing at `journalPath` is, and what to
// do (Windows-1251).
std::string ForeignJournalMessage(const std::string& journalPath, const JournalLook& look);

// Keeps the length of `file` (open for reading) and the bytes of each run as
// they are now in a journal created at `journalPath`, where nothing may be yet
// (OsFileExists otherwise); the runs come in order, apart from each other and
// inside the file (OsInvalidParameter otherwise, nothing created). Then syncs
// the journal and its folder.
// Under the file's exclusive lock, before its first change. A journal that
// could not be made whole is removed again. The copy tells `progress` after
// each batch, in records.
int WriteJournal(OsHandle file, const std::string& journalPath, std::span<const JournalRun> runs,
                 const StoreProgress& progress = {});

// The commit: syncs the file, then removes its journal and syncs the folder.
// *committed tells whether the journal is gone, and so the change made: a
// failed sync of the folder after that still returns its error.
int CommitJournal(OsHandle file, const std::string& journalPath, bool* committed);

// What lies at `journalPath` beside `file`, changing nothing.
int LookAtJournal(OsHandle file, const std::string& journalPath, JournalLook* look);

// At an opening of `file` (open for reading and writing): under its exclusive
// lock, taken here and given back, the file's own whole journal is played
// back (the bytes written back, the file cut to the length it had, which
// also gives back blocks reserved past its end, the file synced) and removed;
// a torn one is removed. Nothing happens when there is none. A foreign thing
// is ErrorForeignJournal with *look telling what it is. Another copy of the
// program that is writing the file has its lock, so its journal is never
// taken for one that was left behind. Where the folder takes no changes from
// this run, a whole journal is ErrorUnfinishedChange, the file untouched, and
// a torn one stays (it changed nothing). With `locked`, the caller holds the
// exclusive lock already (a change rolling itself back).
int RecoverJournal(OsHandle file, const std::string& journalPath, bool locked, JournalLook* look);

// For a record file just created at `journalPath`'s record file: a journal
// left there by a file of that name before is removed when it is the user's
// own regular file (*removed), and refused as foreign otherwise. It never
// belongs to the new file.
int RemoveStaleJournal(OsHandle file, const std::string& journalPath, bool* removed, JournalLook* look);
