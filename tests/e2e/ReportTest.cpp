// The filters, the sort and the report through the built program: on a small
// fixture whose figures are written here by hand, and on random files whose
// figures and orders this test works out from the record bytes with its own
// simple code; the report's HTML through a strict XML parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRun.h"
#include "RecordBytes.h"
#include "StrictFormats.h"
#include "SystemCp1251.h"

namespace {

using recordbytes::Record;

// The same platform test picks the locale here and the encoding in SystemText, so the two must
// change together or the expected text table no longer matches the program's output.
std::vector<std::string> QueryEnvironment() {
  if (TestingWindowsProgram()) return {"LANG=ru_RU.UTF-8", "LC_ALL=ru_RU.UTF-8"};
  return {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

// UTF-8 text of the test as the system's text the program writes (the
// Windows program under Wine writes Windows-1251).
std::string SystemText(std::string_view utf8) {
  return TestingWindowsProgram() ? Cp(utf8) : std::string(utf8);
}

// Each test gets its own scratch directory, made before the body runs and removed afterwards.
// Commands run inside it, which is why the tests write to Dir + "/f.dat" but pass plain "f.dat".
struct ReportQueries : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ReportQueries() override { RemoveTree(Dir); }

  // The exit code is left unchecked here, so tests of refused options can use this directly;
  // Output adds the check for runs that must succeed.
  RunResult Query(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = ProgramCommand();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.Environment = QueryEnvironment();
    return RunCommand(argv, Dir, "", options);
  }
  // Standard output of a run that must succeed.
  std::string Output(const std::vector<std::string>& arguments) const {
    // EXPECT records a failed run and still returns its output, since an ASSERT cannot be used in
    // a function that returns a value. The caller's comparison then usually fails as well.
    RunResult run = Query(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
  }
};

// The hand-made fixture: four students (see the figures in the tests).
std::string Fixture() {
  // Marks 5, 4 and 2 give 11 / 3 = 3.67, and the 2 makes this student a debtor.
  Record r1;
  r1.Name(Cp("Иванов Иван")).Course(1).Group(31);
  r1.Exam(1, 1, Cp("Матан"), 5).Exam(1, 2, Cp("Физика"), 4).Exam(2, 1, Cp("Матан"), 2);
  Record r2;
  r2.Name(Cp("ёлкин Пётр")).Course(1).Group(32);
  // Session 1 gets 5, 5, 5, 5, 4 and session 2 five 5s: 49 / 10 = 4.90. This is the fixture's one
  // "best" student.
  const char* names[] = {"Матан", "Физика", "История", "Химия", "Право"};
  for (int j = 1; j <= 5; ++j) {
    r2.Exam(1, j, Cp(names[j - 1]), j == 5 ? 4 : 5);
    r2.Exam(2, j, Cp(names[j - 1]), 5);
  }
  // No exams at all: this student counts under students but not under with_marks, and has no
  // average.
  Record r3;
  r3.Name(Cp("Петров Пётр")).Course(2).Group(31);
  Record r4;
  // Three exams count, with marks 3, 1 and 0: 4 / 3 = 1.33. The one with no name counts for its
  // mark, and the one with mark 0 counts for its name.
  r4.Name(Cp("Андреев")).Course(2).Group(33);
  // Session 5 lies beyond 2 x course: it counts for nothing.
  r4.Exam(1, 1, Cp("Матан"), 3).Exam(3, 1, "", 1).Exam(4, 1, Cp("Физика"), 0).Exam(5, 1, Cp("Матан"), 5);
  // A record's number is its place in this concatenation, so the tests refer to r1 to r4 as
  // records 1 to 4.
  return r1.Bytes + r2.Bytes + r3.Bytes + r4.Bytes;
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

TEST_F(ReportQueries, FixtureFiguresAsWrittenByHand) {
  WriteFileBytes(Dir + "/f.dat", Fixture());
  const std::string header =
      ",students,with_marks,average,marks_5,marks_4,marks_3,marks_2,marks_other,debts,best";
  // Course 1 joins r1 and r2: (11 + 49) / 13 = 4.62. The last row, with an empty key, is the
  // total: 64 / 16 = 4.00. Marks 1 and 0 fall under marks_other.
  EXPECT_EQ(Output({"report", "f.dat", "--csv"}),
            Crlf({"course" + header, "1,2,2,4.62,10,2,0,1,0,1,1", "2,2,1,1.33,0,0,1,0,2,1,0",
                  ",4,3,4.00,10,2,1,1,2,2,1"}));
  EXPECT_EQ(Output({"report", "f.dat", "--csv", "--by=group"}),
            Crlf({"group" + header, "31,2,1,3.67,1,1,0,1,0,1,0", "32,1,1,4.90,9,1,0,0,0,0,1",
                  "33,1,1,1.33,0,0,1,0,2,1,0", ",4,3,4.00,10,2,1,1,2,2,1"}));
  // A student appears in one row per exam name, so the rows' students add up to more than the
  // total's 4. Матан has marks 5, 2, 5, 5, 3: 20 / 5 = 4.00. The first row is the exam without a
  // name, not a total.
  EXPECT_EQ(
      Output({"report", "f.dat", "--csv", "--by=exam"}),
      Crlf({"exam" + header, ",1,1,1.00,0,0,0,0,1,1,0", "История,1,1,5.00,2,0,0,0,0,0,1",
            "Матан,3,3,4.00,3,0,1,1,0,1,1", "Право,1,1,4.50,1,1,0,0,0,0,1", "Физика,3,3,3.50,2,1,0,0,1,1,1",
            "Химия,1,1,5.00,2,0,0,0,0,0,1", ",4,3,4.00,10,2,1,1,2,2,1"}));
  // Debts are judged within the session: r1 fails only in session 2, so session 1 shows none. Best
  // belongs to the whole record, so r2 counts as best in both of its sessions.
  EXPECT_EQ(Output({"report", "f.dat", "--csv", "--by=session"}),
            Crlf({"session" + header, "1,3,3,4.50,5,2,1,0,0,0,1", "2,2,2,4.50,5,0,0,1,0,1,1",
                  "3,1,1,1.00,0,0,0,0,1,1,0", "4,1,1,0.00,0,0,0,0,1,1,0", ",4,3,4.00,10,2,1,1,2,2,1"}));
  // Group 31 holds r1 and r3, and --debts drops r3, which has no marks. With no --by the rows go
  // by course, and the total's key is null.
  EXPECT_EQ(Output({"report", "f.dat", "--json", "--group=31", "--debts"}),
            "{\"course\":1,\"students\":1,\"with_marks\":1,\"average\":3.67,\"marks_5\":1,\"marks_4\":1,"
            "\"marks_3\":0,\"marks_2\":1,\"marks_other\":0,\"debts\":1,\"best\":0}\n"
            "{\"course\":null,\"students\":1,\"with_marks\":1,\"average\":3.67,\"marks_5\":1,\"marks_4\":1,"
            "\"marks_3\":0,\"marks_2\":1,\"marks_other\":0,\"debts\":1,\"best\":0}\n");
  // Redirected, the text table has no bars.
  EXPECT_EQ(Output({"report", "f.dat", "--by=group"}),
            SystemText("группа  студентов  с оценками  средний   5  4  3  2  другие  с долгами  лучшие\n"
                       "31              2           1     3.67   1  1  0  1       0          1       0\n"
                       "32              1           1     4.90   9  1  0  0       0          0       1\n"
                       "33              1           1     1.33   0  0  1  0       2          1       0\n"
                       "итого           4           3     4.00  10  2  1  1       2          2       1\n"));
  // Nothing kept: the total alone, without an average.
  EXPECT_EQ(Output({"report", "f.dat", "--json", "--course=5"}),
            "{\"course\":null,\"students\":0,\"with_marks\":0,\"average\":null,\"marks_5\":0,\"marks_4\":0,"
            "\"marks_3\":0,\"marks_2\":0,\"marks_other\":0,\"debts\":0,\"best\":0}\n");
}

TEST_F(ReportQueries, FiltersKeepTheRecordsTheySay) {
  WriteFileBytes(Dir + "/f.dat", Fixture());
  struct Case {
    std::vector<std::string> Filters;
    std::string Count;
  } cases[] = {
      {{}, "4\n"},
      {{"--group=31"}, "2\n"},
      {{"--group=31,33-35"}, "3\n"},
      {{"--course=2"}, "2\n"},
      {{"--debts"}, "2\n"},  // marks 2, 1 and 0 fail
      {{"--debts", "--group=31"}, "1\n"},
      {{"--min-average=4"}, "1\n"},
      {{"--max-average=3,67"}, "2\n"},
      {{"--min-average=3.666667"}, "1\n"},
      {{"--min-average=3.666666"}, "2\n"},
      {{"--min-average=0"}, "3\n"},  // no exams, no average
      // Any number of digits, compared exactly with 11/3 and 9/2.
      {{"--min-average=3.6666666666666666666666666667"}, "1\n"},
      {{"--min-average=3.6666666666666666666666666666"}, "2\n"},
      {{"--max-average=3.6666666666666666666666666666"}, "1\n"},
      {{"--min-average=3.66666670"}, "1\n"},
      {{"--min-average=4.5000000"}, "1\n"},
      {{"--max-average=4,5000000000000000000000000001"}, "2\n"},
      {{"--min-average=0004.90000000"}, "1\n"},
      {{"--min-average=4.90000000001"}, "0\n"},
      {{"--max-average=00000000000000000000000000002"}, "1\n"},
      {{"--min-average=99999999999999999999999999999.5"}, "0\n"},
      {{"--max-average=99999999999999999999999999999"}, "3\n"},
      {{"--name=пётр"}, "2\n"},
      {{"--name=ПЁТР", "--course=1"}, "1\n"},
      {{"--name=Ω"}, "0\n"},
  };
  for (const Case& c : cases) {
    // Under Wine the command line does not carry Cyrillic letters as a
    // Windows console would: those cases hold on Linux.
    if (TestingWindowsProgram() && c.Filters.size() > 0 && c.Filters[0].starts_with("--name")) continue;
    std::vector<std::string> words = {"count", "f.dat"};
    words.insert(words.end(), c.Filters.begin(), c.Filters.end());
    EXPECT_EQ(Output(words), c.Count) << ::testing::PrintToString(c.Filters);
  }
  struct Refused {
    std::string Word;
  } refused[] = {{"--group=3-1"},     {"--group=256"}, {"--group="}, {"--course=1,"}, {"--min-average=4.5.1"},
                 {"--max-average=x"}, {"--sort=age"},  {"--sort="},  {"--by=year"}};
  for (const Refused& r : refused) {
    const std::string query = r.Word.starts_with("--by") ? "report" : "list";
    RunResult run = Query({query, "f.dat", r.Word});
    EXPECT_EQ(run.ExitCode, 2) << r.Word;
    EXPECT_NE(run.Err.find("--"), std::string::npos) << r.Word << run.Err;
  }
  // A refused bound is named with what is wrong with it.
  struct Bound {
    std::string Word;
    std::string Message;  // UTF-8
  } bounds[] = {
      {"--min-average=4.5.1", "--min-average: «4.5.1» — вторая десятичная точка"},
      {"--max-average=x", "--max-average: «x» — «x» не цифра"},
      {"--min-average=-1", "--min-average: «-1» — «-» не цифра"},
      {"--min-average=4,5x", "--min-average: «4,5x» — «x» не цифра"},
      {"--min-average=", "--min-average: «» — пустое значение"},
      {"--min-average=.5", "--min-average: «.5» — нет цифры перед точкой"},
      {"--max-average=4.", "--max-average: «4.» — нет цифры после точки"},
      {"--min-average=4\x1b[2J", "--min-average: «4?[2J» — «?» не цифра"},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.Word);
    RunResult run = Query({"count", "f.dat", b.Word});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, SystemText("students: count: " + b.Message +
                                  ", а нужно десятичное число: 4.5 или 4,5; справка: students --help\n"));
  }
}

// The record numbers of a JSON listing, in its order.
std::vector<int> NumbersOf(const std::string& json) {
  std::vector<int> numbers;
  // The searched text is 5 characters long, so the digits start at at + 5, and stoi stops at the
  // first character after them.
  for (std::size_t at = json.find("{\"n\":"); at != std::string::npos; at = json.find("{\"n\":", at + 1)) {
    numbers.push_back(std::stoi(json.substr(at + 5)));
  }
  return numbers;
}

TEST_F(ReportQueries, SortOrdersAsAskedTiesInFileOrder) {
  WriteFileBytes(Dir + "/f.dat", Fixture());
  struct Case {
    std::string Keys;
    std::vector<int> Order;
  } cases[] = {
      {"name", {4, 2, 1, 3}},  // Ё as Е: ёлкин between Андреев and Иванов
      {"-name", {3, 1, 2, 4}},    {"average", {4, 1, 2, 3}},  // without an average last either way
      {"-average", {2, 1, 4, 3}}, {"course,-n", {2, 1, 4, 3}}, {"group,name", {1, 3, 2, 4}},
      {"debts", {2, 3, 1, 4}},    {"-debts", {4, 1, 2, 3}},    {"-n", {4, 3, 2, 1}},
      {"n,name", {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumbersOf(Output({"list", "f.dat", "--json", "--sort=" + c.Keys})), c.Order) << c.Keys;
  }
  EXPECT_EQ(NumbersOf(Output({"list", "f.dat", "--json", "--sort=-average", "--from=2", "--to=3"})),
            (std::vector<int>{2, 3}));
  EXPECT_EQ(NumbersOf(Output({"best", "f.dat", "--json", "--sort=name"})), (std::vector<int>{2}));
  // On Linux only: the text listing with a Cyrillic argument (see above),
  // which keeps each record's own number, and a stream, which is read once
  // and so cannot be sorted.
  if (TestingWindowsProgram()) return;
  const std::string text = Output({"find", "Пётр", "f.dat", "--sort=-name"});
  EXPECT_LT(text.find("№3"), text.find("№2")) << text;
  // A refused query writes nothing to standard output, not even CSV's header.
  for (const char* shape : {"", " --csv", " --csv --bom", " --json"}) {
    for (const char* query : {"list -", "find x -", "best -"}) {
      const std::string line =
          std::string("cat f.dat | ") + ProgramPath() + " " + query + shape + " --sort=name";
      SCOPED_TRACE(line);
      RunResult piped = RunCommand({"bash", "-c", line}, Dir, "");
      EXPECT_EQ(piped.ExitCode, std::string(query).starts_with("find") ? 2 : 1);
      EXPECT_NE(piped.Err.find("--sort"), std::string::npos) << piped.Err;
      EXPECT_EQ(piped.Out, "");
    }
  }
}

// ---- Random files, with this test's own counts ----------------------------------------

struct Raw {
  std::string Name;  // Windows-1251, capped at 40
  int Course = 0;
  int Group = 0;
  struct One {
    std::string Name;
    int Mark;
    int Session;  // from 1
  };
  std::vector<One> Exams;  // the exams that count
};

// The cast matters where char is signed: a byte such as 0xC8 would otherwise come out negative and
// spoil lengths and comparisons.
int Byte(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

// The record as its bytes say, exams as the program counts them.
Raw RawOf(const std::string& bytes) {
  // Byte 0 is the name's length, 1 to 40 the name, 41 the course and 42 the group. Exam slots of
  // 12 bytes follow from 43, five to a session: a length, 10 bytes of name and the mark.
  Raw raw;
  raw.Name = bytes.substr(1, std::min(Byte(bytes, 0), 40));
  raw.Course = Byte(bytes, 41);
  raw.Group = Byte(bytes, 42);
  // Course 0 has no sessions that count, and course 6 is held to the 10 sessions a record has room
  // for.
  const int sessions = std::min(2 * raw.Course, 10);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < 5; ++j) {
      // For the first exam of session 2, s = 1 and j = 0 give 43 + 60 = 103, with its mark at 114.
      const std::size_t at = 43 + 60 * static_cast<std::size_t>(s) + 12 * static_cast<std::size_t>(j);
      const std::string name = bytes.substr(at + 1, std::min(Byte(bytes, at), 10));
      const int mark = Byte(bytes, at + 11);
      // A slot is empty only when it has neither a name nor a mark; either one makes it count.
      if (!name.empty() || mark != 0) raw.Exams.push_back({name, mark, s + 1});
    }
  }
  return raw;
}

// Looks at the last session of the student's course, zero-based index 2 * course - 1: for course 1
// the marks start at 114. All five must be at least 4, with at most one 4, so an empty slot (mark
// 0) rules the student out. The course check comes first because course 6 would point past the
// tenth session.
bool RawBest(const std::string& bytes) {
  const int course = Byte(bytes, 41);
  if (course < 1 || course > 5) return false;
  int fours = 0;
  for (int j = 0; j < 5; ++j) {
    const int mark = Byte(
        bytes, 43 + 60 * static_cast<std::size_t>(2 * course - 1) + 12 * static_cast<std::size_t>(j) + 11);
    if (mark < 4) return false;
    fours += mark == 4;
  }
  return fours <= 1;
}

// Russian alphabetical order written anew: the alphabet's place of a letter
// (Ё as Е) after every other character, Latin capitals as small letters.
std::vector<int> Weights(const std::string& name) {
  std::vector<int> w;
  for (char ch : name) {
    int b = static_cast<unsigned char>(ch);
    // Ё and ё lie outside the run of the other Russian letters in Windows-1251, so both are moved
    // to Е (0xC5) before the rest is folded.
    if (b == 0xA8 || b == 0xB8) b = 0xC5;
    // Small letters 0xE0 to 0xFF drop onto the capitals 0xC0 to 0xDF, so а and А weigh the same.
    if (b >= 0xE0) b -= 0x20;
    if (b >= 'A' && b <= 'Z') b += 32;
    w.push_back(b >= 0xC0 ? 1000 + b : b);
  }
  return w;
}

// Names that weigh the same are told apart by their raw bytes: Ёжиков (0xA8), then Ежиков (0xC5),
// then ежиков (0xE5). Only identical names tie, which leaves no doubt about the order of the
// report's rows.
bool RussianLess(const std::string& a, const std::string& b) {
  const auto wa = Weights(a), wb = Weights(b);
  if (wa != wb) return wa < wb;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// No marks give an empty cell rather than 0.00, since 0.00 is a real average when every mark is 0.
// The small addition lifts halves stored just too low: 201 / 200 = 1.005 prints as 1.01.
std::string Hundredths(long sum, long count) {
  if (count == 0) return "";
  const double exact = static_cast<double>(sum) / static_cast<double>(count);
  char text[32];
  // Half up: no average of these marks lies within 10^-6 of a half hundredth but on it.
  std::snprintf(text, sizeof(text), "%.2f", exact + 1e-9);
  return text;
}

// Returns the whole file and also appends each record's bytes to records, from which the test
// works out its expected figures.
std::string RandomFile(std::mt19937& random, int count, std::vector<std::string>* records) {
  // The names are chosen to strain the order: the same name in different case, Ё against Е, Latin
  // beside Cyrillic, an empty name, and two 38-letter names that differ only in their last letter.
  const std::vector<std::string> names = {Cp("Иванов Иван"),
                                          Cp("иванов иван"),
                                          Cp("Ёжиков"),
                                          Cp("Ежиков"),
                                          Cp("ежиков"),
                                          Cp("Щукин"),
                                          Cp("Абрамова Анна Александровна Алексеевна"),
                                          Cp("Абрамова Анна Александровна Алексеевнб"),
                                          "Smith",
                                          "smith",
                                          "Zed",
                                          "",
                                          Cp("Яковлев"),
                                          Cp("ЯКОВЛЕВ")};
  const std::vector<std::string> exams = {Cp("Матан"), Cp("матан"), Cp("Ёлки"),  Cp("Елки"),
                                          "",          "Math",      Cp("Физика")};
  std::string file;
  for (int i = 0; i < count; ++i) {
    Record r(static_cast<unsigned char>(random() % 256));
    // Courses run from 0 to 6, so some lie outside 1 to 5. Groups run from 30 to 34, around the
    // edges of the group filter tested later.
    r.Name(names[random() % names.size()])
        .Course(static_cast<int>(random() % 7))
        .Group(30 + static_cast<int>(random() % 5));
    // All ten sessions are filled whatever the course, so the program has to ignore those beyond 2
    // x course.
    for (int s = 1; s <= 10; ++s) {
      for (int j = 1; j <= 5; ++j) {
        // Of ten kinds, two leave the slot empty, two draw a mark from 0 to 6, which reaches
        // marks_other, and six draw an ordinary mark from 2 to 5.
        const int kind = static_cast<int>(random() % 10);
        if (kind < 2) {
          r.Exam(s, j, "", 0);  // an empty slot
        } else {
          r.Exam(s, j, exams[random() % exams.size()],
                 kind < 4 ? static_cast<int>(random() % 7) : 2 + static_cast<int>(random() % 4));
        }
      }
    }
    // About one record in twenty claims a name of 41 to 240 bytes, which must be read as 40.
    if (random() % 20 == 0) r.Byte(0, 41 + static_cast<int>(random() % 200));  // a length beyond the field
    records->push_back(r.Bytes);
    file += r.Bytes;
  }
  return file;
}

// Sum and Exams are kept apart so that the average is divided once, when the row is printed. Marks
// holds the fives first, then fours, threes, twos and all others.
struct Figures {
  long Students = 0, WithMarks = 0, Sum = 0, Exams = 0, Debts = 0, Best = 0;
  std::array<long, 5> Marks{};
};

std::string RowOf(const std::string& key, const Figures& f) {
  std::string row = Concat(key, ",", f.Students, ",", f.WithMarks, ",", Hundredths(f.Sum, f.Exams));
  for (long m : f.Marks) row += Concat(",", m);
  return Concat(row, ",", f.Debts, ",", f.Best, "\r\n");
}

// Adds one student to one row. The exams are just those belonging to that row, while best is
// judged on the whole record by the caller.
void Count(Figures& f, const std::vector<Raw::One>& exams, bool best) {
  ++f.Students;
  f.WithMarks += exams.empty() ? 0 : 1;
  bool failing = false;
  for (const Raw::One& e : exams) {
    f.Sum += e.Mark;
    ++f.Exams;
    // Mark 5 goes to index 0 and mark 2 to index 3; marks 0, 1 and 6 go to index 4.
    ++f.Marks[e.Mark >= 2 && e.Mark <= 5 ? static_cast<std::size_t>(5 - e.Mark) : 4];
    // Marks 0 and 1 fail like 2, but a 6 does not, though it is also among the others. Debts grows
    // by one per student, however many marks fail.
    failing = failing || e.Mark <= 2;
  }
  f.Debts += failing ? 1 : 0;
  f.Best += best ? 1 : 0;
}

TEST_F(ReportQueries, RandomFilesAgreeWithAnIndependentCount) {
  std::mt19937 random(20261225);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> records;
    WriteFileBytes(Dir + "/r.dat", RandomFile(random, 400, &records));
    for (std::string by : {"course", "group", "session", "exam"}) {
      Figures total;
      std::map<int, Figures> byNumber;
      std::vector<std::pair<std::string, Figures>> byExam;
      for (const std::string& bytes : records) {
        const Raw raw = RawOf(bytes);
        const bool best = RawBest(bytes);
        Count(total, raw.Exams, best);
        if (by == "course") Count(byNumber[raw.Course], raw.Exams, best);
        if (by == "group") Count(byNumber[raw.Group], raw.Exams, best);
        if (by == "session") {
          for (int s = 1; s <= 10; ++s) {
            std::vector<Raw::One> in;
            for (const Raw::One& e : raw.Exams)
              if (e.Session == s) in.push_back(e);
            if (!in.empty()) Count(byNumber[s], in, best);
          }
        }
        if (by == "exam") {
          std::vector<std::string> seen;
          for (const Raw::One& e : raw.Exams) {
            if (std::find(seen.begin(), seen.end(), e.Name) != seen.end()) continue;
            seen.push_back(e.Name);
            std::vector<Raw::One> in;
            for (const Raw::One& o : raw.Exams)
              if (o.Name == e.Name) in.push_back(o);
            auto row =
                std::find_if(byExam.begin(), byExam.end(), [&](const auto& p) { return p.first == e.Name; });
            if (row == byExam.end()) {
              byExam.push_back({e.Name, {}});
              row = byExam.end() - 1;
            }
            Count(row->second, in, best);
          }
        }
      }
      std::string expected =
          by + ",students,with_marks,average,marks_5,marks_4,marks_3,marks_2,marks_other,debts,best\r\n";
      for (const auto& [key, f] : byNumber) expected += RowOf(std::to_string(key), f);
      std::sort(byExam.begin(), byExam.end(),
                [](const auto& a, const auto& b) { return RussianLess(a.first, b.first); });
      for (const auto& [key, f] : byExam) expected += RowOf(Cp1251AsUtf8(key), f);
      expected += RowOf("", total);
      const std::string csv = Output({"report", "r.dat", "--csv", "--by=" + by});
      EXPECT_EQ(csv, expected) << by;
      // The strict readers take the CSV and the JSON, which say the same.
      const std::vector<strict::CsvRow> rows = strict::ParseCsv(csv);
      const std::vector<strict::Json> lines =
          strict::ParseJsonLines(Output({"report", "r.dat", "--json", "--by=" + by}));
      ASSERT_EQ(lines.size() + 1, rows.size()) << by;
      for (std::size_t r = 0; r < lines.size(); ++r) {
        SCOPED_TRACE(by + " row " + std::to_string(r + 1));
        const strict::CsvRow& row = rows[r + 1];
        const strict::Json& line = lines[r];
        ASSERT_EQ(line.Keys(), rows[0].size());
        for (std::size_t c = 0; c < row.size(); ++c) {
          const strict::Json& value = line[rows[0][c]];
          if (value.IsNull()) {
            EXPECT_EQ(row[c], "") << rows[0][c];
          } else if (std::holds_alternative<std::string>(value.Value)) {
            EXPECT_EQ(value.Str(), row[c]) << rows[0][c];
          } else if (std::holds_alternative<strict::JsonDecimal>(value.Value)) {
            EXPECT_EQ(value.Decimal(), row[c]) << rows[0][c];
          } else {
            EXPECT_EQ(std::to_string(value.Int()), row[c]) << rows[0][c];
          }
        }
      }
    }
    // The sort by several keys, against a stable sort by this test's own comparison.
    std::vector<int> order;
    for (int n = 1; n <= static_cast<int>(records.size()); ++n) order.push_back(n);
    const auto average = [&](int n, bool* has) {
      const Raw raw = RawOf(records[static_cast<std::size_t>(n - 1)]);
      long sum = 0;
      for (const Raw::One& e : raw.Exams) sum += e.Mark;
      *has = !raw.Exams.empty();
      return raw.Exams.empty() ? 0.0 : static_cast<double>(sum) / static_cast<double>(raw.Exams.size());
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const Raw ra = RawOf(records[static_cast<std::size_t>(a - 1)]),
                rb = RawOf(records[static_cast<std::size_t>(b - 1)]);
      if (RussianLess(rb.Name, ra.Name)) return true;
      if (RussianLess(ra.Name, rb.Name)) return false;
      bool hasA = false, hasB = false;
      const double avA = average(a, &hasA), avB = average(b, &hasB);
      if (hasA != hasB) return hasA;
      if (avA != avB) return avA < avB;
      return false;
    });
    EXPECT_EQ(NumbersOf(Output({"list", "r.dat", "--json", "--sort=-name,average"})), order);
    // The filters, as this test reads them.
    std::vector<int> kept;
    for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
      const Raw raw = RawOf(records[static_cast<std::size_t>(n - 1)]);
      long sum = 0;
      bool failing = false;
      for (const Raw::One& e : raw.Exams) {
        sum += e.Mark;
        failing = failing || e.Mark <= 2;
      }
      const bool group = raw.Group == 31 || (raw.Group >= 33 && raw.Group <= 34);
      if (group && failing && !raw.Exams.empty() && sum * 10 >= 35 * static_cast<long>(raw.Exams.size()))
        kept.push_back(n);
    }
    EXPECT_EQ(
        NumbersOf(Output({"list", "r.dat", "--json", "--group=31,33-34", "--debts", "--min-average=3,5"})),
        kept);
  }
}

// A sort reads its records again in their sorted order, many at once and
// ahead of their showing: each line it shows is the line the record of its
// number has in the file's order, in every format.
TEST_F(ReportQueries, ASortShowsEachRecordAsTheFilesOrderShowsIt) {
  std::mt19937 random(20261226);
  std::vector<std::string> records;
  WriteFileBytes(Dir + "/r.dat", RandomFile(random, 3000, &records));
  // Expects text whose last line also ends with a newline.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = text.find('\n', from);
      out.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    return out;
  };
  // The unsorted listing is the reference: its line at index i belongs to record i + 1.
  const std::vector<std::string> plain = lines(Output({"list", "r.dat", "--json"}));
  for (const char* keys : {"-average", "name,-n", "debts,group"}) {
    SCOPED_TRACE(keys);
    const std::string json = Output({"list", "r.dat", "--json", std::string("--sort=") + keys});
    const std::vector<int> order = NumbersOf(json);
    const std::vector<std::string> shown = lines(json);
    ASSERT_EQ(shown.size(), plain.size());
    ASSERT_EQ(order.size(), plain.size());
    // Sorted, the numbers must be exactly 1 to 3000. This shows that no record is missing or
    // repeated, and keeps the index order[i] - 1 below within range.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<int>(i + 1));
    for (std::size_t i = 0; i < shown.size(); ++i)
      ASSERT_EQ(shown[i], plain[static_cast<std::size_t>(order[i] - 1)]) << "line " << i + 1;
  }
}

// A sort whose budget holds a few hundred keys writes sorted runs to a
// scratch file in TMPDIR and merges them: its output is the in-memory
// sort's byte for byte, for names that tie in whole, in their first
// letters, in case and in Ё alone, with filters, ranges and the sheets'
// path; the file leaves nothing behind, and a TMPDIR that cannot hold it
// refuses the sort before anything is shown.
TEST_F(ReportQueries, ASortInRunsOnDiskShowsWhatTheSortInMemoryShows) {
  std::mt19937 random(20270117);
  std::vector<std::string> records;
  WriteFileBytes(Dir + "/r.dat", RandomFile(random, 3000, &records));
  const std::string scratch = Dir + "/tmp";
  ASSERT_TRUE(RunCommand({"mkdir", scratch}, Dir, "").ExitCode == 0);
  const auto run = [&](std::vector<std::string> arguments, const std::string& tmpdir) {
    std::vector<std::string> argv = ProgramCommand();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.Environment = QueryEnvironment();
    options.Environment.push_back("TMPDIR=" + tmpdir);
    return RunCommand(argv, Dir, "", options);
  };
  const std::vector<std::vector<std::string>> queries = {
      {"list", "r.dat", "--csv", "--sort=name"},
      {"list", "r.dat", "--json", "--sort=-name,average"},
      {"list", "r.dat", "--sort=group,name,-n"},
      {"list", "r.dat", "--csv", "--sort=-average", "--from=101", "--to=2900"},
      {"list", "r.dat", "--json", "--sort=debts,course"},
      {"find", "ИВАН", "r.dat", "--csv", "--sort=name"},
      {"best", "r.dat", "--json", "--sort=-n"},
      {"list", "r.dat", "--csv", "--wide", "--sort=name", "--group=30-32"},
  };
  for (const std::vector<std::string>& query : queries) {
    // Wine hands a Cyrillic argument over in the code page of a locale this
    // machine lacks: the Windows program is given the Latin words only.
    if (TestingWindowsProgram() && query[0] == "find") continue;
    std::string line;
    for (const std::string& word : query) line += " " + word;
    SCOPED_TRACE(line);
    const RunResult memory = run(query, scratch);
    ASSERT_EQ(memory.ExitCode, 0) << memory.Err;
    ASSERT_GT(memory.Out.size(), 1000u);
    std::vector<std::string> small = query;
    small.push_back("--buffer-size=24K");
    const RunResult runs = run(small, scratch);
    EXPECT_EQ(runs.ExitCode, 0) << runs.Err;
    EXPECT_EQ(runs.Err, "");
    EXPECT_TRUE(runs.Out == memory.Out) << "the merged runs differ from the sort in memory";
    // Nothing of the sort's stays; Wine keeps a folder of its own there.
    std::vector<std::string> left = NamesIn(scratch);
    if (TestingWindowsProgram()) {
      std::erase_if(left, [](const std::string& name) { return name.starts_with("wine-"); });
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    if (TestingWindowsProgram()) continue;
    // The runs have nowhere to go: refused, with nothing on standard output.
    const RunResult nowhere = run(small, Dir + "/missing");
    EXPECT_EQ(nowhere.ExitCode, query[0] == "find" ? 2 : 1);
    EXPECT_EQ(nowhere.Out, "");
    EXPECT_NE(nowhere.Err.find(Dir + "/missing: временный файл сортировки на "), std::string::npos)
        << nowhere.Err;
  }
}

// A budget is written as the sort tools take it and must be large enough to
// merge the runs of every record asked for; a refusal says what it needs.
TEST_F(ReportQueries, ASortsBudgetIsASizeLargeEnoughForItsRuns) {
  std::mt19937 random(20270118);
  std::vector<std::string> records;
  WriteFileBytes(Dir + "/r.dat", RandomFile(random, 3000, &records));
  const std::string sorted = Output({"list", "r.dat", "--json", "--sort=name"});
  for (const char* size : {"1G", "65536", "64m", "67108864b", "1t"}) {
    EXPECT_TRUE(Output({"list", "r.dat", "--json", "--sort=name", std::string("--buffer-size=") + size}) ==
                sorted)
        << size;
  }
  struct Refused {
    const char* Size;
    std::string Message;
  } refused[] = {
      {"16K", "students: r.dat: --buffer-size: для сортировки 3000 записей нужно не меньше 19 КиБ памяти\n"},
      {"15K", "students: list: --buffer-size: «15K» — мало, нужно не меньше 16K; справка: students --help\n"},
      {"12x",
       "students: list: --buffer-size ждёт размер памяти: число с суффиксом b, K, M, G или T (64M); справка: "
       "students --help\n"},
      {"",
       "students: list: --buffer-size ждёт размер памяти: число с суффиксом b, K, M, G или T (64M); "
       "справка: students --help\n"},
      {"99999999999999999999K",
       "students: list: --buffer-size ждёт размер памяти: число с суффиксом b, K, M, G или T (64M); "
       "справка: students --help\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.Size);
    const RunResult run =
        Query({"list", "r.dat", "--csv", "--sort=name", std::string("--buffer-size=") + r.Size});
    EXPECT_EQ(run.ExitCode, std::string(r.Size) == "16K" ? 1 : 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, SystemText(r.Message));
  }
  // The keys without a name take a quarter of the room: 16K sorts them.
  const RunResult average = Query({"list", "r.dat", "--json", "--sort=-average", "--buffer-size=16K"});
  EXPECT_EQ(average.ExitCode, 0) << average.Err;
  EXPECT_TRUE(average.Out == Output({"list", "r.dat", "--json", "--sort=-average"}));
}

// The raw fields of CSV rows, quotes and all, as they stand in the text.
std::vector<std::vector<std::string>> RawCsvFields(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (!quoted && c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field.push_back(c);
    }
  }
  rows.pop_back();
  return rows;
}

// The raw JSON strings that follow `"key":` in the text, escapes and all.
std::vector<std::string> RawJsonStrings(const std::string& json, const std::string& key) {
  std::vector<std::string> strings;
  const std::string mark = "\"" + key + "\":\"";
  for (std::size_t at = json.find(mark); at != std::string::npos; at = json.find(mark, at + 1)) {
    std::size_t end = at + mark.size();
    while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    strings.push_back(json.substr(at + mark.size() - 1, end - at - mark.size() + 2));
  }
  return strings;
}

// An exam name is the same bytes in the listing's CSV and JSON and in the
// report's: every Windows-1251 byte, in exam names of up to 10.
TEST_F(ReportQueries, TheListingAndTheReportWriteANameInTheSameBytes) {
  Record record;
  record.Name("every byte").Course(3);
  std::vector<std::string> names;
  for (int b = 0; b < 256; b += 10) {
    std::string name;
    for (int k = b; k < std::min(b + 10, 256); ++k) name.push_back(static_cast<char>(k));
    names.push_back(name);
    const int place = static_cast<int>(names.size()) - 1;
    record.Exam(place / 5 + 1, place % 5 + 1, name, 5);
  }
  // A name that a CSV field must quote.
  names.push_back("a,\"b\"");
  record.Exam(6, 3, names.back(), 4);
  WriteFileBytes(Dir + "/f.dat", record.Bytes);
  const std::string listed = Output({"list", "f.dat", "--json"});
  std::vector<std::string> fromList = RawJsonStrings(listed, "exam");
  std::vector<std::string> fromReport =
      RawJsonStrings(Output({"report", "f.dat", "--by=exam", "--json"}), "exam");
  ASSERT_EQ(fromList.size(), 30u);
  // The empty places are no exams: the report has no row of them.
  std::erase(fromList, "\"\"");
  std::sort(fromList.begin(), fromList.end());
  fromList.erase(std::unique(fromList.begin(), fromList.end()), fromList.end());
  std::sort(fromReport.begin(), fromReport.end());
  EXPECT_EQ(fromReport, fromList);
  // The JSON forms the listing has always written: the short escapes where
  // JSON has them, \u00XX for the other control bytes and for byte 127.
  EXPECT_NE(listed.find("\"exam\":\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\""),
            std::string::npos)
      << listed;
  EXPECT_NE(listed.find("\"exam\":\"\\n\\u000b\\f\\r\\u000e"), std::string::npos) << listed;
  EXPECT_NE(listed.find("xyz{|}~\\u007f\xD0\x82\xD0\x83\""), std::string::npos) << listed;
  for (const strict::Json& line : strict::ParseJsonLines(listed)) {
    std::size_t place = 0;
    for (const strict::Json& session : line["sessions"].Arr()) {
      for (const strict::Json& exam : session.Arr()) {
        if (place < names.size() - 1) {
          EXPECT_EQ(exam["exam"].Str(), Cp1251AsUtf8(names[place]));
        }
        ++place;
      }
    }
  }
  // CSV: the listing's exam column and the report's key column.
  std::vector<std::string> csvList;
  for (const auto& row : RawCsvFields(Output({"list", "f.dat", "--csv"}))) csvList.push_back(row.at(6));
  std::vector<std::string> csvReport;
  for (const auto& row : RawCsvFields(Output({"report", "f.dat", "--by=exam", "--csv"})))
    csvReport.push_back(row.at(0));
  csvList.erase(csvList.begin());  // the headers
  csvReport.erase(csvReport.begin());
  csvReport.pop_back();  // the total's empty key
  std::erase(csvList, "");
  std::sort(csvList.begin(), csvList.end());
  csvList.erase(std::unique(csvList.begin(), csvList.end()), csvList.end());
  std::sort(csvReport.begin(), csvReport.end());
  EXPECT_EQ(csvReport, csvList);
  EXPECT_NE(std::find(csvReport.begin(), csvReport.end(), "\"a,\"\"b\"\"\""), csvReport.end());
}

// The chart's scale of averages starts at 2 and reaches the largest average
// shown, marks above 5 being possible in a record file.
TEST_F(ReportQueries, TheChartsScaleReachesTheLargestAverage) {
  Record high;
  high.Course(1).Marks(1, {9, 9, 9, 9, 9});
  Record five;
  five.Course(2).Marks(1, {5, 5, 5, 5, 5});
  WriteFileBytes(Dir + "/f.dat", high.Bytes + five.Bytes);
  const std::string page = Output({"report", "f.dat", "--html"});
  // The averages' boxes: the largest the whole width of the scale, the
  // other in proportion.
  std::vector<double> widths;
  const std::string dashed = "\" fill=\"none\" stroke=\"#000000\" stroke-dasharray=\"3,2\"/>";
  for (std::size_t at = page.find(dashed); at != std::string::npos; at = page.find(dashed, at + 1)) {
    const std::size_t width = page.rfind("width=\"", at);
    widths.push_back(std::stod(page.substr(width + 7)));
  }
  ASSERT_EQ(widths.size(), 3u) << page;  // the legend's, then a row's each
  EXPECT_NEAR(widths[1], 200.0, 0.05);
  EXPECT_NEAR(widths[2], 200.0 * (5 - 2) / (9 - 2), 0.05);
  // Each label stands inside the picture.
  const std::size_t svg = page.find("<svg");
  const double pictureWidth = std::stod(page.substr(page.find("width=\"", svg) + 7));
  for (const char* label : {">9.00</text>", ">5.00</text>"}) {
    const std::size_t at = page.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    const std::size_t x = page.rfind("<text x=\"", at);
    EXPECT_LE(std::stod(page.substr(x + 9)) + 6.5 * 4, pictureWidth) << label;
  }
}

// Where a mark below 2 is shown, the scale starts at it, so that no average
// falls below its start; the axis says where it starts.
TEST_F(ReportQueries, TheChartsScaleStartsAtTheSmallestMarkBelowTwo) {
  struct Case {
    std::array<int, 5> Marks;
    int Bottom;
  };
  for (const Case& c : {Case{{3, 4, 5, 4, 3}, 2}, Case{{1, 4, 5, 4, 5}, 1}, Case{{0, 5, 5, 5, 5}, 0}}) {
    SCOPED_TRACE("lowest mark " + std::to_string(*std::min_element(c.Marks.begin(), c.Marks.end())));
    Record r;
    r.Course(1);
    // Named, so that a mark of 0 is an exam.
    for (int j = 1; j <= 5; ++j) r.Exam(1, j, Concat("e", j), c.Marks[static_cast<std::size_t>(j - 1)]);
    WriteFileBytes(Dir + "/f.dat", r.Bytes);
    const std::string page = Output({"report", "f.dat", "--html"});
    EXPECT_NE(page.find(std::string("средний балл, от ") + std::to_string(c.Bottom) + "<"), std::string::npos)
        << page;
    const std::string dashed = "\" fill=\"none\" stroke=\"#000000\" stroke-dasharray=\"3,2\"/>";
    const std::size_t row = page.find(dashed, page.find(dashed) + 1);
    ASSERT_NE(row, std::string::npos);
    const double width = std::stod(page.substr(page.rfind("width=\"", row) + 7));
    double sum = 0;
    for (int m : c.Marks) sum += m;
    EXPECT_NEAR(width, 200.0 * (sum / 5 - c.Bottom) / (5 - c.Bottom), 0.05);
  }
}

// The page says what it shows: its heading the grouping and the filters,
// the table a caption and a scope on every header cell, its row keys row
// headers, and the chart a title and description it is labelled by.
TEST_F(ReportQueries, ThePageNamesWhatItShowsForAReaderAndAScreenReader) {
  WriteFileBytes(Dir + "/f.dat", Fixture());
  const std::string page = Output({"report", "f.dat", "--html", "--by=group", "--course=2", "--debts"});
  EXPECT_NE(page.find(std::string("<h1>Отчёт по файлу f.dat: по группам; курс 2, с долгами</h1>")),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(std::string("<caption>Студенты и оценки по группам</caption>")), std::string::npos);
  const auto count = [&page](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<th>"), 0u);
  EXPECT_EQ(count("<th "), count("<th scope=\"col\">") + count("<th scope=\"row\">"));
  EXPECT_EQ(count("<th scope=\"col\">"), 11u);
  EXPECT_EQ(count("<tr>"), count("<th scope=\"row\">") + 1)
      << "every row but the header has its key as a header";
  EXPECT_EQ(count("<tr><td"), 0u);
  EXPECT_NE(page.find("<th scope=\"row\">итого</th>"), std::string::npos);
  EXPECT_NE(page.find("role=\"img\" aria-labelledby=\"chart-title chart-desc\""), std::string::npos);
  EXPECT_NE(page.find("<title id=\"chart-title\">Оценки по группам</title>"), std::string::npos);
  EXPECT_NE(page.find("<desc id=\"chart-desc\">"), std::string::npos);
  // Each pattern is defined once and fills one path, whatever the rows.
  EXPECT_EQ(count("<pattern "), 2u);
  EXPECT_EQ(count("fill=\"url(#"), 2u);
}

TEST_F(ReportQueries, HtmlPageIsWellFormedAndSelfContained) {
  WriteFileBytes(Dir + "/f.dat",
                 Fixture() + Record().Name(Cp("<&\">")).Course(1).Exam(1, 1, "a<b&\x01", 5).Bytes);
  for (std::string by : {"course", "exam"}) {
    const std::string page = Output({"report", "f.dat", "--html", "--by=" + by});
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("href"), std::string::npos);
    EXPECT_EQ(page.find(" src="), std::string::npos);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    EXPECT_NE(page.find("f.dat"), std::string::npos);
    if (TestingWindowsProgram()) continue;
    SKIP_WITHOUT_TOOL("python3", "the page is not parsed");
    WriteFileBytes(Dir + "/page.html", page);
    RunResult parsed = RunCommand(
        {"python3", "-c", "import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1]); print('ok')",
         Dir + "/page.html"},
        Dir, "");
    EXPECT_EQ(parsed.Out, "ok\n") << parsed.Err;
  }
}

}  // namespace
