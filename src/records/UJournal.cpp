// The rollback journal. Its layout, all numbers little-endian:
//
//   0   16 bytes  "students journal"
//   16  8 bytes   the record file's length before the command
//   24  8 bytes   how many runs follow
//   32  8 bytes   how many bytes follow the header
//   40  8 bytes   the checksum of every byte after the header, then of
//                 bytes 0 to 39 (see Checksum)
//   48  16 bytes  zero
//   64  the runs, each its offset (8 bytes), its length (8 bytes) and then
//       that many bytes of the record file as they were
//
// The header is written last and the journal synced after it, so a journal
// whose checksum holds was written whole before the record file was touched.
// The runs are written in the order of their offsets, apart from each other.
#include "UJournal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../base/UCp1251.h"
#include "URecordIo.h"
#include "UTypes.h"

namespace {

constexpr char Mark[16] = {'s', 't', 'u', 'd', 'e', 'n', 't', 's', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l'};
constexpr std::int64_t HeaderSize = 64;
constexpr std::int64_t RunHeadSize = 16;
// The journal moves its bytes a batch of whole records at a time, as the
// record store moves records.
constexpr std::int64_t BatchSize = std::int64_t{RecordSize} * BatchRecords;

// FNV-1a folded over 8-byte words, so that summing a journal of hundreds of
// megabytes costs little next to writing it. The bytes are one stream,
// however they are handed over: a word split between two batches waits for
// its rest; Final takes the last few bytes one at a time.
struct Checksum {
  std::uint64_t Value = 14695981039346656037ull;
  char Carry[8] = {};
  int Carried = 0;

  void Word(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    Value = (Value ^ word) * 1099511628211ull;
    Value ^= Value >> 29;
  }
  void Add(const char* data, std::int64_t size) {
    std::int64_t i = 0;
    while (Carried > 0 && Carried < 8 && i < size) Carry[Carried++] = data[i++];
    if (Carried == 8) {
      Word(Carry);
      Carried = 0;
    }
    for (; i + 8 <= size; i += 8) Word(data + i);
    while (i < size) Carry[Carried++] = data[i++];
  }
  std::uint64_t Final() const {
    std::uint64_t value = Value;
    for (int i = 0; i < Carried; ++i)
      value = (value ^ static_cast<unsigned char>(Carry[i])) * 1099511628211ull;
    return value;
  }
};

void PutNumber(char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t TakeNumber(const char* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

// Exactly `size` bytes at `offset`, or an error; a short read is a torn file.
int ReadExactly(OsHandle handle, std::int64_t offset, char* into, std::int64_t size, bool* whole) {
  std::int64_t done = 0;
  int status = OsReadAt(handle, offset, into, size, &done);
  *whole = status == OsOk && done == size;
  return status;
}

int WriteExactly(OsHandle handle, std::int64_t offset, const char* data, std::int64_t size) {
  std::int64_t done = 0;
  int status = OsWriteAt(handle, offset, data, size, &done);
  if (status == OsOk && done < size) status = ErrorDiskFull;
  return status;
}

// A journal read through: its header, and whether it is whole (its checksum
// holds over the whole of it) and fits the record file of `present` bytes.
struct JournalHeader {
  std::int64_t Length = 0;
  std::int64_t Runs = 0;
  std::int64_t BodySize = 0;
};

enum class Verdict : std::uint8_t { Torn, Whole, Unfitting };

int ReadWholeJournal(OsHandle journal, std::int64_t present, JournalHeader* header, Verdict* verdict,
                     char* batch) {
  *verdict = Verdict::Torn;
  std::int64_t size = 0;
  int status = OsFileSize(journal, &size);
  if (status != OsOk) return status;
  char head[HeaderSize];
  bool read = false;
  if (size < HeaderSize) return OsOk;
  status = ReadExactly(journal, 0, head, HeaderSize, &read);
  if (status != OsOk || !read || std::memcmp(head, Mark, sizeof(Mark)) != 0) return status;
  header->Length = static_cast<std::int64_t>(TakeNumber(head + 16));
  header->Runs = static_cast<std::int64_t>(TakeNumber(head + 24));
  header->BodySize = static_cast<std::int64_t>(TakeNumber(head + 32));
  if (header->Runs < 0 || header->BodySize != size - HeaderSize) return OsOk;
  Checksum sum;
  for (std::int64_t at = HeaderSize; at < size;) {
    const std::int64_t part = size - at < BatchSize ? size - at : BatchSize;
    status = ReadExactly(journal, at, batch, part, &read);
    if (status != OsOk || !read) return status;
    sum.Add(batch, part);
    at += part;
  }
  sum.Add(head, 40);
  if (sum.Final() != TakeNumber(head + 40)) return OsOk;
  // The runs must fill the body exactly, each after the one before it and
  // inside the length; the bytes between the file's present end and that
  // length must all be kept, so that playing it back brings back nothing
  // the journal does not hold.
  bool fits = header->Length >= 0;
  std::int64_t at = HeaderSize;
  std::int64_t previousEnd = 0;
  std::int64_t keptTo = present;  // bytes kept from the present end on, without a gap
  // From here on the journal was written whole by somebody: what does not
  // add up was never written by a change of this file.
  *verdict = Verdict::Unfitting;
  for (std::int64_t k = 0; k < header->Runs; ++k) {
    char runHead[RunHeadSize];
    if (at + RunHeadSize > size) return OsOk;
    status = ReadExactly(journal, at, runHead, RunHeadSize, &read);
    if (status != OsOk || !read) return status;
    const auto offset = static_cast<std::int64_t>(TakeNumber(runHead));
    const auto length = static_cast<std::int64_t>(TakeNumber(runHead + 8));
    if (length < 0 || length > size - at - RunHeadSize) return OsOk;
    if (offset < previousEnd || offset > header->Length || length > header->Length - offset) fits = false;
    if (fits) {
      previousEnd = offset + length;
      if (offset <= keptTo && previousEnd > keptTo) keptTo = previousEnd;
    }
    at += RunHeadSize + length;
  }
  if (at != size) return OsOk;
  if (header->Length > present && keptTo < header->Length) fits = false;
  if (fits) *verdict = Verdict::Whole;
  return OsOk;
}

// Plays a whole journal back into `file`, then cuts the file to its length
// (always: that also gives back the blocks reserved past its end) and syncs.
int PlayBack(OsHandle journal, const JournalHeader& header, OsHandle file, char* batch) {
  std::int64_t at = HeaderSize;
  bool read = false;
  for (std::int64_t k = 0; k < header.Runs; ++k) {
    char runHead[RunHeadSize];
    int status = ReadExactly(journal, at, runHead, RunHeadSize, &read);
    if (status != OsOk) return status;
    const auto offset = static_cast<std::int64_t>(TakeNumber(runHead));
    const auto length = static_cast<std::int64_t>(TakeNumber(runHead + 8));
    at += RunHeadSize;
    for (std::int64_t done = 0; done < length;) {
      const std::int64_t part = length - done < BatchSize ? length - done : BatchSize;
      status = ReadExactly(journal, at, batch, part, &read);
      if (status != OsOk) return status;
      if (!read) return ErrorReadBeyondEnd;
      status = WriteExactly(file, offset + done, batch, part);
      if (status != OsOk) return status;
      done += part;
      at += part;
    }
  }
  int status = OsSetFileSize(file, header.Length);
  if (status == OsOk) status = OsSyncFile(file);
  return status;
}

// The batch the journal moves its bytes through; nullptr when memory has
// run out (a rollback on the way to the fatal report may meet that).
std::unique_ptr<char[]> NewBatch() {
  return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<std::size_t>(BatchSize)]);
}

// What lies at the journal's path, opened for reading when it is a regular
// file: *journal is OsNoHandle unless the look says Torn or Whole, when the
// caller closes it. `present` is the record file's length now.
int Inspect(OsHandle file, const std::string& journalPath, JournalLook* look, OsHandle* journal,
            JournalHeader* header) {
  *look = JournalLook{};
  *journal = OsNoHandle;
  OsBesideFacts facts;
  int status = OsOpenBesideForReading(journalPath, file, journal, &facts);
  if (status != OsOk || facts.Kind == OsEntryKind::Missing) return status;
  auto foreign = [&](ForeignKind why) {
    if (*journal != OsNoHandle) (void)OsClose(*journal);
    *journal = OsNoHandle;
    look->Finding = JournalFinding::Foreign;
    look->Why = why;
    look->Owner = facts.Owner;
    return OsOk;
  };
  if (facts.Kind == OsEntryKind::Link) return foreign(ForeignKind::Link);
  if (facts.Kind == OsEntryKind::Other) return foreign(ForeignKind::NotFile);
  if (facts.Links != 1) return foreign(ForeignKind::Names);
  if (!facts.OwnedAlike) return foreign(ForeignKind::Owner);
  std::int64_t present = 0;
  status = OsFileSize(file, &present);
  auto batch = NewBatch();
  if (status == OsOk && batch == nullptr) status = OsNotEnoughMemory;
  Verdict verdict = Verdict::Torn;
  if (status == OsOk) status = ReadWholeJournal(*journal, present, header, &verdict, batch.get());
  if (status != OsOk) {
    (void)OsClose(*journal);
    *journal = OsNoHandle;
    return status;
  }
  if (verdict == Verdict::Unfitting) return foreign(ForeignKind::Unfitting);
  look->Finding = verdict == Verdict::Whole ? JournalFinding::Whole : JournalFinding::Torn;
  return OsOk;
}

}  // namespace

void SealJournalImage(std::string& bytes) {
  if (static_cast<std::int64_t>(bytes.size()) < HeaderSize) return;
  Checksum sum;
  sum.Add(bytes.data() + HeaderSize, static_cast<std::int64_t>(bytes.size()) - HeaderSize);
  sum.Add(bytes.data(), 40);
  PutNumber(bytes.data() + 40, sum.Final());
}

std::string JournalPathOf(const std::string& finalPath) {
  return finalPath + "-journal";
}

std::string ForeignJournalMessage(const std::string& journalPath, const JournalLook& look) {
  std::string what;
  switch (look.Why) {
    case ForeignKind::Owner: {
      std::string owner;
      (void)OsSystemTextToCp1251(look.Owner, &owner);
      what = std::string("владелец "_cp) + owner;
      break;
    }
    case ForeignKind::Link: what = "ссылка"_cp; break;
    case ForeignKind::NotFile: what = "не файл"_cp; break;
    case ForeignKind::Names: what = "у него несколько имён"_cp; break;
    case ForeignKind::Unfitting: what = "не от этого файла"_cp; break;
  }
  return std::string("рядом с файлом лежит чужой журнал "_cp) + OsFinalPathText(journalPath) + " (" + what +
         std::string("); удалите его, если он не нужен"_cp);
}

int WriteJournal(OsHandle file, const std::string& journalPath, std::span<const JournalRun> runs,
                 const StoreProgress& progress) {
  std::int64_t length = 0;
  int status = OsFileSize(file, &length);
  if (status != OsOk) return status;
  std::int64_t kept = 0;
  std::int64_t previousEnd = 0;
  for (const JournalRun& run : runs) {
    if (run.Offset < previousEnd || run.Length <= 0 || run.Length > length - run.Offset)
      return OsInvalidParameter;
    previousEnd = run.Offset + run.Length;
    kept += run.Length;
  }
  std::int64_t copied = 0;
  std::int64_t told = 0;
  OsHandle journal = OsNoHandle;
  status = OsCreateBeside(journalPath, &journal);
  if (status != OsOk) return status;
  // The journal is written a batch at a time, however small its runs: a
  // change of scattered records keeps thousands of them. A small run is
  // copied out of a window read from the file in one request with its
  // neighbours; a large one is read straight into the batch.
  auto out = NewBatch();
  auto window = NewBatch();
  if (out == nullptr || window == nullptr) status = OsNotEnoughMemory;
  constexpr std::int64_t SmallRun = BatchSize / 16;
  std::int64_t used = 0;
  std::int64_t windowFrom = 0;
  std::int64_t windowSize = 0;
  Checksum sum;
  std::int64_t at = HeaderSize;
  std::int64_t behind = 0;
  auto flush = [&]() {
    if (status != OsOk || used == 0) return;
    status = WriteExactly(journal, at, out.get(), used);
    sum.Add(out.get(), used);
    at += used;
    used = 0;
    // A journal of a whole file is synced before the change begins: its
    // bytes start on their way to the disk as they are written.
    if (status == OsOk && at - behind >= OsWriteBackBytes) {
      OsStartWriteBack(journal, behind, at - behind);
      behind = at;
    }
  };
  for (const JournalRun& run : runs) {
    if (status != OsOk) break;
    const std::int64_t end = run.Offset + run.Length;
    if (BatchSize - used < RunHeadSize) flush();
    PutNumber(out.get() + used, static_cast<std::uint64_t>(run.Offset));
    PutNumber(out.get() + used + 8, static_cast<std::uint64_t>(run.Length));
    used += RunHeadSize;
    for (std::int64_t from = run.Offset; status == OsOk && from < end;) {
      if (used == BatchSize) flush();
      if (status != OsOk) break;
      std::int64_t part = std::min(end - from, BatchSize - used);
      bool read = true;
      if (run.Length <= SmallRun) {
        if (from < windowFrom || from + part > windowFrom + windowSize) {
          windowFrom = from;
          const std::int64_t size = std::min(BatchSize, length - from);
          std::int64_t got = 0;
          status = OsReadAt(file, windowFrom, window.get(), size, &got);
          windowSize = status == OsOk ? got : 0;
          read = from + part <= windowFrom + windowSize;
        }
        if (status == OsOk && read) std::memcpy(out.get() + used, window.get() + (from - windowFrom), part);
      } else {
        status = ReadExactly(file, from, out.get() + used, part, &read);
      }
      if (status == OsOk && !read) status = ErrorReadBeyondEnd;
      used += part;
      from += part;
      copied += part;
      if (used == BatchSize) {
        told = copied;
        TellProgress(progress, StoreStep::Journal, copied / RecordSize, kept / RecordSize);
      }
    }
  }
  flush();
  if (copied > told) TellProgress(progress, StoreStep::Journal, copied / RecordSize, kept / RecordSize);
  char head[HeaderSize] = {};
  std::memcpy(head, Mark, sizeof(Mark));
  PutNumber(head + 16, static_cast<std::uint64_t>(length));
  PutNumber(head + 24, static_cast<std::uint64_t>(runs.size()));
  PutNumber(head + 32, static_cast<std::uint64_t>(at - HeaderSize));
  sum.Add(head, 40);
  PutNumber(head + 40, sum.Final());
  if (status == OsOk) status = WriteExactly(journal, 0, head, HeaderSize);
  if (status == OsOk) status = OsSyncFile(journal);
  const int closed = OsClose(journal);
  if (status == OsOk) status = closed;
  if (status == OsOk) status = OsSyncFolderOfPath(journalPath);
  // A journal that could not be made whole is no use to anybody; this one
  // was created here, so the name is its own.
  if (status != OsOk) (void)OsRemovePath(journalPath);
  return status;
}

int CommitJournal(OsHandle file, const std::string& journalPath, bool* committed) {
  *committed = false;
  int status = OsSyncFile(file);
  if (status != OsOk) return status;
  status = OsRemovePath(journalPath);
  if (status == OsOk) {
    *committed = true;
    return OsOk;
  }
  // A failure after the journal went (the folder's sync) leaves the change
  // made all the same.
  JournalLook look;
  OsHandle journal = OsNoHandle;
  JournalHeader header;
  if (Inspect(file, journalPath, &look, &journal, &header) == OsOk && look.Finding == JournalFinding::None)
    *committed = true;
  if (journal != OsNoHandle) (void)OsClose(journal);
  return status;
}

int LookAtJournal(OsHandle file, const std::string& journalPath, JournalLook* look) {
  OsHandle journal = OsNoHandle;
  JournalHeader header;
  const int status = Inspect(file, journalPath, look, &journal, &header);
  if (journal != OsNoHandle) (void)OsClose(journal);
  return status;
}

int RecoverJournal(OsHandle file, const std::string& journalPath, bool locked, JournalLook* look) {
  int status = LookAtJournal(file, journalPath, look);
  if (status != OsOk || look->Finding == JournalFinding::None) return status;
  if (look->Finding == JournalFinding::Foreign) return ErrorForeignJournal;
  // A whole journal that this run could play back but not remove would be
  // played again over later changes: such a run may not touch the file.
  bool may = false;
  status = OsMayChangeFolderOfPath(journalPath, &may);
  if (status != OsOk) return status;
  if (!may) return look->Finding == JournalFinding::Whole ? ErrorUnfinishedChange : OsOk;
  // A copy that is writing has the lock until its journal is gone.
  if (!locked) {
    status = LockRecordFile(file, true);
    if (status != OsOk) return status;
  }
  OsHandle journal = OsNoHandle;
  JournalHeader header;
  // Looked at again under the lock: what was there may have gone, or changed.
  status = Inspect(file, journalPath, look, &journal, &header);
  if (status == OsOk && look->Finding == JournalFinding::Foreign) status = ErrorForeignJournal;
  if (status == OsOk && look->Finding == JournalFinding::Whole) {
    auto batch = NewBatch();
    status = batch == nullptr ? OsNotEnoughMemory : PlayBack(journal, header, file, batch.get());
  }
  if (journal != OsNoHandle) {
    const int closed = OsClose(journal);
    if (status == OsOk) status = closed;
    if (status == OsOk) status = OsRemovePath(journalPath);
  }
  if (locked) return status;
  const int unlocked = OsUnlock(file);
  return status != OsOk ? status : unlocked;
}

int RemoveStaleJournal(OsHandle file, const std::string& journalPath, bool* removed, JournalLook* look) {
  *removed = false;
  int status = LookAtJournal(file, journalPath, look);
  if (status != OsOk || look->Finding == JournalFinding::None) return status;
  if (look->Finding == JournalFinding::Foreign && look->Why != ForeignKind::Unfitting)
    return ErrorForeignJournal;
  status = OsRemovePath(journalPath);
  *removed = status == OsOk;
  return status;
}
