// What may lie at a record file's journal name, and which journal a change
// keeps: only the file's own journal, beside its real name, is ever played
// back; a link, a FIFO, a folder, another user's journal or one that cannot be
// this file's is refused and left alone; a file of several names is read but
// never changed; a file made anew removes a journal an earlier file of its
// name left. The journals these cases meet are made by the program itself,
// killed before its change was committed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "SystemCallTracer.h"

namespace {

using recordbytes::RecordOf;

constexpr const char* PosixOnly =
    "links, FIFOs, owners and kills at a system call belong to the POSIX program";

const std::string CsvHeader = "n,name,course,group,session,exam_number,exam,mark\n";

std::string Csv(const std::vector<std::string>& names) {
  std::string csv = CsvHeader;
  int n = 0;
  for (const std::string& name : names) csv += Concat(++n, ",", name, ",0,", n, ",,,,\n");
  return csv;
}

std::string File(const std::vector<std::string>& names) {
  std::string bytes;
  int n = 0;
  for (const std::string& name : names) bytes += RecordOf({name, 0, ++n, {}});
  return bytes;
}

struct Journals : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~Journals() override { RemoveTree(Dir); }

  std::string PathOf(const std::string& name) const { return Dir + "/" + name; }

  RunResult Students(const std::vector<std::string>& arguments, std::string_view input = "",
                     RunOptions options = {}) const {
    if (options.TimeoutSeconds == 60) options.TimeoutSeconds = 20;
    return RunStudents(Dir, arguments, input, options);
  }

  // `students load ARGS` killed at its second sync, the record file's own:
  // its records are written, its journal whole, the change not committed.
  void LoadKilledBeforeCommit(const std::vector<std::string>& arguments, const std::string& csv) {
    const RunOptions traced =
        systemcalls::Tracer{.Calls = "fdatasync",
                            .Threads = true,
                            .Faults = {systemcalls::Fault("fdatasync", "signal=KILL", 2)}}
            .Options();
    WriteFileBytes(PathOf("in.csv"), csv);
    std::vector<std::string> load = {"load"};
    load.insert(load.end(), arguments.begin(), arguments.end());
    load.push_back("in.csv");
    RunResult run = Students(load, "", traced);
    ASSERT_NE(run.ExitCode, 0) << "the load was not killed: " << run.Err;
  }

  std::string Refusal(const std::string& name, const std::string& journal, const std::string& what) const {
    return "students: " + name + ": рядом с файлом лежит чужой журнал " + journal + " (" + what +
           "); удалите его, если он не нужен\n";
  }
};

// A link at the journal's name, dangling or to a file, is never written
// through, followed or removed: every command refuses and says what it is.
TEST_F(Journals, ALinkAtTheJournalsNameIsNeitherFollowedNorWrittenThrough) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  const std::string records = File({"A", "B"});
  WriteFileBytes(PathOf("victim"), "precious bytes");
  for (const char* target : {"elsewhere", "victim"}) {
    SCOPED_TRACE(target);
    WriteFileBytes(PathOf("f.dat"), records);
    std::filesystem::remove(PathOf("f.dat-journal"));
    std::filesystem::create_symlink(PathOf(target), PathOf("f.dat-journal"));
    WriteFileBytes(PathOf("in.csv"), Csv({"C"}));
    const std::vector<std::vector<std::string>> commands = {{"load", "--append", "f.dat", "in.csv"},
                                                            {"load", "f.dat", "in.csv"},
                                                            {"count", "f.dat"},
                                                            {"list", "f.dat"},
                                                            {"check", "f.dat"}};
    for (const auto& command : commands) {
      SCOPED_TRACE(::testing::PrintToString(command));
      RunResult run = Students(command);
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, Refusal("f.dat", PathOf("f.dat-journal"), "ссылка"));
    }
    // The menu's opening refuses alike, through its fatal report.
    ExpectFatalReport(RunProgram(Dir, "2\nf.dat\n"), "Foreign journal beside the file");
    EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), records);
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("f.dat-journal")));
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("elsewhere")));
  EXPECT_EQ(ReadFileBytes(PathOf("victim")), "precious bytes");
}

// A FIFO, a folder or a device at the journal's name makes no command wait.
TEST_F(Journals, SomethingThatIsNoFileAtTheJournalsNameMakesNoCommandWait) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  const std::string records = File({"A"});
  WriteFileBytes(PathOf("f.dat"), records);
  WriteFileBytes(PathOf("in.csv"), Csv({"C"}));
  for (const char* kind : {"fifo", "folder"}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove_all(PathOf("f.dat-journal"));
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(PathOf("f.dat-journal").c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(PathOf("f.dat-journal"));
    }
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"count", "f.dat"}, {"list", "f.dat"}, {"load", "--append", "f.dat", "in.csv"}}) {
      SCOPED_TRACE(::testing::PrintToString(command));
      RunOptions quick;
      quick.TimeoutSeconds = 5;
      const auto start = std::chrono::steady_clock::now();
      RunResult run = Students(command, "", quick);
      EXPECT_FALSE(run.TimedOut);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_EQ(run.Err, Refusal("f.dat", PathOf("f.dat-journal"), "не файл"));
    }
    RunOptions quick;
    quick.TimeoutSeconds = 5;
    RunResult menu = RunProgram(Dir, "2\nf.dat\n6\n0\n", quick);
    EXPECT_FALSE(menu.TimedOut);
    ExpectFatalReport(menu, "Foreign journal beside the file");
    EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), records);
  }
}

// A journal that the program made for another file, renamed beside this one:
// another user's is refused whatever it holds (even by the superuser); one of
// the same user that cannot be this file's (its length is not the file's and
// it does not hold the bytes between) is refused too. A journal of the
// superuser beside a user's file is played back for that user.
TEST_F(Journals, AJournalOfAnotherFileOrUserIsNeverPlayedBack) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  SKIP_WITHOUT_TRACER(Dir);
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a journal to another user";
  ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
  // The other file: five records, a load appending one more killed before its commit.
  WriteFileBytes(PathOf("other.dat"), File({"O1", "O2", "O3", "O4", "O5"}));
  LoadKilledBeforeCommit({"--append", "other.dat"}, Csv({"O6"}));
  ASSERT_TRUE(FileExists(PathOf("other.dat-journal")));
  const std::string appendJournal = ReadFileBytes(PathOf("other.dat-journal"));
  const std::string mine = File({"A", "B"});

  // The same user's journal of a length this file never had, keeping no bytes.
  WriteFileBytes(PathOf("f.dat"), mine);
  WriteFileBytes(PathOf("f.dat-journal"), appendJournal);
  RunResult count = Students({"count", "f.dat"});
  EXPECT_EQ(count.ExitCode, 1);
  EXPECT_EQ(count.Err, Refusal("f.dat", PathOf("f.dat-journal"), "не от этого файла"));
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), mine);
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat-journal")), appendJournal);

  // Another user's journal, which would fit: refused, as root too.
  WriteFileBytes(PathOf("f.dat"), File({"A", "B", "C", "D", "E"}));
  ASSERT_EQ(::chown(PathOf("f.dat-journal").c_str(), 65534, 65534), 0);
  count = Students({"count", "f.dat"});
  EXPECT_EQ(count.ExitCode, 1);
  EXPECT_NE(count.Err.find("рядом с файлом лежит чужой журнал " + PathOf("f.dat-journal") + " (владелец "),
            std::string::npos)
      << count.Err;
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), File({"A", "B", "C", "D", "E"}));
  EXPECT_TRUE(FileExists(PathOf("f.dat-journal")));

  // The superuser's journal beside a file of user 65534: that user's command
  // plays it back.
  std::filesystem::remove(PathOf("f.dat-journal"));
  WriteFileBytes(PathOf("g.dat"), File({"O1", "O2", "O3", "O4", "O5", "O6"}));
  ASSERT_EQ(::chown(PathOf("g.dat").c_str(), 65534, 65534), 0);
  WriteFileBytes(PathOf("g.dat-journal"), appendJournal);
  RunOptions nobody;
  nobody.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  count = Students({"count", "g.dat"}, "", nobody);
  EXPECT_EQ(count.ExitCode, 0) << count.Err;
  EXPECT_EQ(count.Out, "5\n");
  EXPECT_FALSE(FileExists(PathOf("g.dat-journal")));
}

// A change made through a symbolic link keeps its journal beside the file
// the link leads to, however it is reached: the next opening by any name
// plays it back, and a change committed since is never undone by it.
TEST_F(Journals, AChangeThroughALinkKeepsItsJournalBesideTheRealFile) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  SKIP_WITHOUT_TRACER(Dir);
  std::filesystem::create_directory(PathOf("real"));
  struct Case {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Links;  // name, target
  };
  const Case cases[] = {
      {"a relative link", {{"L.dat", "real/F.dat"}}},
      {"an absolute link", {{"L.dat", PathOf("real/F.dat")}}},
      {"a chain of two", {{"L.dat", "M.dat"}, {"M.dat", "real/F.dat"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    for (const char* name : {"L.dat", "M.dat", "real/F.dat", "real/F.dat-journal", "L.dat-journal"})
      std::filesystem::remove(PathOf(name));
    WriteFileBytes(PathOf("real/F.dat"), File({"A"}));
    for (const auto& [name, target] : c.Links) std::filesystem::create_symlink(target, PathOf(name));
    // Replacing the one record by three, killed once the three are written.
    LoadKilledBeforeCommit({"L.dat"}, Csv({"X", "Y", "Z"}));
    EXPECT_FALSE(FileExists(PathOf("L.dat-journal")));
    ASSERT_TRUE(FileExists(PathOf("real/F.dat-journal")));
    // Opened by the real name: the old record is back.
    RunResult count = Students({"count", "real/F.dat"});
    EXPECT_EQ(count.Out, "1\n") << count.Err;
    EXPECT_FALSE(FileExists(PathOf("real/F.dat-journal")));
    // A change by the real name, then an opening by the link: it stays.
    WriteFileBytes(PathOf("in.csv"), Csv({"B"}));
    RunResult add = Students({"load", "--append", "real/F.dat", "in.csv"});
    EXPECT_EQ(add.ExitCode, 0) << add.Err;
    count = Students({"count", "L.dat"});
    EXPECT_EQ(count.Out, "2\n") << count.Err;
    EXPECT_EQ(ReadFileBytes(PathOf("real/F.dat")), File({"A"}) + RecordOf({"B", 0, 1, {}}));
  }
}

// A file of several names is read by every query but changed by no command.
TEST_F(Journals, AFileOfSeveralNamesIsReadButNeverChanged) {
  const std::string records = File({"A", "B"});
  WriteFileBytes(PathOf("f.dat"), records);
  ASSERT_EQ(::link(PathOf("f.dat").c_str(), PathOf("g.dat").c_str()), 0);
  WriteFileBytes(PathOf("in.csv"), Csv({"C"}));
  // Under Wine too: the link count comes from the file's information there.
  const std::string refusal =
      "students: f.dat: " +
      QueryText("у файла несколько имён (жёстких ссылок): изменять его можно, когда имя одно") + "\n";
  for (const auto& command : std::vector<std::vector<std::string>>{{"load", "f.dat", "in.csv"},
                                                                   {"load", "--append", "f.dat", "in.csv"}}) {
    SCOPED_TRACE(::testing::PrintToString(command));
    RunResult run = Students(command);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, refusal);
  }
  RunResult count = Students({"count", "g.dat"});
  EXPECT_EQ(count.ExitCode, 0) << count.Err;
  EXPECT_EQ(count.Out, "2\n");
  // The menu's commands that change it refuse before their forms.
  for (const char* choice : {"3\n", "4\n1\n", "5\n1\n"}) {
    SCOPED_TRACE(choice);
    RunResult menu = RunProgram(Dir, std::string("2\nf.dat\n") + choice);
    ExpectFatalReport(menu, "File has more than one name");
  }
  RunResult show = RunProgram(Dir, "2\nf.dat\n6\n0\n");
  EXPECT_EQ(show.ExitCode, 0) << show.Err;
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), records);
  EXPECT_FALSE(FileExists(PathOf("f.dat-journal")));
}

// A journal left beside a file that was then removed is no journal of a new
// file of that name: the command that makes the file removes it, and says so.
TEST_F(Journals, ANewFileRemovesAJournalThatAnEarlierFileOfItsNameLeft) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  SKIP_WITHOUT_TRACER(Dir);
  struct Case {
    const char* What;
    std::vector<std::string> Command;  // makes best.dat anew
    std::string Input;                 // for the menu
    std::string Count;                 // of best.dat after it
  };
  WriteFileBytes(PathOf("f.dat"), File({"A"}));
  const Case cases[] = {
      {"a load into a missing file", {"load", "best.dat", "in2.csv"}, "", "2\n"},
      {"the menu's create", {}, "1\nbest.dat\n0\n", "0\n"},
      {"the menu's selection into a missing file", {}, "2\nf.dat\n7\nbest.dat\n0\n", "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(PathOf("best.dat"), File({"A", "B", "C"}));
    LoadKilledBeforeCommit({"best.dat"}, Csv({"X"}));
    ASSERT_TRUE(FileExists(PathOf("best.dat-journal")));
    std::filesystem::remove(PathOf("best.dat"));
    WriteFileBytes(PathOf("in2.csv"), Csv({"N1", "N2"}));
    RunResult run = c.Command.empty() ? RunProgram(Dir, c.Input) : Students(c.Command);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Err.find("старый журнал " + PathOf("best.dat-journal") + " удалён"), std::string::npos)
        << run.Err;
    EXPECT_FALSE(FileExists(PathOf("best.dat-journal")));
    RunResult count = Students({"count", "best.dat"});
    EXPECT_EQ(count.Out, c.Count) << count.Err;
  }
  // A link left at the name is refused, and no file is made.
  std::filesystem::remove(PathOf("best.dat"));
  std::filesystem::create_symlink(PathOf("nowhere"), PathOf("best.dat-journal"));
  RunResult refused = Students({"load", "best.dat", "in2.csv"});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err, Refusal("best.dat", PathOf("best.dat-journal"), "ссылка"));
  EXPECT_FALSE(FileExists(PathOf("best.dat")));
  EXPECT_FALSE(FileExists(PathOf("nowhere")));
}

// A command that fails once its journal is written rolls its change back
// itself: no journal is left for the next opening.
TEST_F(Journals, AFailingChangeRollsItselfBackAndLeavesNoJournal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  SKIP_WITHOUT_TRACER(Dir);
  const std::string records = File({"A", "B", "C"});
  struct Case {
    const char* What;
    std::vector<std::string> Command;
    std::string Input;
    std::string Fault;  // as systemcalls::Fault spells it
  };
  const Case cases[] = {
      {"a load whose cut fails",
       {"load", "f.dat", "in.csv"},
       "",
       systemcalls::Fault("ftruncate", "error=EIO", 1)},
      {"a load whose sync fails",
       {"load", "f.dat", "in.csv"},
       "",
       systemcalls::Fault("fdatasync", "error=EIO", 2)},
      {"the menu's delete whose cut fails",
       {},
       "2\nf.dat\n4\n1\n0\n",
       systemcalls::Fault("ftruncate", "error=EIO", 1)},
      {"the menu's import whose sync fails",
       {},
       "2\nf.dat\n9\nin.txt\n0\n",
       systemcalls::Fault("fdatasync", "error=EIO", 2)},
  };
  WriteFileBytes(PathOf("in.csv"), Csv({"X"}));
  WriteFileBytes(PathOf("in.txt"), "X: 0 1 \r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(PathOf("f.dat"), records);
    RunOptions traced =
        systemcalls::Tracer{.Calls = "ftruncate,fdatasync", .Threads = true, .Faults = {c.Fault}}.Options();
    RunResult run;
    if (c.Command.empty()) {
      std::vector<std::string> argv = traced.Prefix;
      const std::vector<std::string> program = ProgramCommand();
      argv.insert(argv.end(), program.begin(), program.end());
      run = RunCommand(argv, Dir, c.Input);
    } else {
      run = Students(c.Command, "", traced);
    }
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_FALSE(FileExists(PathOf("f.dat-journal")));
    EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), records);
  }
}

}  // namespace
