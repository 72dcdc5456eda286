// The menu's record-file operations: a file of 643-byte records with no
// header, reached through the record store (URecordStore.h). Each operation
// ends the program with the fatal report when the store fails. A record read
// or written by its number is one request to the operating system; a command
// that goes through the file reads it, and writes many records, a batch at a
// time (BatchReader, BatchWriter).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "../base/UFailure.h"
#include "../platform/UPlatform.h"
#include "URecordStore.h"
#include "UTypes.h"

enum class RecordFileMode : std::uint8_t { Unbound, Closed, Open };

// The menu's record file: the store's state of its opening (the name is the
// binding, kept across CloseFile) and the position of the next record read
// or written.
struct RecordFileState : RecordStore {
  RecordFileMode Mode = RecordFileMode::Unbound;
  std::int64_t Position = 0;  // byte offset, while open
};

void BindName(RecordFileState& file, const std::string& name);
void OpenExisting(RecordFileState& file, Here where = HereNow());
// Creates the file or cuts it to no records, under its lock, and makes that
// durable (the file's new name included) before it returns.
void CreateEmpty(RecordFileState& file, Here where = HereNow());
// Opens the file, creating it when it is missing, and leaves its records as
// they are (a new name is made durable by the commit of the first change).
void OpenOrCreate(RecordFileState& file, Here where = HereNow());
// The same three, for a name a person typed at a terminal, where a name that
// cannot be used is asked again: the opening's failure is returned (with the
// file left closed) instead of ending the program; every later failure
// still does.
int TryOpenExisting(RecordFileState& file, Here where = HereNow());
int TryCreateEmpty(RecordFileState& file, Here where = HereNow());
int TryOpenOrCreate(RecordFileState& file, Here where = HereNow());
void SeekRecord(RecordFileState& file, std::int32_t index, Here where = HereNow());
std::int32_t RecordCount(const RecordFileState& file, Here where = HereNow());
bool AtEnd(const RecordFileState& file, Here where = HereNow());
void ReadRecord(RecordFileState& file, StudentRecord& record, Here where = HereNow());
void WriteRecord(RecordFileState& file, const StudentRecord& record, Here where = HereNow());
// Reading every record of the open file in order, a batch at a time, under
// the lock of BeginReading: NextThrough gives the next record (valid until
// the next call) and nullptr after the last of the RecordCount that the file
// held at StartReadingThrough.
void StartReadingThrough(RecordFileState& file, BatchReader& reader, Here where = HereNow());
const StudentRecord* NextThrough(BatchReader& reader, Here where = HereNow());
// Writing records one after another from the file's position on, a batch at
// a time, under the lock of BeginWriting: PutThrough as WriteRecord, but the
// records are written when a batch is full, and the last of them by
// FinishWritingThrough, after which the position follows them.
void StartWritingThrough(RecordFileState& file, BatchWriter& writer, Here where = HereNow());
void PutThrough(BatchWriter& writer, const StudentRecord& record, Here where = HereNow());
void FinishWritingThrough(RecordFileState& file, BatchWriter& writer, Here where = HereNow());
void TruncateHere(RecordFileState& file, Here where = HereNow());
void CloseFile(RecordFileState& file, Here where = HereNow());

// The handle of the open record file, OsNoHandle when it is not open: a text
// file must never be the file a command has open.
OsHandle OpenHandleOf(const RecordFileState& file);

// True when the open record file is the file that `name` denotes (the same
// file under any of its names). A look-up that fails ends the program.
bool IsSameFileAs(const RecordFileState& file, const std::string& name, Here where = HereNow());

// Ends the program with code 223 (the file is too large) when the open file
// holds more records than a record number can name, or when `adding` more
// records would make it so; and with code 109 when the file has several
// names (hard links), which no one journal can serve, so it is never changed.
void RequireRoom(const RecordFileState& file, std::int64_t adding, Here where = HereNow());

// Copies of this program that work on one file at once take turns through an
// advisory lock: writers take it alone, readers together. BeginWriting waits
// for it, then applies RequireRoom and holds the interrupting signals (see
// OsHoldInterrupts), so that the writes that follow are never cut in the
// middle; BeginReading waits for the shared lock. The lock is never kept
// while an answer is awaited. EndWriting makes the writes durable, lets the
// signals through and gives the lock back; EndLock (or closing the file)
// gives it back without a sync, for a reader or a writer that wrote nothing.
void BeginWriting(RecordFileState& file, std::int64_t adding, Here where = HereNow());
void BeginReading(RecordFileState& file, Here where = HereNow());
// A command that reads one record file while it writes another takes both
// locks: the shared one of `source` and the lock of `result`, taken in an
// order every copy agrees on, so that two such commands never wait for each
// other. `result` is then written as after BeginWriting.
void BeginReadingInto(RecordFileState& source, RecordFileState& result, Here where = HereNow());
void EndWriting(RecordFileState& file, Here where = HereNow());
void EndLock(RecordFileState& file, Here where = HereNow());

// Under the lock of BeginWriting (or of BeginReadingInto, for its result)
// and before the first byte of the file changes: says what the change will
// touch (see DeclaredChange), and the store keeps those bytes and the file's
// length in its rollback journal (see UJournal.h), synced; a write or cut
// outside them is refused. EndWriting then commits: the file is synced and
// the journal removed, and only then may the command say it is done. Until
// the commit, a command that ends in any way (a failure, a kill, a power
// cut) leaves the file as it was before it: a failure rolls the change back
// before the fatal report, and every opening plays back a journal left
// behind. A failure here ends the program with nothing changed.
void DeclareChange(RecordFileState& file, std::initializer_list<DeclaredChange> changes,
                   Here where = HereNow());
// The same, where the journal may have to copy many records (all of a large
// file, for a change that replaces it): its copy is shown at a terminal as
// the progress of the step `what` (UProgress.h).
void DeclareChangeShowing(RecordFileState& file, std::string_view what,
                          std::initializer_list<DeclaredChange> changes, Here where = HereNow());

// Makes every write to the open record file durable (a power cut keeps it);
// a failure ends the program with its code. EndWriting does it before it
// lets go.
void SyncRecordFile(RecordFileState& file, Here where = HereNow());

// Makes room on the disk for the file to hold `count` records, without
// changing its length, so that writing records 1 to `count` cannot run out
// of room half-way: a disk that cannot hold them ends the program with code
// 112 before any is written, a file-size limit with code 223. On a file
// system that cannot reserve room nothing happens.
void ReserveRecords(RecordFileState& file, std::int64_t count, Here where = HereNow());

// Removes the record at `index` (0-based) by moving the last record into its
// place and cutting the last one off, under a change that declared both.
// When the move or the cut fails, the program ends with the failure's code,
// the change rolled back first, so that a failed removal leaves the file as
// it was. A file with no records fails with code 131.
void RemoveRecord(RecordFileState& file, std::int32_t index, Here where = HereNow());
