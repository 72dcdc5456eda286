// The record store: every read, write, cut and reservation of a record file.
#include "URecordStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "../dialogue/UAwait.h"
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

int StoreNameScratch(RecordStore& scratch, const std::string& name, bool* named) {
  *named = false;
  const int synced = OsSyncFile(scratch.Handle);
  if (synced != OsOk) return synced;
  return OsNameScratch(scratch.Handle, name, named);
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

// The records read ahead lie in a ring of slots, a window of the order
// each; thread t reads windows t, t + T, t + 2T, ... into their slots, once
// the caller is done with what a slot held before. The threads sleep while
// they wait: the caller's showing of a window takes about as long as a
// thread's reading of it, and a thread that looked again and again would
// take the processor of one that works.
struct AheadReader {
  RecordStore* Store = nullptr;
  const std::uint32_t* Numbers = nullptr;
  std::size_t Stride = 0;
  std::int64_t Count = 0;
  std::int64_t Window = 1;  // records a slot
  std::int64_t Slots = 1;
  std::vector<StudentRecord> Ring;
  std::unique_ptr<Signal[]> Ready;     // the window a slot holds, read
  std::unique_ptr<Signal[]> Consumed;  // the window the caller is done with in a slot
  std::unique_ptr<int[]> Status;       // of the reading of the window a slot holds
  std::vector<std::thread> Threads;
  std::atomic<bool> Stop{false};
  std::int64_t Next = 0;  // the caller's place in the order
  StudentRecord Own{};    // a record read without threads
};

namespace {

std::uint32_t NumberAt(const AheadReader& reader, std::int64_t i) {
  std::uint32_t number = 0;
  std::memcpy(&number,
              reinterpret_cast<const char*>(reader.Numbers) + static_cast<std::size_t>(i) * reader.Stride,
              sizeof number);
  return number;
}

void ReadAheadWindows(AheadReader* reader, std::int64_t first, std::int64_t step) {
  AheadReader& r = *reader;
  const std::int64_t windows = (r.Count + r.Window - 1) / r.Window;
  for (std::int64_t w = first; w < windows; w += step) {
    const std::int64_t slot = w % r.Slots;
    // The slot is free once the caller is done with the window before in it.
    r.Consumed[slot].Await(
        [&] { return r.Stop.load(std::memory_order_acquire) || r.Consumed[slot].Get() >= w - r.Slots; }, 0);
    if (r.Stop.load(std::memory_order_acquire)) return;
    int status = OsOk;
    StudentRecord* into = &r.Ring[static_cast<std::size_t>(slot * r.Window)];
    for (std::int64_t i = w * r.Window; i < std::min(r.Count, (w + 1) * r.Window) && status == OsOk; ++i)
      status = StoreRead(*r.Store, std::int64_t{NumberAt(r, i)} - 1, &into[i - w * r.Window], 1);
    r.Status[slot] = status;
    r.Ready[slot].Set(w);
  }
}

}  // namespace

namespace {

// Ends the threads: a thread that waits for a slot wakes, as the slot's
// value changes, and sees Stop.
void StopReadingAhead(AheadReader& r) {
  r.Stop.store(true, std::memory_order_release);
  for (std::int64_t s = 0; s < r.Slots; ++s) r.Consumed[s].Set(std::numeric_limits<std::int64_t>::max());
  for (std::thread& thread : r.Threads) thread.join();
  r.Threads.clear();
}

}  // namespace

void AheadReaderEnd::operator()(AheadReader* reader) const {
  StopReadingAhead(*reader);
  delete reader;
}

AheadReaderHandle StartReadingAhead(RecordStore& store, const std::uint32_t* numbers, std::size_t stride,
                                    std::int64_t count, int threads) {
  AheadReaderHandle reader(new AheadReader);
  AheadReader& r = *reader;
  r.Store = &store;
  r.Numbers = numbers;
  r.Stride = stride;
  r.Count = count;
  threads = std::max(threads, 1);
  // Two slots a thread, a megabyte in all.
  r.Slots = 2 * threads;
  constexpr std::int64_t Room = std::int64_t{1} << 20;
  r.Window = std::max<std::int64_t>(1, Room / (r.Slots * Size));
  r.Ready = std::make_unique<Signal[]>(static_cast<std::size_t>(r.Slots));
  r.Consumed = std::make_unique<Signal[]>(static_cast<std::size_t>(r.Slots));
  r.Status = std::make_unique<int[]>(static_cast<std::size_t>(r.Slots));
  for (std::int64_t s = 0; s < r.Slots; ++s) {
    r.Ready[s].Set(-1);
    r.Consumed[s].Set(-1);
  }
  if (count <= r.Window) return reader;  // one window: no threads
  r.Ring.resize(static_cast<std::size_t>(r.Slots * r.Window));
  try {
    for (int t = 0; t < threads; ++t) r.Threads.emplace_back(ReadAheadWindows, &r, t, threads);
  } catch (const std::exception&) {
    // The windows of a thread that was not made would never come: without
    // all of its threads the reader reads each record when it is asked for.
    StopReadingAhead(r);
  }
  return reader;
}

int NextAhead(AheadReader& r, const StudentRecord** record) {
  const std::int64_t i = r.Next++;
  if (r.Threads.empty()) {
    *record = &r.Own;
    return StoreRead(*r.Store, std::int64_t{NumberAt(r, i)} - 1, &r.Own, 1);
  }
  const std::int64_t w = i / r.Window;
  const std::int64_t slot = w % r.Slots;
  // The window before in this slot is done with once its last record was taken.
  if (i % r.Window == 0 && w > 0) {
    const std::int64_t before = (w - 1) % r.Slots;
    r.Consumed[before].Set(w - 1);
  }
  r.Ready[slot].Await([&] { return r.Ready[slot].Get() >= w; }, 0);
  *record = &r.Ring[static_cast<std::size_t>(slot * r.Window + i % r.Window)];
  return r.Status[slot];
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

int StoreCopyRecords(RecordStore& store, RecordStore& source, std::int64_t count, bool append) {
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
  reader.Batch.resize(static_cast<std::size_t>(BatchRecords));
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
    const int status = reader.InOrder ? ReadBatchInOrder(reader) : ReadBatchAt(reader);
    if (status != OsOk) return status;
    if (reader.Count == 0) return reader.Failure;
  }
  *record = &reader.Batch[static_cast<std::size_t>(reader.Next++)];
  return OsOk;
}

// The records written since the last start of their way to the disk go,
// once they are many: a start costs about as much as the request itself.
void StartWriteBehind(BatchWriter& writer) {
  constexpr std::int64_t Many = std::int64_t{8} << 20;
  const std::int64_t written = writer.First * Size;
  if (!writer.WriteBehind || written - writer.Behind < Many) return;
  OsStartWriteBack(writer.Store->Handle, writer.Behind, written - writer.Behind);
  writer.Behind = written;
}

void StartWriting(BatchWriter& writer, RecordStore& store, std::int64_t first, int shortWrite) {
  writer.Store = &store;
  writer.First = first;
  writer.Batch.resize(static_cast<std::size_t>(BatchRecords));
  writer.Count = 0;
  writer.ShortWrite = shortWrite;
  writer.Behind = first * Size;
}

int PutInBatch(BatchWriter& writer, const StudentRecord& record) {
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
  (void)OsClose(reader.Store.Handle);
  reader.Store.Handle = OsNoHandle;
}
