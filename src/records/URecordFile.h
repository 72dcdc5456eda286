// The record file: a file of 643-byte records with no header, reached only
// through these ten operations. Every record read or write is one request to
// the operating system; nothing is buffered in the program.
#pragma once

#include <cstdint>
#include <string>

#include "../dialogue/UFailure.h"
#include "../platform/UPlatform.h"
#include "UTypes.h"

enum class RecordFileMode : std::uint8_t { Unbound, Closed, Open };

struct RecordFileState {
  RecordFileMode Mode = RecordFileMode::Unbound;
  std::string Name;              // the binding; kept across CloseFile
  OsHandle Handle = OsNoHandle;  // while open
  std::int64_t Position = 0;     // byte offset, while open
  // The file's size as this opening last learnt or made it, -1 when not
  // known; it spares a size query before every record written.
  std::int64_t KnownSize = -1;
};

void BindName(RecordFileState& file, const std::string& name);
void OpenExisting(RecordFileState& file, Here where = HereNow());
void CreateEmpty(RecordFileState& file, Here where = HereNow());
void SeekRecord(RecordFileState& file, std::int32_t index, Here where = HereNow());
std::int32_t RecordCount(const RecordFileState& file, Here where = HereNow());
bool AtEnd(const RecordFileState& file, Here where = HereNow());
void ReadRecord(RecordFileState& file, StudentRecord& record, Here where = HereNow());
void WriteRecord(RecordFileState& file, const StudentRecord& record, Here where = HereNow());
void TruncateHere(RecordFileState& file, Here where = HereNow());
void CloseFile(RecordFileState& file, Here where = HereNow());

// The handle of the open record file, OsNoHandle when it is not open: a text
// file must never be the file a command holds.
OsHandle OpenHandleOf(const RecordFileState& file);

// True when the open record file is the file that `name` denotes (the same
// file under any of its names). A look-up that fails ends the program.
bool IsSameFileAs(const RecordFileState& file, const std::string& name, Here where = HereNow());

// The most records a file may hold: numbers are signed 32-bit counts.
constexpr std::int64_t MaxRecordCount = INT32_MAX;

// Ends the program with code 223 (the file is too large) when the open file
// holds more records than a record number can name, or when `adding` more
// records would make it so.
void RequireRoom(const RecordFileState& file, std::int64_t adding, Here where = HereNow());

// Copies of this program that work on one file at once take turns through an
// advisory lock: writers hold it alone, readers together. BeginWriting waits
// for it, then applies RequireRoom; BeginReading waits for the shared lock.
// The lock is never held while an answer is awaited, and EndLock (or closing
// the file) gives it back.
void BeginWriting(RecordFileState& file, std::int64_t adding, Here where = HereNow());
void BeginReading(RecordFileState& file, Here where = HereNow());
// A command that reads one record file while it writes another holds both
// locks: the shared one of `source` and the lock of `result`, taken in an
// order every copy agrees on, so that two such commands never wait for each
// other.
void BeginReadingInto(RecordFileState& source, RecordFileState& result, Here where = HereNow());
void EndLock(RecordFileState& file, Here where = HereNow());
