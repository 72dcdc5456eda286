// The menu's record-file operations and their failure codes, over the record
// store.
#include "URecordFile.h"

#include <utility>

#include "../base/UCp1251.h"
#include "../base/UFailure.h"
#include "../dialogue/UProgress.h"
#include "UFileNames.h"

namespace {

constexpr auto Size = static_cast<std::int64_t>(RecordSize);

void RequireOpen(const RecordFileState& file, const Here& where) {
  if (file.Mode != RecordFileMode::Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
}

void LockForWriting(RecordFileState& file, const Here& where) {
  RequireOpen(file, where);
  FailUnless(StoreLock(file, true), where);
}

// Closes an opening that is still there before a new one; a refused close
// counts as closed all the same.
void CloseIfOpen(RecordFileState& file, const Here& where) {
  if (file.Mode != RecordFileMode::Open) return;
  const int status = CloseStore(file);
  file.Mode = RecordFileMode::Closed;
  if (status != OsOk) FatalIoError(ErrorCloseFailed, PlaceOf(where));
}

// The opening's failure is returned; an unbound file, or an old opening that
// will not close, still ends the program.
int TryOpen(RecordFileState& file, bool create, const Here& where) {
  if (file.Mode == RecordFileMode::Unbound) FatalIoError(ErrorNotBound, PlaceOf(where));
  CloseIfOpen(file, where);
  const int status = OpenStore(file, file.Name, create ? StoreOpening::OrCreate : StoreOpening::Existing);
  if (file.Handle != OsNoHandle) {
    file.Position = 0;
    file.Mode = RecordFileMode::Open;
    // A file made here goes again if the program ends before its first
    // change is committed.
    if (file.Made) OsRemoveIfUnfinished(file.Name, file.JournalPath);
  }
  return status;
}

void Open(RecordFileState& file, bool create, const Here& where) {
  FailUnless(TryOpen(file, create, where), where);
}

std::int64_t SizeOf(const RecordFileState& file, const Here& where) {
  std::int64_t size = 0;
  FailUnless(StoreSize(file, &size), where);
  return size;
}

// WriteRecord on an open file, its failure returned.
int PutRecord(RecordFileState& file, const StudentRecord& record) {
  const int status = StoreWrite(file, file.Position / Size, &record, 1);
  if (status == OsOk) file.Position += Size;
  return status;
}

}  // namespace

void BindName(RecordFileState& file, const std::string& name) {
  if (file.Mode == RecordFileMode::Open) (void)CloseStore(file);  // abandoned, quietly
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
  FailUnless(TryCreateEmpty(file, where), where);
}

int TryOpenExisting(RecordFileState& file, Here where) {
  return TryOpen(file, false, where);
}

int TryOpenOrCreate(RecordFileState& file, Here where) {
  return TryOpen(file, true, where);
}

int TryCreateEmpty(RecordFileState& file, Here where) {
  const int status = TryOpen(file, true, where);
  if (status != OsOk) return status;
  // Cut under the lock, so that another copy of this program listing or
  // editing the file sees it whole or empty, never half gone.
  // A file that is empty already is left alone: a device such as the null
  // device has no length to set.
  RequireOpen(file, where);
  FailUnless(StoreBeginChange(file), where);
  DeclareChangeShowing(file, "Создание"_cp, {{ChangeKind::ReplaceAll}}, where);
  if (SizeOf(file, where) != 0) FailUnless(StoreCut(file, 0), where);
  // The file may be new: its name must last as well as its length (the
  // commit syncs the folder after the journal is gone).
  EndWriting(file, where);
  return OsOk;
}

void SeekRecord(RecordFileState& file, std::int32_t index, Here where) {
  RequireOpen(file, where);
  if (index < 0) FatalIoError(ErrorNegativePosition, PlaceOf(where));
  file.Position = static_cast<std::int64_t>(index) * Size;
}

std::int32_t RecordCount(const RecordFileState& file, Here where) {
  RequireOpen(file, where);
  const std::int64_t count = ExtentOf(SizeOf(file, where)).Records;
  return static_cast<std::int32_t>(count > MaxRecordCount ? MaxRecordCount : count);
}

bool AtEnd(const RecordFileState& file, Here where) {
  RequireOpen(file, where);
  return file.Position / Size >= RecordCount(file, where);
}

void ReadRecord(RecordFileState& file, StudentRecord& record, Here where) {
  RequireOpen(file, where);
  FailUnless(StoreRead(file, file.Position / Size, &record, 1), where);
  file.Position += Size;
}

void WriteRecord(RecordFileState& file, const StudentRecord& record, Here where) {
  if (file.Mode != RecordFileMode::Open) FatalIoError(OsAccessDenied, PlaceOf(where));
  // A record no number can name is never written.
  FailUnless(CheckRoom(file.Position / Size, 1), where);
  FailUnless(PutRecord(file, record), where);
}

void StartReadingThrough(RecordFileState& file, BatchReader& reader, Here where) {
  StartReading(reader, file, false, 0, RecordCount(file, where));
}

const StudentRecord* NextThrough(BatchReader& reader, Here where) {
  const StudentRecord* record = nullptr;
  FailUnless(NextInBatch(reader, &record), where);
  return record;
}

void StartWritingThrough(RecordFileState& file, BatchWriter& writer, Here where) {
  if (file.Mode != RecordFileMode::Open) FatalIoError(OsAccessDenied, PlaceOf(where));
  StartWriting(writer, file, file.Position / Size);
  // Every write through a file is synced when its change ends: what goes
  // to the disk on the way leaves that sync less to wait for.
  writer.WriteBehind = true;
}

void PutThrough(BatchWriter& writer, const StudentRecord& record, Here where) {
  // A record no number can name is never written.
  FailUnless(CheckRoom(writer.First + writer.Count, 1), where);
  FailUnless(PutInBatch(writer, record), where);
}

void FinishWritingThrough(RecordFileState& file, BatchWriter& writer, Here where) {
  FailUnless(FinishWriting(writer), where);
  file.Position = writer.First * Size;
}

void TruncateHere(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  FailUnless(StoreCut(file, file.Position / Size), where);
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
  FailUnless(StoreMayChange(file), where);
  FailUnless(StoreRoomFor(file, adding), where);
}

void RemoveRecord(RecordFileState& file, std::int32_t index, Here where) {
  StudentRecord last{};
  SeekRecord(file, RecordCount(file, where) - 1, where);
  ReadRecord(file, last, where);
  // A move or a cut that fails ends the program through the fatal report,
  // which rolls the change back first: the file is then as it was.
  SeekRecord(file, index, where);
  FailUnless(PutRecord(file, last), where);
  SeekRecord(file, RecordCount(file, where) - 1, where);
  FailUnless(StoreCut(file, file.Position / Size), where);
}

void SyncRecordFile(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  FailUnless(StoreSync(file), where);
}

void ReserveRecords(RecordFileState& file, std::int64_t count, Here where) {
  RequireOpen(file, where);
  FailUnless(StoreReserve(file, count), where);
}

void BeginWriting(RecordFileState& file, std::int64_t adding, Here where) {
  LockForWriting(file, where);
  // Under the lock the store looks at the file's names itself.
  FailUnless(StoreEnterChange(file), where);
  FailUnless(StoreRoomFor(file, adding), where);
}

void EndWriting(RecordFileState& file, Here where) {
  // A declared change is synced by its commit.
  if (file.State == StoreState::Locked) SyncRecordFile(file, where);
  EndLock(file, where);
}

void DeclareChange(RecordFileState& file, std::initializer_list<DeclaredChange> changes, Here where) {
  RequireOpen(file, where);
  FailUnless(StoreDeclare(file, std::span(changes.begin(), changes.size())), where);
}

namespace {

// The progress of the journal's copy, begun at its first batch, when its
// size is known.
struct ShownCopy {
  Progress Line;
  std::string_view What;
  bool Begun = false;
};

void ShowCopy(void* context, StoreStep /*step*/, std::int64_t done, std::int64_t total) {
  ShownCopy& shown = *static_cast<ShownCopy*>(context);
  if (!shown.Begun) StartProgress(shown.Line, shown.What, total);
  shown.Begun = true;
  StepProgress(shown.Line, done);
}

}  // namespace

void DeclareChangeShowing(RecordFileState& file, std::string_view what,
                          std::initializer_list<DeclaredChange> changes, Here where) {
  RequireOpen(file, where);
  ShownCopy shown;
  shown.What = what;
  file.Progress = StoreProgress{ShowCopy, &shown};
  const int status = StoreDeclare(file, std::span(changes.begin(), changes.size()));
  file.Progress = StoreProgress{};
  EndProgress(shown.Line);
  FailUnless(status, where);
}

void BeginReading(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  FailUnless(StoreLock(file, false), where);
}

void BeginReadingInto(RecordFileState& source, RecordFileState& result, Here where) {
  RequireOpen(source, where);
  RequireOpen(result, where);
  std::uint64_t sourceVolume = 0, sourceIndex = 0, resultVolume = 0, resultIndex = 0;
  FailUnless(OsFileIdentity(source.Handle, &sourceVolume, &sourceIndex), where);
  FailUnless(OsFileIdentity(result.Handle, &resultVolume, &resultIndex), where);
  // Every copy takes the two locks in the same order, whichever file it reads.
  // The signals are held only once both locks are taken.
  if (std::pair(sourceVolume, sourceIndex) < std::pair(resultVolume, resultIndex)) {
    BeginReading(source, where);
    LockForWriting(result, where);
  } else {
    LockForWriting(result, where);
    BeginReading(source, where);
  }
  FailUnless(StoreEnterChange(result), where);
  FailUnless(StoreRoomFor(result, 0), where);
}

void EndLock(RecordFileState& file, Here where) {
  RequireOpen(file, where);
  const int committed = StoreCommit(file);
  if (StoreCommitted(file)) OsKeepCreated();
  FailUnless(committed, where);
  FailUnless(StoreEndChange(file), where);
}
