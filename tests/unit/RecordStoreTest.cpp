// The record store's writer on real files: a write of records that the
// system takes only in part gives back what it added to the file, whoever
// writes (the menu one record at a time, the load's scratch file many).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "UnitSupport.h"
#include "records/URecordStore.h"
#include "records/UTypes.h"

namespace {

constexpr std::int64_t Size = static_cast<std::int64_t>(RecordSize);

StudentRecord Filled(unsigned char byte) {
  StudentRecord record;
  std::memset(&record, byte, sizeof(record));
  return record;
}

std::string Records(std::initializer_list<unsigned char> tags) {
  std::string bytes;
  for (unsigned char tag : tags) {
    const StudentRecord record = Filled(tag);
    bytes.append(reinterpret_cast<const char*>(&record), RecordSize);
  }
  return bytes;
}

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

}  // namespace
