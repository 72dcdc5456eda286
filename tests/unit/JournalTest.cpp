// The rollback journal against hostile journals: whole ones (their checksum
// holds) whose sizes, runs or length could not come from a change of this
// file are refused and left as they are, the file untouched; torn ones are
// removed; a fitting one is played back exactly. And the journal a change
// writes: its runs in order, joined, cut at the file's end.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "UnitSupport.h"
#include "base/UCp1251.h"
#include "platform/UPlatform.h"
#include "records/UJournal.h"
#include "records/URecordStore.h"

namespace {

constexpr std::int64_t Size = static_cast<std::int64_t>(RecordSize);

void Put(std::string& to, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct Run {
  std::uint64_t Offset;
  std::string Bytes;
  std::uint64_t Length = ~0ull;  // as written in its head; ~0: the bytes' own
};

// A journal's image: the header with the given fields, then the runs; sealed
// (its checksum made to hold) unless asked not to be.
std::string Image(std::uint64_t length, const std::vector<Run>& runs, bool seal = true,
                  std::int64_t runCount = -1, std::int64_t bodyDelta = 0) {
  std::string body;
  for (const Run& run : runs) {
    Put(body, run.Offset);
    Put(body, run.Length == ~0ull ? run.Bytes.size() : run.Length);
    body += run.Bytes;
  }
  std::string image = "students journal";
  Put(image, length);
  Put(image, runCount < 0 ? runs.size() : static_cast<std::uint64_t>(runCount));
  Put(image, static_cast<std::uint64_t>(static_cast<std::int64_t>(body.size()) + bodyDelta));
  image.append(24, '\0');
  image += body;
  if (seal) SealJournalImage(image);
  return image;
}

enum class Outcome { Played, Refused, Removed };

TEST(Journal, AHostileJournalIsRefusedAndAFittingOneIsPlayedExactly) {
  const std::string file = Records({'A', 'B', 'C'});  // 1929 bytes
  const std::string x(Size, 'X');
  struct Case {
    const char* What;
    std::string Journal;
    Outcome Expected;
    std::string After;  // the file after a playback
  };
  const Case cases[] = {
      {"a run over the second record", Image(3 * Size, {{Size, x}}), Outcome::Played,
       Records({'A'}) + x + Records({'C'})},
      {"a cut back to two records", Image(2 * Size, {}), Outcome::Played, Records({'A', 'B'})},
      {"a record cut off kept in its run", Image(4 * Size, {{3 * Size, x}}), Outcome::Played, file + x},
      {"two runs apart", Image(3 * Size, {{0, x}, {2 * Size, x}}), Outcome::Played, x + Records({'B'}) + x},
      {"a length of 2^40", Image(std::uint64_t{1} << 40, {}), Outcome::Refused, ""},
      {"a length of 2^63 and more", Image(~0ull - 5, {}), Outcome::Refused, ""},
      {"a run at offset -643", Image(3 * Size, {{static_cast<std::uint64_t>(-Size), x}}), Outcome::Refused,
       ""},
      {"overlapping runs", Image(3 * Size, {{0, x}, {Size - 10, x}}), Outcome::Refused, ""},
      {"runs out of order", Image(3 * Size, {{2 * Size, x}, {0, x}}), Outcome::Refused, ""},
      {"a run past the length", Image(3 * Size, {{2 * Size + 1, x}}), Outcome::Refused, ""},
      {"a length beyond the file that no run keeps", Image(4 * Size, {}), Outcome::Refused, ""},
      {"a gap between the file's end and the length", Image(5 * Size, {{4 * Size, x}}), Outcome::Refused, ""},
      {"more runs said than there are", Image(3 * Size, {{0, x}}, true, 5), Outcome::Refused, ""},
      {"a run longer than the journal", Image(3 * Size, {{0, x, 1u << 20}}), Outcome::Refused, ""},
      {"bytes after the last run", Image(3 * Size, {{0, x}}, true, 0), Outcome::Refused, ""},
      {"a checksum that does not hold", Image(3 * Size, {{Size, x}}, false), Outcome::Removed, ""},
      {"a body of another size than its header says", Image(3 * Size, {{Size, x}}, true, -1, 7),
       Outcome::Removed, ""},
      {"less than a header", std::string("students journal", 16), Outcome::Removed, ""},
      {"another mark", "Students journal" + Image(3 * Size, {}).substr(16), Outcome::Removed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchDir dir;
    const std::string path = dir / "f.dat";
    WriteBytes(path, file);
    WriteBytes(path + "-journal", c.Journal);
    RecordStore store;
    const int status = OpenStore(store, path, StoreOpening::Existing);
    const bool left = std::filesystem::exists(path + "-journal");
    switch (c.Expected) {
      case Outcome::Played:
        EXPECT_EQ(status, OsOk);
        EXPECT_TRUE(ReadBytes(path) == c.After);
        EXPECT_FALSE(left);
        break;
      case Outcome::Refused:
        EXPECT_EQ(status, ErrorForeignJournal);
        EXPECT_NE(store.Refusal.find("(не от этого файла)"_cp), std::string::npos);
        EXPECT_TRUE(ReadBytes(path) == file);
        EXPECT_TRUE(left);
        if (left) {
          EXPECT_TRUE(ReadBytes(path + "-journal") == c.Journal);
        }
        break;
      case Outcome::Removed:
        EXPECT_EQ(status, OsOk);
        EXPECT_TRUE(ReadBytes(path) == file);
        EXPECT_FALSE(left);
        break;
    }
    if (store.Handle != OsNoHandle) {
      EXPECT_EQ(CloseStore(store), OsOk);
    }
  }
}

// What a change declares becomes the journal's runs: in order, joined where
// they meet, cut at the file's end; and what was not declared is refused.
TEST(Journal, AChangeJournalsWhatItDeclaresAndNothingElseMayBeWritten) {
  struct Case {
    const char* What;
    std::vector<DeclaredChange> Changes;
    std::string Expected;  // the journal's image
    std::int64_t Allowed;  // a record that may be written
    std::int64_t Refused;  // one that may not, -1 for none
  };
  const std::string file = Records({'A', 'B', 'C'}) + "piece";
  const std::string a = Records({'A'}), b = Records({'B'}), c = Records({'C'});
  const Case cases[] = {
      {"an append keeps the piece", {{ChangeKind::Append}}, Image(3 * Size + 5, {{3 * Size, "piece"}}), 3, 2},
      {"one record", {{ChangeKind::Overwrite, 1}}, Image(3 * Size + 5, {{Size, b}}), 1, 0},
      {"the delete of the last record: a run over it and a cut from it, joined",
       {{ChangeKind::Overwrite, 2}, {ChangeKind::CutFrom, 2}},
       Image(3 * Size + 5, {{2 * Size, c + "piece"}}),
       2,
       1},
      {"two records apart, given out of order",
       {{ChangeKind::Overwrite, 2}, {ChangeKind::Overwrite, 0}},
       Image(3 * Size + 5, {{0, a}, {2 * Size, c}}),
       0,
       1},
      {"records beyond the end", {{ChangeKind::Overwrite, 5, 2}}, Image(3 * Size + 5, {}), 6, 2},
      {"everything", {{ChangeKind::ReplaceAll}}, Image(3 * Size + 5, {{0, file}}), 1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    ScratchDir dir;
    const std::string path = dir / "f.dat";
    WriteBytes(path, file);
    RecordStore store;
    ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
    ASSERT_EQ(StoreBeginChange(store), OsOk);
    ASSERT_EQ(StoreDeclare(store, k.Changes), OsOk);
    EXPECT_TRUE(ReadBytes(path + "-journal") == k.Expected);
    const StudentRecord w = Filled('W');
    if (k.Refused >= 0) {
      EXPECT_EQ(StoreWrite(store, k.Refused, &w, 1), ErrorNotJournaled);
    }
    EXPECT_TRUE(ReadBytes(path) == file) << "a refused write was made";
    EXPECT_EQ(StoreWrite(store, k.Allowed, &w, 1), OsOk);
    // Closing without the commit rolls the change back.
    EXPECT_EQ(CloseStore(store), OsOk);
    EXPECT_TRUE(ReadBytes(path) == file);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
}

// A change of scattered records declares each run of them: however many,
// in whatever order, the journal keeps just those runs, joined where they
// meet or overlap, and a write reaching past a run into a byte no run keeps
// is refused. The file is long enough for the journal to fill several of its
// batches with small runs and to take a long run straight.
TEST(Journal, AChangeOfScatteredRecordsJournalsEachRunAloneAndRefusesTheGaps) {
  std::string file;
  for (int k = 0; k < 1000; ++k) file += BytesOf(Filled(static_cast<unsigned char>('A' + k % 26)));
  auto bytes = [&](std::int64_t first, std::int64_t count) {
    return file.substr(static_cast<std::size_t>(first * Size), static_cast<std::size_t>(count * Size));
  };
  std::vector<DeclaredChange> changes;
  std::vector<::Run> expected;
  // Every third record of the first 450, given from the last to the first.
  for (std::int64_t k = 447; k >= 0; k -= 3) changes.push_back({ChangeKind::Overwrite, k, 1});
  for (std::int64_t k = 0; k <= 447; k += 3)
    expected.push_back({static_cast<std::uint64_t>(k * Size), bytes(k, 1)});
  // 500 to 520 as three that meet and overlap, then a long run to the end.
  changes.push_back({ChangeKind::Overwrite, 510, 11});
  changes.push_back({ChangeKind::Overwrite, 500, 5});
  changes.push_back({ChangeKind::Overwrite, 505, 8});
  changes.push_back({ChangeKind::Overwrite, 600, AllRecords});
  expected.push_back({500 * Size, bytes(500, 21)});
  expected.push_back({600 * Size, bytes(600, 400)});
  ScratchDir dir;
  const std::string path = dir / "f.dat";
  WriteBytes(path, file);
  RecordStore store;
  ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
  ASSERT_EQ(StoreBeginChange(store), OsOk);
  ASSERT_EQ(StoreDeclare(store, changes), OsOk);
  EXPECT_TRUE(ReadBytes(path + "-journal") == Image(1000 * Size, expected));
  const StudentRecord w[3] = {Filled('W'), Filled('W'), Filled('W')};
  struct Write {
    std::int64_t First, Count;
    int Status;
  };
  const Write writes[] = {
      {1, 1, ErrorNotJournaled},    // between two runs
      {3, 2, ErrorNotJournaled},    // a run and the gap after it
      {519, 3, ErrorNotJournaled},  // the joined run's end and past it
      {521, 1, ErrorNotJournaled},
      {0, 1, OsOk},
      {447, 1, OsOk},
      {500, 3, OsOk},
      {503, 3, OsOk},  // where two declared runs met
      {518, 3, OsOk},
      {997, 3, OsOk},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.First);
    EXPECT_EQ(StoreWrite(store, write.First, w, write.Count), write.Status);
  }
  EXPECT_EQ(ReadBytes(path).substr(Size, Size), bytes(1, 1)) << "a refused write was made";
  EXPECT_EQ(CloseStore(store), OsOk);
  EXPECT_TRUE(ReadBytes(path) == file);
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

}  // namespace
