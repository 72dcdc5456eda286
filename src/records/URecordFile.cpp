// The record-file operations and their failure codes.
#include "URecordFile.h"

#include <utility>

#include "../dialogue/UCp1251.h"
#include "../dialogue/UFailure.h"
#include "UFileNames.h"
#include "UJournal.h"

namespace {

void RequireOpen(const RecordFileState& file, const Here& where) {
  if (file.Mode != RecordFileMode::Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
}

void LockForWriting(RecordFileState& file, const Here& where) {
  RequireOpen(file, where);
  FailUnless(LockRecordFile(file.Handle, true), where);
  // Another copy may have changed the file while this one waited.
  file.KnownSize = -1;
}

void StartHolding(RecordFileState& file) {
  if (file.Writing) return;
  OsHoldInterrupts();
  file.Writing = true;
}

void StopHolding(RecordFileState& file) {
  if (!file.Writing) return;
  file.Writing = false;
  OsReleaseInterrupts();
}

// Closes an opening that is still there before a new one; a refused close
// counts as closed all the same.
void CloseIfOpen(RecordFileState& file, const Here& where) {
  if (file.Mode != RecordFileMode::Open) return;
  StopHolding(file);
  int status = OsClose(file.Handle);
  file.Mode = RecordFileMode::Closed;
  file.Handle = OsNoHandle;
  file.KnownSize = -1;
  if (status != OsOk) FatalIoError(ErrorCloseFailed, PlaceOf(where));
}

void Open(RecordFileState& file, bool create, const Here& where) {
  if (file.Mode == RecordFileMode::Unbound) FatalIoError(ErrorNotBound, PlaceOf(where));
  CloseIfOpen(file, where);
  OsHandle handle = OsNoHandle;
  int status = create ? OsOpenOrCreateReadWrite(file.Name, &handle) : OsOpenReadWrite(file.Name, &handle);
  FailUnless(status, where);
  file.Handle = handle;
  file.Position = 0;
  file.KnownSize = -1;
  file.Mode = RecordFileMode::Open;
  file.Journaled = false;
  // What a command that did not finish left behind is put right first.
  FailUnless(RecoverJournal(handle, file.Name, false), where);
}

std::int64_t SizeOf(const RecordFileState& file, const Here& where) {
  std::int64_t size = 0;
  FailUnless(OsFileSize(file.Handle, &size), where);
  return size;
}

// WriteRecord on an open file, its failure returned: OsOk, the system's code,
// or ErrorDiskFull for a record that went in only in part.
int PutRecord(RecordFileState& file, const StudentRecord& record, const Here& where) {
  // Only this opening changes the file while a command holds the lock, so
  // the size it made last time is the size now; a query per record would
  // cost more than the write itself.
  std::int64_t sizeBefore = file.KnownSize >= 0 ? file.KnownSize : SizeOf(file, where);
  std::int64_t done = 0;
  int status = OsWriteAt(file.Handle, file.Position, &record, RecordSize, &done);
  if (status != OsOk || done < static_cast<std::int64_t>(RecordSize)) {
    // A record that did not go in whole must not stay as a torn piece at the
    // end of the file: give back what this write added.
    std::int64_t sizeAfter = 0;
    // Only an end that lies within what this write put there is cut back.
    if (OsFileSize(file.Handle, &sizeAfter) == OsOk && sizeAfter > sizeBefore &&
        sizeAfter <= file.Position + done) {
      (void)OsSetFileSize(file.Handle, sizeBefore);
    }
    file.KnownSize = -1;
    return status != OsOk ? status : ErrorDiskFull;
  }
  file.Position += static_cast<std::int64_t>(RecordSize);
  file.KnownSize = file.Position > sizeBefore ? file.Position : sizeBefore;
  return OsOk;
}

}  // namespace

int LockRecordFile(OsHandle handle, bool exclusive) {
  // Most waits are short; one that is not would look like a hang.
  for (int waited = 0; waited < LockPatience; waited += LockPoll) {
    bool had = false;
    const int status = OsTryLock(handle, exclusive, &had);
    if (status != OsOk || had) return status;
    OsPause(LockPoll);
  }
  OsNoteOnTerminal("Файл занят другой программой, ожидание..."_cp);
  return OsLock(handle, exclusive);
}

void BindName(RecordFileState& file, const std::string& name) {
  if (file.Mode == RecordFileMode::Open) {
    StopHolding(file);
    (void)OsClose(file.Handle);  // abandoned, quietly
  }
  file.Name = name;
  file.Handle = OsNoHandle;
  file.Position = 0;
  file.KnownSize = -1;
  file.Mode = RecordFileMode::Closed;
}

void OpenExisting(RecordFileState& file, Here where) {
  Open(file, false, where);
}

void OpenOrCreate(RecordFileState& file, Here where) {
  Open(file, true, where);
}

void CreateEmpty(RecordFileState& file, Here where) {
  Open(file, true, where);
  // Cut under the lock, so that another copy of this program listing or
  // editing the file sees it whole or empty, never half gone.
  // A file that is empty already is left alone: a device such as the null
  // device has no length to set.
  LockForWriting(file, where);
  StartHolding(file);
  JournalRecords(file, {{0, AllRecords}}, where);
  if (SizeOf(file, where) != 0) FailUnless(OsSetFileSize(file.Handle, 0), where);
  file.KnownSize = 0;
  // The file may be new: its name must last as well as its length (the
  // commit syncs the folder after the journal is gone).
  EndWriting(file, where);
}

void SeekRecord(RecordFileState& file, std::int32_t index, Here where) {
  RequireOpen(file, where);
  if (index < 0) FatalIoError(ErrorNegativePosition, PlaceOf(where));
  file.Position = static_cast<std::int64_t>(index) * static_cast<std::int64_t>(RecordSize);
}

std::int32_t RecordCount(const RecordFileState& file, Here where) {
  RequireOpen(file, where);
  std::int64_t count = SizeOf(file, where) / static_cast<std::int64_t>(RecordSize);
  return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

bool AtEnd(const RecordFileState& file, Here where) {
  RequireOpen(file, where);
  return file.Position / static_cast<std::int64_t>(RecordSize) >= RecordCount(file, where);
}

void ReadRecord(RecordFileState& file, StudentRecord& record, Here where) {
  RequireOpen(file, where);
  std::int64_t done = 0;
  FailUnless(OsReadAt(file.Handle, file.Position, &record, RecordSize, &done), where);
  if (done < static_cast<std::int64_t>(RecordSize)) FatalIoError(ErrorReadBeyondEnd, PlaceOf(where));
  file.Position += static_cast<std::int64_t>(RecordSize);
}

void WriteRecord(RecordFileState& file, const StudentRecord& record, Here where) {
  if (file.Mode != RecordFileMode::Open) FatalIoError(OsAccessDenied, PlaceOf(where));
  // A record no number can name is never written.
  if (file.Position / static_cast<std::int64_t>(RecordSize) >= MaxRecordCount) {
    FatalIoError(OsFileTooLarge, PlaceOf(where));
  }
  FailUnless(PutRecord(file, record, where), where);
}

void TruncateHere(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  FailUnless(OsSetFileSize(file.Handle, file.Position), where);
  file.KnownSize = file.Position;
}

void CloseFile(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  CloseIfOpen(file, where);
}

OsHandle OpenHandleOf(const RecordFileState& file) {
  return file.Mode == RecordFileMode::Open ? file.Handle : OsNoHandle;
}

bool IsSameFileAs(const RecordFileState& file, const std::string& name, Here where) {
  if (file.Mode != RecordFileMode::Open) return false;
  bool same = false;
  FailUnless(OsIsSameFile(file.Handle, name, &same), where);
  return same;
}

void RequireRoom(const RecordFileState& file, std::int64_t adding, Here where) {
  RequireOpen(file, where);
  if (SizeOf(file, where) / static_cast<std::int64_t>(RecordSize) + adding > MaxRecordCount) {
    FatalIoError(OsFileTooLarge, PlaceOf(where));
  }
}

void RemoveRecord(RecordFileState& file, std::int32_t index, Here where) {
  StudentRecord last{};
  StudentRecord old{};
  SeekRecord(file, RecordCount(file, where) - 1, where);
  ReadRecord(file, last, where);
  SeekRecord(file, index, where);
  ReadRecord(file, old, where);
  // The old record is put back over a move that went in only in part, or
  // when the cut fails after it: the file is then as it was.
  auto putBack = [&](int failure) {
    SeekRecord(file, index, where);
    (void)PutRecord(file, old, where);
    FatalIoError(failure, PlaceOf(where));
  };
  SeekRecord(file, index, where);
  int status = PutRecord(file, last, where);
  if (status != OsOk) putBack(status);
  SeekRecord(file, RecordCount(file, where) - 1, where);
  status = OsSetFileSize(file.Handle, file.Position);
  if (status != OsOk) putBack(status);
  file.KnownSize = file.Position;
}

void SyncRecordFile(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  FailUnless(OsSyncFile(file.Handle), where);
}

void ReserveRecords(RecordFileState& file, std::int64_t count, Here where) {
  RequireOpen(file, where);
  FailUnless(OsReserve(file.Handle, count * static_cast<std::int64_t>(RecordSize)), where);
}

void BeginWriting(RecordFileState& file, std::int64_t adding, Here where) {
  LockForWriting(file, where);
  RequireRoom(file, adding, where);
  StartHolding(file);
}

void EndWriting(RecordFileState& file, Here where) {
  SyncRecordFile(file, where);
  EndLock(file, where);
}

void JournalRecords(RecordFileState& file, std::initializer_list<RecordRun> runs, Here where) {
  RequireOpen(file, where);
  JournalRun bytes[2];
  std::size_t count = 0;
  for (const RecordRun& run : runs) {
    if (count == std::size(bytes)) FatalIoError(OsInvalidParameter, PlaceOf(where));
    bytes[count++] = {run.First * static_cast<std::int64_t>(RecordSize),
                      run.Count * static_cast<std::int64_t>(RecordSize)};
  }
  FailUnless(WriteJournal(file.Handle, file.Name, false, std::span(bytes, count)), where);
  file.Journaled = true;
}

void BeginReading(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  FailUnless(LockRecordFile(file.Handle, false), where);
  file.KnownSize = -1;
}

void BeginReadingInto(RecordFileState& source, RecordFileState& result, Here where) {
  RequireOpen(source, where);
  RequireOpen(result, where);
  std::uint64_t sourceVolume = 0, sourceIndex = 0, resultVolume = 0, resultIndex = 0;
  FailUnless(OsFileIdentity(source.Handle, &sourceVolume, &sourceIndex), where);
  FailUnless(OsFileIdentity(result.Handle, &resultVolume, &resultIndex), where);
  // Every copy takes the two locks in the same order, whichever file it reads.
  // The signals are held only once both locks are had.
  if (std::pair(sourceVolume, sourceIndex) < std::pair(resultVolume, resultIndex)) {
    BeginReading(source, where);
    LockForWriting(result, where);
  } else {
    LockForWriting(result, where);
    BeginReading(source, where);
  }
  RequireRoom(result, 0, where);
  StartHolding(result);
}

void EndLock(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  if (file.Journaled) {
    // The commit: from here on the command's writes are the file.
    file.Journaled = false;
    FailUnless(CommitJournal(file.Handle, file.Name, false), where);
  }
  StopHolding(file);
  FailUnless(OsUnlock(file.Handle), where);
  file.KnownSize = -1;
}
