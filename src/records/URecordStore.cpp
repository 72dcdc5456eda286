// The record store: every read, write, cut and reservation of a record file.
#include "URecordStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../base/UFailure.h"
#include "../base/UPipeline.h"
#include "UJournal.h"

namespace {

constexpr auto Size = static_cast<std::int64_t>(RecordSize);

// The one change of this process that is journaled and not yet committed:
// the fatal report rolls it back before it is written (the report cannot be
// handed it). Only the menu and the load change a file, one at a time.
RecordStore* UnderWay = nullptr;

void RollBackUnderWay() {
  RecordStore* store = UnderWay;
  UnderWay = nullptr;
  if (store != nullptr) (void)StoreRollBack(*store);
}

// Whether bytes [from, to) may be written or cut now: every byte below the
// length the file had when the change was declared lies in a journaled run.
bool MayTouch(const RecordStore& store, std::int64_t from, std::int64_t to) {
  if (store.Unjournaled) return store.State != StoreState::Closed;
  if (store.State != StoreState::Journaled && store.State != StoreState::Written) return false;
  if (to > store.OriginalSize) to = store.OriginalSize;
  if (from >= to) return true;
  // The kept runs are in order and apart: [from, to) lies in one of them, or
  // it reaches a byte no run keeps.
  auto after = std::upper_bound(store.Kept.begin(), store.Kept.end(), from,
                                [](std::int64_t at, const JournalRun& run) { return at < run.Offset; });
  if (after == store.Kept.begin()) return false;
  const JournalRun& run = *(after - 1);
  return to <= run.Offset + run.Length;
}

// A write or a cut was tried: made, the file is no longer as before; failed,
// nothing more may be written until the rollback.
int AfterTouch(RecordStore& store, int status) {
  if (store.Unjournaled) return status;
  store.State = status == OsOk ? StoreState::Written : StoreState::Failed;
  return status;
}

// Tells on standard error, in the locale's text, that a journal left by a
// file before this one was removed.
void TellStaleRemoved(const std::string& journalPath) {
  std::string line = "students: ";
  OsCp1251ToSystemText("старый журнал "_cp, line);
  // The final path in the form people read (on Windows it is UTF-8 of a
  // verbatim path, neither the locale's text nor the form they type).
  OsCp1251ToSystemText(OsFinalPathText(journalPath), line);
  OsCp1251ToSystemText(" удалён"_cp, line);
  line.push_back('\n');
  OsWriteStandardError(line.data(), static_cast<std::int64_t>(line.size()));
}

// The journal's path of the store's file, from the file itself.
int FindJournalPath(RecordStore& store) {
  std::string final;
  const int status = OsFinalPathOf(store.Handle, store.Name, store.SystemName, &final);
  if (status == OsOk) store.JournalPath = JournalPathOf(final);
  return status;
}

// A refusal that names what lies at the journal's path.
int Refuse(RecordStore& store, const JournalLook& look) {
  store.Refusal = ForeignJournalMessage(store.JournalPath, look);
  return ErrorForeignJournal;
}

// Puts right what a change that did not finish left beside the file (held:
// the caller has the exclusive lock already).
int PutRight(RecordStore& store, bool held) {
  JournalLook look;
  const int status = RecoverJournal(store.Handle, store.JournalPath, held, &look);
  if (status == ErrorForeignJournal) return Refuse(store, look);
  return status;
}

// For a file just made: a journal left at its name is no journal of its own.
int ForgetStale(RecordStore& store) {
  JournalLook look;
  bool removed = false;
  const int status = RemoveStaleJournal(store.Handle, store.JournalPath, &removed, &look);
  if (status == ErrorForeignJournal) return Refuse(store, look);
  if (removed) TellStaleRemoved(store.JournalPath);
  return status;
}

// A record file a command names changes only while no worker of the
// pipeline lives, so that the interrupts the change holds on this thread
// are held for the whole process; a load's scratch file may grow meanwhile.
bool WorkersForbid(const RecordStore& store) {
  return !store.Unjournaled && PipelineLiveWorkers() != 0;
}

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
  if (!MayTouch(store, offset, offset + bytes)) return ErrorNotJournaled;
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
    return AfterTouch(store, status != OsOk ? status : shortWrite);
  }
  store.KnownSize = std::max(offset + bytes, sizeBefore);
  return AfterTouch(store, OsOk);
}

// Under the shared lock no copy of the program is writing the file, so a
// journal beside it is one that a command left behind: it is played back
// through an opening that may write (the shared lock given back meanwhile,
// for the exclusive one). Where the file or its folder cannot be written, a
// whole journal is ErrorUnfinishedChange; a torn one changed nothing yet. A
// foreign one is refused, and the file not read.
int PutRightFirst(RecordReader& reader, const std::string& name) {
  RecordStore& store = reader.Store;
  int status = FindJournalPath(store);
  if (status != OsOk) return status;
  JournalLook look;
  status = LookAtJournal(store.Handle, store.JournalPath, &look);
  if (status != OsOk || look.Finding == JournalFinding::None) return status;
  if (look.Finding == JournalFinding::Foreign) return Refuse(store, look);
  OsHandle writable = OsNoHandle;
  if (OsOpenLoadTarget(name, false, &writable) != OsOk) {
    return look.Finding == JournalFinding::Whole ? ErrorUnfinishedChange : OsOk;
  }
  // The name must still be the file read: its journal is played back into it alone.
  std::uint64_t volume = 0, index = 0, writableVolume = 0, writableIndex = 0;
  status = OsFileIdentity(store.Handle, &volume, &index);
  if (status == OsOk) status = OsFileIdentity(writable, &writableVolume, &writableIndex);
  if (status == OsOk && (volume != writableVolume || index != writableIndex)) status = ErrorUnfinishedChange;
  if (status == OsOk) status = OsUnlock(store.Handle);
  if (status == OsOk) {
    status = RecoverJournal(writable, store.JournalPath, false, &look);
    if (status == ErrorForeignJournal) status = Refuse(store, look);
  }
  const int closed = OsClose(writable);
  if (status == OsOk) status = closed;
  if (status == OsOk) status = LockRecordFile(store.Handle, false);
  return status;
}

// Fills the reader's batch anew with one positioned request: as many records
// as are left, at most a batch.
int ReadBatchAt(BatchReader& reader) {
  reader.Count = 0;
  const std::int64_t wanted = reader.Left < 0 ? BatchRecords : std::min(reader.Left, BatchRecords);
  if (wanted == 0) {
    reader.Ended = true;
    return OsOk;
  }
  std::int64_t done = 0;
  const int status = OsReadAt(reader.Handle, reader.Offset, reader.Batch.data(), wanted * Size, &done);
  if (status != OsOk) return status;
  reader.Count = done / Size;
  reader.Offset += reader.Count * Size;
  if (reader.Left >= 0) {
    reader.Left -= reader.Count;
    // The records that were there are taken before the shortfall is told.
    if (reader.Count < wanted) reader.Failure = ErrorReadBeyondEnd;
  } else if (reader.Count < wanted) {
    reader.Ended = true;
    reader.PieceBytes = done % Size;
  }
  return OsOk;
}

// Fills the batch in order: the bytes of a record begun move to its start,
// then requests follow until one gives the rest of a record at least.
int ReadBatchInOrder(BatchReader& reader) {
  char* bytes = reinterpret_cast<char*>(reader.Batch.data());
  std::copy_n(bytes + reader.Count * Size, reader.TailBytes, bytes);
  std::int64_t have = reader.TailBytes;
  reader.Count = 0;
  reader.TailBytes = 0;
  const std::int64_t room = reader.Left < 0 ? BatchRecords : std::min(reader.Left, BatchRecords);
  if (room == 0) {
    reader.Ended = true;
    return OsOk;
  }
  while (have < Size) {
    std::int64_t got = 0;
    const int status = OsRead(reader.Handle, bytes + have, room * Size - have, &got);
    if (status != OsOk) return status;
    if (got == 0) {
      reader.Ended = true;
      reader.PieceBytes = have;
      if (reader.Left >= 0) reader.Failure = ErrorReadBeyondEnd;
      return OsOk;
    }
    have += got;
  }
  reader.Count = have / Size;
  reader.TailBytes = have % Size;
  if (reader.Left >= 0) reader.Left -= reader.Count;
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
  bool made = how == StoreOpening::NewLoadTarget;
  if (how == StoreOpening::OrCreate) {
    bool existed = true;
    status = OsIsExistingFile(name, &existed);
    if (status != OsOk) return status;
    made = !existed;
  }
  switch (how) {
    case StoreOpening::Existing: status = OsOpenReadWrite(name, &handle); break;
    case StoreOpening::OrCreate: status = OsOpenOrCreateReadWrite(name, &handle); break;
    case StoreOpening::LoadTarget: status = OsOpenLoadTarget(name, false, &handle); break;
    case StoreOpening::NewLoadTarget: status = OsOpenLoadTarget(name, true, &handle); break;
  }
  if (status != OsOk) return status;
  store.Handle = handle;
  store.Name = name;
  store.Made = made;
  store.SystemName = how == StoreOpening::LoadTarget || how == StoreOpening::NewLoadTarget;
  store.KnownSize = -1;
  store.State = StoreState::Reading;
  store.Unjournaled = false;
  store.Refusal.clear();
  bool plain = false;
  status = OsIsPlainFile(handle, &plain);
  if (status != OsOk) return status;
  // A device keeps nothing a journal could give back, and its folder (/dev)
  // is no place for one.
  if (!plain) {
    store.Unjournaled = true;
    store.JournalPath.clear();
    return OsOk;
  }
  status = FindJournalPath(store);
  if (status != OsOk) return status;
  // What a change that did not finish left behind is put right first; a
  // new file has nothing of its own to put right.
  return made ? ForgetStale(store) : PutRight(store, false);
}

std::string StoreMessage(const RecordStore& store, int status) {
  if (status == ErrorForeignJournal && !store.Refusal.empty()) return store.Refusal;
  return QueryMessage(status);
}

int OpenScratchStore(RecordStore& store, const std::string& name) {
  OsHandle handle = OsNoHandle;
  const int status = OsOpenScratchBeside(name, &handle);
  if (status != OsOk) return status;
  store.Handle = handle;
  store.Name.clear();  // it has no journal
  store.JournalPath.clear();
  store.SystemName = true;
  store.KnownSize = 0;
  store.State = StoreState::Reading;
  store.Unjournaled = true;
  return OsOk;
}

int StoreNameScratch(RecordStore& scratch, const std::string& name, bool* named) {
  *named = false;
  int status = OsSyncFile(scratch.Handle);
  if (status != OsOk) return status;
  // The name is new: a journal a removed file left there must not be played
  // back into the file it becomes.
  std::string final;
  status = OsFinalPathOfNew(name, true, &final);
  if (status != OsOk) return status;
  scratch.JournalPath = JournalPathOf(final);
  status = ForgetStale(scratch);
  scratch.JournalPath.clear();
  if (status != OsOk) return status;
  return OsNameScratch(scratch.Handle, name, named);
}

int CloseStore(RecordStore& store) {
  // A change that was not made is undone before its lock goes.
  if (store.State == StoreState::Journaled || store.State == StoreState::Written ||
      store.State == StoreState::Failed) {
    (void)StoreRollBack(store);
  }
  StoreReleaseSignals(store);
  const int status = OsClose(store.Handle);
  store.Handle = OsNoHandle;
  store.KnownSize = -1;
  store.State = StoreState::Closed;
  if (UnderWay == &store) UnderWay = nullptr;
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

int StoreMayChange(const RecordStore& store) {
  if (store.Unjournaled) return OsOk;
  std::int64_t links = 1;
  const int status = OsLinkCount(store.Handle, &links);
  if (status != OsOk) return status;
  return links > 1 ? ErrorSeveralNames : OsOk;
}

int StoreEnterChange(RecordStore& store) {
  if (store.State != StoreState::Reading) return OsInvalidParameter;
  const int status = StoreMayChange(store);
  if (status != OsOk) return status;
  StoreHoldSignals(store);
  store.State = StoreState::Locked;
  return OsOk;
}

int StoreBeginChange(RecordStore& store) {
  int status = StoreLock(store, true);
  if (status != OsOk) return status;
  status = StoreEnterChange(store);
  if (status != OsOk) (void)StoreUnlock(store);
  return status;
}

int StoreReserve(RecordStore& store, std::int64_t count) {
  return OsReserve(store.Handle, count * Size);
}

int StoreDeclare(RecordStore& store, std::span<const DeclaredChange> changes) {
  if (store.State != StoreState::Locked) return OsInvalidParameter;
  if (WorkersForbid(store)) return ErrorWorkersAlive;
  std::int64_t length = 0;
  int status = OsFileSize(store.Handle, &length);
  if (status != OsOk) return status;
  store.KnownSize = length;
  store.OriginalSize = length;
  store.Kept.clear();
  bool ordered = true;
  for (const DeclaredChange& change : changes) {
    std::int64_t from = 0;
    std::int64_t to = length;
    switch (change.Kind) {
      case ChangeKind::Append: from = ExtentOf(length).Records * Size; break;
      case ChangeKind::Overwrite:
        from = change.First * Size;
        to = change.Count > AllRecords ? length : (change.First + change.Count) * Size;
        break;
      case ChangeKind::CutFrom: from = change.First * Size; break;
      case ChangeKind::ReplaceAll: break;
    }
    if (from < 0 || change.First < 0 || change.First > AllRecords || change.Count < 0) {
      store.Kept.clear();
      return OsInvalidParameter;
    }
    if (to > length) to = length;
    if (from >= to) continue;
    if (!store.Kept.empty() && from < store.Kept.back().Offset) ordered = false;
    store.Kept.push_back({from, to - from});
  }
  // In order, joined where they meet or overlap: the journal keeps them so,
  // and MayTouch looks a write up among them.
  if (!ordered)
    std::sort(store.Kept.begin(), store.Kept.end(),
              [](const JournalRun& a, const JournalRun& b) { return a.Offset < b.Offset; });
  std::size_t joined = 0;
  for (const JournalRun& run : store.Kept) {
    JournalRun& last = store.Kept[joined > 0 ? joined - 1 : 0];
    if (joined > 0 && run.Offset <= last.Offset + last.Length) {
      last.Length = std::max(last.Offset + last.Length, run.Offset + run.Length) - last.Offset;
    } else {
      store.Kept[joined++] = run;
    }
  }
  store.Kept.resize(joined);
  if (store.Unjournaled) {
    store.State = StoreState::Journaled;
    return OsOk;
  }
  status = WriteJournal(store.Handle, store.JournalPath, store.Kept, store.Progress);
  if (status == OsFileExists) {
    // Something took the journal's name since the opening looked.
    JournalLook look;
    status = LookAtJournal(store.Handle, store.JournalPath, &look);
    if (status == OsOk)
      status = look.Finding == JournalFinding::Foreign ? Refuse(store, look) : ErrorUnfinishedChange;
  }
  if (status != OsOk) {
    store.Kept.clear();
    return status;
  }
  store.State = StoreState::Journaled;
  UnderWay = &store;
  SetFatalCleanup(RollBackUnderWay);
  return OsOk;
}

int StoreRead(RecordStore& store, std::int64_t first, StudentRecord* into, std::int64_t count) {
  std::int64_t done = 0;
  const int status = OsReadAt(store.Handle, first * Size, into, count * Size, &done);
  if (status != OsOk) return status;
  return done < count * Size ? ErrorReadBeyondEnd : OsOk;
}

int StoreReadUpTo(RecordStore& store, std::int64_t first, StudentRecord* into, std::int64_t count,
                  std::int64_t* got) {
  std::int64_t done = 0;
  const int status = OsReadAt(store.Handle, first * Size, into, count * Size, &done);
  *got = status == OsOk ? done / Size : 0;
  return status;
}

int StoreWrite(RecordStore& store, std::int64_t first, const StudentRecord* records, std::int64_t count) {
  if (WorkersForbid(store)) return ErrorWorkersAlive;
  return PutRecords(store, first, records, count, ErrorDiskFull);
}

int StoreCut(RecordStore& store, std::int64_t records) {
  if (WorkersForbid(store)) return ErrorWorkersAlive;
  std::int64_t size = store.KnownSize;
  if (size < 0) {
    const int status = OsFileSize(store.Handle, &size);
    if (status != OsOk) return status;
  }
  if (!MayTouch(store, records * Size, size)) return ErrorNotJournaled;
  const int status = OsSetFileSize(store.Handle, records * Size);
  store.KnownSize = status == OsOk ? records * Size : -1;
  return AfterTouch(store, status);
}

int StoreSync(RecordStore& store) {
  return OsSyncFile(store.Handle);
}

int StoreCommit(RecordStore& store) {
  if (store.State != StoreState::Journaled && store.State != StoreState::Written) return OsOk;
  if (store.Unjournaled) {
    const int status = OsSyncFile(store.Handle);
    if (status == OsOk) store.State = StoreState::Committed;
    return status;
  }
  bool committed = false;
  const int status = CommitJournal(store.Handle, store.JournalPath, &committed);
  // From here on the change's writes are the file; a change whose journal
  // could not be removed is still to be undone.
  store.State = committed ? StoreState::Committed : StoreState::Failed;
  if (committed && UnderWay == &store) UnderWay = nullptr;
  return status;
}

int StoreRollBack(RecordStore& store) {
  if (UnderWay == &store) UnderWay = nullptr;
  store.KnownSize = -1;
  if (store.State != StoreState::Journaled && store.State != StoreState::Written &&
      store.State != StoreState::Failed) {
    return OsOk;
  }
  if (store.Unjournaled) {
    store.State = StoreState::Locked;
    return OsOk;
  }
  const int status = PutRight(store, true);
  store.State = status == OsOk ? StoreState::Locked : StoreState::Failed;
  return status;
}

int StoreEndChange(RecordStore& store) {
  const int committed = StoreCommit(store);
  if (committed != OsOk) return committed;
  if (store.State == StoreState::Failed) return ErrorUnfinishedChange;
  StoreReleaseSignals(store);
  if (store.State != StoreState::Closed) store.State = StoreState::Reading;
  return StoreUnlock(store);
}

void StoreDiscardCreated(RecordStore& store) {
  (void)StoreRollBack(store);
  (void)OsRemoveFile(store.Name);
}

int StoreCopyRecords(RecordStore& store, RecordStore& source, std::int64_t count, bool append) {
  std::int64_t bytes = 0;
  int status = StoreSize(store, &bytes);
  if (status != OsOk) return status;
  store.KnownSize = bytes;
  const std::int64_t first = append ? ExtentOf(bytes).Records : 0;
  status = CheckRoom(first, count);
  // Everything from the first record written on is overwritten or cut; the
  // room is asked for once the journal has taken its own.
  const DeclaredChange change =
      append ? DeclaredChange{ChangeKind::Append} : DeclaredChange{ChangeKind::ReplaceAll};
  if (status == OsOk) status = StoreDeclare(store, std::span(&change, 1));
  if (status == OsOk) status = StoreReserve(store, first + count);
  BatchReader reader;
  if (status == OsOk) StartReading(reader, source, false, 0, count);
  // Each batch read goes out as it came, in one write.
  for (std::int64_t at = first; status == OsOk;) {
    const StudentRecord* record = nullptr;
    status = NextInBatch(reader, &record);
    if (status != OsOk || record == nullptr) break;
    const std::int64_t taken = reader.Count - reader.Next + 1;
    status = PutRecords(store, at, record, taken, OsDiskFull);
    at += taken;
    reader.Next = reader.Count;
    TellProgress(store.Progress, StoreStep::Copy, at - first, count);
  }
  if (status == OsOk && !append && bytes > (first + count) * Size) status = StoreCut(store, first + count);
  // The commit syncs the file, then the folder that holds its name.
  if (status == OsOk) status = StoreCommit(store);
  return status;
}

// ---- Records in batches ------------------------------------------------------------

void StartReading(BatchReader& reader, const RecordStore& store, bool inOrder, std::int64_t first,
                  std::int64_t count) {
  reader.Handle = store.Handle;
  reader.InOrder = inOrder;
  reader.Offset = first * Size;
  reader.Left = count;
  reader.Count = 0;
  reader.Next = 0;
  reader.TailBytes = 0;
  reader.Ended = false;
  reader.PieceBytes = 0;
  reader.Failure = OsOk;
}

int NextInBatch(BatchReader& reader, const StudentRecord** record) {
  *record = nullptr;
  if (reader.Next == reader.Count) {
    if (reader.Failure != OsOk) return reader.Failure;
    if (reader.Ended) return OsOk;
    reader.Next = 0;
    // Made at the first read, as large as the records left to read need: a
    // file read by the pipeline never needs it, and a short file (a menu
    // command's look at a few records) has no batch of 262 KiB to clear.
    const std::int64_t room = reader.Left < 0 ? BatchRecords : std::min(reader.Left, BatchRecords);
    if (static_cast<std::int64_t>(reader.Batch.size()) < std::max<std::int64_t>(room, 1))
      reader.Batch.resize(static_cast<std::size_t>(std::max<std::int64_t>(room, 1)));
    const int status = reader.InOrder ? ReadBatchInOrder(reader) : ReadBatchAt(reader);
    if (status != OsOk) return status;
    if (reader.Count == 0) return reader.Failure;
  }
  *record = &reader.Batch[static_cast<std::size_t>(reader.Next++)];
  return OsOk;
}

void StartWriteBehind(BatchWriter& writer) {
  const std::int64_t written = writer.First * Size;
  if (!writer.WriteBehind || written - writer.Behind < OsWriteBackBytes) return;
  OsStartWriteBack(writer.Store->Handle, writer.Behind, written - writer.Behind);
  writer.Behind = written;
}

void StartWriting(BatchWriter& writer, RecordStore& store, std::int64_t first, int shortWrite) {
  writer.Store = &store;
  writer.First = first;
  writer.Count = 0;
  writer.ShortWrite = shortWrite;
  writer.Behind = first * Size;
}

int PutInBatch(BatchWriter& writer, const StudentRecord& record) {
  // The batch grows as records come, up to BatchRecords: writing a few
  // records clears no batch of 262 KiB.
  if (writer.Count == static_cast<std::int64_t>(writer.Batch.size())) {
    writer.Batch.resize(
        static_cast<std::size_t>(std::min(BatchRecords, std::max<std::int64_t>(16, 2 * writer.Count))));
  }
  writer.Batch[static_cast<std::size_t>(writer.Count++)] = record;
  return writer.Count == BatchRecords ? FinishWriting(writer) : OsOk;
}

int PutManyInBatch(BatchWriter& writer, const StudentRecord* records, std::int64_t count) {
  if (writer.Count == 0 && count >= BatchRecords) {
    const int status = PutRecords(*writer.Store, writer.First, records, count, writer.ShortWrite);
    if (status == OsOk) writer.First += count;
    if (status == OsOk) StartWriteBehind(writer);
    return status;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const int status = PutInBatch(writer, records[i]);
    if (status != OsOk) return status;
  }
  return OsOk;
}

int FinishWriting(BatchWriter& writer) {
  if (writer.Count == 0) return OsOk;
  const std::int64_t count = writer.Count;
  writer.Count = 0;
  const int status = PutRecords(*writer.Store, writer.First, writer.Batch.data(), count, writer.ShortWrite);
  if (status == OsOk) writer.First += count;
  if (status == OsOk) StartWriteBehind(writer);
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
  reader.Store.State = StoreState::Reading;
  bool seekable = false;
  status = OsCanSeek(handle, &seekable);
  bool plain = false;
  if (status == OsOk && seekable && !standardInput) status = OsIsPlainFile(handle, &plain);
  reader.InOrder = standardInput || !seekable;
  // The shared lock of the menu's listing, held to the end of the reading
  // where the file can hold one. Standard input is the caller's opening of
  // its file, which not every system lets hold a lock (Wine refuses one on an
  // inherited handle): refused there, it is read without.
  if (status == OsOk && seekable) {
    const int locked = LockRecordFile(handle, false);
    if (!standardInput) status = locked;
  }
  if (status == OsOk && plain) status = PutRightFirst(reader, name);
  if (status != OsOk) CloseReader(reader);
  StartReading(reader.Batches, reader.Store, reader.InOrder, 0, -1);
  return status;
}

int NextRecord(RecordReader& reader, StudentRecord& record, bool* taken) {
  *taken = false;
  const StudentRecord* next = nullptr;
  const int status = NextInBatch(reader.Batches, &next);
  if (status != OsOk) return status;
  if (next == nullptr) {
    reader.PieceBytes = reader.Batches.PieceBytes;
    return OsOk;
  }
  record = *next;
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
    reader.Batches.Ended = true;
    return OsOk;
  }
  StartReading(reader.Batches, reader.Store, false, first - 1, -1);
  return OsOk;
}

void CloseReader(RecordReader& reader) {
  if (reader.Store.Handle != OsNoHandle) (void)OsClose(reader.Store.Handle);
  reader.Store.Handle = OsNoHandle;
  reader.Store.State = StoreState::Closed;
}

void OpenAgainForReading(const RecordReader& reader, RecordStore& again) {
  again.State = StoreState::Reading;
  if (OsOpenAgainForReading(reader.Store.Handle, &again.Handle) != OsOk) again.Handle = reader.Store.Handle;
}

void CloseAgain(const RecordReader& reader, RecordStore& again) {
  if (again.Handle != reader.Store.Handle && again.Handle != OsNoHandle) (void)OsClose(again.Handle);
  again.Handle = OsNoHandle;
  again.State = StoreState::Closed;
}
