// Every call of a writing command on a file or a folder, one at a time,
// made to fail or to bring SIGTERM: the files end as before the command or
// as after it, never between.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "FaultRun.h"
#include "ProgramRun.h"

namespace {

using systemcalls::FileCall;

// ---- Every call of a writing command failing, or a signal at it -------------

// A command that changes files: the files laid before it, and how it is run:
// the menu with its whole input, or the load with its arguments.
struct ChangeCase {
  const char* Name;  // letters only: it names the test
  std::vector<std::pair<std::string, std::string>> Files;
  std::string Input;
  std::vector<std::string> Load;         // the command line of load, set or delete (then no menu)
  std::string DoneLine;                  // what the menu says once the command is done
  std::vector<std::string> RecordFiles;  // the files the command changes, the load's FILE first
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << c.Name;
}

// A CSV of the records New 0, New 1, ... without sessions, for the load.
std::string LoadInput(int count) {
  std::string csv = "n,name,course,group,session,exam_number,exam,mark\n";
  for (int i = 0; i < count; ++i) csv += Concat(i + 1, ",", Numbered("New", i), ",1,", i % 256, ",,,,\n");
  return csv;
}

std::vector<ChangeCase> ChangeCases() {
  const std::string modify = "5\n2\n" + AddInput(2).substr(2);
  const std::string selected = RecordFound + "3\r\n" + MenuText();
  return {
      {"Add", {{"f", OldRecords(3)}}, Open("f") + AddInput(1) + "0\n", {}, RecordAdded, {"f"}},
      {"AddOverATrailingPiece",
       {{"f", OldRecords(3) + "piece"}},
       Open("f") + AddInput(1) + "0\n",
       {},
       RecordAdded,
       {"f"}},
      {"DeleteOfTheMiddleRecord", {{"f", OldRecords(3)}}, Open("f") + "4\n2\n0\n", {}, RecordDeleted, {"f"}},
      {"DeleteOfTheLastRecord", {{"f", OldRecords(3)}}, Open("f") + "4\n3\n0\n", {}, RecordDeleted, {"f"}},
      {"Modify", {{"f", OldRecords(3)}}, Open("f") + modify + "0\n", {}, RecordModified, {"f"}},
      {"ImportOverALargerFile",
       {{"f", OldRecords(4)}, {"t.txt", NewText(2)}},
       Open("f") + "9\nt.txt\n0\n",
       {},
       ImportStarted + Done,
       {"f"}},
      {"ImportOverASmallerFile",
       {{"f", OldRecords(2)}, {"t.txt", NewText(4)}},
       Open("f") + "9\nt.txt\n0\n",
       {},
       ImportStarted + Done,
       {"f"}},
      {"SelectionIntoANewFile", {{"f", TopRecords(3)}}, Open("f") + "7\nr\n0\n", {}, selected, {"r"}},
      {"SelectionIntoAnExistingFile",
       {{"f", TopRecords(3)}, {"r", OldRecords(4) + "pp"}},
       Open("f") + "7\nr\n0\n",
       {},
       selected,
       {"r"}},
      {"CreateOverAnExistingFile", {{"g", OldRecords(2)}}, "1\ng\ny\n0\n", {}, FileCreated("g"), {"g"}},
      {"ExportOverAnExistingText",
       {{"f", OldRecords(2)}, {"out.txt", "the old text"}},
       Open("f") + "8\nout.txt\n0\n",
       {},
       ExportStarted + Done,
       {}},
      {"LoadReplacingTheRecords",
       {{"f", OldRecords(3)}, {"in.csv", LoadInput(2)}},
       "",
       {"load", "f", "in.csv"},
       "",
       {"f"}},
      {"LoadAppendingRecords",
       {{"f", OldRecords(2) + "piece"}, {"in.csv", LoadInput(2)}},
       "",
       {"load", "--append", "f", "in.csv"},
       "",
       {"f"}},
      {"LoadIntoAMissingFile", {{"in.csv", LoadInput(2)}}, "", {"load", "m", "in.csv"}, "", {"m"}},
      {"SetOfTwoRecords",
       {{"f", OldRecords(4)}},
       "",
       {"set", "f", "--n=2-3", "name=Set", "group=+1"},
       "",
       {"f"}},
      {"DeleteOfTwoRecords", {{"f", OldRecords(4) + "piece"}}, "", {"delete", "f", "--n=1,3"}, "", {"f"}},
  };
}

// Every file of the run's folder, by name.
using Files = std::map<std::string, std::string>;

std::string Described(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += Concat(" ", name, " (", bytes.size(), " bytes)");
  return text;
}

// Runs one command of the table, first cleanly under strace to enumerate its
// calls (the injection's numbers) and the files before and after it, then
// once for each of those calls with something done to it.
struct EveryCall : InjectedRun, ::testing::WithParamInterface<ChangeCase> {
  std::vector<FileCall> Calls;  // the calls on a file or a folder
  Files Before, After;
  std::size_t Commit = 0;  // from the call after this one on, the change is made

  void SetUp() override {
    InjectedRun::SetUp();
    if (IsSkipped()) return;
    Lay();
    Before = Snapshot();
    for (const FileCall& call : Trace([this](const RunOptions& options) { return Run(options); })) {
      if (!call.File.empty()) Calls.push_back(call);
    }
    After = Snapshot();
    ASSERT_NE(After, Before) << "the command changed nothing";
    // The journal's removal is the commit; the export's is its text taking
    // the old one's name, and a load's into a missing FILE its scratch file
    // taking FILE's name (the last of the names an export's text takes).
    bool committed = false;
    for (std::size_t i = 0; i < Calls.size(); ++i) {
      if ((Calls[i].Name == "unlink" && Calls[i].File.ends_with("-journal")) || Calls[i].Name == "rename" ||
          Calls[i].Name == "linkat") {
        Commit = i;
        committed = true;
      }
    }
    ASSERT_TRUE(committed) << "no commit in the trace";
  }

  void Lay() {
    for (const std::string& name : NamesIn(Dir)) std::filesystem::remove_all(At(name));
    for (const auto& [name, bytes] : GetParam().Files) WriteFileBytes(At(name), bytes);
  }

  Files Snapshot() const {
    Files files;
    for (const std::string& name : NamesIn(Dir)) files[name] = ReadFileBytes(At(name));
    return files;
  }

  RunResult Run(const RunOptions& options) const {
    const ChangeCase& c = GetParam();
    if (c.Load.empty()) return RunProgram(Dir, c.Input, options);
    RunOptions locale = options;
    locale.Environment.push_back("LC_ALL=C.UTF-8");
    std::vector<std::string> command = ProgramCommand();
    command.insert(command.end(), c.Load.begin(), c.Load.end());
    return RunCommand(command, Dir, "", locale);
  }

  static RunOptions Doing(const FileCall& call, const std::string& what) {
    return systemcalls::Tracer{.Calls = call.Name,
                               .Faults = {systemcalls::Fault(call.Name, what, call.Number)}}
        .Options();
  }

  // The next run that opens each file the command changes: the menu's open,
  // or, after the load, a query.
  void OpenAgain() const {
    const ChangeCase& c = GetParam();
    for (const std::string& name : c.RecordFiles) {
      RunResult run;
      if (c.Load.empty()) {
        run = RunProgram(Dir, Open(name) + "0\n");
      } else {
        RunOptions locale;
        locale.Environment = {"LC_ALL=C.UTF-8"};
        std::vector<std::string> command = ProgramCommand();
        command.insert(command.end(), {"count", name});
        run = RunCommand(command, Dir, "", locale);
        if (!FileExists(At(name))) continue;
      }
      EXPECT_EQ(run.ExitCode, 0) << "the next opening of " << name << ": " << run.Err;
    }
  }
};

// A failed write, sync, cut, reservation, removal or renaming ends the
// command with its usual report of that failure's code, never with its done
// line; once the files have been opened again, each is byte for byte as
// before the command, or as after it where the failure came after the
// commit, and nothing is left beside them.
TEST_P(EveryCall, FailingEndsTheCommandWithTheFilesAsBeforeOrAfterIt) {
  const ChangeCase& c = GetParam();
  struct Fault {
    const char* Injected;
    const char* Report;  // the menu's
    const char* Line;    // the load's
  };
  const Fault faults[] = {{"error=EIO", "I/O error 1117", "ошибка ввода-вывода 1117"},
                          {"error=ENOSPC", "I/O error 112", "нет места на диске"}};
  for (std::size_t i = 0; i < Calls.size(); ++i) {
    const FileCall& call = Calls[i];
    for (const Fault& fault : faults) {
      SCOPED_TRACE(
          Concat(fault.Injected, " at ", call.Name, " number ", call.Number, " (on ", call.File, ")"));
      Lay();
      RunResult run = Run(Doing(call, fault.Injected));
      if (c.Load.empty()) {
        ExpectFatalReport(run, fault.Report);
        EXPECT_EQ(run.Out.find(c.DoneLine), std::string::npos) << "the command says it is done";
      } else {
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, Concat("students: ", c.RecordFiles[0], ": ", fault.Line, "\n"));
      }
      OpenAgain();
      const Files now = Snapshot();
      const bool committed = i > Commit;
      EXPECT_TRUE(now == (committed ? After : Before))
          << "the files are" << Described(now) << ", not as " << (committed ? "after" : "before")
          << " the command:" << Described(committed ? After : Before);
    }
  }
}

// Ctrl+C, SIGTERM and SIGHUP wait from the first change of a file to the
// commit: SIGTERM that comes at any call of the command ends the program
// with the files as before the command (and nothing said done) or as after
// it, with no journal left, even before anything opens them again.
TEST_P(EveryCall, ASignalEndsTheCommandBeforeItsFirstChangeOrAfterItsCommit) {
  const ChangeCase& c = GetParam();
  auto withoutJournals = [](Files files) {
    std::erase_if(files, [](const auto& file) { return file.first.ends_with("-journal"); });
    return files;
  };
  for (const FileCall& call : Calls) {
    SCOPED_TRACE(Concat("SIGTERM at ", call.Name, " number ", call.Number, " (on ", call.File, ")"));
    Lay();
    RunResult run = Run(Doing(call, "signal=SIGTERM"));
    EXPECT_EQ(run.Signal, SIGTERM) << "exit " << run.ExitCode << ": " << run.Err;
    const Files ended = Snapshot();
    const bool old = withoutJournals(ended) == Before;
    EXPECT_TRUE(old || ended == After)
        << "the signal ended the command between its first change and its commit:" << Described(ended);
    if (old && !c.DoneLine.empty()) {
      EXPECT_EQ(run.Out.find(c.DoneLine), std::string::npos) << "done, yet the files are as before";
    }
    OpenAgain();
    EXPECT_TRUE(Snapshot() == (old ? Before : After)) << Described(Snapshot());
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCall, ::testing::ValuesIn(ChangeCases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.Name; });

}  // namespace
