// The record file: a file of 643-byte records with no header, reached only
// through these ten operations. Every record read or write is one request to
// the operating system; nothing is buffered in the program.
#pragma once

#include <cstdint>
#include <string>

#include "../platform/UPlatform.h"
#include "../shell/UDialogue.h"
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

// True when the open record file is the file that `name` denotes (the same
// file under any of its names).
bool IsSameFileAs(const RecordFileState& file, const std::string& name);
