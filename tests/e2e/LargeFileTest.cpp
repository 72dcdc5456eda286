// Record files beyond 2 GiB, and at the limit of the signed 32-bit record
// numbers, as sparse files: they grow and shrink by one record, and a file no
// count can name is refused unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "FaultRun.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::SignificantOf;

constexpr std::int64_t RecordSize = recordbytes::RecordSize;

// ---- Beyond 2 GiB -------------------------------------------------------------

TEST_F(FaultRun, ARecordFileBeyondTwoGibibytesGrowsAndShrinksByOneRecord) {
  constexpr std::int64_t Count = 3500000;
  const std::string path = At("big");
  {
    std::error_code failed;
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(Count * RecordSize), failed);
    if (failed) GTEST_SKIP() << "this file system cannot hold a sparse file of 2.25 GB: " << failed.message();
  }
  RunResult add = RunProgram(Dir, Open("big") + AddInput(7) + "0\n");
  ASSERT_EQ(add.ExitCode, 0) << add.Err;
  ASSERT_EQ(FileSize(path), (Count + 1) * RecordSize);
  const std::string appended = RecordOnDisk(path, Count);
  ASSERT_FALSE(appended.empty());
  EXPECT_EQ(SignificantOf(appended), SignificantOf(AddedRecord(7)));

  // Number 3,500,002 lies beyond the count; 1 is replaced by the last record.
  RunResult remove = RunProgram(Dir, Open("big") + "4\n3500002\n4\n1\n0\n");
  ASSERT_EQ(remove.ExitCode, 0) << remove.Err;
  EXPECT_NE(remove.Out.find(BadRecordNumber + "\r\n"), std::string::npos);
  EXPECT_NE(remove.Out.find(RecordDeleted + "\r\n"), std::string::npos);
  ASSERT_EQ(FileSize(path), Count * RecordSize);
  EXPECT_EQ(RecordOnDisk(path, 0), appended);
}

// ---- At the limit of record numbers --------------------------------------------

// Record numbers are signed 32-bit counts: a file of 2^31 - 1 records takes no
// more, and no command writes on a file of 2^31 records, which no count can
// name. Such a file is refused with code 223 (the file is too large) before
// anything is asked or written; below the limit the commands work as on any
// file. The files are sparse, about 1.38 TB long.
TEST_F(FaultRun, AFileAtTheLimitOfRecordNumbersIsRefusedUnchanged) {
  constexpr std::int64_t Limit = 2147483647;
  const std::string path = At("huge");
  // A file of `count` records of zero bytes but the first and the last.
  auto lay = [&](std::int64_t count) {
    std::error_code failed;
    WriteFileBytes(path, "");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(count * RecordSize), failed);
    if (failed) return failed.message();
    int fd = ::open(path.c_str(), O_WRONLY);
    bool marked = fd >= 0 && ::pwrite(fd, OldRecord(0).data(), RecordSize, 0) == RecordSize &&
                  ::pwrite(fd, OldRecord(1).data(), RecordSize, (count - 1) * RecordSize) == RecordSize;
    if (fd >= 0) ::close(fd);
    return marked ? std::string() : std::string("the records could not be written");
  };
  struct Snapshot {
    std::int64_t Size;
    std::int64_t ModifiedNs;
    std::string First, Last;
    bool operator==(const Snapshot&) const = default;
  };
  auto snapshot = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    const std::int64_t count = FileSize(path) / RecordSize;
    return Snapshot{FileSize(path), info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                    RecordOnDisk(path, 0), RecordOnDisk(path, count - 1)};
  };
  if (std::string failed = lay(Limit + 1); !failed.empty()) {
    GTEST_SKIP() << "the scratch folder's file system cannot hold a sparse file of 1.38 TB: " << failed;
  }
  WriteFileBytes(At("t.txt"), NewText(2));
  struct Case {
    const char* Name;
    std::int64_t Records;
    std::string Input;
    std::string NeverShown;  // what the command would have asked or said next
  };
  const Case cases[] = {
      {"add to 2^31 records", Limit + 1, AddInput(1), Cp("Введите ФИО: ")},
      {"delete from 2^31 records", Limit + 1, "4\n1\n", Cp("Введите номер записи")},
      {"modify in 2^31 records", Limit + 1, "5\n1\n", Cp("Введите номер записи")},
      {"import into 2^31 records", Limit + 1, "9\nt.txt\n", Done},
      {"add to 2^31 - 1 records", Limit, AddInput(1), Cp("Введите ФИО: ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(lay(c.Records), "");
    const Snapshot before = snapshot();
    ASSERT_EQ(before.Size, c.Records * RecordSize);
    RunResult run = RunProgram(Dir, Open("huge") + c.Input + "0\n");
    ExpectFatalReport(run, "I/O error 223");
    EXPECT_EQ(run.Out.find(c.NeverShown), std::string::npos);
    EXPECT_TRUE(snapshot() == before) << "the file was written";
  }

  // Below the limit: delete from 2^31 - 1 records, then add the record that
  // makes the count 2^31 - 1 again.
  ASSERT_EQ(lay(Limit), "");
  RunResult remove = RunProgram(Dir, Open("huge") + "4\n1\n0\n");
  ASSERT_EQ(remove.ExitCode, 0) << remove.Err;
  EXPECT_NE(remove.Out.find(RecordDeleted + "\r\n"), std::string::npos);
  ASSERT_EQ(FileSize(path), (Limit - 1) * RecordSize);
  EXPECT_EQ(RecordOnDisk(path, 0), OldRecord(1));
  RunResult add = RunProgram(Dir, Open("huge") + AddInput(7) + "0\n");
  ASSERT_EQ(add.ExitCode, 0) << add.Err;
  ASSERT_EQ(FileSize(path), Limit * RecordSize);
  EXPECT_EQ(SignificantOf(RecordOnDisk(path, Limit - 1)), SignificantOf(AddedRecord(7)));
  std::filesystem::remove(path);
}

}  // namespace
