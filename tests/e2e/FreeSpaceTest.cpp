// Where the file system cannot reserve room (ext2 and ext3 have no fallocate),
// an import is refused before it writes when the disk's free blocks cannot
// hold its growth, the blocks of block numbers included: the count in bytes
// let an import through that then met a full disk half-way. Where it can
// (ext4), a reservation the disk refuses part-way gives back the blocks it
// got.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

// A file system of 4 KiB blocks (ext2 unless told, `size` as truncate takes
// it) in an image of its own, mounted for the test's life; Why says why not,
// when it cannot be had here.
struct BlockMappedFileSystem {
  std::string Image;
  std::string At;
  bool Mounted = false;
  std::string Why;

  explicit BlockMappedFileSystem(const std::string& dir, const std::string& type = "ext2",
                                 const std::string& size = "2M")
      : Image(dir + "/fs.img"), At(dir + "/disk") {
    if (::geteuid() != 0) {
      Why = "mounting a file system image needs root";
      return;
    }
    RunCommand({"mkdir", "-p", At}, dir, "");
    RunCommand({"truncate", "-s", size, Image}, dir, "");
    RunResult made = RunCommand({"mkfs." + type, "-q", "-F", "-b", "4096", "-m", "0", Image}, dir, "");
    if (made.ExitCode != 0) {
      Why = Concat("mkfs.", type, " is not there or failed: ", made.Err);
      return;
    }
    RunResult mount = RunCommand({"mount", "-o", "loop", Image, At}, dir, "");
    Mounted = mount.ExitCode == 0;
    if (!Mounted) Why = "this machine does not let tests mount a loop device: " + mount.Err;
  }
  ~BlockMappedFileSystem() {
    if (Mounted) RunCommand({"umount", At}, "/", "");
  }
  BlockMappedFileSystem(const BlockMappedFileSystem&) = delete;
  BlockMappedFileSystem& operator=(const BlockMappedFileSystem&) = delete;

  long FreeBlocks() const {
    struct statvfs space {};
    return ::statvfs(At.c_str(), &space) == 0 ? static_cast<long>(space.f_bavail) : -1;
  }

  // Fills the disk until exactly `blocks` blocks are free (the filler's own
  // block numbers make the first guesses fall short).
  bool LeaveFree(long blocks) {
    const std::string filler = At + "/filler";
    for (long spare = 0; spare < 8; ++spare) {
      ::unlink(filler.c_str());
      const long size = FreeBlocks() - blocks - spare;
      if (size < 0) return false;
      WriteFileBytes(filler, std::string(static_cast<std::size_t>(size) * 4096, 'f'));
      ::sync();
      if (FreeBlocks() == blocks) return true;
    }
    return false;
  }
};

// The blocks of 4 KiB a file holds, its data and the map of them.
long BlocksOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_blocks / 8) : -1;
}

std::string OldRecord(int i) {
  return recordbytes::Record().Name(Concat("Old ", i)).Course(1).Group(3).Exam(1, 1, "A", 4).Bytes;
}

// An exchange text of `count` records of course 1.
std::string Text(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += Concat("New ", i, ": 1 7 \r\n");
    text += "a: 5 b: 5 c: 5 d: 5 e: 5 \r\na: 4 b: 5 c: 5 d: 5 e: 5 \r\n";
  }
  return text;
}

TEST(FreeSpace, AnImportIsRefusedBeforeItWritesWhenTheFreeBlocksCannotHoldIt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program reserves room through its own system";
  SKIP_WITHOUT_TOOL("mkfs.ext2", "no small file system is made to fill");
  const std::string dir = MakeScratchDir();
  {
    BlockMappedFileSystem disk(dir);
    if (!disk.Mounted) {
      RemoveTree(dir);
      GTEST_SKIP() << disk.Why;
    }
    std::string old;
    for (int i = 0; i < 5; ++i) old += OldRecord(i);
    WriteFileBytes(dir + "/t.txt", Text(100));
    // 100 records are 16 blocks of data and one of block numbers, the file
    // has one already, the journal of the five it overwrites takes one: 17
    // free blocks hold the import, 15 (61,440 bytes, more than the growth
    // of 61,085 bytes) do not.
    struct Case {
      long Free;
      bool Fits;
    };
    for (const Case c : {Case{15, false}, Case{16, false}, Case{17, true}}) {
      SCOPED_TRACE(Concat(c.Free, " blocks free"));
      WriteFileBytes(disk.At + "/f", old);
      ASSERT_TRUE(disk.LeaveFree(c.Free)) << "the disk could not be filled to " << c.Free << " free blocks";
      RunResult run = RunProgram(dir, "2\ndisk/f\n9\nt.txt\n0\n");
      if (c.Fits) {
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_NE(run.Out.find(ImportStarted + Done), std::string::npos);
        const std::string after = ReadFileBytes(disk.At + "/f");
        ASSERT_EQ(after.size(), 100u * recordbytes::RecordSize);
        EXPECT_EQ(after.substr(1, 5), "New 0");
      } else {
        ExpectFatalReport(run, "I/O error 112");
        EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
        // Nothing was written, or it is put back at the next opening.
        EXPECT_EQ(RunProgram(dir, "2\ndisk/f\n0\n").ExitCode, 0);
        EXPECT_EQ(ReadFileBytes(disk.At + "/f"), old);
      }
      EXPECT_FALSE(FileExists(disk.At + "/f-journal"));
    }
  }
  RemoveTree(dir);
}

// A reservation that the disk refuses part-way has got some of its blocks
// past the file's end before the refusal; they go back with it, so that a
// refused import leaves the disk with as many free blocks as before (the
// journal gone once the file has been opened again), not a few megabytes
// fewer that no file accounts for.
TEST(FreeSpace, AnImportRefusedPartWayThroughItsReservationGivesItsBlocksBack) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program reserves room through its own system";
  const std::string dir = MakeScratchDir();
  {
    BlockMappedFileSystem disk(dir, "ext4", "16M");
    if (!disk.Mounted) {
      RemoveTree(dir);
      GTEST_SKIP() << disk.Why;
    }
    std::string old;
    for (int i = 0; i < 5; ++i) old += OldRecord(i);
    WriteFileBytes(disk.At + "/f", old);
    // 10,000 records need 1,570 blocks; 800 are free.
    WriteFileBytes(dir + "/t.txt", Text(10000));
    ASSERT_TRUE(disk.LeaveFree(800));
    const long before = disk.FreeBlocks();
    const long heldBefore = BlocksOf(disk.At + "/f");
    RunResult run = RunProgram(dir, "2\ndisk/f\n9\nt.txt\n0\n");
    ExpectFatalReport(run, "I/O error 112");
    EXPECT_TRUE(run.Out.ends_with(ImportStarted)) << run.Out;
    EXPECT_EQ(RunProgram(dir, "2\ndisk/f\n0\n").ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(disk.At + "/f"), old);
    EXPECT_FALSE(FileExists(disk.At + "/f-journal"));
    ::sync();
    // Where the free blocks lay in more pieces than the file's own record
    // of its pieces holds, the reservation gave the file a block to map
    // them, which the file keeps (the system never makes that map smaller
    // again); that block is the file's, and every other is free again.
    const long lost = before - disk.FreeBlocks();
    const long held = BlocksOf(disk.At + "/f") - heldBefore;
    EXPECT_EQ(lost, held) << "blocks of 4 KiB gone that no file holds";
    EXPECT_LE(held, 1) << "blocks of 4 KiB that the file holds past its end";
  }
  RemoveTree(dir);
}

}  // namespace
