// Writes that find no room: a disk that fills up under the program and a
// limit of a file's size. Each ends with the fatal report and exit code 1, and
// once the record file has been opened again it is as before the failed
// command; nothing torn is left at its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "FaultRun.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::SignificantOf;

constexpr std::int64_t RecordSize = recordbytes::RecordSize;

// ---- A full disk ------------------------------------------------------------

// A tiny file system of its own (64 KiB), mounted for each test.
struct FullDiskRun : FaultRun {
  std::string Mount = At("small");
  std::optional<SmallFileSystem> Small;

  void SetUp() override {
    if (!Small.emplace(Mount, "64k").Mounted) GTEST_SKIP() << Small->Why;
  }

  // Takes every free page of the small file system.
  void FillUp() {
    int fd = ::open((Mount + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string page(4096, 'x');
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    ::close(fd);
  }

  // Gives `pages` of the filler back.
  void FreePages(std::int64_t pages) {
    const std::string filler = Mount + "/filler";
    std::filesystem::resize_file(filler,
                                 static_cast<std::uintmax_t>((FileSize(filler) / 4096 - pages) * 4096));
  }

  // The record file as `bytes` once its next opening has put right what a
  // failed command left, and no journal beside it.
  void ExpectOpenedAs(const std::string& bytes) {
    RunResult reopen = RunProgram(Dir, Open("small/f") + "0\n");
    EXPECT_EQ(reopen.ExitCode, 0) << reopen.Err;
    EXPECT_TRUE(ReadFileBytes(Mount + "/f") == bytes) << "the file is not as it was";
    EXPECT_FALSE(FileExists(Mount + "/f-journal"));
  }
};

TEST_F(FullDiskRun, AddOnAFullDiskLeavesTheRecordFileAsItWas) {
  struct Case {
    int Records;
    int PieceBytes;  // a partial record at the end
  };
  // Six records leave 238 bytes free in their last page, so the new record
  // goes in only in part before the disk is full; no record leaves none.
  // One page is left for the journal, which keeps only the file's length.
  for (Case c : {Case{0, 0}, Case{6, 0}, Case{6, 100}}) {
    SCOPED_TRACE("records " + std::to_string(c.Records) + ", piece " + std::to_string(c.PieceBytes));
    std::filesystem::remove(Mount + "/filler");
    const std::string before =
        OldRecords(c.Records) + std::string(static_cast<std::size_t>(c.PieceBytes), 'p');
    WriteFileBytes(Mount + "/f", before);
    FillUp();
    FreePages(1);
    RunResult run = RunProgram(Dir, Open("small/f") + AddInput(1) + "0\n");
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_NE(run.Out.find(InputDone), std::string::npos);
    EXPECT_EQ(run.Out.find(RecordAdded), std::string::npos);
    // The failing command rolled its change back before its report.
    EXPECT_FALSE(FileExists(Mount + "/f-journal"));
    const std::string after = ReadFileBytes(Mount + "/f");
    ASSERT_EQ(after.size(), before.size()) << "the torn record must not stay at the end";
    EXPECT_EQ(after.substr(0, static_cast<std::size_t>(c.Records * RecordSize)),
              before.substr(0, static_cast<std::size_t>(c.Records * RecordSize)));
    ExpectOpenedAs(before);
  }
}

// The room an import needs is made before its first record is written: a disk
// that cannot hold the records refuses the import and leaves the record file
// byte for byte as it was. An import that stays within the file needs room
// for its journal only (the records it overwrites): a full disk refuses it,
// the file as it was after the next opening; room for the journal alone is
// enough.
TEST_F(FullDiskRun, AnImportTheDiskCannotHoldLeavesTheRecordFileAsItWas) {
  const std::string before = OldRecords(3) + std::string(100, 'p');
  WriteFileBytes(Mount + "/f", before);
  WriteFileBytes(At("t.txt"), NewText(200));  // 200 records do not fit in 64 KiB
  RunResult run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n");
  ExpectFatalReport(run, "I/O error 112");
  EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
  EXPECT_EQ(ReadFileBytes(Mount + "/f"), before);
  ExpectOpenedAs(before);
  // Where the file system cannot reserve room, the disk's free space is
  // looked at instead.
  if (!TestingWindowsProgram() && systemcalls::CanTrace(Dir)) {
    const RunOptions unreserved =
        systemcalls::Tracer{.Faults = {systemcalls::Fault("fallocate", "error=EOPNOTSUPP", 1, 1)}}.Options();
    run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n", unreserved);
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_EQ(ReadFileBytes(Mount + "/f"), before);
    ExpectOpenedAs(before);
  }

  WriteFileBytes(Mount + "/f", OldRecords(40));
  FillUp();
  WriteFileBytes(At("t.txt"), NewText(30));
  run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n");
  ExpectFatalReport(run, "I/O error 112");
  EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
  ExpectOpenedAs(OldRecords(40));

  // The journal: a header of 64 bytes, and the 30 records overwritten after
  // a head of 16 bytes, in whole pages.
  FreePages((64 + 16 + 30 * RecordSize + 4095) / 4096);
  run = RunProgram(Dir, Open("small/f") + "9\nt.txt\n0\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find(ImportStarted + Done), std::string::npos);
  const std::string after = ReadFileBytes(Mount + "/f");
  ASSERT_EQ(static_cast<std::int64_t>(after.size()), 40 * RecordSize);
  for (int k = 0; k < 40; ++k) {
    if (k < 30) {
      EXPECT_EQ(SignificantOf(RecordAt(after, k)), SignificantOf(NewRecord(k))) << "record " << k + 1;
    } else {
      EXPECT_EQ(RecordAt(after, k), OldRecord(k)) << "record " << k + 1;
    }
  }
}

// The export writes out its whole text before it says it is done: a text too
// long for the disk fails on the way, and a short one, held until the end,
// fails with its last write, never after «Выполнено!».
TEST_F(FullDiskRun, ExportOnAFullDiskFailsBeforeItSaysDoneAndLeavesTheRecordFileUnchanged) {
  struct Case {
    const char* Name;
    int Records;
    bool FillFirst;
  };
  for (Case c : {Case{"a text longer than the disk", 3000, false},  // about 340 KiB of text
                 Case{"a short text on a full disk", 100, true}}) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Mount + "/filler");
    std::filesystem::remove(Mount + "/t.txt");
    const std::string records = OldRecords(c.Records);
    WriteFileBytes(At("f"), records);
    RunResult full = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
    ASSERT_EQ(full.ExitCode, 0) << full.Err;
    const std::string wholeText = ReadFileBytes(At("all.txt"));
    if (c.FillFirst) FillUp();

    RunResult run = RunProgram(Dir, Open("f") + "8\nsmall/t.txt\n0\n");
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_TRUE(run.Out.ends_with(ExportStarted)) << run.Out;
    EXPECT_EQ(ReadFileBytes(At("f")), records);
    const std::string partial = ReadFileBytes(Mount + "/t.txt");
    EXPECT_LT(partial.size(), wholeText.size());
    EXPECT_TRUE(wholeText.starts_with(partial))
        << "the text written before the failure is the export's beginning";
  }
}

// ---- A file-size limit ------------------------------------------------------

// The program under a limit of 20 blocks of 512 bytes (10240 bytes) per file.
RunOptions Limited() {
  RunOptions options;
  options.Prefix = {"sh", "-c", "ulimit -f 20 && exec \"$0\" \"$@\""};
  return options;
}

TEST_F(FaultRun, WritesBeyondTheFileSizeLimitFailWithoutATornRecord) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  // An import that would pass the limit is refused before its first record.
  WriteFileBytes(At("t.txt"), NewText(40));
  WriteFileBytes(At("f"), OldRecords(3));
  RunResult import = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", Limited());
  ExpectFatalReport(import, "I/O error 223");
  EXPECT_TRUE(import.Out.ends_with(ImportStarted)) << import.Out;
  EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(3));
  // 15 records take 9645 bytes: the 16th goes in only in part.
  WriteFileBytes(At("t.txt"), NewText(15));
  import = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", Limited());
  ASSERT_EQ(import.ExitCode, 0) << import.Err;
  std::string after = ReadFileBytes(At("f"));
  ASSERT_EQ(static_cast<std::int64_t>(after.size()), 15 * RecordSize);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(SignificantOf(RecordAt(after, k)), SignificantOf(NewRecord(k)));

  // The new record starts over the partial piece at the end; the file keeps
  // its length and its whole records.
  WriteFileBytes(At("f"), OldRecords(15) + std::string(100, 'p'));
  RunResult add = RunProgram(Dir, Open("f") + AddInput(1) + "0\n", Limited());
  ExpectFatalReport(add, "I/O error 223");
  after = ReadFileBytes(At("f"));
  EXPECT_EQ(static_cast<std::int64_t>(after.size()), 15 * RecordSize + 100);
  EXPECT_EQ(after.substr(0, 15 * RecordSize), OldRecords(15));
}

TEST_F(FaultRun, ExportBeyondTheFileSizeLimitLeavesTheRecordFileUnchanged) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  const std::string records = OldRecords(300);  // more than 10240 bytes of text
  WriteFileBytes(At("f"), records);
  RunResult full = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
  ASSERT_EQ(full.ExitCode, 0) << full.Err;
  const std::string wholeText = ReadFileBytes(At("all.txt"));

  // A text the limit cuts short never takes the name: an old text stays as
  // it was, a new name stays free, and nothing is left beside them.
  WriteFileBytes(At("old.txt"), "the old text");
  const std::vector<std::string> before = NamesIn(Dir);
  for (const char* name : {"t.txt", "old.txt"}) {
    SCOPED_TRACE(name);
    RunResult run = RunProgram(Dir, Open("f") + "8\n" + name + "\n0\n", Limited());
    ExpectFatalReport(run, "I/O error 223");
    EXPECT_EQ(ReadFileBytes(At("f")), records);
    EXPECT_EQ(NamesIn(Dir), before);
  }
  EXPECT_EQ(ReadFileBytes(At("old.txt")), "the old text");
  EXPECT_GT(wholeText.size(), 10240u);
}

}  // namespace
