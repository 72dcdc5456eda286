// Files the program may not use: refused access, missing folders, names of
// directories, and the current record file removed behind the program's back
// between two commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "FaultRun.h"
#include "ProgramRun.h"

namespace {

// ---- Refused access, missing folders, directories ----------------------------

TEST_F(FaultRun, AReadOnlyRecordFileOrFolderRefusesAccess) {
  if (TestingWindowsProgram()) {
    GTEST_SKIP() << "permission bits and unprivileged users belong to the POSIX program; the read-only "
                    "attribute of the Windows program is tested with the record commands";
  }
  // Permission bits do not stop root: such runs are made as an unprivileged user.
  RunOptions unprivileged;
  // Without root the prefix is left alone and the program runs as the files' owner, whom modes
  // 0444 and 0555 refuse too. As root, user and group are both switched and the supplementary
  // groups dropped, so that no group of root's grants access.
  if (::geteuid() == 0) unprivileged.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  WriteFileBytes(At("ro"), OldRecords(2));
  ::chmod(At("ro").c_str(), 0444);
  std::filesystem::create_directory(At("locked"));
  ::chmod(At("locked").c_str(), 0555);
  struct Case {
    const char* Name;
    std::string Input;
  };
  // Each input is a command script. In the second, the y after the name agrees to replace the
  // existing "ro", so the refusal comes from the file's mode and not from a declined question.
  const Case cases[] = {
      {"open a read-only file", Open("ro")},
      {"replace a read-only file", "1\nro\ny\n"},
      {"create in a read-only folder", "1\nlocked/f\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunResult run = RunProgram(Dir, c.Input + "0\n", unprivileged);
    ExpectFatalReport(run, "File access denied");
    // The old bytes must survive, so a refused replacement may not have emptied the file first.
    EXPECT_EQ(ReadFileBytes(At("ro")), OldRecords(2));
    EXPECT_FALSE(FileExists(At("locked/f")));
  }

  // The export's new text takes the old one's name, which a folder one may
  // not write in refuses: a text one may write there is written in place, a
  // read-only text is refused as before, and neither folder gets a new name.
  ::chmod(At("locked").c_str(), 0755);
  WriteFileBytes(At("f"), OldRecords(2));
  // The folder is writable again only while these two texts are made. It is locked after them,
  // since an owner without root could not create them under 0555.
  WriteFileBytes(At("locked/open.txt"), "old");
  WriteFileBytes(At("locked/ro.txt"), "old");
  ::chmod(At("locked/open.txt").c_str(), 0666);
  ::chmod(At("locked/ro.txt").c_str(), 0444);
  ::chmod(At("locked").c_str(), 0555);
  ::chmod(Dir.c_str(), 0777);
  ::chmod(At("f").c_str(), 0666);
  // The list is taken once both texts exist, so comparing it after the two unprivileged runs shows
  // a leftover temporary name as well as a lost one.
  const std::vector<std::string> names = NamesIn(At("locked"));
  // The same export into a writable folder supplies the expected bytes. If it fails there is
  // nothing to compare with, hence the assertion that stops the test.
  RunResult reference = RunProgram(Dir, Open("f") + "8\nref.txt\n0\n");
  ASSERT_EQ(reference.ExitCode, 0) << reference.Err;
  RunResult written = RunProgram(Dir, Open("f") + "8\nlocked/open.txt\n0\n", unprivileged);
  EXPECT_EQ(written.ExitCode, 0) << written.Err;
  EXPECT_EQ(ReadFileBytes(At("locked/open.txt")), ReadFileBytes(At("ref.txt")));
  RunResult refused = RunProgram(Dir, Open("f") + "8\nlocked/ro.txt\n0\n", unprivileged);
  ExpectFatalReport(refused, "File access denied");
  EXPECT_EQ(ReadFileBytes(At("locked/ro.txt")), "old");
  EXPECT_EQ(NamesIn(At("locked")), names);
}

TEST_F(FaultRun, MissingFoldersAndDirectoryNamesEndWithTheirCodes) {
  WriteFileBytes(At("f"), OldRecords(2));
  WriteFileBytes(At("plain"), "not a folder");
  std::filesystem::create_directory(At("sub"));
  struct Case {
    const char* Name;
    std::string Input;
    const char* Message;
  };
  // The message depends on which part of the path is wrong: "nodir/f" and "plain/f" have no usable
  // parent folder and give an invalid name, while "sub" can be reached but is a directory, so
  // access is denied.
  const Case cases[] = {
      {"create in a missing folder", "1\nnodir/f\n", "Invalid filename"},
      {"create below a file", "1\nplain/f\n", "Invalid filename"},
      {"export into a missing folder", Open("f") + "8\nnodir/t.txt\n", "Invalid filename"},
      {"selection into a missing folder", Open("f") + "7\nnodir/r\n", "Invalid filename"},
      {"create a directory's name", "1\nsub\n", "File access denied"},
      {"export to a directory's name", Open("f") + "8\nsub\n", "File access denied"},
      {"selection into a directory's name", Open("f") + "7\nsub\n", "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunResult run = RunProgram(Dir, c.Input + "0\n");
    ExpectFatalReport(run, c.Message);
    // The name "sub" is taken, yet the question about an existing file must not appear, because a
    // directory cannot be replaced.
    EXPECT_EQ(run.Out.find(Cp("Файл с таким именем существует")), std::string::npos);
    EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(2));
    EXPECT_FALSE(FileExists(At("nodir")));
    EXPECT_TRUE(std::filesystem::is_directory(At("sub")));
    EXPECT_TRUE(std::filesystem::is_empty(At("sub")));
  }
}

// Opening or importing a directory is answered with an ordinary message and the program goes on to
// exit with code 0, unlike creating or exporting under such a name.
TEST_F(FaultRun, ADirectoryIsNoFileToOpenOrImport) {
  WriteFileBytes(At("f"), OldRecords(2));
  std::filesystem::create_directory(At("sub"));
  // Command 6 follows the failed open to draw out the reply that no file is open.
  RunResult open = RunProgram(Dir, Open("sub") + "6\n0\n");
  EXPECT_EQ(open.ExitCode, 0) << open.Err;
  EXPECT_NE(open.Out.find(Cp("Такого файла нет!\r\n")), std::string::npos);
  EXPECT_NE(open.Out.find(NoFileOpen), std::string::npos) << "no file is current afterwards";

  RunResult import = RunProgram(Dir, Open("f") + "9\nsub\n0\n");
  EXPECT_EQ(import.ExitCode, 0) << import.Err;
  EXPECT_NE(import.Out.find(Cp("Такого файла не существует!\r\n")), std::string::npos);
  EXPECT_EQ(ReadFileBytes(At("f")), OldRecords(2));
}

// ---- The current file removed between two commands ---------------------------

TEST_F(FaultRun, ACurrentFileRemovedBetweenCommandsIsNotFound) {
  // This is the output expected once the file is open and the menu is back. The removal waits for
  // it, so it falls after the open and before the next command.
  const std::string opened = OpenedEnd + MenuText();
  struct Case {
    const char* Name;
    std::string Input;
  };
  const Case cases[] = {
      {"add", AddInput(1)}, {"delete", "4\n1\n"},     {"modify", "5\n1\n"},     {"show", "6\n"},
      {"select", "7\nr\n"}, {"export", "8\nt.txt\n"}, {"import", "9\nt.txt\n"},
  };
  // The text is the source for import and an existing target for export. It is written once, since
  // no case may change it.
  WriteFileBytes(At("t.txt"), NewText(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record file is made anew for each case because the stage of the previous one removed it.
    WriteFileBytes(At("f"), OldRecords(2));
    RunOptions options;
    options.Stages = {{opened, [this] { std::filesystem::remove(At("f")); }, c.Input + "0\n"}};
    RunResult run = RunProgram(Dir, Open("f"), options);
    ExpectFatalReport(run, "File not found");
    // A command that created the missing file instead of failing would bring the name back.
    EXPECT_FALSE(FileExists(At("f")));
    EXPECT_FALSE(FileExists(At("r"))) << "the result file is made only after the current file opened";
    EXPECT_EQ(ReadFileBytes(At("t.txt")), NewText(2));
  }
}

TEST_F(FaultRun, ACurrentFileWhoseFolderWasRemovedHasAnInvalidName) {
  std::filesystem::create_directory(At("d"));
  WriteFileBytes(At("d/f"), OldRecords(2));
  RunOptions options;
  // Here the parent folder goes too, so showing the records reports an invalid name, as with
  // "nodir/f", and not a file that was not found.
  options.Stages = {{OpenedEnd + MenuText(), [this] { RemoveTree(At("d")); }, "6\n0\n"}};
  RunResult run = RunProgram(Dir, Open("d/f"), options);
  ExpectFatalReport(run, "Invalid filename");
  // Nothing may follow the separator in the output, so no record is shown before the failure.
  EXPECT_TRUE(run.Out.ends_with(MenuText() + Separator)) << run.Out;
}

}  // namespace
