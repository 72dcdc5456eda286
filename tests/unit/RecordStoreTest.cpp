// The record store's writer on real files: a write of records that the
// system takes only in part gives back what it added to the file, whoever
// writes (the menu one record at a time, the load's scratch file many); and
// the reading and writing of a file's records in batches, from a file and
// from a pipe; and the reading of a file by a crew of threads.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "UnitSupport.h"
#include "records/URecordCrew.h"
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

// ---- The crew of threads ------------------------------------------------------------

// What a crew's threads and its taker saw of each window.
struct CrewSeen {
  // By window, made before the crew starts: a window's records as its
  // thread had them, and how many times it was worked on.
  std::vector<std::string> Worked = std::vector<std::string>(16);
  std::vector<int> WorkedBy = std::vector<int>(16);
  std::string Taken;  // the records of the windows taken, in the order taken
  std::vector<std::int64_t> Firsts;
  int LastStatus = OsOk;
  bool LastShort = false;
  int StopAfter = -1;  // windows taken before Take says stop
};

void SeeWork(void* context, int, int, const CrewWindow& window) {
  CrewSeen& seen = *static_cast<CrewSeen*>(context);
  const auto w = static_cast<std::size_t>(window.First / 7);
  seen.Worked.at(w).assign(reinterpret_cast<const char*>(window.Records),
                           static_cast<std::size_t>(window.Count) * RecordSize);
  ++seen.WorkedBy.at(w);
}

bool SeeTaken(void* context, int, const CrewWindow& window) {
  CrewSeen& seen = *static_cast<CrewSeen*>(context);
  const auto w = static_cast<std::size_t>(window.First / 7);
  const std::string bytes(reinterpret_cast<const char*>(window.Records),
                          static_cast<std::size_t>(window.Count) * RecordSize);
  // The slot still holds what its thread worked on.
  EXPECT_TRUE(w < seen.Worked.size() && seen.Worked[w] == bytes) << "window " << w;
  seen.Taken += bytes;
  seen.Firsts.push_back(window.First);
  seen.LastStatus = window.Status;
  seen.LastShort = window.Short;
  return static_cast<int>(seen.Firsts.size()) != seen.StopAfter;
}

TEST(RecordStore, ACrewGivesTheWindowsOfTheOrderInTurnEachWorkedOnOnce) {
  // Windows of 7 records, by 1 to 5 threads of one or two slots; the file
  // of 100 records and a piece.
  struct Case {
    std::int64_t First;
    std::int64_t Count;
    std::vector<std::uint32_t> Numbers;  // from 1; none: Count records from First
    int Threads;
    int Slots;
    int StopAfter;  // windows taken, -1 for all
    std::string Expected;
    int Status;  // of the last window taken
    bool Short;
  };
  const std::string file = Numbered(100);
  auto part = [&](int first, int count) {
    return file.substr(static_cast<std::size_t>(first) * RecordSize,
                       static_cast<std::size_t>(count) * RecordSize);
  };
  auto records = [&](std::initializer_list<int> numbers) {
    std::string bytes;
    for (int n : numbers) bytes += part(n - 1, 1);
    return bytes;
  };
  const Case cases[] = {
      {0, 100, {}, 4, 2, -1, file, OsOk, false},
      {0, 100, {}, 1, 1, -1, file, OsOk, false},
      {0, 100, {}, 5, 1, -1, file, OsOk, false},
      {3, 50, {}, 3, 2, -1, part(3, 50), OsOk, false},
      {0, 0, {}, 4, 2, -1, "", OsOk, false},
      {0, 7, {}, 4, 2, -1, part(0, 7), OsOk, false},
      // The file ends before the records asked for: a short window ends it.
      {90, 40, {}, 2, 2, -1, part(90, 10), OsOk, true},
      {98, 9, {}, 3, 1, -1, part(98, 2), OsOk, true},
      // Take ends the reading: no window after it is taken.
      {0, 100, {}, 4, 2, 3, part(0, 21), OsOk, false},
      {0, 100, {}, 2, 1, 1, part(0, 7), OsOk, false},
      // By numbers: the records in the order given; one the file does not
      // reach fails its window after the records before it.
      {0,
       10,
       {5, 1, 100, 7, 7, 3, 50, 2, 99, 10},
       3,
       2,
       -1,
       records({5, 1, 100, 7, 7, 3, 50, 2, 99, 10}),
       OsOk,
       false},
      {0,
       10,
       {5, 1, 100, 7, 7, 3, 50, 2, 101, 10},
       3,
       2,
       -1,
       records({5, 1, 100, 7, 7, 3, 50, 2}),
       ErrorReadBeyondEnd,
       false},
  };
  ScratchDir dir;
  const std::string path = dir / "records.dat";
  WriteBytes(path, file + "piece");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "from " << c.First << ", " << c.Count << " records, " << c.Numbers.size() << " numbers, "
                 << c.Threads << " threads of " << c.Slots << " slots, stop after " << c.StopAfter);
    RecordStore store;
    ASSERT_EQ(OpenStore(store, path, StoreOpening::Existing), OsOk);
    CrewSeen seen;
    seen.StopAfter = c.StopAfter;
    CrewJob job;
    job.Store = &store;
    job.First = c.First;
    job.Count = c.Count;
    job.Numbers = c.Numbers.empty() ? nullptr : c.Numbers.data();
    job.Stride = sizeof(std::uint32_t);
    job.Window = 7;
    job.Threads = c.Threads;
    job.SlotsPerThread = c.Slots;
    job.Work = SeeWork;
    job.Take = SeeTaken;
    job.Context = &seen;
    ASSERT_TRUE(RunCrew(job));
    EXPECT_TRUE(seen.Taken == c.Expected) << seen.Taken.size() / RecordSize << " records taken";
    for (std::size_t i = 0; i < seen.Firsts.size(); ++i)
      EXPECT_EQ(seen.Firsts[i], static_cast<std::int64_t>(7 * i));
    if (!seen.Firsts.empty()) {
      EXPECT_EQ(seen.LastStatus, c.Status);
      EXPECT_EQ(seen.LastShort, c.Short);
    }
    for (std::size_t w = 0; w < seen.Firsts.size(); ++w) EXPECT_EQ(seen.WorkedBy[w], 1) << "window " << w;
    EXPECT_EQ(CloseStore(store), OsOk);
  }
}

}  // namespace
