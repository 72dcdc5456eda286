// The journal fuzz entry: arbitrary bytes as a record file and as the journal
// beside it, its checksum made to hold when the input asks, then the opening
// that puts the file right. A model of the journal's rules written here, apart
// from the program's, says what must happen: a whole journal that keeps its
// runs in order, apart, inside its length and every byte between the file's
// end and that length is played back; a whole one that breaks any of these is
// refused with the file and the journal left as they were; anything else is a
// torn journal, removed with the file untouched.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"
#include "records/UJournal.h"
#include "records/URecordStore.h"

namespace {

std::uint64_t Number(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

enum class Expect { Played, Refused, Removed };

// What the rules say of `journal` beside a file of `file`'s bytes, and the
// file after a playback.
Expect Model(const std::string& file, const std::string& journal, std::string* after) {
  if (journal.size() < 64 || journal.compare(0, 16, "students journal") != 0) return Expect::Removed;
  std::string sealed = journal;
  SealJournalImage(sealed);
  const std::uint64_t length = Number(journal, 16);
  const std::uint64_t runs = Number(journal, 24);
  const std::uint64_t body = Number(journal, 32);
  if (runs >> 63 || body != journal.size() - 64 || sealed != journal) return Expect::Removed;
  const std::uint64_t present = file.size();
  if (length >> 63) return Expect::Refused;
  // The rules first, then what the playback makes: a journal that breaks
  // them may name offsets far past anything that could be held in memory.
  struct Run {
    std::uint64_t Offset, Size;
    std::size_t At;
  };
  std::vector<Run> kept;
  std::size_t at = 64;
  std::uint64_t previousEnd = 0;
  std::uint64_t keptTo = present;
  for (std::uint64_t k = 0; k < runs; ++k) {
    if (journal.size() - at < 16) return Expect::Refused;
    const std::uint64_t offset = Number(journal, at);
    const std::uint64_t size = Number(journal, at + 8);
    at += 16;
    if (size > journal.size() - at) return Expect::Refused;
    if (offset >> 63 || offset < previousEnd || offset > length || size > length - offset)
      return Expect::Refused;
    kept.push_back({offset, size, at});
    previousEnd = offset + size;
    if (offset <= keptTo && previousEnd > keptTo) keptTo = previousEnd;
    at += size;
  }
  if (at != journal.size()) return Expect::Refused;
  if (length > present && keptTo < length) return Expect::Refused;
  // Fitting, the new length is at most the present one or the end of bytes
  // the journal holds: it fits in memory.
  *after = file;
  for (const Run& run : kept) {
    if (after->size() < run.Offset + run.Size) after->resize(run.Offset + run.Size, '\0');
    after->replace(run.Offset, run.Size, journal, run.At, run.Size);
  }
  after->resize(length, '\0');
  return Expect::Played;
}

std::string Folder() {
  static std::string folder = [] {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fuzz-journal-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw FuzzViolation("no scratch folder for the journal target");
    return pattern;
  }();
  return folder;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw FuzzViolation("cannot write " + path);
}

bool Read(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

void FuzzJournal(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  // The first byte: bit 0 seals the journal; the next two: the file's length
  // (at most 4 KiB), its bytes taken from the input after them.
  const bool seal = (data[0] & 1) != 0;
  const std::size_t fileSize = (data[1] | (data[2] << 8)) & 0xFFF;
  const std::size_t taken = fileSize < size - 3 ? fileSize : size - 3;
  std::string file(reinterpret_cast<const char*>(data) + 3, taken);
  file.resize(fileSize, '\0');
  std::string journal(reinterpret_cast<const char*>(data) + 3 + taken, size - 3 - taken);
  if (seal) SealJournalImage(journal);

  const std::string path = Folder() + "/f.dat";
  Write(path, file);
  Write(path + "-journal", journal);
  std::string expected;
  const Expect expect = Model(file, journal, &expected);

  RecordStore store;
  const int status = OpenStore(store, path, StoreOpening::Existing);
  if (store.Handle != OsNoHandle) (void)CloseStore(store);
  std::string now;
  std::string journalNow;
  if (!Read(path, &now)) throw FuzzViolation("the record file is gone");
  const bool left = Read(path + "-journal", &journalNow);
  ::unlink((path + "-journal").c_str());
  switch (expect) {
    case Expect::Played:
      if (status != OsOk) throw FuzzViolation("a fitting journal was refused: " + std::to_string(status));
      if (now != expected) throw FuzzViolation("the playback gave other bytes than the journal keeps");
      if (left) throw FuzzViolation("a played journal stayed");
      break;
    case Expect::Refused:
      if (status != ErrorForeignJournal)
        throw FuzzViolation("an unfitting journal got " + std::to_string(status));
      if (now != file) throw FuzzViolation("a refused journal changed the file");
      if (!left || journalNow != journal) throw FuzzViolation("a refused journal was changed or removed");
      break;
    case Expect::Removed:
      if (status != OsOk) throw FuzzViolation("a torn journal got " + std::to_string(status));
      if (now != file) throw FuzzViolation("a torn journal changed the file");
      if (left) throw FuzzViolation("a torn journal stayed");
      break;
  }
}
