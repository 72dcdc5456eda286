// students set and students delete through the built program: random
// selections and assignments on random files against a model of their
// own written here, byte for byte; the dry run against what list shows
// afterwards; the refusals, each leaving the file as it was; the order that
// delete keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::RecordSize;

std::string Message(std::string_view utf8) {
  return QueryText(utf8);
}

struct Edits : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~Edits() override { RemoveTree(Dir); }
  std::string PathOf(const std::string& name) const { return Dir + "/" + name; }
  RunResult Students(const std::vector<std::string>& arguments, std::string_view input = "") const {
    return RunStudents(Dir, arguments, input);
  }
};

// ---- The model ----------------------------------------------------------------

// A record's bytes, read and changed by offset as the file lays them out.
struct Bytes {
  std::string& R;
  int At(std::size_t offset) const { return static_cast<unsigned char>(R[offset]); }
  int Course() const { return At(recordbytes::CourseOffset); }
  int Sessions() const { return std::min(2 * Course(), 10); }
  std::size_t Exam(int s, int j) const { return recordbytes::ExamOffset(s - 1, j - 1); }
  std::string ExamName(int s, int j) const { return R.substr(Exam(s, j) + 1, std::min(At(Exam(s, j)), 10)); }
  void Text(std::size_t offset, const std::string& text) {
    R[offset] = static_cast<char>(text.size());
    std::copy(text.begin(), text.end(), R.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
  }
  void Byte(std::size_t offset, int value) { R[offset] = static_cast<char>(value); }
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Selection {
  std::vector<std::string> Words;  // as the command line takes them
  std::set<int> Numbers;           // --n, when given (from 1)
  bool ByNumber = false;
  std::set<int> Courses, Groups;
  bool ByCourse = false, ByGroup = false, Debts = false;
  std::string Name;  // --name, folded; empty: none
  bool All = false;

  bool Selects(int number, std::string record) const {
    if (All) return true;
    Bytes b{record};
    if (ByNumber && Numbers.count(number) == 0) return false;
    if (ByCourse && Courses.count(b.Course()) == 0) return false;
    if (ByGroup && Groups.count(b.At(recordbytes::GroupOffset)) == 0) return false;
    if (!Name.empty() && Lower(record.substr(1, std::min(b.At(0), 40))).find(Name) == std::string::npos)
      return false;
    if (Debts) {
      bool failing = false;
      for (int s = 1; s <= b.Sessions(); ++s) {
        for (int j = 1; j <= 5; ++j) {
          const int mark = b.At(b.Exam(s, j) + recordbytes::MarkInExam);
          if ((b.At(b.Exam(s, j)) > 0 || mark != 0) && mark <= 2) failing = true;
        }
      }
      if (!failing) return false;
    }
    return true;
  }
};

enum class Kind { Name, Course, Group, ExamName, Mark, MarkByName, Rename };
struct Change {
  Kind What = Kind::Name;
  int Sign = 0, Value = 0, Session = 0, Exam = 0;
  std::string Text, Old;
  std::string Word() const {
    auto count = [&](const char* field) {
      return Concat(field, "=", Sign > 0 ? "+" : Sign < 0 ? "-" : "", Value);
    };
    switch (What) {
      case Kind::Name: return "name=" + Text;
      case Kind::Course: return count("course");
      case Kind::Group: return count("group");
      case Kind::ExamName: return Concat("exam:", Session, ":", Exam, "=", Text);
      case Kind::Mark: return Concat("mark:", Session, ":", Exam, "=", Value);
      case Kind::MarkByName: return Concat("mark:", Session, ":", Old, "=", Value);
      case Kind::Rename: return Concat("rename-exam=", Old, ":", Text);
    }
    return "";
  }
  // False when the record cannot take it.
  bool ApplyTo(std::string& record, bool skipMissing) const {
    Bytes b{record};
    switch (What) {
      case Kind::Name: b.Text(0, Text); return true;
      case Kind::Course:
      case Kind::Group: {
        const std::size_t at = What == Kind::Course ? recordbytes::CourseOffset : recordbytes::GroupOffset;
        const int now = Sign == 0 ? Value : b.At(at) + Sign * Value;
        if (What == Kind::Course ? now < 1 || now > 5 : now < 0 || now > 255) return false;
        b.Byte(at, now);
        return true;
      }
      case Kind::ExamName:
      case Kind::Mark:
        if (Session > b.Sessions()) return false;
        if (What == Kind::Mark) {
          b.Byte(b.Exam(Session, Exam) + recordbytes::MarkInExam, Value);
        } else {
          b.Text(b.Exam(Session, Exam), Text);
        }
        return true;
      case Kind::MarkByName: {
        if (Session > b.Sessions()) return false;
        bool found = false;
        for (int j = 1; j <= 5; ++j) {
          if (Lower(b.ExamName(Session, j)) != Lower(Old)) continue;
          b.Byte(b.Exam(Session, j) + recordbytes::MarkInExam, Value);
          found = true;
        }
        return found || skipMissing;
      }
      case Kind::Rename:
        for (int s = 1; s <= b.Sessions(); ++s) {
          for (int j = 1; j <= 5; ++j) {
            if (b.ExamName(s, j) == Old) b.Text(b.Exam(s, j), Text);
          }
        }
        return true;
    }
    return false;
  }
};

const char* const ExamNames[] = {"Alg", "Bio", "Chem", "alg"};

std::string RandomRecord(std::mt19937& random) {
  // The bytes no field sets are a letter: an empty place's name is then ten
  // of them, which the CSV shows unquoted on one line.
  recordbytes::Record r(static_cast<unsigned char>('a' + random() % 26));
  std::string name;
  for (std::size_t k = random() % 12; k > 0; --k) name += static_cast<char>('a' + random() % 4);
  // Now and then a course 0, which holds no session.
  r.Name(name).Course(static_cast<int>(random() % 40 == 0 ? 0 : 1 + random() % 5));
  r.Group(static_cast<int>(random() % 256));
  for (int s = 1; s <= 10; ++s) {
    for (int j = 1; j <= 5; ++j) {
      if (random() % 3 != 0) r.Exam(s, j, ExamNames[random() % 4], static_cast<int>(random() % 6));
    }
  }
  return r.Bytes;
}

Selection RandomSelection(std::mt19937& random, int records) {
  Selection s;
  if (random() % 8 == 0) {
    s.All = true;
    s.Words.push_back("--all");
    return s;
  }
  const unsigned which = 1 + random() % 15;
  if (which & 1) {
    std::string list;
    for (int k = static_cast<int>(random() % 4); k >= 0; --k) {
      const int first = 1 + static_cast<int>(random() % static_cast<unsigned>(records + 3));
      const int last = first + static_cast<int>(random() % 500);
      for (int n = first; n <= last; ++n) s.Numbers.insert(n);
      list += Concat(list.empty() ? "" : ",", first, "-", last);
    }
    s.ByNumber = true;
    s.Words.push_back("--n=" + list);
  }
  if (which & 2) {
    s.ByCourse = true;
    const int a = static_cast<int>(random() % 6), b = static_cast<int>(random() % 6);
    for (int c = std::min(a, b); c <= std::max(a, b); ++c) s.Courses.insert(c);
    s.Words.push_back(Concat("--course=", std::min(a, b), "-", std::max(a, b)));
  }
  if (which & 4) {
    s.ByGroup = true;
    const int a = static_cast<int>(random() % 256);
    for (int g = a; g < a + 128 && g < 256; ++g) s.Groups.insert(g);
    s.Words.push_back(Concat("--group=", a, "-", std::min(a + 127, 255)));
  }
  if (which & 8) {
    if (random() % 2 == 0) {
      s.Debts = true;
      s.Words.push_back("--debts");
    } else {
      s.Name = std::string(1, static_cast<char>('a' + random() % 4));
      s.Words.push_back("--name=" + std::string(1, static_cast<char>(std::toupper(s.Name[0]))));
    }
  }
  return s;
}

Change RandomChange(std::mt19937& random) {
  Change c;
  c.What = static_cast<Kind>(random() % 7);
  // Mostly a session that every course has: a refusal now and then.
  c.Session = 1 + static_cast<int>(random() % 8 == 0 ? random() % 10 : random() % 2);
  c.Exam = 1 + static_cast<int>(random() % 5);
  c.Old = ExamNames[random() % 4];
  c.Text = std::string(random() % 11, static_cast<char>('A' + random() % 26));
  c.Value = static_cast<int>(random() % 6);
  if (c.What == Kind::Name) c.Text = std::string(random() % 41, 'N');
  if (c.What == Kind::Course || c.What == Kind::Group) {
    c.Sign = static_cast<int>(random() % 3) - 1;
    if (c.What == Kind::Course && c.Sign == 0) c.Value = 1 + static_cast<int>(random() % 5);
    if (c.What == Kind::Group) c.Value = static_cast<int>(random() % (c.Sign == 0 ? 256 : 60));
  }
  return c;
}

// The CSV rows of `listing` whose record number is in `numbers`.
std::string RowsOf(const std::string& listing, const std::set<int>& numbers) {
  std::string rows;
  std::size_t at = listing.find('\n') + 1;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at) + 1;
    const std::string row = listing.substr(at, end - at);
    if (numbers.count(std::stoi(row)) != 0) rows += row;
    at = end;
  }
  return rows;
}

// Random files (across batches of records, with a trailing piece now and
// then), random selections and random assignments: the file the model
// computes, or the file as it was when the model says a record breaks a rule
// or nothing is selected; and the dry run's CSV is what list shows of the
// records afterwards (set) or before (delete).
TEST_F(Edits, RandomSelectionsAndAssignmentsGiveTheModelsFile) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(Concat("seed ", seed));
  std::mt19937 random(seed);
  // The rounds that changed the file and those refused: the random cases
  // must reach both.
  int made = 0, refusals = 0;
  for (int round = 0; round < 60; ++round) {
    const int count = static_cast<int>(random() % 3 == 0 ? random() % 10 : random() % 1000);
    std::vector<std::string> records;
    std::string before;
    for (int i = 0; i < count; ++i) {
      records.push_back(RandomRecord(random));
      before += records.back();
    }
    const std::string piece = random() % 4 == 0 ? std::string(1 + random() % 600, 'p') : "";
    before += piece;
    const bool erase = random() % 3 == 0;
    const bool skipMissing = random() % 2 == 0;
    const Selection selection = RandomSelection(random, count);
    std::vector<Change> changes;
    for (int k = static_cast<int>(random() % 3); k >= 0; --k) changes.push_back(RandomChange(random));
    std::vector<std::string> words = {erase ? "delete" : "set", "f"};
    words.insert(words.end(), selection.Words.begin(), selection.Words.end());
    if (!erase && skipMissing) words.push_back("--skip-missing");
    for (const Change& c : changes) {
      if (!erase) words.push_back(c.Word());
    }
    std::string trace;
    for (const std::string& w : words) trace += " " + w;
    SCOPED_TRACE(Concat(count, " records:", trace));

    std::string expected;
    std::set<int> selected;
    bool refused = false;
    for (int i = 0; i < count; ++i) {
      std::string record = records[static_cast<std::size_t>(i)];
      if (!selection.Selects(i + 1, record)) {
        expected += record;
        continue;
      }
      selected.insert(i + 1);
      if (erase) continue;
      for (const Change& c : changes) refused = refused || !c.ApplyTo(record, skipMissing);
      expected += record;
    }
    const bool changes_made = !refused && !selected.empty();
    if (!changes_made) expected = before;
    if (changes_made && !erase) expected += piece;

    WriteFileBytes(PathOf("f"), before);
    std::vector<std::string> dry = words;
    dry.insert(dry.end(), {"--dry-run", "--csv"});
    RunResult shown = Students(dry);
    EXPECT_EQ(shown.ExitCode, changes_made ? 0 : 1) << shown.Err;
    ASSERT_EQ(ReadFileBytes(PathOf("f")), before) << "the dry run wrote";
    const std::string listedBefore = Students({"list", "f", "--csv"}).Out;

    RunResult run = Students(words);
    ASSERT_EQ(run.ExitCode, changes_made ? 0 : 1) << run.Err;
    EXPECT_EQ(run.Out, "");
    const std::string after = ReadFileBytes(PathOf("f"));
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); i += RecordSize) {
      ASSERT_EQ(after.substr(i, RecordSize), expected.substr(i, RecordSize))
          << "record " << i / RecordSize + 1;
    }
    EXPECT_FALSE(FileExists(PathOf("f-journal")));
    made += changes_made ? 1 : 0;
    refusals += refused ? 1 : 0;
    if (refused) {
      EXPECT_NE(run.Err.find(Message("ничего не изменено")), std::string::npos) << run.Err;
      continue;
    }
    EXPECT_EQ(run.Err,
              Concat(Message(erase ? "удалено записей: " : "изменено записей: "), selected.size(), "\n"));
    if (!changes_made) continue;
    const std::string listed = erase ? listedBefore : Students({"list", "f", "--csv"}).Out;
    const std::string wanted = listed.substr(0, listed.find('\n') + 1) + RowsOf(listed, selected);
    // Compared whole, shown by their sizes: the listings run to megabytes.
    EXPECT_TRUE(shown.Out == wanted) << shown.Out.size() << " bytes shown, " << wanted.size() << " listed";
  }
  EXPECT_GE(made, 10);
  EXPECT_GE(refusals, 5);
}

// ---- Fixed cases ------------------------------------------------------------------

// A set of scattered records in a large file: more runs of changed records
// than the command keeps apart (every other record of 140,000), a stretch
// longer than a batch, and the file's last record. Each changed record takes
// its change, and every other keeps its bytes.
TEST_F(Edits, ASetOfScatteredRecordsInALargeFileChangesThoseAlone) {
  constexpr int Count = 140000;
  std::string before;
  std::string expected;
  before.reserve(Count * RecordSize);
  expected.reserve(Count * RecordSize);
  int changed = 0;
  for (int i = 0; i < Count; ++i) {
    const bool chosen = i % 2 == 0 || (i >= 90000 && i < 91000) || i == Count - 1;
    recordbytes::Record r(static_cast<unsigned char>('a' + i % 26));
    r.Name(Concat("n", i)).Course(1 + i % 5).Group(chosen ? 1 : 2);
    before += r.Bytes;
    if (chosen) {
      r.Group(51);
      ++changed;
    }
    expected += r.Bytes;
  }
  WriteFileBytes(PathOf("f"), before);
  RunResult run = Students({"set", "f", "--group=1", "group=+50"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, Concat(Message("изменено записей: "), changed, "\n"));
  const std::string after = ReadFileBytes(PathOf("f"));
  ASSERT_EQ(after.size(), expected.size());
  for (std::size_t i = 0; i < after.size(); i += RecordSize) {
    ASSERT_EQ(after.substr(i, RecordSize), expected.substr(i, RecordSize)) << "record " << i / RecordSize + 1;
  }
  EXPECT_FALSE(FileExists(PathOf("f-journal")));
}

// A term as the README tells it: the courses 1 to 4 promoted, the debtors
// deleted (the others keeping their order), a mark of one student found by
// name corrected, with Cyrillic names matched whatever their case.
TEST_F(Edits, ATermPromotesDeletesTheDebtorsAndCorrectsAMark) {
  // Wine hands a Cyrillic argument over in the code page of a locale this
  // machine lacks, and the term's correction names a student and an exam.
  if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program is given Latin arguments only";
  auto student = [](const char* name, int course, int group, int physics) {
    recordbytes::Record r;
    r.Name(Cp(name)).Course(course).Group(group);
    r.Exam(2, 3, Cp("Физика"), physics);
    return r.Bytes;
  };
  const std::string ivanov = student("Иванов Иван", 1, 11, 3);
  const std::string petrov = student("Петров Пётр", 5, 51, 2);
  const std::string sidorov = student("Сидоров Сидор", 2, 21, 4);
  const std::string kuznetsov = student("Кузнецов", 3, 31, 2);
  WriteFileBytes(PathOf("g.dat"), ivanov + petrov + sidorov + kuznetsov);

  RunResult promoted = Students({"set", "g.dat", "--course=1-4", "course=+1", "group=+10"});
  ASSERT_EQ(promoted.ExitCode, 0) << promoted.Err;
  EXPECT_EQ(promoted.Err, Message("изменено записей: 3\n"));
  RunResult shown = Students({"set", "g.dat", "--n=3", "--dry-run", "course=4"});
  EXPECT_EQ(shown.Out, Message("№3 course 3 -> 4\n"));

  RunResult deleted = Students({"delete", "g.dat", "--debts"});
  ASSERT_EQ(deleted.ExitCode, 0) << deleted.Err;
  EXPECT_EQ(deleted.Err, Message("удалено записей: 2\n"));

  RunResult corrected = Students({"set", "g.dat", "--name=иванов ИВАН", "mark:2:физика=5"});
  ASSERT_EQ(corrected.ExitCode, 0) << corrected.Err;
  auto promote = [](std::string r, int mark) {
    r[recordbytes::CourseOffset] = static_cast<char>(r[recordbytes::CourseOffset] + 1);
    r[recordbytes::GroupOffset] = static_cast<char>(r[recordbytes::GroupOffset] + 10);
    r[recordbytes::ExamOffset(1, 2) + recordbytes::MarkInExam] = static_cast<char>(mark);
    return r;
  };
  EXPECT_EQ(ReadFileBytes(PathOf("g.dat")), promote(ivanov, 5) + promote(sidorov, 4));
}

// Each refusal changes nothing: a usage error (2) or a record that would
// break a rule (1), told by one line or by the first records and a count.
TEST_F(Edits, RefusalsLeaveTheFileAsItWas) {
  std::string file;
  for (int i = 0; i < 8; ++i) {
    recordbytes::Record r;
    r.Name(Concat("S", i)).Course(i < 7 ? 5 : 1).Group(250 + (i % 6)).Exam(1, 1, "Alg", 3);
    file += r.Bytes;
  }
  struct Case {
    const char* What;
    std::vector<std::string> Words;
    int Code;
    std::string Err;  // UTF-8; found in standard error
  };
  const Case cases[] = {
      {"no selection", {"set", "f", "course=1"}, 2, "нужен отбор"},
      {"no selection for delete", {"delete", "f"}, 2, "нужен отбор"},
      {"--all with a filter", {"delete", "f", "--all", "--debts"}, 2, "--all отбирает все записи"},
      {"no assignment", {"set", "f", "--all"}, 2, "нужны ФАЙЛ и ПРИСВАИВАНИЕ..."},
      {"a stream", {"set", "-", "--all", "course=1"}, 2, "поток («-») нельзя изменить"},
      {"a stream to delete", {"delete", "-", "--all"}, 2, "поток («-») нельзя изменить"},
      {"a course out of range", {"set", "f", "--all", "course=6"}, 2, "курс от 1 до 5"},
      {"a mark beyond a byte", {"set", "f", "--all", "mark:1:1=256"}, 2, "от 0 до 255"},
      {"a negative group", {"set", "f", "--all", "group=-"}, 2, "от 0 до 255"},
      {"a sign twice", {"set", "f", "--all", "group=+-1"}, 2, "от 0 до 255"},
      {"a session beyond ten", {"set", "f", "--all", "mark:11:1=5"}, 2, "сессия от 1 до 10"},
      {"a place beyond five", {"set", "f", "--all", "exam:1:6=X"}, 2, "место экзамена от 1 до 5"},
      {"a name too long", {"set", "f", "--all", "name=" + std::string(41, 'x')}, 2, "41 знаков"},
      {"an exam name too long", {"set", "f", "--all", "exam:1:1=" + std::string(11, 'x')}, 2, "11 знаков"},
      {"a letter Windows-1251 lacks", {"set", "f", "--all", "name=日本"}, 2, "нет формы в Windows-1251"},
      {"an unknown field", {"set", "f", "--all", "age=3"}, 2, "неизвестное поле «age»"},
      {"no equals sign", {"set", "f", "--all", "course"}, 2, "не присваивание"},
      {"a bad number list", {"delete", "f", "--n=3-1"}, 2, "--n ждёт номера записей"},
      {"--csv without --dry-run", {"delete", "f", "--all", "--csv"}, 2, "только вместе с --dry-run"},
      {"a fifth-year student moved up",
       {"set", "f", "--all", "course=+1"},
       1,
       "запись №1: курс стал бы 6, а можно от 1 до 5"},
      {"more refusals than are shown", {"set", "f", "--all", "course=+1"}, 1, "ещё записей с ошибками: 2"},
      {"a group wrapped", {"set", "f", "--n=6", "group=+1"}, 1, "запись №6: группа стала бы 256"},
      {"a group below 0", {"set", "f", "--n=8", "group=-252"}, 1, "группа стала бы -1"},
      {"a session the course lacks", {"set", "f", "--n=8", "mark:3:1=5"}, 1, "у курса 1 нет сессии 3"},
      {"a missing exam",
       {"set", "f", "--n=1-2", "mark:1:Bio=5"},
       1,
       "запись №1: в сессии 1 нет экзамена «Bio»"},
      {"nothing selected", {"delete", "f", "--n=100"}, 1, "удалено записей: 0"},
      {"a missing file", {"delete", "missing", "--all"}, 1, "missing: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Wine gives the Windows program a letter outside its code page as '?'
    // before the program sees it, which is no refusal.
    if (TestingWindowsProgram() && std::string(c.What) == "a letter Windows-1251 lacks") continue;
    WriteFileBytes(PathOf("f"), file);
    RunResult run = Students(c.Words);
    EXPECT_EQ(run.ExitCode, c.Code) << run.Err;
    EXPECT_NE(run.Err.find(Message(c.Err)), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(ReadFileBytes(PathOf("f")), file);
    EXPECT_EQ(NamesIn(Dir), std::vector<std::string>{"f"});
  }
}

// --skip-missing leaves a record without the exam as it is and changes the
// others; without it, the same command changes nothing.
TEST_F(Edits, SkipMissingChangesOnlyTheRecordsThatHaveTheExam) {
  recordbytes::Record with, without;
  with.Name("A").Course(1).Exam(1, 2, "Alg", 3);
  without.Name("B").Course(1).Exam(1, 2, "Bio", 3);
  WriteFileBytes(PathOf("f"), with.Bytes + without.Bytes);
  RunResult refused = Students({"set", "f", "--all", "mark:1:ALG=5"});
  EXPECT_EQ(refused.ExitCode, 1);
  RunResult run = Students({"set", "f", "--all", "--skip-missing", "mark:1:ALG=5"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  with.Exam(1, 2, "Alg", 5);
  EXPECT_EQ(ReadFileBytes(PathOf("f")), with.Bytes + without.Bytes);
}

// The dry run of delete shows the records as list shows them; of set, the
// fields that change, texts in quotes, and a selected record that stays as
// it was.
TEST_F(Edits, TheDryRunShowsWhatWouldChange) {
  recordbytes::Record a, b;
  a.Name("Ann").Course(2).Group(21).Exam(3, 1, "Alg", 4);
  b.Name("Bob").Course(2).Group(7);
  WriteFileBytes(PathOf("f"), a.Bytes + b.Bytes);
  RunResult set = Students(
      {"set", "f", "--all", "--dry-run", "name=Ann", "rename-exam=Alg:Algebra", "mark:3:1=5", "course=+1"});
  EXPECT_EQ(set.ExitCode, 0) << set.Err;
  EXPECT_EQ(set.Out, Message("№1 course 2 -> 3, exam:3:1 «Alg» -> «Algebra», mark:3:1 4 -> 5\n"
                             "№2 name «Bob» -> «Ann», course 2 -> 3, mark:3:1 0 -> 5\n"));
  RunResult same = Students({"set", "f", "--n=1", "--dry-run", "group=21"});
  EXPECT_EQ(same.Out, Message("№1 без изменений\n"));
  RunResult erase = Students({"delete", "f", "--n=2", "--dry-run"});
  RunResult listed = Students({"list", "f", "--from=2"});
  EXPECT_EQ(erase.Out, listed.Out);
  RunResult json = Students({"delete", "f", "--n=2", "--dry-run", "--json"});
  EXPECT_EQ(json.Out, Students({"list", "f", "--from=2", "--json"}).Out);
  EXPECT_EQ(ReadFileBytes(PathOf("f")), a.Bytes + b.Bytes);
}

}  // namespace
