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
#include "SystemCp1251.h"

namespace {

using recordbytes::Record;

std::vector<std::string> QueryEnvironment() {
  if (TestingWindowsProgram()) return {"LANG=ru_RU.UTF-8", "LC_ALL=ru_RU.UTF-8"};
  return {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

// UTF-8 text of the test as the system's text the program writes (the
// Windows program under Wine writes Windows-1251).
std::string SystemText(std::string_view utf8) {
  return TestingWindowsProgram() ? Cp(utf8) : std::string(utf8);
}

struct ReportQueries : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ReportQueries() override { RemoveTree(Dir); }

  RunResult Query(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = ProgramCommand();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.Environment = QueryEnvironment();
    return RunCommand(argv, Dir, "", options);
  }
  // Standard output of a run that must succeed.
  std::string Output(const std::vector<std::string>& arguments) const {
    RunResult run = Query(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Out;
  }
};

// The hand-made fixture: four students (see the figures in the tests).
std::string Fixture() {
  Record r1;
  r1.Name(Cp("Иванов Иван")).Course(1).Group(31);
  r1.Exam(1, 1, Cp("Матан"), 5).Exam(1, 2, Cp("Физика"), 4).Exam(2, 1, Cp("Матан"), 2);
  Record r2;
  r2.Name(Cp("ёлкин Пётр")).Course(1).Group(32);
  const char* names[] = {"Матан", "Физика", "История", "Химия", "Право"};
  for (int j = 1; j <= 5; ++j) {
    r2.Exam(1, j, Cp(names[j - 1]), j == 5 ? 4 : 5);
    r2.Exam(2, j, Cp(names[j - 1]), 5);
  }
  Record r3;
  r3.Name(Cp("Петров Пётр")).Course(2).Group(31);
  Record r4;
  r4.Name(Cp("Андреев")).Course(2).Group(33);
  // Session 5 lies beyond 2 x course: it counts for nothing.
  r4.Exam(1, 1, Cp("Матан"), 3).Exam(3, 1, "", 1).Exam(4, 1, Cp("Физика"), 0).Exam(5, 1, Cp("Матан"), 5);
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
  EXPECT_EQ(Output({"report", "f.dat", "--csv"}),
            Crlf({"course" + header, "1,2,2,4.62,10,2,0,1,0,1,1", "2,2,1,1.33,0,0,1,0,2,1,0",
                  ",4,3,4.00,10,2,1,1,2,2,1"}));
  EXPECT_EQ(Output({"report", "f.dat", "--csv", "--by=group"}),
            Crlf({"group" + header, "31,2,1,3.67,1,1,0,1,0,1,0", "32,1,1,4.90,9,1,0,0,0,0,1",
                  "33,1,1,1.33,0,0,1,0,2,1,0", ",4,3,4.00,10,2,1,1,2,2,1"}));
  EXPECT_EQ(
      Output({"report", "f.dat", "--csv", "--by=exam"}),
      Crlf({"exam" + header, ",1,1,1.00,0,0,0,0,1,1,0", "История,1,1,5.00,2,0,0,0,0,0,1",
            "Матан,3,3,4.00,3,0,1,1,0,1,1", "Право,1,1,4.50,1,1,0,0,0,0,1", "Физика,3,3,3.50,2,1,0,0,1,1,1",
            "Химия,1,1,5.00,2,0,0,0,0,0,1", ",4,3,4.00,10,2,1,1,2,2,1"}));
  EXPECT_EQ(Output({"report", "f.dat", "--csv", "--by=session"}),
            Crlf({"session" + header, "1,3,3,4.50,5,2,1,0,0,0,1", "2,2,2,4.50,5,0,0,1,0,1,1",
                  "3,1,1,1.00,0,0,0,0,1,1,0", "4,1,1,0.00,0,0,0,0,1,1,0", ",4,3,4.00,10,2,1,1,2,2,1"}));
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
}

// The record numbers of a JSON listing, in its order.
std::vector<int> NumbersOf(const std::string& json) {
  std::vector<int> numbers;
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
  RunResult piped = RunCommand({"bash", "-c", ProgramPath() + " list - --sort=name < f.dat"}, Dir, "");
  EXPECT_EQ(piped.ExitCode, 1);
  EXPECT_NE(piped.Err.find("--sort"), std::string::npos) << piped.Err;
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

int Byte(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

// The record as its bytes say, exams as the program counts them.
Raw RawOf(const std::string& bytes) {
  Raw raw;
  raw.Name = bytes.substr(1, std::min(Byte(bytes, 0), 40));
  raw.Course = Byte(bytes, 41);
  raw.Group = Byte(bytes, 42);
  const int sessions = std::min(2 * raw.Course, 10);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < 5; ++j) {
      const std::size_t at = 43 + 60 * static_cast<std::size_t>(s) + 12 * static_cast<std::size_t>(j);
      const std::string name = bytes.substr(at + 1, std::min(Byte(bytes, at), 10));
      const int mark = Byte(bytes, at + 11);
      if (!name.empty() || mark != 0) raw.Exams.push_back({name, mark, s + 1});
    }
  }
  return raw;
}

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
    if (b == 0xA8 || b == 0xB8) b = 0xC5;
    if (b >= 0xE0) b -= 0x20;
    if (b >= 'A' && b <= 'Z') b += 32;
    w.push_back(b >= 0xC0 ? 1000 + b : b);
  }
  return w;
}

bool RussianLess(const std::string& a, const std::string& b) {
  const auto wa = Weights(a), wb = Weights(b);
  if (wa != wb) return wa < wb;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

std::string Hundredths(long sum, long count) {
  if (count == 0) return "";
  const double exact = static_cast<double>(sum) / static_cast<double>(count);
  char text[32];
  // Half up: no average of these marks lies within 10^-6 of a half hundredth but on it.
  std::snprintf(text, sizeof(text), "%.2f", exact + 1e-9);
  return text;
}

std::string RandomFile(std::mt19937& random, int count, std::vector<std::string>* records) {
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
    r.Name(names[random() % names.size()])
        .Course(static_cast<int>(random() % 7))
        .Group(30 + static_cast<int>(random() % 5));
    for (int s = 1; s <= 10; ++s) {
      for (int j = 1; j <= 5; ++j) {
        const int kind = static_cast<int>(random() % 10);
        if (kind < 2) {
          r.Exam(s, j, "", 0);  // an empty slot
        } else {
          r.Exam(s, j, exams[random() % exams.size()],
                 kind < 4 ? static_cast<int>(random() % 7) : 2 + static_cast<int>(random() % 4));
        }
      }
    }
    if (random() % 20 == 0) r.Byte(0, 41 + static_cast<int>(random() % 200));  // a length beyond the field
    records->push_back(r.Bytes);
    file += r.Bytes;
  }
  return file;
}

struct Figures {
  long Students = 0, WithMarks = 0, Sum = 0, Exams = 0, Debts = 0, Best = 0;
  std::array<long, 5> Marks{};
};

std::string RowOf(const std::string& key, const Figures& f) {
  std::string row = Concat(key, ",", f.Students, ",", f.WithMarks, ",", Hundredths(f.Sum, f.Exams));
  for (long m : f.Marks) row += Concat(",", m);
  return Concat(row, ",", f.Debts, ",", f.Best, "\r\n");
}

void Count(Figures& f, const std::vector<Raw::One>& exams, bool best) {
  ++f.Students;
  f.WithMarks += exams.empty() ? 0 : 1;
  bool failing = false;
  for (const Raw::One& e : exams) {
    f.Sum += e.Mark;
    ++f.Exams;
    ++f.Marks[e.Mark >= 2 && e.Mark <= 5 ? static_cast<std::size_t>(5 - e.Mark) : 4];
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
      EXPECT_EQ(Output({"report", "r.dat", "--csv", "--by=" + by}), expected) << by;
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
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = text.find('\n', from);
      out.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    return out;
  };
  const std::vector<std::string> plain = lines(Output({"list", "r.dat", "--json"}));
  for (const char* keys : {"-average", "name,-n", "debts,group"}) {
    SCOPED_TRACE(keys);
    const std::string json = Output({"list", "r.dat", "--json", std::string("--sort=") + keys});
    const std::vector<int> order = NumbersOf(json);
    const std::vector<std::string> shown = lines(json);
    ASSERT_EQ(shown.size(), plain.size());
    ASSERT_EQ(order.size(), plain.size());
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], static_cast<int>(i + 1));
    for (std::size_t i = 0; i < shown.size(); ++i)
      ASSERT_EQ(shown[i], plain[static_cast<std::size_t>(order[i] - 1)]) << "line " << i + 1;
  }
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
