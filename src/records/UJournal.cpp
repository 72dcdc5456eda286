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
#include "UJournal.h"

#include <array>
#include <cstring>
#include <memory>

#include "URecordStore.h"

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

// A journal read through: its header, and whether the checksum holds over
// the whole of it.
struct JournalHeader {
  std::int64_t Length = 0;
  std::int64_t Runs = 0;
  std::int64_t BodySize = 0;
};

int ReadWholeJournal(OsHandle journal, JournalHeader* header, bool* whole, char* batch) {
  *whole = false;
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
  if (header->Length < 0 || header->Runs < 0 || header->BodySize != size - HeaderSize) return OsOk;
  Checksum sum;
  for (std::int64_t at = HeaderSize; at < size;) {
    const std::int64_t part = size - at < BatchSize ? size - at : BatchSize;
    status = ReadExactly(journal, at, batch, part, &read);
    if (status != OsOk || !read) return status;
    sum.Add(batch, part);
    at += part;
  }
  // The runs must fill the body exactly.
  std::int64_t at = HeaderSize;
  for (std::int64_t k = 0; k < header->Runs; ++k) {
    char runHead[RunHeadSize];
    if (at + RunHeadSize > size) return OsOk;
    status = ReadExactly(journal, at, runHead, RunHeadSize, &read);
    if (status != OsOk || !read) return status;
    const auto length = static_cast<std::int64_t>(TakeNumber(runHead + 8));
    if (length < 0 || length > size - at - RunHeadSize) return OsOk;
    at += RunHeadSize + length;
  }
  sum.Add(head, 40);
  *whole = at == size && sum.Final() == TakeNumber(head + 40);
  return OsOk;
}

// Plays a whole journal back into `file`.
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
  std::int64_t size = 0;
  int status = OsFileSize(file, &size);
  if (status == OsOk && size != header.Length) status = OsSetFileSize(file, header.Length);
  if (status == OsOk) status = OsSyncFile(file);
  return status;
}

}  // namespace

std::string JournalNameOf(const std::string& name) {
  return name + "-journal";
}

int WriteJournal(OsHandle file, const std::string& name, bool systemName, std::span<const JournalRun> runs) {
  // A device keeps nothing a journal could give back, and its folder (/dev)
  // is no place for one.
  bool plain = false;
  int status = OsIsPlainFile(file, &plain);
  if (status != OsOk || !plain) return status;
  std::int64_t length = 0;
  status = OsFileSize(file, &length);
  if (status != OsOk) return status;
  const std::string journalName = JournalNameOf(name);
  OsHandle journal = OsNoHandle;
  status = OsOpenBeside(journalName, systemName, true, &journal);
  if (status != OsOk) return status;
  auto batch = std::make_unique<char[]>(static_cast<std::size_t>(BatchSize));
  Checksum sum;
  std::int64_t at = HeaderSize;
  std::int64_t behind = 0;
  std::int64_t count = 0;
  for (const JournalRun& run : runs) {
    const std::int64_t end = run.Offset + run.Length < length ? run.Offset + run.Length : length;
    if (run.Offset < 0 || end <= run.Offset) continue;
    char runHead[RunHeadSize];
    PutNumber(runHead, static_cast<std::uint64_t>(run.Offset));
    PutNumber(runHead + 8, static_cast<std::uint64_t>(end - run.Offset));
    status = WriteExactly(journal, at, runHead, RunHeadSize);
    sum.Add(runHead, RunHeadSize);
    at += RunHeadSize;
    for (std::int64_t from = run.Offset; status == OsOk && from < end;) {
      const std::int64_t part = end - from < BatchSize ? end - from : BatchSize;
      bool read = false;
      status = ReadExactly(file, from, batch.get(), part, &read);
      if (status == OsOk && !read) status = ErrorReadBeyondEnd;
      if (status == OsOk) status = WriteExactly(journal, at, batch.get(), part);
      sum.Add(batch.get(), part);
      from += part;
      at += part;
      // A journal of a whole file is synced before the change begins: its
      // bytes start on their way to the disk as they are written.
      if (status == OsOk && at - behind >= OsWriteBackBytes) {
        OsStartWriteBack(journal, behind, at - behind);
        behind = at;
      }
    }
    if (status != OsOk) break;
    ++count;
  }
  char head[HeaderSize] = {};
  std::memcpy(head, Mark, sizeof(Mark));
  PutNumber(head + 16, static_cast<std::uint64_t>(length));
  PutNumber(head + 24, static_cast<std::uint64_t>(count));
  PutNumber(head + 32, static_cast<std::uint64_t>(at - HeaderSize));
  sum.Add(head, 40);
  PutNumber(head + 40, sum.Final());
  if (status == OsOk) status = WriteExactly(journal, 0, head, HeaderSize);
  if (status == OsOk) status = OsSyncFile(journal);
  const int closed = OsClose(journal);
  if (status == OsOk) status = closed;
  if (status == OsOk) {
    status = systemName ? OsSyncFolderOfSystemName(journalName) : OsSyncFolderOf(journalName);
  }
  // A journal that could not be made whole is no use to anybody.
  if (status != OsOk) (void)OsRemoveBeside(journalName, systemName);
  return status;
}

int CommitJournal(OsHandle file, const std::string& name, bool systemName, bool* committed) {
  *committed = false;
  int status = OsSyncFile(file);
  if (status != OsOk) return status;
  const std::string journalName = JournalNameOf(name);
  status = OsRemoveBeside(journalName, systemName);
  if (status == OsOk) {
    *committed = true;
    return OsOk;
  }
  // A failure after the journal went (the folder's sync) leaves the change
  // made all the same.
  OsHandle journal = OsNoHandle;
  const int found = OsOpenBeside(journalName, systemName, false, &journal);
  if (found == OsFileNotFound) *committed = true;
  if (found == OsOk) (void)OsClose(journal);
  return status;
}

int FindJournal(const std::string& name, bool systemName, JournalState* state) {
  *state = JournalState::None;
  OsHandle journal = OsNoHandle;
  int status = OsOpenBeside(JournalNameOf(name), systemName, false, &journal);
  if (status == OsFileNotFound) return OsOk;
  if (status != OsOk) return status;
  auto batch = std::make_unique<char[]>(static_cast<std::size_t>(BatchSize));
  JournalHeader header;
  bool whole = false;
  status = ReadWholeJournal(journal, &header, &whole, batch.get());
  (void)OsClose(journal);
  if (status == OsOk) *state = whole ? JournalState::Whole : JournalState::Torn;
  return status;
}

int RecoverJournal(OsHandle file, const std::string& name, bool systemName) {
  const std::string journalName = JournalNameOf(name);
  OsHandle journal = OsNoHandle;
  int status = OsOpenBeside(journalName, systemName, false, &journal);
  if (status == OsFileNotFound) return OsOk;
  if (status != OsOk) return status;
  (void)OsClose(journal);
  // A whole journal that this run could play back but not remove would be
  // played again over later changes: such a run may not touch the file.
  bool may = false;
  status = OsMayChangeFolderOf(journalName, systemName, &may);
  if (status != OsOk) return status;
  if (!may) {
    JournalState state = JournalState::None;
    status = FindJournal(name, systemName, &state);
    if (status != OsOk) return status;
    return state == JournalState::Whole ? ErrorUnfinishedChange : OsOk;
  }
  // A copy that is writing has the lock until its journal is gone.
  status = LockRecordFile(file, true);
  if (status != OsOk) return status;
  status = OsOpenBeside(journalName, systemName, false, &journal);
  if (status == OsFileNotFound) return OsUnlock(file);
  if (status == OsOk) {
    auto batch = std::make_unique<char[]>(static_cast<std::size_t>(BatchSize));
    JournalHeader header;
    bool whole = false;
    status = ReadWholeJournal(journal, &header, &whole, batch.get());
    if (status == OsOk && whole) status = PlayBack(journal, header, file, batch.get());
    const int closed = OsClose(journal);
    if (status == OsOk) status = closed;
    if (status == OsOk) status = OsRemoveBeside(journalName, systemName);
  }
  const int unlocked = OsUnlock(file);
  return status != OsOk ? status : unlocked;
}
