// The record store's writer on real files: a write of records that the
// system takes only in part gives back what it added to the file, whoever
// writes (the menu one record at a time, the load's scratch file many); and
// the reading and writing of a file's records in batches, from a file and
// from a pipe; and no change made while workers of the pipeline live.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "UnitSupport.h"
#include "base/UPipeline.h"
#include "records/URecordStore.h"
#include "records/UTypes.h"

namespace {

constexpr std::int64_t Size = static_cast<std::int64_t>(RecordSize);

TEST(RecordStore, RecordsThatDoNotGoInWholeAreGivenBackUpToTheOldEnd) {
  struct Case {
    const char* What;
    std::string Before;
    std::int64_t First;  // where the write starts
    int Count;           // records written at once
    std::int64_t Limit;  // the file-size limit, within the write's last records
    std::string After;   // the file after the failed write
  };
  const Case cases[] = {
      {"one record after the last", Records({'A'}), 1, 1, Size + 100, Records({'A'})},
      {"several records after the last, the second one cut", Records({'A'}), 1, 3, 2 * Size + 100,
       Records({'A'})},
      // What the write put over the old records stays (the journal keeps
      // those); only what lies beyond the old end is given back.
      {"records over the last one and beyond it", Records({'A', 'B'}), 1, 3, 2 * Size + 100,
       Records({'A', 'W'})},
      // The file already ended inside the write: nothing of its own is cut.
      {"a file that ends in a piece", Records({'A'}) + std::string(100, 'p'), 1, 2, Size + 300,
       Records({'A'}) + std::string(100, 'W')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchDir dir;
    const std::string path = dir / "records.dat";
    WriteBytes(path, c.Before);
    RecordStore store;
    ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
    const std::vector<StudentRecord> records(static_cast<std::size_t>(c.Count), Filled('W'));
    // The limit is set in a child process so that it binds nothing else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(c.Limit), static_cast<rlim_t>(c.Limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(254);
      const DeclaredChange all{ChangeKind::ReplaceAll};
      if (StoreBeginChange(store) != OsOk || StoreDeclare(store, std::span(&all, 1)) != OsOk) ::_exit(253);
      ::_exit(StoreWrite(store, c.First, records.data(), c.Count) == OsOk ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "cannot limit the file size here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write did not fail";
    EXPECT_EQ(CloseStore(store), OsOk);
    const std::string after = ReadBytes(path);
    EXPECT_EQ(after.size(), c.After.size());
    EXPECT_TRUE(after == c.After) << "the file is not as the give-back leaves it";
  }
}

// Tags the records 0, 1, 2, ... by their first byte (wrapping at 256), and
// the one after the last by its last.
std::string Numbered(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    StudentRecord record = Filled(static_cast<unsigned char>(i % 256));
    record.Sessions[9].Exams[4].Mark = static_cast<std::uint8_t>(i / 256);
    bytes.append(reinterpret_cast<const char*>(&record), RecordSize);
  }
  return bytes;
}

// Takes every record the reader gives, as bytes; the status that ended it.
int TakeAll(BatchReader& reader, std::string* taken) {
  for (;;) {
    const StudentRecord* record = nullptr;
    const int status = NextInBatch(reader, &record);
    if (status != OsOk || record == nullptr) return status;
    taken->append(reinterpret_cast<const char*>(record), RecordSize);
  }
}

TEST(RecordStore, AFileIsReadInBatchesOfWholeRecordsToItsEndOrToTheRecordsAsked) {
  const int batch = static_cast<int>(BatchRecords);
  struct Case {
    int Records;         // in the file
    std::int64_t Piece;  // bytes after them
    int First;           // where the reading starts (0-based)
    std::int64_t Count;  // records asked for, -1 to the end
    int Expected;        // records taken, from First on
    int Status;          // what ends the reading
  };
  const Case cases[] = {
      {0, 0, 0, -1, 0, OsOk},
      {0, 100, 0, -1, 0, OsOk},
      {1, 0, 0, -1, 1, OsOk},
      {batch, 0, 0, -1, batch, OsOk},
      {batch, 642, 0, -1, batch, OsOk},
      {batch + 1, 0, 0, -1, batch + 1, OsOk},
      {2 * batch + 5, 17, 0, -1, 2 * batch + 5, OsOk},
      {2 * batch + 5, 0, batch - 3, -1, batch + 8, OsOk},
      {2 * batch + 5, 0, 0, 2 * batch + 5, 2 * batch + 5, OsOk},
      {2 * batch + 5, 0, 3, batch, batch, OsOk},
      // A file shorter than the records asked for gives those it holds,
      // then the shortfall.
      {2 * batch + 5, 100, 0, 2 * batch + 6, 2 * batch + 5, ErrorReadBeyondEnd},
      {batch, 0, 0, batch + 1, batch, ErrorReadBeyondEnd},
      {0, 0, 0, 1, 0, ErrorReadBeyondEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Records << " records and " << c.Piece << " bytes, from " << c.First
                                      << ", " << c.Count << " asked");
    ScratchDir dir;
    const std::string path = dir / "records.dat";
    const std::string records = Numbered(c.Records);
    WriteBytes(path, records + std::string(static_cast<std::size_t>(c.Piece), 'p'));
    RecordStore store;
    ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
    BatchReader reader;
    StartReading(reader, store, false, c.First, c.Count);
    std::string taken;
    EXPECT_EQ(TakeAll(reader, &taken), c.Status);
    EXPECT_TRUE(taken == records.substr(static_cast<std::size_t>(c.First) * RecordSize,
                                        static_cast<std::size_t>(c.Expected) * RecordSize))
        << taken.size() / RecordSize << " records taken";
    if (c.Count < 0) {
      EXPECT_EQ(reader.PieceBytes, c.Piece);
    }
    EXPECT_EQ(CloseStore(store), OsOk);
  }
}

// A pipe is read as it comes: the whole records of a read are taken at once,
// without waiting for a batch to fill, and a record that comes in parts is
// put together.
TEST(RecordStore, APipeGivesTheWholeRecordsOfEachReadAndKeepsARecordBegun) {
  const int count = static_cast<int>(BatchRecords) + 3;
  const std::string records = Numbered(count);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  RecordStore store;
  store.Handle = ends[0];
  BatchReader reader;
  StartReading(reader, store, true, 0, -1);
  // One record and a part of the next, the pipe left open: the record must
  // come now (a reader waiting for more would hang here; the alarm ends the
  // test then).
  ::alarm(10);
  const std::size_t first = RecordSize + 100;
  ASSERT_EQ(::write(ends[1], records.data(), first), static_cast<ssize_t>(first));
  const StudentRecord* record = nullptr;
  ASSERT_EQ(NextInBatch(reader, &record), OsOk);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::memcmp(record, records.data(), RecordSize), 0);
  // The rest comes in parts that cut records anywhere, and a piece after it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ends[0]);
    std::string rest = records.substr(first) + std::string(50, 'p');
    for (std::size_t at = 0; at < rest.size();) {
      const std::size_t part = std::min<std::size_t>(rest.size() - at, 1000 + at % 777);
      if (::write(ends[1], rest.data() + at, part) != static_cast<ssize_t>(part)) ::_exit(1);
      at += part;
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string taken(reinterpret_cast<const char*>(record), RecordSize);
  EXPECT_EQ(TakeAll(reader, &taken), OsOk);
  ::alarm(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(taken == records) << taken.size() / RecordSize << " records taken of " << count;
  EXPECT_EQ(reader.PieceBytes, 50);
  ::close(ends[0]);
}

TEST(RecordStore, RecordsPutInBatchesAreWrittenInOrderFromTheirFirst) {
  const int batch = static_cast<int>(BatchRecords);
  for (int count : {0, 1, batch - 1, batch, batch + 1, 2 * batch + 7}) {
    SCOPED_TRACE(count);
    ScratchDir dir;
    const std::string path = dir / "records.dat";
    WriteBytes(path, Records({'A', 'B'}) + "piece");
    RecordStore store;
    ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
    const std::string records = Numbered(count);
    const DeclaredChange from{ChangeKind::Overwrite, 1, AllRecords};
    ASSERT_EQ(StoreBeginChange(store), OsOk);
    ASSERT_EQ(StoreDeclare(store, std::span(&from, 1)), OsOk);
    BatchWriter writer;
    StartWriting(writer, store, 1);
    for (int i = 0; i < count; ++i) {
      StudentRecord record;
      std::memcpy(&record, records.data() + static_cast<std::size_t>(i) * RecordSize, RecordSize);
      ASSERT_EQ(PutInBatch(writer, record), OsOk);
    }
    ASSERT_EQ(FinishWriting(writer), OsOk);
    EXPECT_EQ(writer.First, 1 + count);
    EXPECT_EQ(StoreEndChange(store), OsOk);
    EXPECT_EQ(CloseStore(store), OsOk);
    std::string expected = Records({'A'}) + records;
    // What the records did not reach stays.
    const std::string old = Records({'A', 'B'}) + "piece";
    if (expected.size() < old.size()) expected += old.substr(expected.size());
    EXPECT_TRUE(ReadBytes(path) == expected);
  }
}

// The store's long copies tell how far they are, batch by batch: the
// journal's copy of what a change may overwrite, then the copy of the
// records; an append journals no record and tells only its copy.
TEST(RecordStore, ACopyOfRecordsTellsItsJournalThenItsWritingUpToTheirTotals) {
  struct Told {
    StoreStep Step;
    std::int64_t Done;
    std::int64_t Total;
  };
  struct Case {
    const char* What;
    bool Append;
    std::int64_t JournalTotal;  // 0: no journal told
  };
  const Case cases[] = {{"in place of the old records", false, 1000}, {"after them", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchDir dir;
    WriteBytes(dir / "file.dat", Numbered(1000));
    WriteBytes(dir / "source.dat", Numbered(900));
    RecordStore store;
    RecordStore source;
    ASSERT_EQ(OpenStore(store, dir / "file.dat", StoreOpening::Existing), OsOk);
    ASSERT_EQ(OpenStore(source, dir / "source.dat", StoreOpening::Existing), OsOk);
    std::vector<Told> told;
    store.Progress = StoreProgress{[](void* context, StoreStep step, std::int64_t done, std::int64_t total) {
                                     static_cast<std::vector<Told>*>(context)->push_back({step, done, total});
                                   },
                                   &told};
    ASSERT_EQ(StoreBeginChange(store), OsOk);
    ASSERT_EQ(StoreCopyRecords(store, source, 900, c.Append), OsOk);
    EXPECT_EQ(StoreEndChange(store), OsOk);
    EXPECT_EQ(CloseStore(store), OsOk);
    EXPECT_EQ(CloseStore(source), OsOk);
    std::vector<Told> journal;
    std::vector<Told> copy;
    for (const Told& t : told) (t.Step == StoreStep::Journal ? journal : copy).push_back(t);
    ASSERT_FALSE(copy.empty());
    // Every journal's word comes before the first of the copy.
    if (!journal.empty()) {
      EXPECT_EQ(told[journal.size() - 1].Step, StoreStep::Journal);
    }
    for (const auto* part : {&journal, &copy}) {
      for (std::size_t i = 1; i < part->size(); ++i) EXPECT_GT((*part)[i].Done, (*part)[i - 1].Done);
    }
    if (c.JournalTotal == 0) {
      EXPECT_TRUE(journal.empty());
    } else {
      ASSERT_FALSE(journal.empty());
      EXPECT_EQ(journal.back().Done, c.JournalTotal);
      EXPECT_EQ(journal.back().Total, c.JournalTotal);
      EXPECT_GT(journal.size(), 1u) << "the journal told once, at its end";
    }
    EXPECT_EQ(copy.back().Done, 900);
    EXPECT_EQ(copy.back().Total, 900);
    EXPECT_EQ(copy.size(), static_cast<std::size_t>((900 + BatchRecords - 1) / BatchRecords));
  }
}

// ---- Changes and the pipeline's workers ----------------------------------------------

TEST(RecordStore, NoChangeIsMadeWhileWorkersOfThePipelineLive) {
  if (PipelineWorkers(2) == 0) GTEST_SKIP() << "one processor: the pipeline starts no worker";
  const std::string file = Numbered(5);
  ScratchDir dir;
  const std::string path = dir / "records.dat";
  WriteBytes(path, file);
  RecordStore store;
  ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
  ASSERT_EQ(StoreBeginChange(store), OsOk);
  const DeclaredChange change{ChangeKind::ReplaceAll};
  const StudentRecord w = Filled('W');
  // While a map's workers live (its takes run on the calling thread among
  // them), every change is refused and nothing is made.
  OrderedMap map;
  map.Chunks = 3;
  map.Workers = 2;
  map.Work = [](int, int, std::int64_t) { return OsOk; };
  map.Take = [&](int, std::int64_t chunk, int) {
    EXPECT_GT(PipelineLiveWorkers(), 0);
    const int refused = chunk == 0   ? StoreDeclare(store, std::span(&change, 1))
                        : chunk == 1 ? StoreWrite(store, 0, &w, 1)
                                     : StoreCut(store, 1);
    EXPECT_EQ(refused, ErrorWorkersAlive) << "chunk " << chunk;
    return true;
  };
  EXPECT_GT(RunOrderedMap(map), 0);
  EXPECT_TRUE(ReadBytes(path) == file);
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  // Once they are gone, the same change goes through.
  ASSERT_EQ(StoreDeclare(store, std::span(&change, 1)), OsOk);
  EXPECT_EQ(StoreWrite(store, 0, &w, 1), OsOk);
  EXPECT_EQ(StoreCut(store, 1), OsOk);
  EXPECT_EQ(StoreCommit(store), OsOk);
  EXPECT_EQ(StoreEndChange(store), OsOk);
  EXPECT_EQ(CloseStore(store), OsOk);
  EXPECT_EQ(ReadBytes(path), std::string(reinterpret_cast<const char*>(&w), RecordSize));
}

}  // namespace
