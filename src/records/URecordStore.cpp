// The record store: every read, write, cut and reservation of a record file.
#include "URecordStore.h"

#include <algorithm>
#include <iterator>

#include "../dialogue/UCp1251.h"
#include "UJournal.h"

namespace {

constexpr auto Size = static_cast<std::int64_t>(RecordSize);

// The one writer of records: see StoreWrite. `shortWrite` is what a write
// that the system took only in part, without an error, is reported as.
int PutRecords(RecordStore& store, std::int64_t first, const StudentRecord* records, std::int64_t count,
               int shortWrite) {
  // Only this opening changes the file while a command holds the lock, so
  // the size it made last time is the size now; a query per record would
  // cost more than the write itself.
  std::int64_t sizeBefore = store.KnownSize;
  if (sizeBefore < 0) {
    const int status = OsFileSize(store.Handle, &sizeBefore);
    if (status != OsOk) return status;
  }
  const std::int64_t offset = first * Size;
  const std::int64_t bytes = count * Size;
  std::int64_t done = 0;
  const int status = OsWriteAt(store.Handle, offset, records, bytes, &done);
  if (status != OsOk || done < bytes) {
    // Give back what this write added; only an end that lies within what
    // this write put there is cut back.
    std::int64_t sizeAfter = 0;
    if (OsFileSize(store.Handle, &sizeAfter) == OsOk && sizeAfter > sizeBefore &&
        sizeAfter <= offset + done) {
      (void)OsSetFileSize(store.Handle, sizeBefore);
    }
    store.KnownSize = -1;
    return status != OsOk ? status : shortWrite;
  }
  store.KnownSize = std::max(offset + bytes, sizeBefore);
  return OsOk;
}

// Under the shared lock no copy of the program is writing the file, so a
// journal beside it is one that a command left behind: it is played back
// through an opening that may write (the shared lock given back meanwhile,
// for the exclusive one). Where the file or its folder cannot be written, a
// whole journal is ErrorUnfinishedChange; a torn one changed nothing yet.
int PutRightFirst(RecordReader& reader, const std::string& name) {
  JournalState state = JournalState::None;
  int status = FindJournal(name, true, &state);
  if (status != OsOk || state == JournalState::None) return status;
  OsHandle writable = OsNoHandle;
  if (OsOpenLoadTarget(name, false, &writable) != OsOk) {
    return state == JournalState::Whole ? ErrorUnfinishedChange : OsOk;
  }
  status = OsUnlock(reader.Store.Handle);
  if (status == OsOk) status = RecoverJournal(writable, name, true);
  const int closed = OsClose(writable);
  if (status == OsOk) status = closed;
  if (status == OsOk) status = LockRecordFile(reader.Store.Handle, false);
  return status;
}

// Reads up to `size` bytes in order, as many requests as the stream hands
// them over in; fewer only at its end.
int ReadInOrder(RecordReader& reader, char* to, std::int64_t size, std::int64_t* done) {
  *done = 0;
  while (*done < size) {
    std::int64_t got = 0;
    const int status = OsRead(reader.Store.Handle, to + *done, size - *done, &got);
    if (status != OsOk) return status;
    if (got == 0) break;
    *done += got;
  }
  return OsOk;
}

}  // namespace

int CheckRoom(std::int64_t records, std::int64_t adding) {
  return records + adding > MaxRecordCount ? OsFileTooLarge : OsOk;
}

RecordExtent ExtentOf(std::int64_t bytes) {
  return {bytes / Size, bytes % Size};
}

int OpenStore(RecordStore& store, const std::string& name, StoreOpening how) {
  OsHandle handle = OsNoHandle;
  int status = OsOk;
  switch (how) {
    case StoreOpening::Existing: status = OsOpenReadWrite(name, &handle); break;
    case StoreOpening::OrCreate: status = OsOpenOrCreateReadWrite(name, &handle); break;
    case StoreOpening::LoadTarget: status = OsOpenLoadTarget(name, false, &handle); break;
    case StoreOpening::NewLoadTarget: status = OsOpenLoadTarget(name, true, &handle); break;
  }
  if (status != OsOk) return status;
  store.Handle = handle;
  store.Name = name;
  store.SystemName = how == StoreOpening::LoadTarget || how == StoreOpening::NewLoadTarget;
  store.KnownSize = -1;
  store.Journaled = false;
  // What a command that did not finish left behind is put right first.
  if (how == StoreOpening::NewLoadTarget) return OsOk;
  return RecoverJournal(handle, store.Name, store.SystemName);
}

int OpenScratchStore(RecordStore& store, const std::string& name) {
  OsHandle handle = OsNoHandle;
  const int status = OsOpenScratchBeside(name, &handle);
  if (status != OsOk) return status;
  store.Handle = handle;
  store.Name.clear();  // it has no journal
  store.SystemName = true;
  store.KnownSize = 0;
  store.Journaled = false;
  return OsOk;
}

int CloseStore(RecordStore& store) {
  StoreReleaseSignals(store);
  const int status = OsClose(store.Handle);
  store.Handle = OsNoHandle;
  store.KnownSize = -1;
  store.Journaled = false;
  return status;
}

int StoreSize(const RecordStore& store, std::int64_t* size) {
  *size = 0;
  return OsFileSize(store.Handle, size);
}

int StoreRoomFor(const RecordStore& store, std::int64_t adding) {
  std::int64_t size = 0;
  const int status = StoreSize(store, &size);
  return status != OsOk ? status : CheckRoom(ExtentOf(size).Records, adding);
}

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

int StoreLock(RecordStore& store, bool exclusive) {
  const int status = LockRecordFile(store.Handle, exclusive);
  if (status == OsOk) store.KnownSize = -1;
  return status;
}

int StoreUnlock(RecordStore& store) {
  const int status = OsUnlock(store.Handle);
  store.KnownSize = -1;
  return status;
}

void StoreHoldSignals(RecordStore& store) {
  if (store.Holding) return;
  OsHoldInterrupts();
  store.Holding = true;
}

void StoreReleaseSignals(RecordStore& store) {
  if (!store.Holding) return;
  store.Holding = false;
  OsReleaseInterrupts();
}

int StoreBeginChange(RecordStore& store) {
  store.Committed = false;
  const int status = StoreLock(store, true);
  if (status == OsOk) StoreHoldSignals(store);
  return status;
}

int StoreReserve(RecordStore& store, std::int64_t count) {
  return OsReserve(store.Handle, count * Size);
}

int StoreJournal(RecordStore& store, std::span<const RecordRun> runs) {
  JournalRun bytes[2];
  if (runs.size() > std::size(bytes)) return OsInvalidParameter;
  for (std::size_t k = 0; k < runs.size(); ++k) bytes[k] = {runs[k].First * Size, runs[k].Count * Size};
  const int status = WriteJournal(store.Handle, store.Name, store.SystemName, std::span(bytes, runs.size()));
  if (status == OsOk) store.Journaled = true;
  return status;
}

int StoreRead(RecordStore& store, std::int64_t first, StudentRecord* into, std::int64_t count) {
  std::int64_t done = 0;
  const int status = OsReadAt(store.Handle, first * Size, into, count * Size, &done);
  if (status != OsOk) return status;
  return done < count * Size ? ErrorReadBeyondEnd : OsOk;
}

int StoreWrite(RecordStore& store, std::int64_t first, const StudentRecord* records, std::int64_t count) {
  return PutRecords(store, first, records, count, ErrorDiskFull);
}

int StoreCut(RecordStore& store, std::int64_t records) {
  const int status = OsSetFileSize(store.Handle, records * Size);
  if (status == OsOk) store.KnownSize = records * Size;
  return status;
}

int StoreSync(RecordStore& store) {
  return OsSyncFile(store.Handle);
}

int StoreCommit(RecordStore& store) {
  if (!store.Journaled) return OsOk;
  bool committed = false;
  const int status = CommitJournal(store.Handle, store.Name, store.SystemName, &committed);
  // From here on the change's writes are the file; a change whose journal
  // could not be removed is still to be undone.
  store.Committed = committed;
  store.Journaled = !committed;
  return status;
}

int StoreRollBack(RecordStore& store) {
  store.Journaled = false;
  store.KnownSize = -1;
  return RecoverJournal(store.Handle, store.Name, store.SystemName);
}

int StoreEndChange(RecordStore& store) {
  const int committed = StoreCommit(store);
  if (committed != OsOk) return committed;
  StoreReleaseSignals(store);
  return StoreUnlock(store);
}

void StoreDiscardCreated(RecordStore& store) {
  store.Journaled = false;
  (void)OsRemoveFile(store.Name);
  (void)OsRemoveBeside(JournalNameOf(store.Name), true);
}

int StoreCopyRecords(RecordStore& store, RecordStore& source, std::int64_t count, bool append,
                     std::span<StudentRecord> piece) {
  std::int64_t bytes = 0;
  int status = StoreSize(store, &bytes);
  if (status != OsOk) return status;
  store.KnownSize = bytes;
  const std::int64_t first = append ? ExtentOf(bytes).Records : 0;
  status = CheckRoom(first, count);
  // Everything from the first record written on is overwritten or cut; the
  // room is asked for once the journal has taken its own.
  const RecordRun kept{first, AllRecords};
  if (status == OsOk) status = StoreJournal(store, std::span(&kept, 1));
  if (status == OsOk) status = StoreReserve(store, first + count);
  const auto room = static_cast<std::int64_t>(piece.size());
  for (std::int64_t from = 0; status == OsOk && from < count; from += room) {
    const std::int64_t taken = std::min(room, count - from);
    status = StoreRead(source, from, piece.data(), taken);
    // One request a record, as every record file is written.
    for (std::int64_t i = 0; i < taken && status == OsOk; ++i) {
      status = PutRecords(store, first + from + i, &piece[static_cast<std::size_t>(i)], 1, OsDiskFull);
    }
  }
  if (status == OsOk && !append && bytes > (first + count) * Size) status = StoreCut(store, first + count);
  // The commit syncs the file, then the folder that holds its name.
  if (status == OsOk) status = StoreCommit(store);
  return status;
}

// ---- Reading a record file through ----------------------------------------------

int OpenReader(RecordReader& reader, const std::string& name, bool standardInput) {
  reader = RecordReader{};
  OsHandle handle = OsNoHandle;
  int status = standardInput ? OsOpenStandardInput(&handle) : OsOpenReadOnly(name, &handle);
  if (status != OsOk) return status;
  reader.Store.Handle = handle;
  reader.Store.Name = name;
  reader.Store.SystemName = true;
  bool seekable = false;
  status = OsCanSeek(handle, &seekable);
  reader.InOrder = standardInput || !seekable;
  // The shared lock of the menu's listing, held to the end of the reading
  // where the file can hold one. Standard input is the caller's opening of
  // its file, which not every system lets hold a lock (Wine refuses one on an
  // inherited handle): refused there, it is read without.
  if (status == OsOk && seekable) {
    const int locked = LockRecordFile(handle, false);
    if (!standardInput) status = locked;
  }
  if (status == OsOk && seekable && !standardInput) status = PutRightFirst(reader, name);
  if (status != OsOk) CloseReader(reader);
  return status;
}

int NextRecord(RecordReader& reader, StudentRecord& record, bool* taken) {
  *taken = false;
  if (reader.Ended) return OsOk;
  char* to = reinterpret_cast<char*>(&record);
  std::int64_t done = 0;
  const int status = reader.InOrder ? ReadInOrder(reader, to, Size, &done)
                                    : OsReadAt(reader.Store.Handle, reader.Offset, to, Size, &done);
  if (status != OsOk) return status;
  if (done < Size) {
    reader.Ended = true;
    reader.PieceBytes = done;
    return OsOk;
  }
  reader.Offset += Size;
  ++reader.Number;
  *taken = true;
  return OsOk;
}

int SkipTo(RecordReader& reader, std::int64_t first, StudentRecord& record) {
  if (reader.InOrder) {
    bool taken = true;
    while (taken && reader.Number < first - 1) {
      const int status = NextRecord(reader, record, &taken);
      if (status != OsOk) return status;
    }
    return OsOk;
  }
  reader.Number = first - 1;
  // Far beyond any file there can be; the offsets of the reads must not
  // overflow on the way there.
  if (first - 1 > INT64_MAX / Size / 2) {
    reader.Ended = true;
    return OsOk;
  }
  reader.Offset = (first - 1) * Size;
  return OsOk;
}

void CloseReader(RecordReader& reader) {
  (void)OsClose(reader.Store.Handle);
  reader.Store.Handle = OsNoHandle;
}
