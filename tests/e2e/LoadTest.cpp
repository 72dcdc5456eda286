// students load through the built program: what list --csv and --json write
// loads back as the same records, a CSV as spreadsheets save it loads, the
// default replaces FILE's records and --append adds after them, and every bad
// input, file error and usage error leaves FILE byte for byte as it was (or
// not there at all), the scratch file never outliving the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "SystemCallTracer.h"

namespace {

using recordbytes::Exam;
using recordbytes::RecordOf;
using recordbytes::RecordsOf;
using recordbytes::Session;
using recordbytes::Student;

std::string Message(std::string_view utf8) {
  return QueryText(utf8);
}

const std::string CsvHeader = "n,name,course,group,session,exam_number,exam,mark\n";

Session Five(std::string_view names, int mark) {
  Session session;
  std::size_t at = 0;
  for (Exam& exam : session) {
    const std::size_t end = names.find(' ', at);
    exam = Exam{Cp(names.substr(at, end - at)), mark};
    at = end == std::string_view::npos ? names.size() : end + 1;
  }
  return session;
}

std::string FileOf(const std::vector<Student>& students) {
  std::string bytes;
  for (const Student& s : students) bytes += RecordOf(s, '\x5A');
  return bytes;
}

const std::string Existing =
    FileOf({{Cp("Старый Студент"), 1, 9, {Five("А Б В Г Д", 4), Five("А Б В Г Д", 5)}}, {"Old", 0, 3, {}}});

// Records within the layout's limits: any byte of Windows-1251 in the texts
// (byte 152 among them), every course from 0 to 5, empty names.
std::vector<Student> RandomStudents(std::size_t count, std::mt19937& random) {
  auto text = [&random](std::size_t most) {
    std::string bytes(random() % (most + 1), ' ');
    for (char& c : bytes) c = static_cast<char>(random() % 5 == 0 ? 0x98 : random());
    return bytes;
  };
  std::vector<Student> students;
  for (std::size_t i = 0; i < count; ++i) {
    Student s{i % 5 == 0 ? "" : text(40), static_cast<int>(i % 6), static_cast<int>(random() % 256), {}};
    for (int k = 0; k < 2 * s.Course; ++k) {
      Session session;
      for (Exam& exam : session) exam = Exam{text(10), static_cast<int>(random() % 256)};
      s.Sessions.push_back(session);
    }
    students.push_back(s);
  }
  return students;
}

struct Loads : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~Loads() override { RemoveTree(Dir); }

  std::string PathOf(const std::string& name) const { return Dir + "/" + name; }

  // The program with `arguments`, `input` on its standard input.
  RunResult Students(const std::vector<std::string>& arguments, std::string_view input = "",
                     RunOptions options = {}) const {
    return RunStudents(Dir, arguments, input, options);
  }

  // The names in the folder, to see that no scratch file is left.
  std::vector<std::string> Entries() const { return EntriesOf(Dir); }
};

// ---- Round trips ----------------------------------------------------------------------------

TEST_F(Loads, WhatListWritesLoadsBackAsTheSameRecords) {
  std::mt19937 random(1);
  const std::string original = FileOf(RandomStudents(400, random));
  WriteFileBytes(PathOf("f.dat"), original);
  const std::string listing = Students({"list", "f.dat"}).Out;
  ASSERT_FALSE(listing.empty());
  for (const char* format : {"--csv", "--json"}) {
    RunResult list = Students({"list", "f.dat", format});
    ASSERT_EQ(list.ExitCode, 0) << list.Err;
    WriteFileBytes(PathOf("in.txt"), list.Out);
    struct Way {
      const char* What;
      std::vector<std::string> Arguments;
      std::string Input;
    };
    const Way ways[] = {
        {"from a file", {"load", "g.dat", format, "in.txt"}, ""},
        {"from standard input", {"load", format, "g.dat"}, list.Out},
        {"from '-', the format found by the first byte", {"load", "g.dat", "-"}, list.Out},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(format) + " " + way.What);
      std::filesystem::remove(PathOf("g.dat"));
      RunResult load = Students(way.Arguments, way.Input);
      ASSERT_EQ(load.ExitCode, 0) << load.Err;
      EXPECT_EQ(load.Out, "");
      EXPECT_EQ(load.Err, "");
      const std::string loaded = ReadFileBytes(PathOf("g.dat"));
      EXPECT_EQ(RecordsOf(loaded), RecordsOf(original));
      EXPECT_EQ(Students({"list", "g.dat"}).Out, listing);
      EXPECT_EQ(Students({"list", "g.dat", format}).Out, list.Out);
    }
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"f.dat", "g.dat", "in.txt"}));
}

TEST_F(Loads, ACsvSavedByASpreadsheetLoads) {
  // A byte-order mark, CR LF, every field quoted, the columns in another
  // order and one more of them.
  const std::string csv =
      "\xEF\xBB\xBF\"name\",\"n\",\"Примечание\",\"course\",\"group\",\"session\",\"exam_number\",\"exam\","
      "\"mark\"\r\n"
      "\"Петров, Пётр\",\"1\",\"\",\"1\",\"12\",\"1\",\"1\",\"Матан\",\"5\"\r\n"
      "\"Петров, Пётр\",\"1\",\"\",\"1\",\"12\",\"2\",\"5\",\"Право\",\"4\"\r\n"
      "\"Сидорова\",\"2\",\"отчислена?\",\"0\",\"3\",\"\",\"\",\"\",\"\"\r\n";
  WriteFileBytes(PathOf("in.csv"), csv);
  RunResult load = Students({"load", "f.dat", "in.csv"});
  ASSERT_EQ(load.ExitCode, 0) << load.Err;
  Student petrov{Cp("Петров, Пётр"), 1, 12, {Five("Матан", 5), Five("", 0)}};
  petrov.Sessions[0][1] = petrov.Sessions[0][2] = petrov.Sessions[0][3] = petrov.Sessions[0][4] = Exam{"", 0};
  petrov.Sessions[1][4] = Exam{Cp("Право"), 4};
  EXPECT_EQ(RecordsOf(ReadFileBytes(PathOf("f.dat"))),
            RecordsOf(FileOf({petrov, {Cp("Сидорова"), 0, 3, {}}})));
}

TEST_F(Loads, ACsvWithAByteOrderMarkAndJsonAsJqPrintsItLoad) {
  std::mt19937 random(5);
  const std::string original = FileOf(RandomStudents(30, random));
  WriteFileBytes(PathOf("f.dat"), original);
  // --bom puts the mark before the very CSV that list, find and best write
  // without it, and the load reads it back.
  const std::vector<std::vector<std::string>> queries = {
      {"list", "f.dat"}, {"find", "", "f.dat"}, {"best", "f.dat"}};
  for (const std::vector<std::string>& query : queries) {
    SCOPED_TRACE(query[0]);
    std::vector<std::string> csv = query;
    csv.push_back("--csv");
    std::vector<std::string> bom = csv;
    bom.insert(bom.begin() + 1, "--bom");
    const RunResult plain = Students(csv);
    const RunResult marked = Students(bom);
    ASSERT_EQ(marked.ExitCode, 0) << marked.Err;
    EXPECT_EQ(marked.Out, "\xEF\xBB\xBF" + plain.Out);
  }
  RunResult load = Students({"load", "g.dat"}, Students({"list", "f.dat", "--csv", "--bom"}).Out);
  ASSERT_EQ(load.ExitCode, 0) << load.Err;
  EXPECT_EQ(RecordsOf(ReadFileBytes(PathOf("g.dat"))), RecordsOf(original));
  // Without --csv it has nothing to mark: a usage error, nothing written.
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"list", "f.dat", "--bom"}, {"best", "--json", "--bom", "f.dat"}}) {
    SCOPED_TRACE(line[0]);
    RunResult run = Students(line);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, Message("students: " + line[0] +
                               ": параметр «--bom» только вместе с --csv; справка: students --help\n"));
  }
  EXPECT_EQ(Students({"count", "f.dat", "--bom"}).ExitCode, 2);
  // One array of objects over several lines, as `jq -s .` prints it; a
  // problem names the line its object starts on.
  const std::string array =
      "[\n  {\n    \"n\": 1,\n    \"name\": \"Петров\",\n    \"course\": 1,\n    \"group\": 12,\n"
      "    \"sessions\": [\n      [\n        {\n          \"exam\": \"Матан\",\n          \"mark\": 5.0\n"
      "        }\n      ]\n    ]\n  },\n  {\n    \"name\": \"Сидорова\",\n    \"course\": 0,\n"
      "    \"group\": 3\n  }\n]\n";
  RunResult json = Students({"load", "h.dat"}, array);
  ASSERT_EQ(json.ExitCode, 0) << json.Err;
  Student petrov{Cp("Петров"), 1, 12, {Five("Матан", 5), Five("", 0)}};
  for (int k = 1; k < 5; ++k) petrov.Sessions[0][static_cast<std::size_t>(k)] = Exam{"", 0};
  EXPECT_EQ(RecordsOf(ReadFileBytes(PathOf("h.dat"))),
            RecordsOf(FileOf({petrov, {Cp("Сидорова"), 0, 3, {}}})));
  std::string bad = array;
  bad.replace(bad.find("\"group\": 3"), 11, "\"group\": 300");
  RunResult refused = Students({"load", "h.dat"}, bad);
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(refused.Err, Message("students: стандартный ввод:16: group: нужно целое число от 0 до 255\n"));
}

// ---- What becomes of FILE -------------------------------------------------------------------

TEST_F(Loads, TheLoadedRecordsReplaceFilesRecordsOrFollowThemWithAppend) {
  const std::string one = CsvHeader + "1,Новый,0,7,,,,\n";
  const std::string newRecord = RecordOf({Cp("Новый"), 0, 7, {}});
  struct Case {
    const char* What;
    bool Exists;
    std::string Before;
    bool Append;
    bool Json;  // --json given
    std::string Input;
    std::vector<std::string> After;
  };
  const Case cases[] = {
      {"a missing FILE is created", false, "", false, false, one, RecordsOf(newRecord)},
      {"a longer FILE is cut to the loaded records", true, Existing, false, false, one, RecordsOf(newRecord)},
      {"an empty input with --json empties FILE", true, Existing, false, true, "", {}},
      {"a header alone empties FILE", true, Existing, false, false, CsvHeader, {}},
      {"an empty input with --json creates an empty FILE", false, "", false, true, "", {}},
      {"--append adds after FILE's records", true, Existing, true, false, one,
       RecordsOf(Existing + newRecord)},
      {"--append on a missing FILE creates it", false, "", true, false, one, RecordsOf(newRecord)},
      {"--append writes over a trailing piece, from a record boundary", true,
       Existing + std::string(100, '\x7F'), true, false, one, RecordsOf(Existing + newRecord)},
      {"--append of nothing with --json leaves FILE as it was", true, Existing, true, true, "",
       RecordsOf(Existing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove(PathOf("f.dat"));
    if (c.Exists) WriteFileBytes(PathOf("f.dat"), c.Before);
    std::vector<std::string> arguments = {"load", "f.dat"};
    if (c.Append) arguments.push_back("--append");
    if (c.Json) arguments.push_back("--json");
    RunResult load = Students(arguments, c.Input);
    ASSERT_EQ(load.ExitCode, 0) << load.Err;
    EXPECT_EQ(load.Err, "");
    ASSERT_TRUE(FileExists(PathOf("f.dat")));
    const std::string after = ReadFileBytes(PathOf("f.dat"));
    EXPECT_EQ(RecordsOf(after), c.After);
    EXPECT_EQ(after.size() % recordbytes::RecordSize, 0u);
  }
}

TEST_F(Loads, AnotherCopysMenuSeesTheLoadedRecordsAtItsNextCommand) {
  WriteFileBytes(PathOf("f.dat"), Existing);
  RunOptions options;
  options.Stages.push_back({OpenedEnd,
                            [this] {
                              RunResult load = Students({"load", "f.dat"}, CsvHeader + "1,Loaded,0,5,,,,\n");
                              EXPECT_EQ(load.ExitCode, 0) << load.Err;
                            },
                            "6\n0\n"});
  RunResult menu = RunProgram(Dir, "2\nf.dat\n", options);
  EXPECT_NE(menu.Out.find(Cp("№1 Loaded, 0 курс, 5 группа.")), std::string::npos) << menu.Out;
  EXPECT_EQ(menu.Out.find("Old"), std::string::npos) << menu.Out;
}

// ---- Bad inputs ------------------------------------------------------------------------------

TEST_F(Loads, ABadInputChangesNothingAndNamesEveryProblemWithItsLine) {
  struct Case {
    const char* What;
    std::string Input;
    std::string Errors;  // UTF-8, "INPUT" for the input's name
  };
  const Case cases[] = {
      {"a name too long", CsvHeader + "1," + std::string(41, 'x') + ",0,1,,,,\n",
       "students: INPUT:2: name: 41 знаков, а можно не больше 40\n"},
      {"a character with no Windows-1251 form", CsvHeader + "1,\xE2\x98\x83,0,1,,,,\n",
       "students: INPUT:2: name: у символа U+2603 нет формы в Windows-1251\n"},
      {"a mark of 256", CsvHeader + "1,A,1,1,1,1,M,5\n1,A,1,1,1,2,M,256\n",
       "students: INPUT:3: mark: нужно целое число от 0 до 255\n"},
      {"session 3 for course 1", CsvHeader + "1,A,1,1,3,1,M,5\n",
       "students: INPUT:2: session: у курса 1 сессий не больше 2, а это сессия 3\n"},
      {"a split record", CsvHeader + "1,A,0,1,,,,\n2,B,0,1,,,,\n1,A,0,1,,,,\n",
       "students: INPUT:4: n: строки записи 1 разорваны, они должны идти подряд\n"},
      {"a header without mark", "n,name,course,group,session,exam_number,exam\n1,A,0,1,,,\n",
       "students: INPUT:1: в заголовке нет столбца «mark»\n"},
      {"broken quoting", CsvHeader + "1,A,0,1,,,,\n2,\"B,0,1,,,,\n",
       "students: INPUT:3: кавычки не закрыты до конца ввода\n"},
      {"invalid UTF-8", CsvHeader + "1,\xC3,0,1,,,,\n",
       "students: INPUT:2: name: недопустимая последовательность UTF-8\n"},
      {"JSON: three sessions for course 1",
       "{\"name\":\"A\",\"course\":1,\"group\":1,\"sessions\":[[],[],[]]}\n",
       "students: INPUT:1: sessions: у курса 1 сессий не больше 2, а их 3\n"},
      {"JSON: a line cut short", "{\"name\":\"A\",\"course\":1,\"group\":1}\n{\"name\":\"B\",\n",
       "students: INPUT:2: JSON: ждётся строка в кавычках\n"},
      {"problems on two lines", CsvHeader + "1,A,0,1,,,,\n2,B,300,1,,,,\n3,C,0,1,,,,\n4,D,0,1,1,1,M,5\n",
       "students: INPUT:3: course: нужно целое число от 0 до 255\n"
       "students: INPUT:5: session: у курса 0 сессий не больше 0, а это сессия 1\n"},
  };
  WriteFileBytes(PathOf("kept.dat"), Existing + "tail");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(PathOf("in.txt"), c.Input);
    struct Way {
      std::vector<std::string> Arguments;
      std::string Input;
      std::string Name;
    };
    const Way ways[] = {
        {{"load", "kept.dat", "in.txt"}, "", "in.txt"},
        {{"load", "--append", "kept.dat"}, c.Input, "стандартный ввод"},
        {{"load", "missing.dat", "-"}, c.Input, "стандартный ввод"},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(::testing::PrintToString(way.Arguments));
      RunResult load = Students(way.Arguments, way.Input);
      EXPECT_EQ(load.ExitCode, 1);
      EXPECT_EQ(load.Out, "");
      std::string errors = c.Errors;
      for (std::size_t at = errors.find("INPUT"); at != std::string::npos; at = errors.find("INPUT", at))
        errors.replace(at, 5, way.Name);
      EXPECT_EQ(load.Err, Message(errors));
      EXPECT_EQ(ReadFileBytes(PathOf("kept.dat")), Existing + "tail");
      EXPECT_FALSE(FileExists(PathOf("missing.dat")));
    }
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "kept.dat"}));
}

// An input of no bytes at all is what a failed command before a pipe or a
// redirection leaves, never a listing (list --csv always writes its header):
// only JSON Lines, given as such, can say "no records" with nothing.
TEST_F(Loads, AnEmptyInputIsRefusedUnlessJsonIsGiven) {
  WriteFileBytes(PathOf("kept.dat"), Existing + "tail");
  WriteFileBytes(PathOf("empty.csv"), "");
  struct Way {
    std::vector<std::string> Arguments;
    std::string Name;
  };
  const Way ways[] = {
      {{"load", "kept.dat", "empty.csv"}, "empty.csv"},
      {{"load", "--csv", "kept.dat", "empty.csv"}, "empty.csv"},
      {{"load", "kept.dat"}, "стандартный ввод"},
      {{"load", "--append", "kept.dat", "-"}, "стандартный ввод"},
      {{"load", "missing.dat", "empty.csv"}, "empty.csv"},
      {{"load", "--csv", "missing.dat", "-"}, "стандартный ввод"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(::testing::PrintToString(way.Arguments));
    RunResult load = Students(way.Arguments);
    EXPECT_EQ(load.ExitCode, 1);
    EXPECT_EQ(load.Out, "");
    EXPECT_EQ(load.Err, "students: " + Message(way.Name + ": пустой ввод, ничего не загружено") + "\n");
    EXPECT_EQ(ReadFileBytes(PathOf("kept.dat")), Existing + "tail");
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"empty.csv", "kept.dat"}));
  // One byte is no longer "nothing": the reader judges it.
  RunResult blank = Students({"load", "kept.dat", "-"}, "\n");
  EXPECT_EQ(blank.Err.find(Message("пустой ввод")), std::string::npos) << blank.Err;
  // --json: no lines, no records.
  RunResult json = Students({"load", "--json", "kept.dat", "empty.csv"});
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_EQ(ReadFileBytes(PathOf("kept.dat")), "");
}

TEST_F(Loads, TwentyProblemsAreShownAndTheRestCounted) {
  std::string input = CsvHeader;
  for (int i = 1; i <= 27; ++i) input += std::to_string(i) + ",A,0,256,,,,\n";
  WriteFileBytes(PathOf("f.dat"), Existing);
  RunResult load = Students({"load", "f.dat", "-"}, input);
  EXPECT_EQ(load.ExitCode, 1);
  std::string expected;
  for (int line = 2; line <= 21; ++line) {
    expected += "students: " + Message("стандартный ввод") + ":" + std::to_string(line) + ": " +
                Message("group: нужно целое число от 0 до 255") + "\n";
  }
  expected += "students: " + Message("стандартный ввод: ещё ошибок: 7") + "\n";
  EXPECT_EQ(load.Err, expected);
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), Existing);
}

// ---- Files and the command line ----------------------------------------------------------------

TEST_F(Loads, AnInputOrFileThatCannotBeUsedIsOneErrorLine) {
  ASSERT_EQ(::mkdir(PathOf("folder").c_str(), 0755), 0);
  WriteFileBytes(PathOf("in.csv"), CsvHeader + "1,A,0,1,,,,\n");
  struct Case {
    std::vector<std::string> Arguments;
    std::string Error;  // UTF-8
  };
  const Case cases[] = {
      {{"load", "f.dat", "missing.csv"}, "students: missing.csv: нет такого файла\n"},
      {{"load", "f.dat", "nofolder/in.csv"}, "students: nofolder/in.csv: нет такого пути\n"},
      {{"load", "f.dat", "folder"}, "students: folder: это каталог, а не файл\n"},
      {{"load", "nofolder/f.dat", "in.csv"}, "students: nofolder/f.dat: нет такого пути\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    RunResult load = Students(c.Arguments);
    EXPECT_EQ(load.ExitCode, 1);
    EXPECT_EQ(load.Err, Message(c.Error));
    EXPECT_FALSE(FileExists(PathOf("f.dat")));
  }
  // FILE a folder: the input is read and checked, and the folder refuses.
  RunResult load = Students({"load", "folder", "in.csv"});
  EXPECT_EQ(load.ExitCode, 1);
  EXPECT_EQ(load.Err.rfind("students: folder: ", 0), 0u) << load.Err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "in.csv"}));
  EXPECT_TRUE(std::filesystem::is_empty(PathOf("folder")));
}

// Loading FILE into itself would put its own text in place of that text: it
// is refused under any name of the file, before anything is read or written.
TEST_F(Loads, AnInputThatIsFileItselfIsRefusedUnderAnyOfItsNames) {
  const std::string self = CsvHeader + "1,A,0,1,,,,\n";
  WriteFileBytes(PathOf("self.csv"), self);
  ASSERT_EQ(::link(PathOf("self.csv").c_str(), PathOf("hard.csv").c_str()), 0);
  ASSERT_EQ(::symlink("self.csv", PathOf("sym.csv").c_str()), 0);
  struct Case {
    std::vector<std::string> Arguments;
    std::string Input;      // the input's name as the error line shows it
    std::string StdinPath;  // standard input redirected from this file
  };
  const Case cases[] = {
      {{"load", "self.csv", "self.csv"}, "self.csv", ""},
      {{"load", "self.csv", "./self.csv"}, "./self.csv", ""},
      {{"load", "--append", "self.csv", "hard.csv"}, "hard.csv", ""},
      {{"load", "hard.csv", "sym.csv"}, "sym.csv", ""},
      {{"load", "--csv", "sym.csv", "self.csv"}, "self.csv", ""},
      {{"load", "self.csv"}, "стандартный ввод", "self.csv"},
      {{"load", "self.csv", "-"}, "стандартный ввод", "hard.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Arguments));
    RunOptions options;
    if (!c.StdinPath.empty()) options.StdinPath = PathOf(c.StdinPath);
    if (!c.StdinPath.empty() && TestingWindowsProgram()) {
      std::printf("skipped under Wine, which gives an inherited standard input no file identity: %s\n",
                  ::testing::PrintToString(c.Arguments).c_str());
      continue;
    }
    RunResult load = Students(c.Arguments, "", options);
    EXPECT_EQ(load.ExitCode, 1);
    EXPECT_EQ(load.Out, "");
    EXPECT_EQ(load.Err,
              "students: " + Message(c.Input + ": ВВОД — это сам ФАЙЛ, ничего не загружено") + "\n");
    EXPECT_EQ(ReadFileBytes(PathOf("self.csv")), self);
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"hard.csv", "self.csv", "sym.csv"}));
  // A copy is another file; the hard link goes first, as a file of two names
  // is never changed.
  std::filesystem::remove(PathOf("hard.csv"));
  WriteFileBytes(PathOf("copy.csv"), self);
  RunResult copy = Students({"load", "self.csv", "copy.csv"});
  EXPECT_EQ(copy.ExitCode, 0) << copy.Err;
  EXPECT_EQ(ReadFileBytes(PathOf("self.csv")), RecordOf({"A", 0, 1, {}}));
}

TEST_F(Loads, AReadOnlyFileOrFolderIsRefusedBeforeTheInputIsRead) {
  if (TestingWindowsProgram())
    GTEST_SKIP() << "permission bits and unprivileged users belong to the POSIX program";
  RunOptions nobody;
  nobody.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(PathOf("closed").c_str(), 0555), 0);
  WriteFileBytes(PathOf("ro.dat"), Existing);
  ASSERT_EQ(::chmod(PathOf("ro.dat").c_str(), 0444), 0);
  RunResult probe = Students({"count", "ro.dat"}, "", nobody);
  if (probe.ExitCode != 0)
    GTEST_SKIP() << "the program cannot run through setpriv as user 65534 here: " << probe.Err;
  for (const char* name : {"ro.dat", "closed/f.dat"}) {
    SCOPED_TRACE(name);
    RunResult load = Students({"load", name}, CsvHeader + "1,A,0,1,,,,\n", nobody);
    EXPECT_EQ(load.ExitCode, 1);
    EXPECT_EQ(load.Err, "students: " + std::string(name) + ": " + Message("доступ запрещён") + "\n");
  }
  EXPECT_EQ(ReadFileBytes(PathOf("ro.dat")), Existing);
  EXPECT_TRUE(std::filesystem::is_empty(PathOf("closed")));
}

TEST_F(Loads, ALoadThatTheSystemGivesNoThreadsIsReadByOneThread) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "a limit of processes belongs to the POSIX program";
  // A user's limit of one process: the program itself, no thread beside it.
  RunOptions limited;
  // A user of its own: a limit of processes counts every process of the
  // user, and other tests run theirs as 65534 at the same time.
  limited.Prefix = {"prlimit", "--nproc=1:1", "setpriv", "--reuid=65532", "--regid=65532", "--clear-groups"};
  ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
  WriteFileBytes(PathOf("probe.dat"), Existing);
  RunResult probe = Students({"count", "probe.dat"}, "", limited);
  if (probe.ExitCode != 0)
    GTEST_SKIP() << "the program cannot run with a limit of one process here: " << probe.Err;
  // Enough rows for several rounds of the reading by threads.
  std::string input = CsvHeader;
  std::string expected;
  for (int i = 1; i <= 40000; ++i) {
    input += Concat(i, ",S", i, ",0,", i % 256, ",,,,\n");
    expected += RecordOf({Concat("S", i), 0, i % 256, {}});
  }
  WriteFileBytes(PathOf("in.csv"), input);
  ASSERT_EQ(::chmod(PathOf("in.csv").c_str(), 0644), 0);
  RunResult load = Students({"load", "f.dat", "in.csv"}, "", limited);
  EXPECT_EQ(load.ExitCode, 0) << load.Err;
  EXPECT_EQ(load.Err, "");
  EXPECT_TRUE(ReadFileBytes(PathOf("f.dat")) == expected) << FileSize(PathOf("f.dat")) << " bytes";
}

// A file of many stretches, as CSV with exams and as JSON Lines, loaded by
// the crew of threads (which the trace shows started) and by one thread (a
// limit of one process): the same records, and so the same file.
TEST_F(Loads, ALargeFileReadByThreadsLoadsWhatOneThreadLoads) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "a limit of processes belongs to the POSIX program";
  RunOptions limited;
  // A user of its own, as above.
  limited.Prefix = {"prlimit", "--nproc=1:1", "setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"};
  ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
  WriteFileBytes(PathOf("probe.dat"), Existing);
  RunResult probe = Students({"count", "probe.dat"}, "", limited);
  if (probe.ExitCode != 0)
    GTEST_SKIP() << "the program cannot run with a limit of one process here: " << probe.Err;
  std::string csv = CsvHeader;
  std::string json;
  for (int i = 1; i <= 12000; ++i) {
    const std::string name = i % 7 == 0 ? Concat("\"S, ", i, "\"") : Concat("S", i);
    const std::string course = std::to_string(i % 3);
    if (i % 3 == 0) csv += Concat(i, ",", name, ",0,", i % 256, ",,,,\n");
    json += Concat("{\"n\":", i, ",\"name\":\"S", i, "\",\"course\":", course, ",\"group\":", i % 256,
                   ",\"sessions\":[");
    for (int s = 1; s <= 2 * (i % 3); ++s) {
      if (i % 3 != 0)
        csv += Concat(i, ",", name, ",", course, ",", i % 256, ",", s, ",1,Exam", s, ",", 2 + i % 4, "\n");
      json += Concat(s > 1 ? "," : "", "[{\"exam\":\"Exam", s, "\",\"mark\":", 2 + i % 4, "}]");
    }
    json += "]}\n";
  }
  for (const auto& [name, text] : {std::pair{"in.csv", csv}, std::pair{"in.json", json}}) {
    SCOPED_TRACE(name);
    ASSERT_GT(text.size(), std::size_t{4} << 17) << "fewer than eight stretches";
    WriteFileBytes(PathOf(name), text);
    ASSERT_EQ(::chmod(PathOf(name).c_str(), 0644), 0);
    RunResult one = Students({"load", "one.dat", name}, "", limited);
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    RunResult many = Students({"load", "many.dat", name}, "");
    EXPECT_EQ(many.ExitCode, 0) << many.Err;
    EXPECT_EQ(many.Err, "");
    EXPECT_EQ(FileSize(PathOf("one.dat")), 12000 * recordbytes::RecordSize);
    EXPECT_TRUE(ReadFileBytes(PathOf("many.dat")) == ReadFileBytes(PathOf("one.dat")));
    if (systemcalls::CanTrace(Dir)) {
      const std::string log = Dir + "/threads.trace";
      const systemcalls::Tracer traced{.Calls = "clone,clone3", .Log = log, .Threads = true};
      RunResult run = Students({"load", "traced.dat", name}, "", traced.Options());
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_NE(ReadFileBytes(log).find("CLONE_THREAD"), std::string::npos) << "no thread was started";
    }
    for (const char* file : {"one.dat", "many.dat", "traced.dat"}) std::filesystem::remove(PathOf(file));
  }
}

TEST_F(Loads, UsageErrorsExitWithTwoAndTouchNothing) {
  WriteFileBytes(PathOf("f.dat"), Existing);
  const std::vector<std::vector<std::string>> lines = {
      {"load"},
      {"load", "f.dat", "a.csv", "b.csv"},
      {"load", "f.dat", "--csv", "--json"},
      {"load", "f.dat", "--xml"},
      {"load", "f.dat", "--from", "1"},
      {"load", "-", "in.csv"},
      {"load", "-"},
      {"load", "--append", "--", "-", "-"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    RunResult run = Students(line, CsvHeader);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("students: load: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("students --help\n"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), Existing);
  }
  EXPECT_FALSE(FileExists(PathOf("-")));
  // "--" ends the options: a file whose name starts with a dash.
  RunResult dash = Students({"load", "--", "-f.dat"}, CsvHeader);
  EXPECT_EQ(dash.ExitCode, 0) << dash.Err;
  EXPECT_TRUE(FileExists(PathOf("-f.dat")));
  // FILE "-" is no stream: the file of that name is "./-".
  RunResult named = Students({"load", "./-"}, CsvHeader + "1,A,0,1,,,,\n");
  EXPECT_EQ(named.ExitCode, 0) << named.Err;
  EXPECT_EQ(ReadFileBytes(PathOf("-")), RecordOf({"A", 0, 1, {}}));
}

TEST_F(Loads, HelpNamesTheLoad) {
  RunResult help = Students({"--help"});
  EXPECT_NE(help.Out.find("students load "), std::string::npos);
  for (const char* option : {"--append", "[--csv|--json]"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  // Under a heading of its own, between check and the edits: the optional INPUT
  // last and in brackets, what it does in the column on lines of their own.
  const std::string column(39, ' ');
  const std::string block =
      Message(
          "  students check ФАЙЛ                  проверка записей\n"
          "Загрузка записывает ФАЙЛ, только если во ВВОДЕ (UTF-8) нет ни одной ошибки:\n"
          "  students load ФАЙЛ [--csv|--json] [--append] [ВВОД]\n") +
      column + Message("записи из CSV или JSON Lines, как их\n") + column +
      Message("выводит list, вместо записей ФАЙЛА\n") + column +
      Message("(--append: после них); без ВВОДА,\n") + column + Message("если это не терминал, или с «-»\n") +
      column + Message("читает стандартный ввод; файл с\n") + column +
      Message("именем «-» пишите как ./-\n") + Message("Изменения проверяются целиком");
  EXPECT_NE(help.Out.find(block), std::string::npos) << help.Out;
}

// ---- The scratch file --------------------------------------------------------------------------

TEST_F(Loads, AKilledLoadLeavesNothingBehind) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the kill of a process under Wine leaves Wine's own files";
  WriteFileBytes(PathOf("f.dat"), Existing);
  // The input is never ended: the load waits for more while it is killed.
  RunOptions options;
  options.Stages.push_back({"never shown", {}, ""});
  const auto started = std::chrono::steady_clock::now();
  options.KillWhen = [started] {
    return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300);
  };
  RunResult load = Students({"load", "f.dat"}, CsvHeader + "1,A,0,1,,,,\n", options);
  EXPECT_TRUE(load.Killed);
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), Existing);
  EXPECT_EQ(Entries(), std::vector<std::string>{"f.dat"});
}

// ---- Under trace and fault injection -----------------------------------------------------

// Runs under strace, which records the calls named in `trace` (and injects
// `inject`, a fault as systemcalls::Fault spells it, when given): the lines of the calls.
struct TracedLoads : Loads {
  void SetUp() override {
    if (TestingWindowsProgram()) GTEST_SKIP() << "the traces are the Linux program's";
    SKIP_WITHOUT_TRACER(Dir);
  }

  RunResult Traced(const std::vector<std::string>& arguments, std::string_view input,
                   const std::string& trace, std::vector<std::string>* calls,
                   const std::string& inject = "") const {
    const std::string log = Dir + ".trace";
    systemcalls::Tracer tracer{.Calls = trace, .Log = log};
    if (!inject.empty()) tracer.Faults.push_back(inject);
    RunResult run = Students(arguments, input, tracer.Options());
    *calls = systemcalls::LinesOf(ReadFileBytes(log));
    std::filesystem::remove(log);
    return run;
  }
};

// The number (from 1) among the calls of `name` of the first whose line
// holds `holding`, 0 when none does.
int CallNumber(const std::vector<std::string>& calls, const std::string& name, const std::string& holding) {
  int number = 0;
  for (const std::string& call : calls) {
    if (!call.starts_with(name + "(")) continue;
    ++number;
    if (call.find(holding) != std::string::npos) return number;
  }
  return 0;
}

// Where in the trace the first line starting with `start` and holding
// `holding` stands, from `from` on; the trace's size when none does.
std::size_t Find(const std::vector<std::string>& calls, const std::string& start, const std::string& holding,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].starts_with(start) && calls[i].find(holding) != std::string::npos) return i;
  }
  return calls.size();
}

TEST_F(TracedLoads, WithoutUnnamedFilesTheScratchFilesNameGoesAtOnce) {
  WriteFileBytes(PathOf("f.dat"), Existing);
  const std::string bad = CsvHeader + "1,A,0,300,,,,\n";
  std::vector<std::string> calls;
  ASSERT_EQ(Traced({"load", "f.dat"}, bad, "openat,unlink", &calls).ExitCode, 1);
  const int unnamed = CallNumber(calls, "openat", "O_TMPFILE");
  ASSERT_GT(unnamed, 0) << ::testing::PrintToString(calls);
  // A scratch file that a load killed at the wrong moment left behind goes
  // with the next load that names its files; one of a live process stays.
  pid_t gone = 0;
  for (pid_t pid = 4000000; pid > 3000000 && gone == 0; --pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) gone = pid;
  }
  ASSERT_NE(gone, 0);
  const std::string left = Concat(".students-load-", gone, "-0.tmp");
  const std::string live = Concat(".students-load-", ::getpid(), "-0.tmp");
  WriteFileBytes(PathOf(left), Existing);
  WriteFileBytes(PathOf(live), Existing);
  // The file system refuses the unnamed file, as one without them does.
  RunResult run = Traced({"load", "f.dat"}, bad, "openat,unlink", &calls,
                         systemcalls::Fault("openat", "error=EOPNOTSUPP", unnamed));
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "students: " + Message("стандартный ввод") +
                         ":2: " + Message("group: нужно целое число от 0 до 255") + "\n");
  const std::size_t created = Find(calls, "openat(", ".students-load-");
  ASSERT_LT(created, calls.size()) << ::testing::PrintToString(calls);
  EXPECT_NE(calls[created].find("O_EXCL"), std::string::npos) << calls[created];
  EXPECT_EQ(Find(calls, "unlink(", ".students-load-", created), created + 1) << "removed at once";
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), Existing);
  EXPECT_EQ(Entries(), (std::vector<std::string>{live, "f.dat"}));
}

// The descriptor number of FILE in a traced run, from its opening that
// succeeded.
std::string DescriptorOf(const std::vector<std::string>& calls, const std::string& name) {
  for (std::size_t at = Find(calls, "openat(", "\"" + name + "\""); at < calls.size();
       at = Find(calls, "openat(", "\"" + name + "\"", at + 1)) {
    const std::string result = calls[at].substr(calls[at].rfind("= ") + 2);
    if (!result.starts_with("-1")) return result;
  }
  return "none";
}

TEST_F(TracedLoads, AMissingFileIsTheScratchFileTakingItsNameOnceWholeAndSynced) {
  const std::string input = CsvHeader + "1,A,0,1,,,,\n2,B,0,2,,,,\n";
  std::vector<std::string> calls;
  RunResult run = Traced({"load", "f.dat"}, input, "openat,pwrite64,fdatasync,fsync,linkat", &calls);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::size_t scratch = Find(calls, "openat(", "O_TMPFILE");
  ASSERT_LT(scratch, calls.size()) << ::testing::PrintToString(calls);
  const std::string fd = calls[scratch].substr(calls[scratch].rfind("= ") + 2);
  const std::size_t written = Find(calls, "pwrite64(" + fd + ",", ", 1286, 0)", scratch);
  const std::size_t synced = Find(calls, "fdatasync(" + fd + ")", "", written);
  const std::size_t named = Find(calls, "linkat(", "\"f.dat\"", synced);
  const std::size_t folder = Find(calls, "fsync(", "", named);
  EXPECT_LT(folder, calls.size()) << ::testing::PrintToString(calls);
  // FILE is never opened: there is no journal and nothing to copy.
  EXPECT_EQ(DescriptorOf(calls, "f.dat"), "none") << ::testing::PrintToString(calls);
  EXPECT_EQ(RecordsOf(ReadFileBytes(PathOf("f.dat"))),
            RecordsOf(RecordOf({"A", 0, 1, {}}) + RecordOf({"B", 0, 2, {}})));
  EXPECT_EQ(Entries(), std::vector<std::string>{"f.dat"});
}

TEST_F(TracedLoads, FileIsLockedHeldReservedJournaledWrittenCutAndCommittedInThatOrder) {
  const std::string input = CsvHeader + "1,A,0,1,,,,\n2,B,0,2,,,,\n";
  {
    // FILE longer than the input: it is cut after the records.
    WriteFileBytes(PathOf("f.dat"), Existing + Existing);
    std::vector<std::string> calls;
    RunResult run =
        Traced({"load", "f.dat"}, input,
               "openat,fcntl,rt_sigprocmask,fallocate,pwrite64,ftruncate,fdatasync,fsync,unlink", &calls);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string fd = DescriptorOf(calls, "f.dat");
    // Taken at once, or after a wait: either call starts so.
    const std::size_t lock = Find(calls, "fcntl(" + fd + ", F_OFD_SETLK", "F_WRLCK");
    const std::size_t hold = Find(calls, "rt_sigprocmask(SIG_BLOCK", "INT", lock);
    // The journal keeps FILE's old bytes and is synced, its folder too,
    // before the room is reserved and FILE's first record written.
    // Created where nothing is, beside the file's real name, never through a link.
    const std::size_t journal = Find(calls, "openat(", "/f.dat-journal\", O_RDWR|O_CREAT|O_EXCL", hold);
    const std::string journalFd = calls[std::min(journal, calls.size() - 1)].substr(
        calls[std::min(journal, calls.size() - 1)].rfind("= ") + 2);
    const std::size_t header = Find(calls, "pwrite64(" + journalFd + ",", ", 64, 0)", journal);
    const std::size_t journalSync = Find(calls, "fdatasync(" + journalFd + ")", "", header);
    const std::size_t journalFolder = Find(calls, "fsync(", "", journalSync);
    const std::size_t reserve = Find(calls, "fallocate(" + fd + ",", "", journalFolder);
    // Both records go in one request, as a batch.
    const std::size_t written = Find(calls, "pwrite64(" + fd + ",", ", 1286, 0)", reserve);
    const std::size_t cut = Find(calls, "ftruncate(" + fd + ",", "1286", written);
    const std::size_t sync = Find(calls, "fdatasync(" + fd + ")", "", cut);
    // The commit: the journal removed, then the folder synced.
    const std::size_t removal = Find(calls, "unlink(", "/f.dat-journal\"", sync);
    const std::size_t folder = Find(calls, "fsync(", "", removal);
    const std::size_t release = Find(calls, "rt_sigprocmask(SIG_SETMASK", "", folder);
    EXPECT_LT(release, calls.size()) << ::testing::PrintToString(calls);
    EXPECT_LT(cut, calls.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ(RecordsOf(ReadFileBytes(PathOf("f.dat"))),
              RecordsOf(RecordOf({"A", 0, 1, {}}) + RecordOf({"B", 0, 2, {}})));
    EXPECT_FALSE(std::filesystem::exists(PathOf("f.dat-journal")));
  }
}

TEST_F(TracedLoads, AFailedWriteOrSyncOfFileIsOneErrorLine) {
  const std::string input = CsvHeader + "1,A,0,1,,,,\n2,B,0,2,,,,\n";
  WriteFileBytes(PathOf("f.dat"), Existing);
  std::vector<std::string> calls;
  ASSERT_EQ(Traced({"load", "f.dat"}, input, "openat,pwrite64,fdatasync", &calls).ExitCode, 0);
  const std::string fd = DescriptorOf(calls, "f.dat");
  struct Case {
    const char* What;
    std::string Inject;
    std::string Before;  // FILE's bytes before the run
    std::string After;
  };
  const Case cases[] = {
      {"the first record's write",
       systemcalls::Fault("pwrite64", "error=EIO", CallNumber(calls, "pwrite64", fd + ",")), Existing,
       Existing},
      // FILE is put back from its journal at once.
      {"the sync", systemcalls::Fault("fdatasync", "error=EIO", CallNumber(calls, "fdatasync", fd)), Existing,
       Existing},
      {"the room", systemcalls::Fault("fallocate", "error=ENOSPC", 1), Existing, Existing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(PathOf("f.dat"), c.Before);
    RunResult run = Traced({"load", "f.dat"}, input, "openat,pwrite64,fdatasync,fallocate", &calls, c.Inject);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err.rfind("students: f.dat: ", 0), 0u) << run.Err;
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << "one line: " << run.Err;
    EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), c.After);
    EXPECT_FALSE(std::filesystem::exists(PathOf("f.dat-journal")));
  }
}

// ---- Other copies, signals and a full disk ----------------------------------------------------

TEST_F(Loads, TheLoadWaitsForAnotherCopysLockBeforeItWrites) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program's locks are its Windows layer's own";
  WriteFileBytes(PathOf("f.dat"), Existing);
  const int fd = ::open(PathOf("f.dat").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SetRecordFileLock(fd, F_WRLCK));
  std::atomic<bool> ended{false};
  RunResult load;
  std::thread copy([&] {
    load = Students({"load", "f.dat"}, CsvHeader + "1,New,0,1,,,,\n");
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ended) << "the load did not wait for the lock";
  EXPECT_EQ(ReadFileBytes(PathOf("f.dat")), Existing);
  ASSERT_TRUE(SetRecordFileLock(fd, F_UNLCK));
  copy.join();
  ::close(fd);
  EXPECT_EQ(load.ExitCode, 0) << load.Err;
  EXPECT_EQ(RecordsOf(ReadFileBytes(PathOf("f.dat"))), RecordsOf(RecordOf({"New", 0, 1, {}})));
}

TEST_F(Loads, AnInterruptingSignalWaitsUntilTheRecordsAreWritten) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the signals are the Linux program's";
  constexpr int Count = 100000;
  std::string input = CsvHeader;
  std::string expected;
  for (int i = 1; i <= Count; ++i) {
    input += Concat(i, ",S", i, ",0,", i % 256, ",,,,\n");
    expected += RecordOf({Concat("S", i), 0, i % 256, {}});
  }
  WriteFileBytes(PathOf("in.csv"), input);
  const std::string path = PathOf("f.dat");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(Concat("signal ", signal));
    // A FILE that is there is written over; a missing one would be the
    // scratch file taking its name, with no writing to wait for.
    WriteFileBytes(path, Existing);
    RunOptions options;
    options.KillSignal = signal;
    // Sent once FILE has grown: the writing has begun.
    options.KillWhen = [&path] { return FileSize(path) > static_cast<std::int64_t>(Existing.size()); };
    RunResult load = Students({"load", "f.dat", "in.csv"}, "", options);
    ASSERT_TRUE(load.Killed) << "the load ended before the signal could be sent";
    EXPECT_EQ(load.Signal, signal);
    EXPECT_TRUE(ReadFileBytes(path) == expected) << "FILE is not whole: " << FileSize(path) << " bytes";
  }
}

// A tiny file system of its own (64 KiB): FILE and the scratch file beside it.
struct FullDiskLoads : Loads {
  std::string Mount = PathOf("small");
  std::optional<SmallFileSystem> Small;

  void SetUp() override {
    if (TestingWindowsProgram()) GTEST_SKIP() << "mounting a small file system belongs to the Linux tests";
    if (!Small.emplace(Mount, "64k").Mounted) GTEST_SKIP() << Small->Why;
  }
};

TEST_F(FullDiskLoads, ADiskThatCannotHoldTheRecordsChangesNothing) {
  auto records = [](int count) {
    std::string input = CsvHeader;
    for (int i = 1; i <= count; ++i) input += Concat(i, ",S", i, ",0,1,,,,\n");
    return input;
  };
  struct Case {
    const char* What;
    int Count;
  };
  // 16 pages in all: 60 records take 10 in the scratch file and 10 more in
  // FILE, which cannot have them; 120 do not even fit into the scratch file.
  // (A missing FILE is the scratch file itself: 60 records load into it.)
  const Case cases[] = {{"room for the scratch file, not for FILE", 60},
                        {"no room for the scratch file", 120}};
  for (const Case& c : cases) {
    for (bool exists : {true, false}) {
      if (!exists && c.Count == 60) continue;
      SCOPED_TRACE(std::string(c.What) + (exists ? ", FILE there" : ", FILE missing"));
      std::filesystem::remove(Mount + "/f.dat");
      if (exists) WriteFileBytes(Mount + "/f.dat", Existing);
      RunResult load = Students({"load", "small/f.dat"}, records(c.Count));
      EXPECT_EQ(load.ExitCode, 1);
      EXPECT_EQ(load.Err, "students: small/f.dat: " + Message("нет места на диске") + "\n");
      EXPECT_EQ(FileExists(Mount + "/f.dat"), exists);
      if (exists) {
        EXPECT_TRUE(ReadFileBytes(Mount + "/f.dat") == Existing) << "FILE changed";
      }
      EXPECT_EQ(std::filesystem::directory_iterator(Mount) == std::filesystem::directory_iterator(), !exists)
          << "the scratch file is gone";
    }
  }
  // The same file system holds 40 of them: 7 pages twice; and 60 in a new
  // FILE, which is the scratch file taking its name.
  RunResult fits = Students({"load", "small/f.dat"}, records(40));
  EXPECT_EQ(fits.ExitCode, 0) << fits.Err;
  EXPECT_EQ(FileSize(Mount + "/f.dat"), 40 * 643);
  std::filesystem::remove(Mount + "/f.dat");
  RunResult created = Students({"load", "small/f.dat"}, records(60));
  EXPECT_EQ(created.ExitCode, 0) << created.Err;
  EXPECT_EQ(FileSize(Mount + "/f.dat"), 60 * 643);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Mount), std::filesystem::directory_iterator()),
            1)
      << "only FILE is there";
}

}  // namespace
