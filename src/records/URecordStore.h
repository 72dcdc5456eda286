// The record store: the one owner of every read and write of a record file,
// whichever command makes it (the menu's operations, the import, the
// selection's result, the queries and the load, its scratch file included).
// Every function returns OsOk or the error number of what failed; the menu's
// operations (URecordFile.h) turn a failure into the fatal report, the
// command line into its error line.
//
// A change of a record file keeps one order, and the store's state (State)
// says where it stands; each step below is the one function that moves it:
//
//   Closed     no opening. OpenStore -> Reading.
//   Reading    open; what a change left unfinished beside the file has been
//              put right (its own journal played back, a foreign one
//              refused). Records may be read; nothing is written or cut.
//              StoreBeginChange (or StoreEnterChange once the exclusive lock
//              is had) -> Locked.
//   Locked     the exclusive lock is held, the interrupting signals wait,
//              the file has one name. Nothing is written yet and no journal
//              is kept. StoreDeclare -> Journaled.
//   Journaled  the change has said what it will touch (append, overwrite
//              records, cut from a record, replace all) and the bytes it may
//              overwrite or cut, with the file's length, are in a journal
//              created beside the file's real name and synced. Writes and
//              cuts inside what was declared may be made; any other is
//              refused (ErrorNotJournaled) and not made. StoreWrite,
//              StoreCut -> Written.
//   Written    some of them are made: until the commit the file is neither
//              as before nor as after, and the journal gives it back.
//              StoreCommit -> Committed; a failure -> Failed.
//   Committed  the file synced, the journal removed: the change is made and
//              the command may say so. StoreEndChange -> Reading.
//   Failed     a write, a cut or a commit failed: nothing more is written;
//              StoreRollBack plays the journal back and removes it ->
//              Locked, or stays Failed when it cannot (the next opening
//              then plays it back).
//
// No worker of the pipeline lives while a record file changes: StoreDeclare,
// StoreWrite and StoreCut refuse with ErrorWorkersAlive while one does (a
// scratch file excepted, which the load writes while its workers read).
//
// A change that ends in any other way is rolled back too: CloseStore rolls
// back a change not committed, and so does the fatal report before it is
// written. A scratch file, and a file that is no plain file (a device), keep
// no journal: every write is allowed there.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "../platform/UPlatform.h"
#include "URecordIo.h"
#include "UTypes.h"

// The most records a file may hold: numbers are signed 32-bit counts.
constexpr std::int64_t MaxRecordCount = INT32_MAX;

// OsOk when a file of `records` records can take `adding` more, else
// OsFileTooLarge.
int CheckRoom(std::int64_t records, std::int64_t adding);

// What `bytes` bytes of a record file hold: whole records, and after them a
// piece shorter than a record. The piece is no record: it is counted apart,
// and records written after the last whole one go over it.
struct RecordExtent {
  std::int64_t Records = 0;
  std::int64_t PieceBytes = 0;
};
RecordExtent ExtentOf(std::int64_t bytes);

// Records First to First + Count - 1 (0-based); AllRecords reaches the end of
// the file, a piece beyond its last whole record included.
struct RecordRun {
  std::int64_t First = 0;
  std::int64_t Count = 0;
};
constexpr std::int64_t AllRecords = std::int64_t{1} << 40;

// What a change will touch, declared before its first write or cut.
enum class ChangeKind : std::uint8_t {
  Append,      // records after the last whole one (over a trailing piece)
  Overwrite,   // records First to First + Count - 1, the file growing past its end if they go beyond
  CutFrom,     // the file cut to its first First records
  ReplaceAll,  // anything at all
};
struct DeclaredChange {
  ChangeKind Kind = ChangeKind::Append;
  std::int64_t First = 0;
  std::int64_t Count = 1;
};

enum class StoreState : std::uint8_t { Closed, Reading, Locked, Journaled, Written, Committed, Failed };

// A record file open to the store.
struct RecordStore {
  OsHandle Handle = OsNoHandle;
  std::string Name;         // the file's name as the command was given it
  bool SystemName = false;  // Name is in the system's encoding, as the command line gave it
  bool Made = false;        // the opening made the file (OrCreate found it missing, or a new load target)
  std::string JournalPath;  // beside the file's real name (see UJournal.h)
  StoreState State = StoreState::Closed;
  bool Unjournaled = false;  // a scratch file or no plain file: no journal, no limits
  bool Holding = false;      // the interrupting signals are held for a change
  // The file's size as this opening last learnt or made it, -1 when not
  // known; it spares a size query before every record written.
  std::int64_t KnownSize = -1;
  // What the declared change may touch: bytes past OriginalSize, and the
  // runs kept in the journal (in order, apart from each other).
  std::int64_t OriginalSize = 0;
  std::vector<JournalRun> Kept;
  // Told how far the long copies of a change have come (the journal's, and
  // StoreCopyRecords'); nothing when not set.
  StoreProgress Progress;
  // The whole message of the last refusal that names what it found (a
  // foreign journal), Windows-1251; empty for any other failure.
  std::string Refusal;
};

enum class StoreOpening : std::uint8_t {
  Existing,       // an existing file, by a Windows-1251 name (the menu)
  OrCreate,       // the same, created when missing
  LoadTarget,     // an existing file, by a name in the system's encoding (the load)
  NewLoadTarget,  // a new file of such a name; OsFileExists when the name is taken
};

// Opens the file for reading and writing; then, unless it is new, what a
// command that did not finish left beside it is put right (the journal
// played back or removed, a foreign one refused with ErrorForeignJournal).
// A file that the opening made, or one that OrCreate found missing, has a
// journal left at its name by a file before it removed (saying so on
// standard error), or refused when it is not the user's own. When the
// opening fails, Handle stays OsNoHandle; when the putting right fails, the
// file stays open (CloseStore).
int OpenStore(RecordStore& store, const std::string& name, StoreOpening how);
// The message for a failure of the store: the refusal that names what it
// found, or the error number's text (Windows-1251).
std::string StoreMessage(const RecordStore& store, int status);
// Whether the change of this store is made (its journal is gone).
inline bool StoreCommitted(const RecordStore& store) {
  return store.State == StoreState::Committed;
}
// A scratch record file beside `name` (in the system's encoding) that no
// other program sees and that is gone when it is closed (OsOpenScratchBeside).
int OpenScratchStore(RecordStore& store, const std::string& name);
// Makes a scratch record file durable and gives it the name `name` (in the
// system's encoding), which no file has: the file appears whole, or not at
// all, and needs no journal. *named tells whether it took the name
// (OsNameScratch); a failure of its sync comes before.
int StoreNameScratch(RecordStore& scratch, const std::string& name, bool* named);
// Rolls back a change that was not committed, lets held signals through and
// closes; the lock goes with the handle. The store is closed afterwards,
// whatever the outcome.
int CloseStore(RecordStore& store);

int StoreSize(const RecordStore& store, std::int64_t* size);
// OsOk when the file can take `adding` more records (CheckRoom).
int StoreRoomFor(const RecordStore& store, std::int64_t adding);

// The lock of the store's file: exclusive for a change, shared for reading.
// Another copy may have changed the file meanwhile: its size is learnt anew.
int StoreLock(RecordStore& store, bool exclusive);
int StoreUnlock(RecordStore& store);
// The interrupting signals wait (OsHoldInterrupts) until StoreReleaseSignals;
// both do nothing the second time.
void StoreHoldSignals(RecordStore& store);
void StoreReleaseSignals(RecordStore& store);

// The start of a change (Reading -> Locked): the exclusive lock, a file of
// one name (ErrorSeveralNames otherwise, the lock given back), then the
// signals held.
int StoreBeginChange(RecordStore& store);
// The same for a store whose exclusive lock the caller took.
int StoreEnterChange(RecordStore& store);
// OsOk when the file may be changed at all: ErrorSeveralNames for a file of
// several names (hard links), which no one journal can serve.
int StoreMayChange(const RecordStore& store);

// Locked -> Journaled: what the change will touch (any number of
// declarations, in any order; a change of scattered records declares each
// run of them), its bytes kept in the journal, synced, before the first
// write or cut. Something at the journal's name that is not its own
// (created since the opening) is ErrorForeignJournal, nothing changed.
int StoreDeclare(RecordStore& store, std::span<const DeclaredChange> changes);

// Makes room on the disk for the file to hold `count` records (OsReserve).
int StoreReserve(RecordStore& store, std::int64_t count);

// Reads `count` records from record `first` on (0-based) in one request;
// fewer than all of them is ErrorReadBeyondEnd.
int StoreRead(RecordStore& store, std::int64_t first, StudentRecord* into, std::int64_t count);
// The same, where the file's end may come first: *got is the whole records
// read (0 after a failure).
int StoreReadUpTo(RecordStore& store, std::int64_t first, StudentRecord* into, std::int64_t count,
                  std::int64_t* got);

// Writes `count` records from record `first` on (0-based) in one request,
// inside what the change declared (ErrorNotJournaled otherwise, nothing
// written).
// Records that do not go in whole must not stay as a torn piece at the end
// of the file: what the write added to the file is given back before the
// failure is returned (ErrorDiskFull when the system took only part without
// an error).
int StoreWrite(RecordStore& store, std::int64_t first, const StudentRecord* records, std::int64_t count);

// Cuts the file to its first `records` records, inside what the change
// declared.
int StoreCut(RecordStore& store, std::int64_t records);

// Makes every write to the file durable (a power cut keeps it).
int StoreSync(RecordStore& store);

// The commit of a journaled change: the file synced, the journal removed
// and its folder synced. Nothing to do for a change without a journal.
int StoreCommit(RecordStore& store);

// Undoes a journaled change that failed before its commit: the journal is
// played back and removed, the file synced, so the file is as it was before
// the change (-> Locked).
int StoreRollBack(RecordStore& store);

// The end of a change (or of a reading): the commit, if not made yet, then
// the signals let through and the lock given back.
int StoreEndChange(RecordStore& store);

// Removes the file that a change created and could not fill, its change
// rolled back first: a file opened as a NewLoadTarget, by a name in the
// system's encoding.
void StoreDiscardCreated(RecordStore& store);

// Under StoreBeginChange: the file's records become the first `count`
// records of `source` (a scratch record file), or with `append` follow its
// whole records (a trailing piece is written over). The change is declared
// (replace all, or append), then room is reserved, records after the new
// ones are cut off, and the whole is committed last. The
// records go over in batches (BatchRecords), one read and one write each,
// the store's Progress told after each. A
// write that did not go in whole is OsDiskFull. On a failure nothing is
// undone here (StoreRollBack).
int StoreCopyRecords(RecordStore& store, RecordStore& source, std::int64_t count, bool append);

// ---- Records in batches ------------------------------------------------------------

// Reads a record file through in order of its records, a batch at a time.
// A file on a disk is read at the records' offsets, each batch one request.
// One that can only be read in order (a pipe, a FIFO, a terminal, standard
// input) is read from where it stands, one request at a time: the whole
// records that a request gives are taken at once (a program writing into a
// pipe sees each of them shown without waiting for a whole batch), and the
// bytes of a record begun are kept for the next request.
struct BatchReader {
  OsHandle Handle = OsNoHandle;
  bool InOrder = false;
  std::int64_t Offset = 0;  // of the next request, when not in order
  std::int64_t Left = -1;   // records still to be read, -1 when the file's end ends the reading
  std::vector<StudentRecord> Batch;
  std::int64_t Count = 0;      // whole records in Batch
  std::int64_t Next = 0;       // the next of them to be taken
  std::int64_t TailBytes = 0;  // of a record begun, after the whole ones (in order only)
  bool Ended = false;
  std::int64_t PieceBytes = 0;  // a trailing piece shorter than a record, once met
  int Failure = OsOk;           // what ends the reading once Batch is taken
};

// Starts reading `store`'s file at record `first` (0-based): with `count`
// >= 0 exactly that many records, fewer being ErrorReadBeyondEnd after the
// ones that were there; with `count` < 0 up to the file's end, where a piece
// shorter than a record is left in PieceBytes. Read `inOrder`, `first` is
// not used: the reading starts where the handle stands.
void StartReading(BatchReader& reader, const RecordStore& store, bool inOrder, std::int64_t first,
                  std::int64_t count);
// The next record: *record points into the batch, valid until the next call;
// nullptr at the end.
int NextInBatch(BatchReader& reader, const StudentRecord** record);

// Writes records one after another from a record on, a batch at a time: each
// full batch is one StoreWrite (a write that goes in only in part is given
// back, and `ShortWrite` returned), the last one when FinishWriting is called.
struct BatchWriter {
  RecordStore* Store = nullptr;
  std::int64_t First = 0;  // where the batch goes (0-based)
  std::vector<StudentRecord> Batch;
  std::int64_t Count = 0;  // records in Batch
  int ShortWrite = ErrorDiskFull;
  // Each request's records start on their way to the disk at once
  // (OsStartWriteBack): a file written through before one sync.
  bool WriteBehind = false;
  std::int64_t Behind = 0;  // the bytes before it are on their way
};

void StartWriting(BatchWriter& writer, RecordStore& store, std::int64_t first,
                  int shortWrite = ErrorDiskFull);
// Puts the record after those put before; a full batch is written.
int PutInBatch(BatchWriter& writer, const StudentRecord& record);
// Puts `count` records after those put before: as many as a batch or more
// go in one request of their own when the batch is empty, fewer through it.
int PutManyInBatch(BatchWriter& writer, const StudentRecord* records, std::int64_t count);
// Writes what the batch holds; the next record goes after it.
int FinishWriting(BatchWriter& writer);

// ---- Reading a record file through ----------------------------------------------

// A query's reading of a record file, through a BatchReader: a file on a
// disk at the records' offsets, one that can only be read in order (a pipe,
// a FIFO, a terminal, and standard input, as every tool reads it) from where
// it stands.
struct RecordReader {
  RecordStore Store;
  bool InOrder = false;
  BatchReader Batches;
  std::int64_t Number = 0;      // of the record last taken, from 1
  std::int64_t PieceBytes = 0;  // a trailing piece shorter than a record, once met
};

// Opens the file of `name` (in the system's encoding) for reading only, or
// standard input, and takes the shared lock where the file can hold one (a
// copy of the program that edits the file waits, so no record is seen half
// moved). A journal left beside the file is played back first; where the
// file or its folder cannot be written, a whole journal is
// ErrorUnfinishedChange and the file is not read (its records are not the
// file's). The reader is closed again after any failure.
int OpenReader(RecordReader& reader, const std::string& name, bool standardInput);

// Takes the next whole record into `record` (*taken); nothing at the end of
// the file, where a piece shorter than a record is left in PieceBytes.
int NextRecord(RecordReader& reader, StudentRecord& record, bool* taken);

// Starts reading at the record numbered `first` (from 1); read in order, the
// records before it are read into `record` and passed over.
int SkipTo(RecordReader& reader, std::int64_t first, StudentRecord& record);

void CloseReader(RecordReader& reader);

// A second opening of the reader's file for reading only, for a worker that
// reads records at their places beside others: threads that share one
// opening share the system's count of its users, which each request changes.
// Where the system gives none, `again` reads through the reader's own.
void OpenAgainForReading(const RecordReader& reader, RecordStore& again);
void CloseAgain(const RecordReader& reader, RecordStore& again);
