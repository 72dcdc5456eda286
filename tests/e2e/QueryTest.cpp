// The read-only queries through the built program: count, list, find, best
// and check on prepared record files, their CSV and JSON Lines parsed back
// strictly, their errors and usage errors, the command line's conventions
// (shortened options, help, --version), and their text under a Windows-1251
// locale.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "ScratchLocale.h"
#include "StrictFormats.h"
#include "SystemCallTracer.h"
#include "SystemCp1251.h"
#include "Utf8.h"

namespace {

using recordbytes::Exam;
using recordbytes::RecordOf;
using recordbytes::Session;
using recordbytes::Student;
using strict::CsvRow;
using strict::Json;
using strict::JsonArray;
using strict::ParseCsv;
using strict::ParseJsonLines;

// ---- Encodings ----------------------------------------------------------------------

// The system's encoding the queries write text in: the tests run the Linux
// program under a UTF-8 locale, and the Windows program under a Russian
// locale, whose ANSI code page is Windows-1251 itself.
std::vector<std::string> QueryEnvironment() {
  if (TestingWindowsProgram()) return {"LANG=ru_RU.UTF-8", "LC_ALL=ru_RU.UTF-8"};
  return {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

// UTF-8 text of the test sources as the system's text the program writes.
std::string SystemText(std::string_view utf8) {
  return TestingWindowsProgram() ? Cp(utf8) : std::string(utf8);
}

// ---- Records ----------------------------------------------------------------------------

Session Marks(std::string_view names, std::array<int, 5> marks) {
  Session session;
  std::size_t at = 0;
  for (std::size_t j = 0; j < 5; ++j) {
    std::size_t end = names.find(' ', at);
    session[j] = Exam{Cp(names.substr(at, end - at)), marks[j]};
    at = end == std::string_view::npos ? names.size() : end + 1;
  }
  return session;
}

const std::string_view Subjects = "Матан Физика История Химия Право";

Student Ivanov() {
  return {Cp("Иванов Иван Иванович"),
          1,
          12,
          {Marks(Subjects, {3, 4, 5, 3, 4}), Marks(Subjects, {5, 5, 4, 5, 5})}};
}
Student Petrova() {
  return {Cp("ПЕТРОВА Анна"),
          2,
          7,
          {Marks(Subjects, {5, 5, 5, 5, 5}), Marks(Subjects, {5, 5, 5, 5, 5}),
           Marks(Subjects, {4, 5, 5, 5, 5}), Marks(Subjects, {4, 4, 5, 5, 5})}};
}
Student Sidorov() {
  return {Cp("Сидоров Ёжик"), 1, 3, {Marks(Subjects, {5, 5, 5, 5, 5}), Marks(Subjects, {5, 5, 5, 5, 5})}};
}

std::string FileOf(const std::vector<Student>& students) {
  std::string bytes;
  for (const Student& s : students) bytes += RecordOf(s, '\x5A');
  return bytes;
}

// A record whose length byte is above the capacity of its field.
std::string WithByte(std::string record, std::size_t offset, int value) {
  record[offset] = static_cast<char>(value);
  return record;
}

struct Queries : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~Queries() override { RemoveTree(Dir); }

  std::string PathOf(const std::string& name) const { return Dir + "/" + name; }
  void Prepare(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(PathOf(name), bytes);
  }

  RunResult Query(const std::vector<std::string>& arguments, RunOptions options = {}) const {
    std::vector<std::string> argv = options.Prefix;
    options.Prefix.clear();
    for (const std::string& word : ProgramCommand()) argv.push_back(word);
    for (const std::string& word : arguments) argv.push_back(word);
    // The test's own entries come last, so that they can choose another locale.
    std::vector<std::string> environment = QueryEnvironment();
    environment.insert(environment.end(), options.Environment.begin(), options.Environment.end());
    options.Environment = environment;
    return RunCommand(argv, Dir, "", options);
  }

  // The listing lines of menu choice 6 on the same file, as the menu writes
  // them: from the first "№" to the line before "Вывод закончен!".
  std::string MenuListing(const std::string& name) const {
    RunResult menu = RunProgram(Dir, "2\n" + name + "\n6\n0\n");
    const std::string opened = OpenedEnd;
    std::size_t afterOpen = menu.Out.find(opened);
    std::size_t from = menu.Out.find(Cp("№"), afterOpen);
    std::size_t to = menu.Out.find(ShowDone, afterOpen);
    if (afterOpen == std::string::npos || to == std::string::npos)
      return "menu listing not found: " + menu.Out;
    if (from == std::string::npos || from > to) return "";
    return menu.Out.substr(from, to - from);
  }
};

// Menu text (Windows-1251, CR LF) as the command line's text: the system's
// encoding and LF.
std::string AsQueryText(std::string_view menuText) {
  std::string lf;
  for (std::size_t i = 0; i < menuText.size(); ++i) {
    if (menuText[i] == '\r' && i + 1 < menuText.size() && menuText[i + 1] == '\n') continue;
    lf.push_back(menuText[i]);
  }
  return TestingWindowsProgram() ? lf : Cp1251AsUtf8(lf);
}

// ---- Reading by several threads -------------------------------------------------------

TEST_F(Queries, AFileReadByThreadsGivesWhatOneThreadGives) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "a limit of processes belongs to the POSIX program";
  // A user's limit of one process: the program itself, no thread beside it,
  // and so the one thread's reading and composing of every record. The
  // user is one of its own: the limit counts every process of the user,
  // and other tests run theirs as 65534 at the same time.
  RunOptions oneThread;
  oneThread.Prefix = {"prlimit",       "--nproc=1:1",   "setpriv",
                      "--reuid=65531", "--regid=65531", "--clear-groups"};
  ASSERT_EQ(::chmod(Dir.c_str(), 0777), 0);
  // Records of random bytes: lengths beyond their fields, courses beyond
  // ten sessions, names of every byte (quotes, control bytes, letters of
  // two and three bytes in UTF-8). Their listings are up to several times
  // the usual, so that a thread's room for a window's listing runs out now
  // and then; and there are many windows of records.
  // A piece shorter than a record ends the file, which count and report tell.
  std::mt19937 random(25);
  std::string bytes(3000 * recordbytes::RecordSize + 100, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  Prepare("f", bytes);
  ASSERT_EQ(::chmod(PathOf("f").c_str(), 0644), 0);
  RunResult probe = Query({"count", "f"}, oneThread);
  if (probe.ExitCode != 0)
    GTEST_SKIP() << "the program cannot run with a limit of one process here: " << probe.Err;
  const std::vector<std::vector<std::string>> lines = {
      {"list", "f"},
      {"list", "f", "--csv", "--bom"},
      {"list", "f", "--json"},
      {"list", "f", "--from=70", "--to=2500", "--csv"},
      {"list", "f", "--from=2990", "--to=4000"},
      {"list", "f", "--course=1-3", "--debts", "--json"},
      {"find", "а", "f"},
      {"best", "f", "--csv"},
      {"list", "f", "--sort=-average", "--csv"},
      {"list", "f", "--sort=name,-n", "--from=5"},
      {"find", "б", "f", "--sort=group", "--json"},
      {"report", "f"},
      {"report", "f", "--by=exam", "--csv"},
      {"report", "f", "--by=session", "--min-average=3", "--json"},
      {"count", "f", "--debts"},
      {"count", "f", "--course=1-3", "--min-average=3.5"},
  };
  // Pinned to one processor, the program starts no worker at all.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  RunOptions oneProcessor;
  oneProcessor.Prefix = {"taskset", "-c", std::to_string(cpu)};
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    RunResult threads = Query(line);
    for (const RunOptions* alone : {&oneThread, &oneProcessor}) {
      RunResult one = Query(line, *alone);
      EXPECT_EQ(threads.Err, one.Err) << alone->Prefix[0];
      EXPECT_EQ(threads.ExitCode, one.ExitCode) << alone->Prefix[0];
      EXPECT_FALSE(one.Out.empty());
      EXPECT_TRUE(threads.Out == one.Out)
          << alone->Prefix[0] << ": " << threads.Out.size() << " bytes by threads, " << one.Out.size()
          << " by one; the first differs at "
          << std::mismatch(threads.Out.begin(), threads.Out.end(), one.Out.begin(), one.Out.end()).first -
                 threads.Out.begin();
    }
  }
}

// ---- count -------------------------------------------------------------------------------

TEST_F(Queries, CountTellsTheRecordsAndWarnsOfATrailingPiece) {
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Out;
    bool Warning;
  };
  const std::string three = FileOf({Ivanov(), Petrova(), Sidorov()});
  const Case cases[] = {
      {"empty file", "", "0\n", false},
      {"three records", three, "3\n", false},
      {"three records and a piece of 100 bytes", three + std::string(100, 'x'), "3\n", true},
      {"a piece alone", std::string(642, 'x'), "0\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare("f.dat", c.Bytes);
    RunResult run = Query({"count", "f.dat"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, c.Out);
    if (c.Warning) {
      std::string piece = std::to_string(c.Bytes.size() % recordbytes::RecordSize);
      EXPECT_EQ(run.Err,
                "students: f.dat: " + SystemText("в конце файла обрывок записи, байт: ") + piece + "\n");
    } else {
      EXPECT_EQ(run.Err, "");
    }
  }
}

// ---- list as text -------------------------------------------------------------------------

TEST_F(Queries, ListPrintsTheMenuListingLinesInTheSystemEncoding) {
  std::string ivanov = RecordOf(Ivanov(), '\x5A');
  struct Case {
    const char* What;
    std::string Bytes;
  };
  const Case cases[] = {
      {"ordinary records", FileOf({Ivanov(), Petrova(), Sidorov()})},
      {"an empty file", ""},
      {"a trailing piece after one record", ivanov + std::string(300, '\x7F')},
      {"a name length above 40", WithByte(ivanov, 0, 200)},
      {"course 0: no sessions", WithByte(ivanov, 41, 0)},
      {"course 9: all ten sessions", WithByte(ivanov, 41, 9)},
      {"course 200", WithByte(ivanov, 41, 200)},
      {"an exam name length above 10", WithByte(ivanov, 43 + 60 + 12, 255)},
      // Half a megabyte of listing: held and converted output crosses its
      // pieces, and line ends fall on their edges.
      {"several thousand records", FileOf(std::vector<Student>(3000, Ivanov()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare("f.dat", c.Bytes);
    RunResult run = Query({"list", "f.dat"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, AsQueryText(MenuListing("f.dat")));
  }
  // One listing spelt out, so that the comparison with the menu is anchored.
  Prepare("one.dat", RecordOf(Ivanov()));
  EXPECT_EQ(Query({"list", "one.dat"}).Out,
            SystemText("№1 Иванов Иван Иванович, 1 курс, 12 группа.\n"
                       "  Сессия 1: Матан: 3, Физика: 4, История: 5, Химия: 3, Право: 4, \n"
                       "  Сессия 2: Матан: 5, Физика: 5, История: 4, Химия: 5, Право: 5, \n"));
}

TEST_F(Queries, ListFromAndToChooseRecordsByNumber) {
  std::vector<Student> students;
  for (int i = 1; i <= 7; ++i) students.push_back({Concat("S", i), 0, i, {}});
  Prepare("f.dat", FileOf(students));
  struct Case {
    std::vector<std::string> Range;
    std::vector<std::int64_t> Numbers;
  };
  const Case cases[] = {
      {{}, {1, 2, 3, 4, 5, 6, 7}},
      {{"--from", "3"}, {3, 4, 5, 6, 7}},
      {{"--to", "2"}, {1, 2}},
      {{"--from", "2", "--to", "4"}, {2, 3, 4}},
      {{"--to", "5", "--from", "5"}, {5}},
      {{"--from", "7", "--to", "100"}, {7}},
      {{"--from", "8"}, {}},
      {{"--from", "5", "--to", "4"}, {}},
      {{"--from", "4", "--to", "2"}, {}},
      {{"--from", "9", "--to", "2"}, {}},
      {{"--from", "9223372036854775807"}, {}},
      {{"--from", "7000000000000000"}, {}},
      {{"--from=3"}, {3, 4, 5, 6, 7}},
      {{"--from=2", "--to=4"}, {2, 3, 4}},
      {{"--to=5", "--from", "5"}, {5}},
  };
  // Sorted by number, a range is the same records in the same order; an
  // empty range sorts nothing.
  for (const Case& c : cases) {
    for (const char* sort : {"", "--sort=n"}) {
      std::vector<std::string> arguments = {"list", "f.dat", "--json"};
      arguments.insert(arguments.end(), c.Range.begin(), c.Range.end());
      if (*sort != '\0') arguments.push_back(sort);
      SCOPED_TRACE(::testing::PrintToString(arguments));
      RunResult run = Query(arguments);
      ASSERT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_EQ(run.Err, "");
      std::vector<std::int64_t> numbers;
      for (const Json& line : ParseJsonLines(run.Out)) {
        numbers.push_back(line["n"].Int());
        EXPECT_EQ(line["name"].Str(), Concat("S", line["n"].Int()));
        EXPECT_EQ(line["group"].Int(), line["n"].Int());
      }
      EXPECT_EQ(numbers, c.Numbers);
    }
  }
  // An empty range in every shape, sorted by any key or not: nothing but
  // CSV's header.
  for (const char* shape : {"", "--csv", "--json"}) {
    for (const char* sort : {"", "--sort=n", "--sort=-name,average"}) {
      std::vector<std::string> arguments = {"list", "f.dat", "--from=4", "--to=2"};
      for (const char* word : {shape, sort}) {
        if (*word != '\0') arguments.push_back(word);
      }
      SCOPED_TRACE(::testing::PrintToString(arguments));
      RunResult run = Query(arguments);
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_EQ(run.Err, "");
      EXPECT_EQ(run.Out,
                std::string(shape) == "--csv" ? "n,name,course,group,session,exam_number,exam,mark\r\n" : "");
    }
  }
}

// ---- CSV and JSON Lines ------------------------------------------------------------------

// Names that a careless writer breaks: quotes, commas, line ends, a
// backslash, control bytes, byte 152, and the upper half of Windows-1251.
std::vector<Student> AwkwardStudents() {
  return {
      {Cp("Иванов, \"Ваня\""),
       1,
       12,
       {Marks(Subjects, {5, 4, 5, 5, 5}), Marks("a,b q\"q c\rd e\nf ё", {2, 3, 4, 5, 0})}},
      {std::string("line\r\nbreak\\back\x01\x1F\tend"),
       1,
       255,
       {Marks(Subjects, {5, 5, 5, 5, 5}), Marks(Subjects, {5, 5, 5, 5, 5})}},
      {std::string("\x98 no char \x98 \xB9\xAB\xBB\x97\x88\xA0\xFF\xC0"), 0, 0, {}},
      {"", 7, 1, std::vector<Session>(10, Marks(Subjects, {1, 2, 3, 4, 255}))},
  };
}

TEST_F(Queries, CsvHasAHeaderAndOneRowPerExamAndParsesBack) {
  const std::vector<Student> students = AwkwardStudents();
  Prepare("f.dat", FileOf(students) + std::string(17, '\x22'));
  RunResult run = Query({"list", "f.dat", "--csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  ASSERT_TRUE(IsValidUtf8(run.Out));
  std::vector<CsvRow> rows = ParseCsv(run.Out);
  std::vector<CsvRow> expected = {{"n", "name", "course", "group", "session", "exam_number", "exam", "mark"}};
  for (std::size_t r = 0; r < students.size(); ++r) {
    const Student& s = students[r];
    CsvRow start = {std::to_string(r + 1), Cp1251AsUtf8(s.Name), std::to_string(s.Course),
                    std::to_string(s.Group)};
    std::size_t sessions = std::min<std::size_t>(2 * static_cast<std::size_t>(s.Course), 10);
    if (sessions == 0) {
      CsvRow row = start;
      row.insert(row.end(), {"", "", "", ""});
      expected.push_back(row);
    }
    for (std::size_t k = 0; k < sessions; ++k) {
      for (std::size_t j = 0; j < 5; ++j) {
        CsvRow row = start;
        row.insert(row.end(),
                   {std::to_string(k + 1), std::to_string(j + 1), Cp1251AsUtf8(s.Sessions[k][j].Name),
                    std::to_string(s.Sessions[k][j].Mark & 0xFF)});
        expected.push_back(row);
      }
    }
  }
  EXPECT_EQ(rows, expected);
  EXPECT_NE(run.Out.find("\xEF\xBF\xBD no char"), std::string::npos) << "byte 152 is U+FFFD";
}

TEST_F(Queries, JsonLinesHoldOneObjectPerRecordAndParseBack) {
  const std::vector<Student> students = AwkwardStudents();
  std::string bytes = FileOf(students);
  // A name length byte above 40 shows the 40 characters the field has.
  std::string long40(40, 'L');
  bytes += WithByte(RecordOf({long40, 0, 5, {}}), 0, 41);
  Prepare("f.dat", bytes);
  RunResult run = Query({"list", "f.dat", "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_TRUE(IsValidUtf8(run.Out));
  std::vector<Json> lines = ParseJsonLines(run.Out);
  ASSERT_EQ(lines.size(), students.size() + 1);
  for (std::size_t r = 0; r < students.size(); ++r) {
    SCOPED_TRACE(r + 1);
    const Student& s = students[r];
    const Json& line = lines[r];
    EXPECT_EQ(line.Keys(), 5u);
    EXPECT_EQ(line["n"].Int(), static_cast<std::int64_t>(r + 1));
    EXPECT_EQ(line["name"].Str(), Cp1251AsUtf8(s.Name));
    EXPECT_EQ(line["course"].Int(), s.Course);
    EXPECT_EQ(line["group"].Int(), s.Group);
    const JsonArray& sessions = line["sessions"].Arr();
    ASSERT_EQ(sessions.size(), std::min<std::size_t>(2 * static_cast<std::size_t>(s.Course), 10));
    for (std::size_t k = 0; k < sessions.size(); ++k) {
      ASSERT_EQ(sessions[k].Arr().size(), 5u);
      for (std::size_t j = 0; j < 5; ++j) {
        const Json& exam = sessions[k].Arr()[j];
        EXPECT_EQ(exam.Keys(), 2u);
        EXPECT_EQ(exam["exam"].Str(), Cp1251AsUtf8(s.Sessions[k][j].Name));
        EXPECT_EQ(exam["mark"].Int(), s.Sessions[k][j].Mark & 0xFF);
      }
    }
  }
  EXPECT_EQ(lines.back()["name"].Str(), long40);
}

// ---- find ----------------------------------------------------------------------------------

TEST_F(Queries, FindMatchesPartOfTheNameIgnoringLetterCase) {
  Prepare("f.dat", FileOf({Ivanov(), Petrova(), Sidorov(), {"Ivanova Maria", 0, 1, {}}, {"a?b", 0, 1, {}}}));
  struct Case {
    std::string Text;
    std::vector<std::int64_t> Numbers;
  };
  const Case cases[] = {
      {"иванов", {1}},
      {"ИВАН", {1}},
      {"петрова анна", {2}},
      {"ёЖИК", {3}},
      {"IVANOV", {4}},
      {"ов", {1, 2, 3}},
      {"", {1, 2, 3, 4, 5}},
      {"Петров Иван", {}},
      {"a\xCE\xA9"
       "b",
       {}},  // Ω has no Windows-1251 form: it matches no name, not even "a?b"
  };
  // Wine hands a Cyrillic argument over in the code page of a locale this
  // machine lacks: the Windows program is given the Latin texts only.
  auto latin = [](const std::string& text) {
    for (char ch : text) {
      if (static_cast<unsigned char>(ch) >= 0x80) return false;
    }
    return true;
  };
  for (const Case& c : cases) {
    if (TestingWindowsProgram() && !latin(c.Text)) continue;
    SCOPED_TRACE(c.Text);
    RunResult run = Query({"find", c.Text, "f.dat", "--json"});
    // As grep: 1 when no record matched.
    ASSERT_EQ(run.ExitCode, c.Numbers.empty() ? 1 : 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    std::vector<std::int64_t> numbers;
    for (const Json& line : ParseJsonLines(run.Out)) numbers.push_back(line["n"].Int());
    EXPECT_EQ(numbers, c.Numbers);
  }
  // As text, the lines are the listing's with the record's own number.
  EXPECT_EQ(Query({"find", "sidorov", "f.dat"}).Out, "");
  EXPECT_EQ(Query({"find", "IVANOVA", "f.dat"}).Out, SystemText("№4 Ivanova Maria, 0 курс, 1 группа.\n"));
  // A file without records has no match, in any format; CSV still has its header.
  Prepare("empty.dat", "");
  for (const char* format : {"--json", "--csv"}) {
    RunResult run = Query({"find", "", "empty.dat", format});
    EXPECT_EQ(run.ExitCode, 1) << format;
    EXPECT_EQ(run.Err, "") << format;
  }
}

// ---- best ------------------------------------------------------------------------------------

TEST_F(Queries, BestListsTheRecordsMenuChoiceSevenCopies) {
  std::vector<Student> students = {
      Ivanov(),   // last session one 4: selected
      Petrova(),  // last session two 4s: not selected
      Sidorov(),  // all 5: selected
      {"three", 1, 1, {Marks(Subjects, {5, 5, 5, 5, 5}), Marks(Subjects, {5, 5, 3, 5, 5})}},
      {"course 0", 0, 1, {}},
      {"course 6", 6, 1, std::vector<Session>(10, Marks(Subjects, {5, 5, 5, 5, 5}))},
      {"first session bad", 1, 1, {Marks(Subjects, {2, 2, 2, 2, 2}), Marks(Subjects, {5, 5, 5, 5, 4})}},
  };
  Prepare("f.dat", FileOf(students));
  RunResult run = Query({"best", "f.dat", "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::int64_t> numbers;
  for (const Json& line : ParseJsonLines(run.Out)) numbers.push_back(line["n"].Int());
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 3, 7}));
  // The menu's own choice 7 on the same file finds the same records.
  RunResult menu = RunProgram(Dir, "2\nf.dat\n7\nbest.dat\n0\n");
  std::vector<std::int64_t> found;
  const std::string mark = RecordFound;
  for (std::size_t at = menu.Out.find(mark); at != std::string::npos; at = menu.Out.find(mark, at + 1)) {
    found.push_back(std::stoll(menu.Out.substr(at + mark.size())));
  }
  EXPECT_EQ(found, numbers);
  RunResult csv = Query({"best", "f.dat", "--csv"});
  std::vector<CsvRow> rows = ParseCsv(csv.Out);
  ASSERT_EQ(rows.size(), 1u + 3 * 10);
  EXPECT_EQ(rows[1][1], Cp1251AsUtf8(Ivanov().Name));
  EXPECT_EQ(rows[30][0], "7");
}

// ---- check --------------------------------------------------------------------------------------

TEST_F(Queries, CheckReportsEveryProblemWithItsRecordNumber) {
  const std::string ivanov = RecordOf(Ivanov());
  struct Case {
    const char* What;
    std::string Bytes;
    std::vector<std::string> Lines;  // UTF-8
    int ExitCode;
  };
  const Case cases[] = {
      {"a clean file", FileOf({Ivanov(), Petrova()}), {"Записей: 2, ошибок: 0, предупреждений: 0."}, 0},
      {"an empty file", "", {"Записей: 0, ошибок: 0, предупреждений: 0."}, 0},
      {"a trailing piece",
       ivanov + std::string(10, '\0'),
       {"Запись 2: обрывок записи, байт: 10", "Записей: 1, ошибок: 1, предупреждений: 0."},
       1},
      {"course 0 and 7",
       ivanov + WithByte(ivanov, 41, 0) + WithByte(ivanov, 41, 7),
       {"Запись 2: курс 0 вне 1..5", "Запись 3: курс 7 вне 1..5",
        // Course 7 shows all ten sessions; those past the record's two hold
        // no exams, and an empty place is no mark to warn of.
        "Записей: 3, ошибок: 2, предупреждений: 0."},
       1},
      {"a record with one exam",
       RecordOf({"One", 1, 1, {Session{Exam{"A", 5}}}}),
       {"Записей: 1, ошибок: 0, предупреждений: 0."},
       0},
      {"a named exam marked 0 and a nameless one marked 7",
       RecordOf({"Two", 1, 1, {Session{Exam{"A", 0}, Exam{"", 7}}}}),
       {"Запись 1: сессия 1, экзамен 1: оценка 0 вне 2..5 (предупреждение)",
        "Запись 1: сессия 1, экзамен 2: оценка 7 вне 2..5 (предупреждение)",
        "Записей: 1, ошибок: 0, предупреждений: 2."},
       0},
      {"length bytes above capacity",
       WithByte(WithByte(ivanov, 0, 41), 43 + 60 + 24, 11),
       {"Запись 1: длина ФИО 41 больше 40", "Запись 1: сессия 2, экзамен 3: длина названия 11 больше 10",
        "Записей: 1, ошибок: 2, предупреждений: 0."},
       1},
      {"marks outside 2..5 only warn",
       WithByte(WithByte(ivanov, 43 + 11, 1), 43 + 60 + 48 + 11, 6),
       {"Запись 1: сессия 1, экзамен 1: оценка 1 вне 2..5 (предупреждение)",
        "Запись 1: сессия 2, экзамен 5: оценка 6 вне 2..5 (предупреждение)",
        "Записей: 1, ошибок: 0, предупреждений: 2."},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Prepare("f.dat", c.Bytes);
    RunResult run = Query({"check", "f.dat"});
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_EQ(run.Err, "");
    for (const std::string& line : c.Lines) {
      EXPECT_NE(run.Out.find(SystemText(line) + "\n"), std::string::npos) << line << "\nin:\n" << run.Out;
    }
    EXPECT_EQ(run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1).rfind(SystemText("Записей: "), 0),
              0u)
        << "the summary is the last line";
  }
}

// ---- Reading only ------------------------------------------------------------------------------

TEST_F(Queries, QueriesReadAReadOnlyFileAndChangeNothing) {
  RunOptions asNobody;
  if (!TestingWindowsProgram())
    asNobody.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const std::string bytes = FileOf({Ivanov(), Petrova(), Sidorov()}) + "tail";
  Prepare("ro.dat", bytes);
  ASSERT_EQ(::chmod(PathOf("ro.dat").c_str(), 0444), 0);
  RunResult probe = Query({"count", "ro.dat"}, asNobody);
  if (probe.ExitCode != 0 && probe.Out.empty() && probe.Err.find("students:") == std::string::npos) {
    GTEST_SKIP() << "the program cannot be run through setpriv as user 65534 here: " << probe.Err;
  }
  struct stat before {};
  ASSERT_EQ(::stat(PathOf("ro.dat").c_str(), &before), 0);
  const std::vector<std::vector<std::string>> lines = {
      {"count", "ro.dat"},          {"list", "ro.dat"},     {"list", "ro.dat", "--csv"},
      {"list", "ro.dat", "--json"}, {"find", "", "ro.dat"}, {"best", "ro.dat", "--json"},
      {"check", "ro.dat"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    RunResult run = Query(line, asNobody);
    EXPECT_EQ(run.ExitCode, line[0] == "check" ? 1 : 0) << run.Err;  // the tail is a trailing piece
    EXPECT_FALSE(run.Out.empty());
  }
  struct stat after {};
  ASSERT_EQ(::stat(PathOf("ro.dat").c_str(), &after), 0);
  EXPECT_EQ(ReadFileBytes(PathOf("ro.dat")), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(Queries, AMissingUnreadableOrDirectoryFileIsOneErrorLine) {
  Prepare("secret.dat", RecordOf(Ivanov()));
  ASSERT_EQ(::chmod(PathOf("secret.dat").c_str(), 0), 0);
  ASSERT_EQ(::mkdir(PathOf("folder").c_str(), 0755), 0);
  // Entries only a POSIX file system has: two links that point at each
  // other, and a socket.
  ASSERT_EQ(::symlink("loop2", PathOf("loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", PathOf("loop2").c_str()), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = PathOf("socket.dat");
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  struct Case {
    std::string Name;
    std::string Message;  // UTF-8
    bool Unprivileged;
    bool PosixOnly;
  };
  const Case cases[] = {
      {"missing.dat", "нет такого файла", false, false},
      {"nofolder/missing.dat", "нет такого пути", false, false},
      {"folder", "это каталог, а не файл", false, false},
      {"secret.dat", "доступ запрещён", true, false},
      {"loop1", "слишком много символических ссылок", false, true},
      {"socket.dat", "это устройство или сокет, а не файл", false, true},
  };
  for (const Case& c : cases) {
    if (c.PosixOnly && TestingWindowsProgram()) continue;
    for (const char* query : {"count", "list", "find", "best", "check"}) {
      SCOPED_TRACE(c.Name + " " + query);
      RunOptions options;
      if (c.Unprivileged) {
        // Permission bits do not refuse root, nor the owner of a Wine prefix.
        if (TestingWindowsProgram()) continue;
        options.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
      std::vector<std::string> line = {query, c.Name};
      if (std::string(query) == "find") line.insert(line.begin() + 1, "x");
      RunResult run = Query(line, options);
      // find's errors are 2, as grep's: 1 says that nothing matched.
      EXPECT_EQ(run.ExitCode, std::string(query) == "find" ? 2 : 1);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, "students: " + c.Name + ": " + SystemText(c.Message) + "\n");
    }
  }
  EXPECT_FALSE(FileExists(PathOf("missing.dat"))) << "a query never creates its file";
  ::close(listening);
}

// A shell command line that runs the program under test with `arguments` in
// the queries' locale (the shell itself keeps its own).
std::string ShellWords(const std::vector<std::string>& arguments) {
  std::string line;
  std::vector<std::string> words = {"env"};
  for (const std::string& entry : QueryEnvironment()) words.push_back(entry);
  for (const std::string& word : ProgramCommand()) words.push_back(word);
  words.insert(words.end(), arguments.begin(), arguments.end());
  for (const std::string& word : words) {
    line += "'";
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "' ";
  }
  return line;
}

// ---- The command line ------------------------------------------------------------------------------

// Under a Windows-1251 locale the queries' text is the program's own bytes,
// byte 152 included, and their arguments are read in it: the same text as
// under UTF-8, in the other encoding. CSV and JSON Lines stay UTF-8.
TEST_F(Queries, UnderAWindows1251LocaleTheTextIsWindows1251) {
  if (TestingWindowsProgram()) {
    GTEST_SKIP() << "the Windows program's text follows the ANSI code page, which is Windows-1251 in every "
                    "case here";
  }
  const ScratchLocale cp1251("CP1251");
  if (!cp1251.Made()) GTEST_SKIP() << cp1251.Failure;
  const std::string elkin = Cp("Ёлкин ") + "\x98";
  Prepare("f.dat", FileOf({Ivanov(), {elkin, 0, 2, {}}, Sidorov()}));
  Prepare("piece.dat", RecordOf(Ivanov()) + std::string(100, 'x'));
  struct Case {
    std::vector<std::string> Arguments;  // UTF-8; Windows-1251 under the Windows-1251 locale
    bool Utf8Format;                     // CSV or JSON Lines
  };
  const Case cases[] = {
      {{"list", "f.dat"}, false},         {{"find", "ёлкин", "f.dat"}, false},
      {{"best", "f.dat"}, false},         {{"check", "piece.dat"}, false},
      {{"count", "piece.dat"}, false},    {{"count", "нет.dat"}, false},
      {{"list", "f.dat", "--csv"}, true}, {{"find", "ёлкин", "f.dat", "--json"}, true},
  };
  RunOptions inCp1251;
  inCp1251.Environment = cp1251.Environment();
  for (const Case& c : cases) {
    std::vector<std::string> cpArguments;
    for (const std::string& word : c.Arguments) cpArguments.push_back(Cp(word));
    SCOPED_TRACE(c.Arguments[0] + " " + c.Arguments[1]);
    RunResult utf8 = Query(c.Arguments);
    RunResult run = Query(cpArguments, inCp1251);
    EXPECT_FALSE(utf8.Out.empty() && utf8.Err.empty());
    EXPECT_EQ(run.ExitCode, utf8.ExitCode);
    if (c.Utf8Format) {
      EXPECT_EQ(run.Out, utf8.Out);
      EXPECT_TRUE(IsValidUtf8(run.Out));
    } else {
      EXPECT_EQ(Cp1251ToCodeset("UTF-8", run.Out), utf8.Out);
    }
    EXPECT_EQ(Cp1251ToCodeset("UTF-8", run.Err), utf8.Err);
  }
  // One line spelt out, byte 152 and all.
  EXPECT_EQ(Query({"find", Cp("ёлкин"), "f.dat"}, inCp1251).Out,
            Cp("№2 ") + elkin + Cp(", 0 курс, 2 группа.\n"));
}

// With no locale set at all, or the C or POSIX locale, the queries speak
// UTF-8 as under C.UTF-8: their help, listings and error lines, and the
// arguments they read (a name to find, a Cyrillic file name).
TEST_F(Queries, WithoutALocaleTheTextIsUtf8) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program's text follows the ANSI code page";
  Prepare("f.dat", FileOf({Ivanov(), {Cp("Ёлкин"), 0, 2, {}}, Sidorov()}));
  Prepare("кусок.dat", RecordOf(Ivanov()) + std::string(100, 'x'));
  const std::vector<std::vector<std::string>> lines = {
      {"--help"},
      {"list", "f.dat"},
      {"find", "ёлкин", "f.dat"},
      {"best", "f.dat"},
      {"check", "кусок.dat"},
      {"count", "нет.dat"},
      {"list", "f.dat", "--csv"},
      {"lst", "f.dat"},
  };
  RunOptions unset;
  unset.Prefix = {"env", "-i"};
  RunOptions c;
  c.Environment = {"LC_ALL=C"};
  RunOptions posix;
  posix.Environment = {"LC_ALL=POSIX"};
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    RunResult utf8 = Query(line);
    EXPECT_TRUE(IsValidUtf8(utf8.Out + utf8.Err));
    for (const RunOptions& options : {unset, c, posix}) {
      SCOPED_TRACE(::testing::PrintToString(options.Environment));
      RunResult run = Query(line, options);
      EXPECT_EQ(run.ExitCode, utf8.ExitCode);
      EXPECT_EQ(run.Out, utf8.Out);
      EXPECT_EQ(run.Err, utf8.Err);
    }
  }
  // Two of them spelt out.
  EXPECT_EQ(Query({"find", "ёлкин", "f.dat"}, unset).Out, "№2 Ёлкин, 0 курс, 2 группа.\n");
  EXPECT_EQ(Query({"count", "нет.dat"}, c).Err, "students: нет.dat: нет такого файла\n");
}

TEST_F(Queries, UsageErrorsExitWithTwoAndNameHelp) {
  Prepare("f.dat", RecordOf(Ivanov()));
  const std::vector<std::vector<std::string>> lines = {
      {"lst", "f.dat"},
      {"f.dat"},
      {"--verbose"},
      {"--help", "list"},
      {"--version", "extra"},
      {"list"},
      {"list", "f.dat", "g.dat"},
      {"list", "f.dat", "--xml"},
      {"list", "f.dat", "--csv", "--json"},
      {"list", "f.dat", "--from", "0"},
      {"list", "f.dat", "--from", "x"},
      {"list", "f.dat", "--to"},
      {"list", "f.dat", "--to", "-3"},
      {"count", "f.dat", "--csv"},
      {"check", "f.dat", "--json"},
      {"best", "f.dat", "--from", "1"},
      {"find", "f.dat"},
      {"count"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    RunResult run = Query(line);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "") << "a mistyped command line must not start the menu";
    EXPECT_EQ(run.Err.rfind("students: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("students --help\n"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << "one line";
  }
  // An unknown option is named as given: one '?' for each character that
  // Windows-1251 lacks, every other character as it is.
  if (!TestingWindowsProgram()) {
    struct Named {
      std::string Option;
      std::string Shown;
    };
    for (const Named& n :
         {Named{"--漢", "--?"}, Named{"--é€x", "--?€x"}, Named{"--\xFF", "--?"}, Named{"--漢字ё", "--??ё"}}) {
      RunResult run = Query({"list", "f.dat", n.Option});
      EXPECT_EQ(run.ExitCode, 2);
      EXPECT_EQ(run.Err,
                "students: list: неизвестный параметр «" + n.Shown + "»; справка: students --help\n");
    }
  }
  // A word's control bytes are '?': the message is the program's text, and
  // no word of a command line drives the terminal it is shown on.
  if (!TestingWindowsProgram()) {
    struct Named {
      std::vector<std::string> Line;
      std::string Message;
    };
    for (const Named& n : {
             Named{{"--version", "\x1b[31mX\x1b[0m\nline2"}, "лишний аргумент «?[31mX?[0m?line2»"},
             Named{{"frob\x07\x7f"}, "неизвестная команда «frob??»"},
             Named{{"--x\x1b]0;t\x07"}, "неизвестный параметр «--x?]0;t?»"},
             Named{{"list", "f.dat", "--\r"}, "list: неизвестный параметр «--?»"},
             Named{{"list", "f.dat", "g\t"}, "list: лишний аргумент «g?»"},
             Named{{"help", "\x1b[2J"}, "help: неизвестная команда «?[2J»"},
         }) {
      SCOPED_TRACE(::testing::PrintToString(n.Line));
      RunResult run = Query(n.Line);
      EXPECT_EQ(run.ExitCode, 2);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, "students: " + n.Message + "; справка: students --help\n");
    }
  }
  // Each option once, and only to a query that takes it; the message names it.
  struct Refused {
    std::vector<std::string> Line;
    std::string Message;  // UTF-8
  };
  const Refused refused[] = {
      {{"list", "f.dat", "--from", "1", "--from=2"}, "list: параметр «--from» дан дважды"},
      {{"list", "--to=3", "f.dat", "--to", "3"}, "list: параметр «--to» дан дважды"},
      {{"find", "x", "f.dat", "--csv", "--csv"}, "find: параметр «--csv» дан дважды"},
      {{"list", "f.dat", "--csv", "--json"}, "list: только один из --csv и --json"},
      {{"count", "f.dat", "--csv"}, "count: параметр «--csv» не для этого запроса"},
      {{"best", "f.dat", "--from=1"}, "best: параметр «--from» не для этого запроса"},
      {{"list", "f.dat", "--json=yes"}, "list: параметр «--json» не принимает значения"},
      {{"list", "f.dat", "--xml=1"}, "list: неизвестный параметр «--xml»"},
      {{"list", "f.dat", "-x"}, "list: неизвестный параметр «-x»"},
      {{"list", "f.dat", "--from="}, "list: --from ждёт номер записи от 1"},
      {{"list", "f.dat", "--to=-3"}, "list: --to ждёт номер записи от 1"},
      {{"load", "g.dat", "--append", "--append"}, "load: параметр «--append» дан дважды"},
      {{"load", "g.dat", "--from=2"}, "load: параметр «--from» не для этого запроса"},
      {{"load", "--append=yes", "g.dat"}, "load: параметр «--append» не принимает значения"},
      {{"load", "-", "g.dat"}, "load: ФАЙЛ не может быть «-» (файл с таким именем пишется ./-)"},
      // The word refused is named: a command, an operand too many, an
      // option, whatever stands after --help or --version.
      {{"frobnicate", "f"}, "неизвестная команда «frobnicate»"},
      {{"lst", "f.dat"}, "неизвестная команда «lst»"},
      {{"f.dat"}, "неизвестная команда «f.dat»"},
      {{"-"}, "неизвестная команда «-»"},
      {{"li", "f.dat"}, "неизвестная команда «li»"},  // a command's name is never shortened
      {{"--verbose"}, "неизвестный параметр «--verbose»"},
      {{"--"}, "неизвестный параметр «--»"},
      {{"-v"}, "неизвестный параметр «-v»"},
      {{"--vers=1"}, "параметр «--version» не принимает значения"},
      {{"--help=list"}, "параметр «--help» не принимает значения"},
      {{"--version", "--help"}, "лишний аргумент «--help»"},
      {{"--help", "list"}, "лишний аргумент «list»"},
      {{"-h", "-h"}, "лишний аргумент «-h»"},
      {{"help", "nosuch"}, "help: неизвестная команда «nosuch»"},
      {{"help", "lis"}, "help: неизвестная команда «lis»"},
      {{"help", "list", "find"}, "help: лишний аргумент «find»"},
      {{"help", "--csv"}, "help: параметр «--csv» не для этого запроса"},
      {{"list", "f.dat", "g.dat"}, "list: лишний аргумент «g.dat»"},
      {{"find", "x", "f.dat", "y", "z"}, "find: лишний аргумент «y»"},
      {{"load", "g.dat", "a.csv", "b.csv"}, "load: лишний аргумент «b.csv»"},
      {{"count", "--", "f.dat", "-x"}, "count: лишний аргумент «-x»"},
      {{"list", "f.dat", "--y"}, "list: неизвестный параметр «--y»"},
      // A shortened option names one of the query's own options or --help.
      {{"best", "f.dat", "--fr=1"}, "best: неизвестный параметр «--fr»"},
      {{"check", "f.dat", "--c"}, "check: неизвестный параметр «--c»"},
      {{"list", "f.dat", "--c"}, "list: параметр «--c» неоднозначен: --csv, --course"},
      {{"list", "f.dat", "--he=1"}, "list: параметр «--help» не принимает значения"},
      {{"list", "f.dat", "--fr", "1", "--from=2"}, "list: параметр «--from» дан дважды"},
      {{"list", "f.dat", "--cs", "--j"}, "list: только один из --csv и --json"},
      {{"report", "f.dat", "--cs", "--ht"}, "report: только один из --csv, --json, --html и --xlsx"},
      {{"list", "f.dat", "--t"}, "list: --to ждёт номер записи от 1"},
      {{"load", "g.dat", "--app=1"}, "load: параметр «--append» не принимает значения"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(::testing::PrintToString(r.Line));
    RunResult run = Query(r.Line);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, SystemText("students: " + r.Message + "; справка: students --help\n"));
  }
  // "--" ends the options: a text or a file name that starts with a dash.
  Prepare("dash.dat", RecordOf({"-x- name", 0, 1, {}}));
  RunResult run = Query({"find", "--json", "--", "-x-", "dash.dat"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(ParseJsonLines(run.Out).size(), 1u);
  Prepare("-x", RecordOf({"Dash", 0, 1, {}}));
  RunResult dashed = Query({"list", "--json", "--", "-x"});
  EXPECT_EQ(dashed.ExitCode, 0) << dashed.Err;
  ASSERT_EQ(ParseJsonLines(dashed.Out).size(), 1u);
  EXPECT_EQ(ParseJsonLines(dashed.Out)[0]["name"].Str(), "Dash");
  // The load takes "--" alike: it writes the file "-y" from the listing of "-x".
  Prepare("dash.csv", Query({"list", "--csv", "--", "-x"}).Out);
  RunResult loaded = Query({"load", "--", "-y", "dash.csv"});
  EXPECT_EQ(loaded.ExitCode, 0) << loaded.Err;
  EXPECT_EQ(ReadFileBytes(PathOf("-y")).substr(0, 5), RecordOf({"Dash", 0, 1, {}}).substr(0, 5));
}

// The help and the version are the program's talk to a person: text in the
// system's encoding with LF line ends on every stream, like the queries'.
TEST_F(Queries, HelpAndVersionAreTheSystemsTextOnEveryStream) {
  // The name and the build's version, then the copyright and the license of
  // LICENSE, as GNU programs say them.
  const std::string license = ReadFileBytes(STUDENTS_LICENSE);
  ASSERT_EQ(license.rfind("MIT License\n", 0), 0u) << license;
  const std::string copyright = "\nCopyright (c) ";
  const std::size_t holder = license.find(copyright);
  ASSERT_NE(holder, std::string::npos) << license;
  const std::size_t holderEnd = license.find('\n', holder + 1);
  RunResult version = Query({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out,
            "students " STUDENTS_VERSION "\nCopyright (C) " +
                license.substr(holder + copyright.size(), holderEnd - holder - copyright.size()) +
                "\n"
                "License MIT: <https://opensource.org/licenses/MIT>\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(version.Err, "");
  RunResult help = Query({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Err, "");
  // The dash is Windows-1251 byte 151.
  const std::string title = "students \x97" + Cp(" база данных студентов в файле записей.\n");
  EXPECT_EQ(help.Out.rfind(TestingWindowsProgram() ? title : Cp1251AsUtf8(title), 0), 0u) << help.Out;
  EXPECT_EQ(help.Out.find('\r'), std::string::npos);
  if (!TestingWindowsProgram()) {
    EXPECT_TRUE(IsValidUtf8(help.Out));
  }
  for (const char* query :
       {"count ", "list ", "find ", "best ", "check ", "--help, -h", "help [", "--version"}) {
    EXPECT_NE(help.Out.find(std::string("students ") + query), std::string::npos) << query;
  }
  for (const char* option : {"--csv", "--json", "--from", "--to"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.Out.find("man students"), std::string::npos);
  // -h is --help.
  RunResult shortHelp = Query({"-h"});
  EXPECT_EQ(shortHelp.ExitCode, 0);
  EXPECT_EQ(shortHelp.Out, help.Out);
  // help alone is --help, and so are --help and --version shortened.
  for (const auto& [words, out] : {std::pair{std::vector<std::string>{"help"}, help.Out},
                                   {{"--h"}, help.Out},
                                   {{"--he"}, help.Out},
                                   {{"--vers"}, version.Out},
                                   {{"--v"}, version.Out}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    RunResult run = Query(words);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, out);
  }
}

// help COMMAND, and --help (or -h) among a command's words, show that
// command's help, however the rest of its line stands, and nothing of the
// others.
TEST_F(Queries, HelpOfACommandShowsItsOwnLines) {
  Prepare("f.dat", RecordOf(Ivanov()));
  struct Case {
    std::string Command;
    std::string Usage;  // UTF-8: its first lines, its line of words
  };
  // Redirected, the help is 80 columns wide: a long line of words goes on
  // below, indented.
  const Case cases[] = {
      {"count", "Использование: students count ФАЙЛ [ФИЛЬТРЫ]\n"},
      {"list",
       "Использование: students list ФАЙЛ [--csv|--json] [--bom] [--from N] [--to M]\n"
       "    [ФИЛЬТРЫ] [--sort КЛЮЧИ] [--buffer-size РАЗМЕР] [--xlsx] [--sep ,|;|tab]\n"
       "    [--wide] [--output ФАЙЛ]\n"},
      {"find",
       "Использование: students find ТЕКСТ ФАЙЛ [--csv|--json] [--bom] [ФИЛЬТРЫ]\n"
       "    [--sort КЛЮЧИ] [--buffer-size РАЗМЕР] [--xlsx] [--sep ,|;|tab] [--wide]\n"
       "    [--output ФАЙЛ]\n"},
      {"report",
       "Использование: students report ФАЙЛ [--csv|--json] [--bom] [ФИЛЬТРЫ]\n"
       "    [--by course|group|exam|session] [--html] [--xlsx] [--sep ,|;|tab]\n"
       "    [--output ФАЙЛ] [--color auto|always|never]\n"},
      {"load", "Использование: students load ФАЙЛ [--csv|--json] [--append] [ВВОД]\n"},
      {"help", "Использование: students help [КОМАНДА]\n"},
      // An operand that begins with a dash follows "--".
      {"--version", "Использование: students --version\n"},
      {"-h", "Использование: students --help, -h\n"},
  };
  const std::string seeManual = SystemText("Подробно: man students.\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    RunResult help = Query(c.Command[0] == '-' ? std::vector<std::string>{"help", "--", c.Command}
                                               : std::vector<std::string>{"help", c.Command});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Err, "");
    EXPECT_EQ(help.Out.rfind(SystemText(c.Usage), 0), 0u) << help.Out;
    EXPECT_TRUE(help.Out.ends_with(seeManual)) << help.Out;
    EXPECT_EQ(help.Out.find(SystemText("Запросы только читают")), std::string::npos) << "no heading";
    for (const char* other : {"students count ", "students best ", "students --version"}) {
      if (c.Usage.find(other) == std::string::npos) {
        EXPECT_EQ(help.Out.find(other), std::string::npos) << other;
      }
    }
    if (c.Command[0] == '-') continue;
    // The command's own --help, wherever it stands among its words: the
    // operands are not counted, and the words after it are not read.
    for (const std::vector<std::string>& words : {std::vector<std::string>{c.Command, "--help"},
                                                  {c.Command, "-h"},
                                                  {c.Command, "f.dat", "--he"},
                                                  {c.Command, "x", "y", "z", "-h"},
                                                  {c.Command, "--help", "--nosuch"}}) {
      SCOPED_TRACE(::testing::PrintToString(words));
      RunResult run = Query(words);
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(run.Err, "");
      EXPECT_EQ(run.Out, help.Out);
    }
  }
}

// A long option may be shortened while it names one option of the query
// (or --help): the same run as with its whole name, "=VALUE" included.
TEST_F(Queries, LongOptionsMayBeShortenedWhileUnambiguous) {
  std::vector<Student> students;
  for (int i = 1; i <= 5; ++i) students.push_back({Concat("S", i), 0, i, {}});
  Prepare("f.dat", FileOf(students));
  struct Case {
    std::vector<std::string> Shortened;
    std::vector<std::string> Whole;
  };
  const Case cases[] = {
      {{"list", "f.dat", "--js", "--fr", "2", "--t=4"}, {"list", "f.dat", "--json", "--from", "2", "--to=4"}},
      {{"list", "f.dat", "--cs", "--f=4"}, {"list", "f.dat", "--csv", "--from=4"}},
      {{"list", "f.dat", "--so=name", "--gr=0-255"}, {"list", "f.dat", "--sort=name", "--group=0-255"}},
      {{"list", "--j", "--to", "1", "f.dat"}, {"list", "--json", "--to", "1", "f.dat"}},
      {{"find", "--cs", "s", "f.dat"}, {"find", "--csv", "s", "f.dat"}},
      {{"find", "S3", "f.dat", "--j"}, {"find", "S3", "f.dat", "--json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Shortened));
    RunResult shortened = Query(c.Shortened);
    RunResult whole = Query(c.Whole);
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    EXPECT_FALSE(whole.Out.empty());
    EXPECT_EQ(shortened.ExitCode, whole.ExitCode) << shortened.Err;
    EXPECT_EQ(shortened.Err, whole.Err);
    EXPECT_EQ(shortened.Out, whole.Out);
  }
  // load --app appends: the records twice.
  Prepare("in.csv", Query({"list", "f.dat", "--csv"}).Out);
  ASSERT_EQ(Query({"load", "g.dat", "in.csv"}).ExitCode, 0);
  RunResult appended = Query({"load", "--app", "g.dat", "in.csv"});
  EXPECT_EQ(appended.ExitCode, 0) << appended.Err;
  EXPECT_EQ(Query({"count", "g.dat"}).Out, "10\n");
}

// FILE "-" is standard input, and a file that can only be read in order (a
// pipe, /dev/stdin) is read from where it stands to its end, in order: the
// same answers as from the file itself, a trailing piece included. The
// records come through the pipe in pieces that cut them anywhere.
TEST_F(Queries, StandardInputAndPipesAreReadInOrder) {
  const Student smith{
      "Smith John", 1, 5, {Marks(Subjects, {5, 5, 5, 5, 5}), Marks(Subjects, {5, 5, 4, 5, 5})}};
  const Student some[] = {Ivanov(), Petrova(), Sidorov(), smith};
  std::vector<Student> students;
  for (int i = 0; i < 300; ++i) students.push_back(some[i % 4]);
  Prepare("f.dat", FileOf(students) + std::string(100, 'x'));
  const std::vector<std::vector<std::string>> lines = {
      {"count", "F"},
      {"list", "F"},
      {"list", "F", "--json", "--from", "7", "--to=9"},
      {"list", "F", "--csv", "--from=299"},
      {"find", "SMITH", "F"},
      {"best", "F", "--json"},
      {"check", "F"},
  };
  for (const auto& line : lines) {
    RunResult fromFile = Query([&] {
      auto words = line;
      for (std::string& word : words) word = word == "F" ? "f.dat" : word;
      return words;
    }());
    ASSERT_FALSE(fromFile.Out.empty());
    for (const char* name : {"-", "/dev/stdin"}) {
      if (TestingWindowsProgram() && std::string(name) != "-") continue;
      SCOPED_TRACE(::testing::PrintToString(line) + " as " + name);
      std::vector<std::string> words = {"bash", "-c", "dd if=f.dat bs=100 status=none | " + ShellWords([&] {
                                                        auto args = line;
                                                        for (std::string& word : args)
                                                          word = word == "F" ? name : word;
                                                        return args;
                                                      }())};
      RunResult piped = RunCommand(words, Dir, "");
      EXPECT_EQ(piped.ExitCode, fromFile.ExitCode) << piped.Err;
      EXPECT_EQ(piped.Out, fromFile.Out);
      const std::string shownName = std::string(name) == "-" ? SystemText("стандартный ввод") : name;
      std::string err = fromFile.Err;
      if (err.find("f.dat") != std::string::npos) err.replace(err.find("f.dat"), 5, shownName);
      EXPECT_EQ(piped.Err, err);
    }
  }
  // A pipe holds no lock: none is asked for. The reads of a stream ask for
  // a batch of records at most, so that memory stays bounded whatever it
  // brings.
  if (!TestingWindowsProgram()) SKIP_WITHOUT_TOOL("strace", "the pipe's reads are not traced");
  if (!TestingWindowsProgram() && systemcalls::CanTrace(Dir)) {
    std::string tracing;
    for (const std::string& word : systemcalls::Tracer{.Calls = "fcntl,read", .Log = "trace"}.Prefix())
      tracing += word + " ";
    RunResult traced = RunCommand(
        {"bash", "-c", "dd if=f.dat bs=100 status=none | " + tracing + ShellWords({"count", "-"})}, Dir, "");
    EXPECT_EQ(traced.Out, "300\n");
    const std::string trace = ReadFileBytes(PathOf("trace"));
    EXPECT_EQ(trace.find("F_OFD_SETLK"), std::string::npos) << trace;
    const std::vector<systemcalls::Call> calls = systemcalls::CallsOf(trace);
    // Standard input's own handle, taken once the program runs.
    const auto taken = std::find_if(calls.begin(), calls.end(), [](const systemcalls::Call& call) {
      return call.Line.starts_with("fcntl(0, F_DUPFD_CLOEXEC, 3)");
    });
    ASSERT_NE(taken, calls.end()) << trace;
    int reads = 0;
    long long largest = 0;
    for (auto call = taken; call != calls.end(); ++call) {
      if (call->Name != "read" || call->Arguments.front() != taken->Result) continue;
      ++reads;
      // The size asked for is the last argument, whatever the bytes shown before it hold.
      const long long asked = std::stoll(call->Arguments.back());
      EXPECT_LE(asked, static_cast<long long>(recordbytes::BatchRecords * recordbytes::RecordSize))
          << call->Line;
      largest = std::max(largest, asked);
    }
    EXPECT_GT(reads, 0) << trace;
    EXPECT_GT(largest, static_cast<long long>(recordbytes::RecordSize)) << "a stream too is read in batches";
  }
  // From a file as standard input, "-" reads on from where the file stands.
  RunResult rest = RunCommand(
      {"bash", "-c", "{ head -c 643 >/dev/null; " + ShellWords({"count", "-"}) + "; } < f.dat"}, Dir, "");
  EXPECT_EQ(rest.ExitCode, 0);
  EXPECT_EQ(rest.Out, "299\n");
  // An input that is not there (Wine hands a Windows program a stand-in for
  // it).
  if (!TestingWindowsProgram()) {
    RunResult closed = RunCommand({"bash", "-c", ShellWords({"list", "-"}) + "<&-"}, Dir, "");
    EXPECT_EQ(closed.ExitCode, 1);
    EXPECT_EQ(closed.Out, "");
    EXPECT_EQ(closed.Err, SystemText("students: стандартный ввод: поток закрыт\n"));
  }
}

// ---- Standard output ---------------------------------------------------------------------------------

TEST_F(Queries, AReaderThatStopsEarlyEndsTheQueryQuietly) {
  std::string bytes;
  const std::string one = RecordOf(Ivanov());
  for (int i = 0; i < 20000; ++i) bytes += one;
  Prepare("big.dat", bytes);
  for (const char* format : {"", "--csv", "--json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> arguments = {"list", "big.dat"};
    if (*format != '\0') arguments.push_back(format);
    // The program's own exit code and standard error, past `head`.
    RunResult run = RunCommand(
        {"bash", "-c",
         ShellWords(arguments) + "2>err | head -n 2 >/dev/null; echo \"${PIPESTATUS[0]}\"; cat err"},
        Dir, "");
    EXPECT_EQ(run.Out, "0\n");
  }
}

TEST_F(Queries, AClosedOrFullStandardOutputIsAnError) {
  Prepare("f.dat", FileOf({Ivanov(), Petrova()}));
  struct Case {
    const char* Redirection;
    std::string Message;  // UTF-8
  };
  std::vector<Case> cases = {{">&-", "students: стандартный вывод: поток закрыт"}};
  if (!TestingWindowsProgram())
    cases.push_back({">/dev/full", "students: стандартный вывод: нет места на диске"});
  for (const Case& c : cases) {
    for (const char* format : {"", "--csv"}) {
      // find's errors are 2, as grep's.
      for (const auto& [query, exitCode] : {std::pair{"list", 1}, std::pair{"find", 2}}) {
        std::vector<std::string> arguments = {query, "f.dat"};
        if (std::string(query) == "find") arguments.insert(arguments.begin() + 1, "");
        if (*format != '\0') arguments.push_back(format);
        SCOPED_TRACE(::testing::PrintToString(arguments) + c.Redirection);
        RunResult run = RunCommand({"bash", "-c", ShellWords(arguments) + c.Redirection}, Dir, "");
        EXPECT_EQ(run.ExitCode, exitCode);
        EXPECT_EQ(run.Err, SystemText(c.Message) + "\n");
      }
    }
  }
}

}  // namespace
