// A writing command says it is done only once the disk has it all: the
// journal and the file synced in their order, the commit, the folder synced;
// a failed sync ends the program first. The export's text takes its name last
// of all, through a name of its own that nothing planted can take, and the
// hidden names that ended processes left go with the next export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "FaultRun.h"
#include "ProgramRun.h"

namespace {

using systemcalls::FileCall;

// ---- Done means on disk ---------------------------------------------------------

// Each command that writes, with the line that tells it is done (the
// selection says nothing at its end: the next menu comes), the file it
// changes, and the syncs it makes before it: fdatasync of the journal it
// keeps beside a record file and of the file it wrote, and fsync of the
// folder after the journal was made and after it was removed (or, for the
// export's text, after the text took its name).
struct WritingCommand {
  const char* Name;
  std::string Input;
  std::string DoneLine;
  std::string File;
  bool Journaled;
  int JournalSyncs;
  int DataSyncs;
  int FolderSyncs;
};

std::vector<WritingCommand> WritingCommands() {
  const std::string modify = "5\n2\n" + AddInput(2).substr(2);
  return {
      {"add", AddInput(1), RecordAdded, "f", true, 1, 1, 2},
      {"delete", "4\n1\n", RecordDeleted, "f", true, 1, 1, 2},
      {"modify", modify, RecordModified, "f", true, 1, 1, 2},
      {"import", "9\nt.txt\n", ImportStarted + Done, "f", true, 1, 1, 2},
      {"export", "8\nout.txt\n", ExportStarted + Done, "out.txt", false, 0, 1, 1},
      {"create", "1\nnew\n", FileCreated("new"), "new", true, 1, 1, 2},
      // The old result is emptied in the same change as the records are written.
      {"selection", "7\nr\n", RecordFound + "3\r\n" + MenuText(), "r", true, 1, 1, 2},
  };
}

// In a trace of the run, the command's change is made in this order, and
// only then does it write its done line to standard output: the journal
// written, synced and its folder synced before the first byte of the file
// changes; the file synced after its last change; the journal removed and
// the folder synced (the commit). The export's text is synced before it
// takes its name, and its folder after. Nothing is said done before the
// disk has it all.
TEST_F(InjectedRun, EveryWritingCommandSyncsBeforeItSaysDone) {
  for (const WritingCommand& c : WritingCommands()) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(At("f"), TopRecords(3));
    WriteFileBytes(At("t.txt"), NewText(3));
    WriteFileBytes(At("out.txt"), "the old text");
    const std::vector<FileCall> calls = Trace(
        [&](const RunOptions& options) { return RunProgram(Dir, Open("f") + c.Input + "0\n", options); },
        ChangingCalls, true);
    std::size_t told = calls.size();
    for (std::size_t i = 0; i < calls.size() && told == calls.size(); ++i) {
      if (calls[i].Line.starts_with("write(1<") &&
          calls[i].Line.find(systemcalls::Hex(c.DoneLine)) != std::string::npos)
        told = i;
    }
    ASSERT_LT(told, calls.size()) << "the done line is never written";
    const std::string journal = c.File + "-journal";
    auto isJournal = [&](const FileCall& call) { return call.File == journal; };
    auto isFolder = [](const FileCall& call) { return call.File == "."; };
    // The file written: the record file, or the export's new text (unnamed,
    // or of a name of its own until it is whole).
    auto isWritten = [&](const FileCall& call) {
      if (call.File == c.File) return true;
      return !c.Journaled && !call.File.empty() && !isFolder(call) && call.File != "f" &&
             call.File != "t.txt";
    };
    auto isChange = [](const FileCall& call) {
      return call.Name == "pwrite64" || call.Name == "write" || call.Name == "ftruncate";
    };
    int journalSyncs = 0, dataSyncs = 0, folderSyncs = 0;
    std::size_t firstChange = told, lastChange = 0, journalWritten = 0, journalSynced = told, commit = told;
    for (std::size_t i = 0; i < told; ++i) {
      const FileCall& call = calls[i];
      EXPECT_FALSE(call.Failed()) << call.Line;
      if (isChange(call) && isWritten(call)) {
        firstChange = std::min(firstChange, i);
        lastChange = i;
      }
      if (isChange(call) && isJournal(call)) journalWritten = i;
      if (call.Name == "fdatasync" && isJournal(call) && ++journalSyncs == 1) journalSynced = i;
      if (call.Name == "fdatasync" && isWritten(call)) ++dataSyncs;
      if (call.Name == "fsync" && isFolder(call)) ++folderSyncs;
      if ((call.Name == "unlink" && isJournal(call)) || (call.Name == "rename" && call.File == c.File))
        commit = i;
    }
    EXPECT_EQ(journalSyncs, c.JournalSyncs) << "syncs of the journal";
    EXPECT_EQ(dataSyncs, c.DataSyncs) << "syncs of the file written";
    EXPECT_EQ(folderSyncs, c.FolderSyncs) << "syncs of the folder";
    auto anyBetween = [&](std::size_t from, std::size_t to, auto&& is) {
      for (std::size_t i = from + 1; i < to; ++i) {
        if (is(calls[i])) return true;
      }
      return false;
    };
    ASSERT_LT(commit, told) << "the command says it is done before its commit";
    EXPECT_TRUE(anyBetween(lastChange, commit,
                           [&](const FileCall& call) { return call.Name == "fdatasync" && isWritten(call); }))
        << "no sync of the file between its last change and the commit: " << calls[lastChange].Line;
    EXPECT_TRUE(anyBetween(commit, told, [&](const FileCall& call) {
      return call.Name == "fsync" && isFolder(call);
    })) << "no sync of the folder between the commit and the done line";
    if (c.Journaled) {
      EXPECT_LT(journalWritten, journalSynced) << "the journal is written after its sync";
      EXPECT_LT(journalSynced, firstChange) << "the file is changed before its journal is synced";
      EXPECT_TRUE(anyBetween(journalSynced, firstChange, [&](const FileCall& call) {
        return call.Name == "fsync" && isFolder(call);
      })) << "the file is changed before the journal's folder is synced";
    }
    for (const char* name : {"out.txt", "new", "r"}) std::filesystem::remove(At(name));
  }
}

// A sync the disk fails ends the program through the fatal report, and the
// command never says it is done.
TEST_F(InjectedRun, AFailedSyncEndsTheProgramBeforeTheCommandSaysDone) {
  for (const WritingCommand& c : WritingCommands()) {
    for (const char* syscall : {"fdatasync", "fsync"}) {
      const int syncs =
          std::string_view(syscall) == "fdatasync" ? c.JournalSyncs + c.DataSyncs : c.FolderSyncs;
      for (int when = 1; when <= syncs; ++when) {
        SCOPED_TRACE(Concat(c.Name, ", ", syscall, " ", when));
        WriteFileBytes(At("f"), TopRecords(3));
        WriteFileBytes(At("t.txt"), NewText(3));
        RunResult run = RunProgram(Dir, Open("f") + c.Input + "0\n", Injecting(syscall, "error=EIO", when));
        ExpectFatalReport(run, "I/O error 1117");
        EXPECT_EQ(run.Out.find(c.DoneLine), std::string::npos) << run.Out;
        for (const char* name : {"out.txt", "new", "r"}) std::filesystem::remove(At(name));
      }
    }
  }
}

// The export's new text takes the old one's name last of all: a failure of
// any step on the way (the sync, the name it is given first, the renaming)
// ends the program with the old text as it was and nothing left beside it.
TEST_F(InjectedRun, AnExportThatFailsBeforeItsTextTakesTheNameLeavesTheOldText) {
  WriteFileBytes(At("f"), TopRecords(3));
  for (const char* syscall : {"fdatasync", "linkat", "rename"}) {
    for (const char* fault : {"error=EIO", "error=ENOSPC"}) {
      SCOPED_TRACE(Concat(syscall, " ", fault));
      WriteFileBytes(At("out.txt"), "the old text");
      const std::vector<std::string> names = NamesIn(Dir);
      RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", Injecting(syscall, fault, 1));
      ExpectFatalReport(run, std::string_view(fault) == "error=EIO" ? "I/O error 1117" : "I/O error 112");
      EXPECT_EQ(run.Out.find(ExportStarted + Done), std::string::npos) << run.Out;
      EXPECT_EQ(ReadFileBytes(At("out.txt")), "the old text");
      EXPECT_EQ(NamesIn(Dir), names);
    }
  }
}

// The export's text takes a name of its own before the old one's: a name no
// other program can guess, so that nothing planted at the name the program
// once gave it (its process number and 0) can fail the export or be written
// through; what is planted there stays as it was.
TEST_F(FaultRun, NothingPlantedWhereTheExportsTextOnceTookItsNameFailsTheExport) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  WriteFileBytes(At("f"), OldRecords(2));
  RunResult whole = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n");
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
  const std::string text = ReadFileBytes(At("out.txt"));
  struct Case {
    const char* Name;
    const char* Plant;  // a shell command, with $1 the planted name
  };
  const Case cases[] = {{"a file", "printf planted > \"$1\""},
                        {"a link to a missing file", "ln -s elsewhere \"$1\""},
                        {"a folder", "mkdir \"$1\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& name : NamesIn(Dir)) {
      if (name != "f") std::filesystem::remove_all(At(name));
    }
    WriteFileBytes(At("out.txt"), "the old text");
    // The shell plants the name for its own process number, which the
    // program it then becomes keeps.
    RunOptions planting;
    planting.Prefix = {
        "sh", "-c", Concat("set -- .students-$$-0.tmp \"$0\" \"$@\"; ", c.Plant, " && shift && exec \"$@\"")};
    RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", planting);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find(ExportStarted + Done), std::string::npos) << run.Out;
    EXPECT_EQ(ReadFileBytes(At("out.txt")), text);
    EXPECT_FALSE(FileExists(At("elsewhere"))) << "written through the planted link";
    std::vector<std::string> planted;
    for (const std::string& name : NamesIn(Dir)) {
      if (name.starts_with(".students-")) planted.push_back(name);
    }
    ASSERT_EQ(planted.size(), 1u) << ::testing::PrintToString(NamesIn(Dir));
    if (std::string_view(c.Name) == "a file") {
      EXPECT_EQ(ReadFileBytes(At(planted[0])), "planted");
    }
  }
}

// The hidden files a process left beside the text it wrote (killed before
// it could remove them) go with the next export into that folder: those of
// a process that is gone, and any untouched for more than a day (its number
// may be another process's by now). A fresh one of a live process, and every
// other name, stay.
TEST_F(FaultRun, TheNextExportRemovesTheHiddenFilesThatEndedProcessesLeft) {
  WriteFileBytes(At("f"), OldRecords(2));
  // No system gives a process a number this high.
  const std::string gone = "999999999";
  const std::string live = std::to_string(::getpid());
  struct Case {
    std::string Name;
    bool Old;
    bool Stays;
  };
  std::vector<Case> cases = {
      {Concat(".students-", gone, "-0.tmp"), false, false},
      {Concat(".students-", gone, "-0123456789abcdef.tmp"), false, false},
      {Concat(".students-load-", gone, "-3.tmp"), false, false},
      {Concat(".students-", live, "-00000000000000aa.tmp"), true, false},
      {".students-notes.tmp", true, true},
      {Concat(".students-", gone, ".tmp"), true, true},
      {Concat("students-", gone, "-0.tmp"), false, true},
  };
  // The Windows program cannot see the tests' processes.
  if (!TestingWindowsProgram())
    cases.push_back({Concat(".students-", live, "-00000000000000bb.tmp"), false, true});
  for (const Case& c : cases) {
    WriteFileBytes(At(c.Name), "left");
    if (c.Old) {
      const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(49);
      std::filesystem::last_write_time(At(c.Name), then);
    }
  }
  RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  for (const Case& c : cases) EXPECT_EQ(FileExists(At(c.Name)), c.Stays) << c.Name;
  EXPECT_FALSE(ReadFileBytes(At("out.txt")).empty());
}

// A kill between the export's naming of its text and the renaming leaves
// the text's own hidden name behind; the next export into that folder
// removes it.
TEST_F(InjectedRun, AKilledExportsHiddenTextGoesWithTheNextExport) {
  WriteFileBytes(At("f"), OldRecords(2));
  WriteFileBytes(At("out.txt"), "the old text");
  const std::string input = Open("f") + "8\nout.txt\n0\n";
  const int renaming = CallOn(input, "rename", "out.txt", 1);
  ASSERT_GT(renaming, 0);
  WriteFileBytes(At("out.txt"), "the old text");
  const systemcalls::Tracer killing{
      .Calls = "rename", .Faults = {systemcalls::Fault("rename", "error=EIO:signal=SIGKILL", renaming)}};
  RunResult killed = RunProgram(Dir, input, killing.Options());
  ASSERT_EQ(killed.Signal, SIGKILL) << killed.Err;
  EXPECT_EQ(ReadFileBytes(At("out.txt")), "the old text");
  auto hidden = [this] {
    std::vector<std::string> names;
    for (const std::string& name : NamesIn(Dir)) {
      if (name.starts_with(".students-")) names.push_back(name);
    }
    return names;
  };
  ASSERT_EQ(hidden().size(), 1u) << "the kill came before the text had a name of its own";
  RunResult next = RunProgram(Dir, input);
  ASSERT_EQ(next.ExitCode, 0) << next.Err;
  EXPECT_EQ(hidden(), std::vector<std::string>{});
  EXPECT_NE(ReadFileBytes(At("out.txt")), "the old text");
}

}  // namespace
