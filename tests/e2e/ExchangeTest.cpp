// Menu choices 7, 8 and 9 through the built program: the top-students
// selection, the text export and the text import, checked on the exact bytes
// of the record files and text files they leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::Record;
using recordbytes::RecordAt;
using recordbytes::RecordSize;
using recordbytes::SignificantOf;

// Stands first among the constants because Line() reads it while ExportDone, ImportDone and the
// messages below are being initialised. Constants of one source file are initialised from top to
// bottom, so moving it below them would make them use a string that is not constructed yet.
const std::string CrLf = "\r\n";

std::string Line(std::string_view text) {
  return std::string(text) + CrLf;
}

// Gives the exact image of a record file: the records stand back to back with nothing before,
// between or after them. The same call therefore serves to write a file and to state what it must
// still hold.
std::string Join(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& record : records) bytes += record.Bytes;
  return bytes;
}

const std::string FileName = "f";

// The output up to the menu that follows choice 2 opening FileName.
std::string OpenedText() {
  // Every run made through ExchangeRun::Run starts with this output, so each expected text begins
  // with it and then adds what the tested choice prints.
  return MenuText() + Separator + OpenPrompt + FileOpened(FileName) + MenuText();
}

const std::string ExportDone = Line(ExportStarted + Done);
const std::string ImportDone = Line(ImportStarted + Done);
const std::string ImportWarning = Line(Cp("Внимание: последняя запись текста не закончена и не загружена."));
// The answer of the selection alone, after which the menu returns. Export and import given the
// current file end the program with code 32 instead.
const std::string SameFileRefusal =
    Line(Cp("Ошибка! Это текущий файл, результаты нужно записать в другой файл."));

// The test framework builds a new object for each test, so each one starts in its own empty
// directory, which the destructor removes even after a failed assertion. The members are public
// because the free functions ExpectImported and RunImportTable use them too.
struct ExchangeRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ExchangeRun() override { RemoveTree(Dir); }

  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  std::string Bytes(const std::string& name) const { return ReadFileBytes(Path(name)); }
  void Put(const std::string& name, std::string_view bytes) const { WriteFileBytes(Path(name), bytes); }

  // Opens the record file FileName, then gives the further answers.
  RunResult Run(const std::string& answers) const {
    // The answers must end with a line feed, since the closing 0 that leaves the menu is appended
    // directly: "7\nr" would become "7\nr0\n" and name a file r0. A run that ends in a fatal error
    // stops before it reaches that 0.
    return RunProgram(Dir, "2\n" + FileName + "\n" + answers + "0\n");
  }
};

// ---------------------------------------------------------------- selection

struct RuleCase {
  std::array<int, 5> Marks;
  bool Selected;
};

TEST_F(ExchangeRun, SelectionLooksOnlyAtTheLastSessionOfCoursesOneToFive) {
  // The selected rows have no mark below 4 and at most one 4, wherever it stands. Marks above 5 do
  // not disqualify, as the row with 6, 9 and 200 shows, while two 4s or a single 3 do.
  const RuleCase table[] = {
      {{5, 5, 5, 5, 5}, true},  {{4, 5, 5, 5, 5}, true},  {{5, 5, 5, 5, 4}, true},  {{5, 4, 5, 4, 5}, false},
      {{5, 5, 3, 5, 5}, false}, {{3, 4, 4, 4, 4}, false}, {{0, 0, 0, 0, 0}, false}, {{6, 5, 9, 5, 200}, true},
  };
  std::vector<Record> records;
  std::vector<int> expectedNumbers;
  for (const RuleCase& rule : table) {
    // Courses 1 to 5 in turn; every other session holds the opposite verdict,
    // so a rule that looks at the wrong session gets the case wrong.
    const int course = static_cast<int>(records.size() % 5) + 1;
    // Each record gets its own fill byte, 0x40 for the first, 0x41 for the second and so on. The
    // comparison of whole records then also notices unused bytes that were lost or taken from a
    // neighbour.
    Record record(static_cast<unsigned char>(0x40 + records.size()));
    record.Name("Student " + std::to_string(records.size() + 1)).Course(course).Group(7);
    for (int s = 1; s <= 10; ++s) {
      record.Marks(s, rule.Selected ? std::array<int, 5>{3, 3, 3, 3, 3} : std::array<int, 5>{5, 5, 5, 5, 5});
    }
    // Has to follow the loop, which writes all ten sessions and would overwrite these marks. The
    // last session of a course is twice its number, so a record of course 3 is judged by session
    // 6.
    record.Marks(2 * course, rule.Marks);
    records.push_back(record);
    // Taken after the push, so the size is the record's number counted from 1, as the program
    // prints it. The table yields 1, 2, 3 and 8, and the record added below it is number 9.
    if (rule.Selected) expectedNumbers.push_back(static_cast<int>(records.size()));
  }
  // The reverse trap in its plainest form: the first session is all 2s, yet session 4, the last of
  // course 2, has a single 4 and must be enough for selection.
  Record onlyLastCounts(0x11);
  onlyLastCounts.Name("Course 2").Course(2).Marks(1, {2, 2, 2, 2, 2}).Marks(4, {5, 5, 4, 5, 5});
  records.push_back(onlyLastCounts);
  expectedNumbers.push_back(static_cast<int>(records.size()));
  // Courses outside 1 to 5 are never selected, even with top marks everywhere.
  for (int course : {0, 6, 255}) {
    Record outside(0x22);
    outside.Name("Course " + std::to_string(course)).Course(course);
    for (int s = 1; s <= 10; ++s) outside.Marks(s, {5, 5, 5, 5, 5});
    records.push_back(outside);
  }
  Put(FileName, Join(records));

  RunResult run = Run("7\nr\n");

  std::string found;
  std::string selected;
  for (int number : expectedNumbers) {
    found += Line(RecordFound + std::to_string(number));
    selected += records[static_cast<std::size_t>(number - 1)].Bytes;
  }
  EXPECT_EQ(run.Out,
            OpenedText() + Separator + SelectPrompt + FileCreated("r") + SearchStarted + found + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Bytes("r"), selected);
  // The selection may only read the current file, so its bytes are compared again after the run.
  EXPECT_EQ(Bytes(FileName), Join(records));
}

TEST_F(ExchangeRun, SelectionEmptiesAnExistingResultFileAndCopiesRecordsWhole) {
  std::vector<Record> records = {
      Record(0xA1).Name("First").Course(1).Group(3).Marks(2, {5, 5, 5, 5, 5}),
      Record(0xB2).Name("Second").Course(1).Group(3).Marks(2, {5, 4, 4, 5, 5}),
      Record(0xC3).Name("Third").Course(3).Group(9).Marks(6, {4, 5, 5, 5, 5}),
  };
  Put(FileName, Join(records));
  // Longer than the two records that will be selected, so a result file that was overwritten but
  // not emptied would keep its tail of x and fail the size check below.
  Put("r", std::string(5000, 'x'));

  // The same selection twice: no replacement question, the same result.
  RunResult run = Run("7\nr\n7\nr\n");

  const std::string once = Separator + SelectPrompt + FileCreated("r") + SearchStarted +
                           Line(RecordFound + "1") + Line(RecordFound + "3") + MenuText();
  EXPECT_EQ(run.Out, OpenedText() + once + once);
  // Two records of 643 bytes. Appending on the second selection would give 2572, and leaving the
  // old length would give 5000.
  EXPECT_EQ(FileSize(Path("r")), 1286);
  EXPECT_EQ(Bytes("r"), records[0].Bytes + records[2].Bytes);
}

TEST_F(ExchangeRun, SelectionFromAFileWithoutRecordsLeavesTheSearchLineOpen) {
  // One byte short of a record of 643 bytes, so the file is not empty but holds no whole record.
  // Nothing may be found, and the menu then follows SearchStarted with no text between them.
  Put(FileName, std::string(642, 'z'));
  RunResult run = Run("7\nr\n");
  EXPECT_EQ(run.Out, OpenedText() + Separator + SelectPrompt + FileCreated("r") + SearchStarted + MenuText());
  EXPECT_TRUE(FileExists(Path("r")));
  EXPECT_EQ(FileSize(Path("r")), 0);
}

TEST_F(ExchangeRun, SelectionWithAnEmptyResultNameCreatesNothing) {
  const std::string content = Record(1).Name("A").Course(1).Marks(2, {5, 5, 5, 5, 5}).Bytes;
  Put(FileName, content);
  RunResult run = Run("7\n\n");
  EXPECT_EQ(run.Out, OpenedText() + Separator + SelectPrompt + Line(Cp("Ошибка! Имя пусто!")) + MenuText());
  EXPECT_EQ(Bytes(FileName), content);
  // Counts the directory entries, a default-constructed iterator being the end. The one entry is
  // the record file itself, so a result file created under some other name would be noticed as
  // well.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()),
            1);
}

TEST_F(ExchangeRun, SelectionRefusesEveryNameOfTheCurrentFile) {
  const std::string content = Record(1).Name("A").Course(1).Marks(2, {5, 5, 5, 5, 5}).Bytes;
  Put(FileName, content);
  // A hard link is a second name for the same file and shares no path with the first, so comparing
  // names, even after making them absolute, cannot detect it. A selection empties its result file,
  // and missing this name would cost the records.
  std::filesystem::create_hard_link(Path(FileName), Path("link"));
  for (const std::string& name :
       std::vector<std::string>{FileName, "./" + FileName, "link", Dir + "/" + FileName}) {
    // After the refusal the program goes on, and a proper result name works.
    RunResult run = Run("7\n" + name + "\n7\nr\n");
    EXPECT_EQ(run.Out, OpenedText() + Separator + SelectPrompt + SameFileRefusal + MenuText() + Separator +
                           SelectPrompt + FileCreated("r") + SearchStarted + Line(RecordFound + "1") +
                           MenuText())
        << name;
    EXPECT_EQ(Bytes(FileName), content) << name;
    // The only record qualifies, so the result equals the whole source. The source is written once
    // before the loop, and each later name therefore also depends on the earlier rounds having
    // left it intact.
    EXPECT_EQ(Bytes("r"), content) << name;
  }
}

// ------------------------------------------------------------------- export

std::string SessionLine(const std::vector<std::pair<std::string, int>>& exams) {
  std::string line;
  // Each exam becomes the name, a colon, a blank, the mark and one more blank, the last exam
  // included. The pairs a 1 and b 2 give "a: 1 b: 2 \r\n", and an empty name leaves just ": 1 ".
  for (const auto& [name, mark] : exams) line += name + ": " + std::to_string(mark) + " ";
  return line + CrLf;
}

TEST_F(ExchangeRun, ExportWritesTheExchangeFormatToTheByte) {
  const std::string longName = "Konstantinopolsky-Shcherbatsky Aleksandr";  // 40 characters
  ASSERT_EQ(longName.size(), 40U);
  Record first(0x5A);  // the fill stands after every length: none of it may be written
  first.Name(Cp("Иванов Иван")).Course(1).Group(0);
  // Covers both ends of a mark's range, 0 and 255, and an exam without a name, which still keeps
  // its colon. That is why the expected line reads ": 5 : 255 Physics: 0 ".
  first.Exam(1, 1, Cp("Матанализ"), 5).Exam(1, 2, "", 255).Exam(1, 3, "Physics", 0);
  first.Exam(1, 4, "ABCDEFGHIJ", 4).Exam(1, 5, "x", 3);
  first.Exam(2, 1, "a", 10).Exam(2, 2, "b", 20).Exam(2, 3, "c", 30).Exam(2, 4, "d", 40).Exam(2, 5, "e", 100);
  // Course 0 has no sessions, so the export writes its header and nothing more, although the fill
  // occupies the session bytes. With the empty name the header is ": 0 255 \r\n".
  Record noCourse(0x33);
  noCourse.Name("").Course(0).Group(255);
  Record fifth(0x01);
  fifth.Name(longName).Course(5).Group(17);
  std::string fifthText = longName + ": 5 17 " + CrLf;
  for (int s = 1; s <= 10; ++s) {
    std::vector<std::pair<std::string, int>> exams;
    for (int j = 1; j <= 5; ++j) {
      std::string name = Concat("S", s, "E", j);
      // Names and marks tell each exam apart: session 1 runs from 11 to 15 and session 10 from 101
      // to 105. A swapped session or exam therefore changes the text instead of passing unnoticed.
      fifth.Exam(s, j, name, 10 * s + j);
      exams.emplace_back(name, 10 * s + j);
    }
    fifthText += SessionLine(exams);
  }
  // The piece after the last whole record is no record and is not exported.
  Put(FileName, first.Bytes + noCourse.Bytes + fifth.Bytes + std::string(100, 'Q'));
  // Much longer than the export, so any part of the old text left behind it would break the
  // comparison of the whole file.
  Put("t", std::string(20000, 'o'));

  RunResult run = Run("8\nt\n");

  EXPECT_EQ(run.Out, OpenedText() + Separator + ExportPrompt + ExportDone + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  const std::string expected = Cp("Иванов Иван") + ": 1 0 \r\n" + Cp("Матанализ") +
                               ": 5 : 255 Physics: 0 ABCDEFGHIJ: 4 x: 3 \r\n"
                               "a: 10 b: 20 c: 30 d: 40 e: 100 \r\n"
                               ": 0 255 \r\n" +
                               fifthText;
  EXPECT_EQ(Bytes("t"), expected);
}

TEST_F(ExchangeRun, ExportOfRecordsBeyondTheLimitsStaysInsideTheRecord) {
  Record tooLong(0x4E);  // 'N' everywhere: the name's 40 characters included
  // Offset 0 is the length of the name, here claiming 200 characters where 40 fit. The export must
  // stop at 40. Course 7 would likewise mean 14 sessions, but the record holds ten, and ten lines
  // are expected.
  tooLong.Byte(0, 200).Course(7).Group(3);
  Record maxCourse(0x4D);
  maxCourse.Name("M").Course(255).Group(1);
  std::string tooLongText = std::string(40, 'N') + ": 7 3 \r\n";
  std::string maxCourseText = "M: 255 1 \r\n";
  for (int s = 1; s <= 10; ++s) {
    std::vector<std::pair<std::string, int>> exams;
    for (int j = 1; j <= 5; ++j) {
      // The length byte is raised to 11 after Exam has written the name, because Exam sets that
      // byte itself. The text must still show ten characters: an eleventh would be the byte that
      // follows the name.
      tooLong.Exam(s, j, "0123456789", s * j).Byte(Record::ExamAt(s, j), 11);
      maxCourse.Exam(s, j, "m", s + j);
      exams.emplace_back("0123456789", s * j);
    }
    tooLongText += SessionLine(exams);
    maxCourseText += SessionLine({{"m", s + 1}, {"m", s + 2}, {"m", s + 3}, {"m", s + 4}, {"m", s + 5}});
  }
  Put(FileName, tooLong.Bytes + maxCourse.Bytes);

  RunResult run = Run("8\nt\n");

  EXPECT_EQ(run.Out, OpenedText() + Separator + ExportPrompt + ExportDone + MenuText());
  EXPECT_EQ(Bytes("t"), tooLongText + maxCourseText);
}

TEST_F(ExchangeRun, ExportOfAFileWithoutRecordsEmptiesTheTextFile) {
  // An empty file and a file one byte short of a record both count as having no records. The old
  // text must vanish in both cases, although the export has nothing to write.
  for (int size : {0, 642}) {
    Put(FileName, std::string(static_cast<std::size_t>(size), 'z'));
    Put("t", "old text\r\n");
    RunResult run = Run("8\nt\n");
    EXPECT_EQ(run.Out, OpenedText() + Separator + ExportPrompt + ExportDone + MenuText()) << size;
    EXPECT_EQ(FileSize(Path("t")), 0) << size;
  }
}

TEST_F(ExchangeRun, ExportReplacesTheTextItNamesAndKeepsWhatPointsToIt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "permission bits and links of the POSIX program";
  Record record(0x20);
  record.Name("Petrova").Course(1).Group(12).Exam(1, 1, "Algebra", 5).Exam(2, 5, "History", 4);
  Put(FileName, record.Bytes + record.Bytes);
  // The first export creates a plain new file, and its text is the reference for the special
  // targets below. It has to succeed, since a missing reference would make those comparisons
  // meaningless.
  ASSERT_EQ(Run("8\nref\n").ExitCode, 0);
  const std::string text = Bytes("ref");
  // The file a link names gets the text and the link stays a link; a text
  // keeps its permissions; a text with a second hard link is written in
  // place, so both names see it; a device is written as ever.
  Put("target", "old");
  // The target is given relative to the link's own directory, so it resolves to the file written
  // just above.
  std::filesystem::create_symlink("target", Path("link"));
  Put("private", "old");
  ::chmod(Path("private").c_str(), 0640);
  Put("linked", "old");
  std::filesystem::create_hard_link(Path("linked"), Path("second"));
  for (const char* name : {"link", "private", "linked", "/dev/null"}) {
    SCOPED_TRACE(name);
    RunResult run = Run(Concat("8\n", name, "\n"));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find(ExportDone), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(Bytes("target"), text);
  EXPECT_EQ(std::filesystem::status(Path("private")).permissions(), std::filesystem::perms::owner_read |
                                                                        std::filesystem::perms::owner_write |
                                                                        std::filesystem::perms::group_read);
  EXPECT_EQ(Bytes("private"), text);
  EXPECT_EQ(Bytes("linked"), text);
  EXPECT_EQ(Bytes("second"), text);
  // The full listing also shows that no helper file stays behind in the directory after the
  // exports.
  EXPECT_EQ(NamesIn(Dir),
            (std::vector<std::string>{FileName, "link", "linked", "private", "ref", "second", "target"}));
}

TEST_F(ExchangeRun, ExportWithAnEmptyNameCreatesNothingAndTheNextCommandWorks) {
  Put(FileName, Record(0).Name("A").Course(0).Group(2).Bytes);
  RunResult run = Run("8\n\n8\nt\n");
  EXPECT_EQ(run.Out, OpenedText() + Separator + ExportPrompt + Line(Cp("Имя файла пусто")) + MenuText() +
                         Separator + ExportPrompt + ExportDone + MenuText());
  EXPECT_EQ(Bytes("t"), "A: 0 2 \r\n");
}

// ------------------------------------------------------------------- import

// The record file before an import: one record that must be replaced or kept.
const Record OldRecord =
    Record(0x77).Name("Old").Course(1).Group(1).Marks(1, {1, 1, 1, 1, 1}).Marks(2, {2, 2, 2, 2, 2});

// An empty Expected means that the import stores nothing and OldRecord must survive byte for byte.
// Warning defaults to false, so a case names it only when the dropped rest of the text has
// content.
struct ImportCase {
  const char* Label;
  std::string Text;
  std::vector<Record> Expected;  // the records written, from the first on
  bool Warning = false;          // a dropped unfinished record with content
};

void ExpectImported(const ExchangeRun& fixture, const ImportCase& c, const RunResult& run) {
  EXPECT_EQ(run.Out, OpenedText() + Separator + ImportPrompt + ImportDone + (c.Warning ? ImportWarning : "") +
                         MenuText())
      << c.Label;
  EXPECT_EQ(run.ExitCode, 0) << c.Label;
  const std::string file = fixture.Bytes(FileName);
  // The file starts with one record and an import never shortens it, so even a case with no
  // expected records leaves 643 bytes, while three give 1929. The assertion must precede the loop,
  // which reads records at these offsets, and on failure it leaves this function only, so the next
  // case still runs.
  ASSERT_EQ(file.size(), RecordSize * std::max<std::size_t>(c.Expected.size(), 1)) << c.Label;
  for (std::size_t i = 0; i < c.Expected.size(); ++i) {
    // The text carries just the used characters of a string, not the bytes after them, so raw
    // records need not match. SignificantOf reduces both sides to what has to agree.
    EXPECT_EQ(SignificantOf(RecordAt(file, i)), SignificantOf(c.Expected[i].Bytes))
        << c.Label << ", record " << i + 1;
  }
  if (c.Expected.empty()) {
    EXPECT_EQ(file, OldRecord.Bytes) << c.Label;
  }
}

void RunImportTable(ExchangeRun& fixture, const std::vector<ImportCase>& table) {
  for (const ImportCase& c : table) {
    // Both files are written anew for each case, so no case sees what the one before it imported.
    fixture.Put(FileName, OldRecord.Bytes);
    fixture.Put("t", c.Text);
    ExpectImported(fixture, c, fixture.Run("9\nt\n"));
  }
}

Record Student(std::string_view name, int course, int group) {
  return Record().Name(name).Course(course).Group(group);
}

TEST_F(ExchangeRun, ImportStoresNumbersAsTheirLowEightBits) {
  struct NumberCase {
    const char* Written;
    int Stored;
  };
  // Values are reduced modulo 256: 261 leaves 5, 300 leaves 44, -1 gives 255 and -2 gives 254. A
  // dollar sign or 0x starts a hexadecimal number, and a sign may stand before the prefix.
  const NumberCase table[] = {{"256", 0},  {"261", 5}, {"300", 44},        {"-1", 255},
                              {"$1A", 26}, {"+7", 7},  {"$FFFFFFFF", 255}, {"-0x2", 254}};
  ImportCase c{"numbers", "", {}};
  for (const NumberCase& n : table) {
    // Each case as the group and as every mark of a record of course 1.
    const std::string v = n.Written;
    const std::string exams = "e: " + v + " e: " + v + " e: " + v + " e: " + v + " e: " + v + " \r\n";
    // The written number is also the record's name, which is harmless because a name runs up to
    // its colon whatever it contains. Course 1 requires two session lines, hence exams twice.
    c.Text += v + ": 1 " + v + " \r\n" + exams + exams;
    Record expected = Student(v, 1, n.Stored);
    for (int s = 1; s <= 2; ++s) {
      expected.Exam(s, 1, "e", n.Stored);
      for (int j = 2; j <= 5; ++j) expected.Exam(s, j, "e", n.Stored);
    }
    c.Expected.push_back(expected);
  }
  // A course of 257 is course 1 and reads two session lines.
  c.Text += "C257: 257 0 \r\na: 1 b: 2 c: 3 d: 4 e: 5 \r\nf: 6 g: 7 h: 8 i: 9 j: 10 \r\n";
  c.Expected.push_back(Student("C257", 1, 0)
                           .Exam(1, 1, "a", 1)
                           .Exam(1, 2, "b", 2)
                           .Exam(1, 3, "c", 3)
                           .Exam(1, 4, "d", 4)
                           .Exam(1, 5, "e", 5)
                           .Exam(2, 1, "f", 6)
                           .Exam(2, 2, "g", 7)
                           .Exam(2, 3, "h", 8)
                           .Exam(2, 4, "i", 9)
                           .Exam(2, 5, "j", 10));
  // All nine records form one text, so a number that ends too early or too late also shifts the
  // records after it.
  RunImportTable(*this, {c});
}

TEST_F(ExchangeRun, ImportLineLayouts) {
  const std::string session = "a: 1 b: 2 c: 3 d: 4 e: 5 \r\n";
  // The record is taken by value, so the changes go to a copy and the call can be used inside the
  // table's initialisers.
  auto withSessions = [](Record record, int sessions) {
    for (int s = 1; s <= sessions; ++s) {
      record.Exam(s, 1, "a", 1).Exam(s, 2, "b", 2).Exam(s, 3, "c", 3).Exam(s, 4, "d", 4).Exam(s, 5, "e", 5);
    }
    return record;
  };
  const std::string name45 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";
  // Line ends are blanks before a number but characters inside a name. After the group and after
  // the fifth mark the rest of the line is dropped, so "1 2 rest: 9" still gives group 2. A blank
  // line after that has nothing to skip it and becomes part of the next name, as in "\r\nB".
  const std::vector<ImportCase> table = {
      {"course 0 has no session line",
       "A: 0 3 \r\nB: 1 4 \r\n" + session + session,
       {Student("A", 0, 3), withSessions(Student("B", 1, 4), 2)}},
      {"course and group on the line after the colon",
       "A:\r\n 1 9 \r\n" + session + session,
       {withSessions(Student("A", 1, 9), 2)}},
      {"a text ending right after its last number",
       "A: 0 1 \r\nB: 0 7",
       {Student("A", 0, 1), Student("B", 0, 7)}},
      {"names cut at 40 and 10",
       name45 + ": 1 2 \r\nMathematical: 5 b: 2 c: 3 d: 4 e: 5 \r\n" + session,
       {withSessions(Student(name45.substr(0, 40), 1, 2), 2).Exam(1, 1, "Mathematic", 5)}},
      {"a blank line before a header",
       "A: 0 1 \r\n\r\nB: 0 2 \r\n",
       {Student("A", 0, 1), Student("\r\nB", 0, 2)}},
      {"lines ended by LF alone",
       "A: 1 2 \na: 1 b: 2 c: 3 d: 4 e: 5 \na: 1 b: 2 c: 3 d: 4 e: 5 \nB: 0 7\n",
       {withSessions(Student("A", 1, 2), 2), Student("B", 0, 7)}},
      {"text after the group and after the fifth mark is ignored",
       "A: 1 2 rest: 9\r\na: 1 b: 2 c: 3 d: 4 e: 5 tail: 77\r\n" + session,
       {withSessions(Student("A", 1, 2), 2)}},
      {"course above 5 reads ten session lines and keeps the course",
       "A: 7 1 \r\n" +
           [&] {
             // Builds the ten session lines in place. The record B behind them proves that exactly
             // ten are consumed: one more or one fewer would turn its header into something else.
             std::string lines;
             for (int s = 0; s < 10; ++s) lines += session;
             return lines;
           }() +
           "B: 0 2 \r\n",
       {withSessions(Student("A", 7, 1), 10), Student("B", 0, 2)}},
      {"an empty text", "", {}},
  };
  RunImportTable(*this, table);
}

// A record cut short anywhere before its last number is not stored: an export
// cut on a full disk leaves exactly such a text.
TEST_F(ExchangeRun, ImportEndsTheTextAtByte26AndAtAnUnfinishedRecord) {
  // The literals are split after \x1A because a hexadecimal escape takes every hexadecimal digit
  // that follows, and A, B, C, 7 and 9 are such digits. Byte 26 ends the text: "0 1" before it is
  // a complete record with group 1, while a lone B before it is an unfinished one and brings the
  // warning. Blanks and line ends alone bring none.
  const std::vector<ImportCase> table = {
      {"byte 26 first",
       "\x1A"
       "A: 0 1 \r\n",
       {}},
      {"byte 26 between records",
       "A: 0 1 \r\n\x1A"
       "B: 0 2 \r\n",
       {Student("A", 0, 1)}},
      {"byte 26 inside a number",
       "A: 0 1\x1A"
       "7 \r\nB: 0 2 \r\n",
       {Student("A", 0, 1)}},
      {"byte 26 inside a name",
       "A: 0 1 \r\nB\x1A"
       "C: 0 2 \r\n",
       {Student("A", 0, 1)},
       true},
      {"blank lines after the last record", "A: 0 1 \r\n\r\n  \r\n\r\n", {Student("A", 0, 1)}},
      {"a text cut short inside a session line",
       "A: 0 1 \r\nB: 1 2 \r\na: 1 b: 2",
       {Student("A", 0, 1)},
       true},
      {"an unnamed record cut short after its header", "A: 0 1 \r\n: 1 2 \r\n", {Student("A", 0, 1)}, true},
      {"a name without its colon", "A: 0 1 \r\nBroken\r\n", {Student("A", 0, 1)}, true},
      {"a text ending right after a name's colon", "A: 0 1 \r\nB:", {Student("A", 0, 1)}, true},
      {"an empty name's colon at the end", "A: 0 1 \r\n:", {Student("A", 0, 1)}, true},
      {"a text ending after a name's colon and blanks", "A: 0 1 \r\nB: \r\n", {Student("A", 0, 1)}, true},
      {"a text ending between the course and the group", "A: 0 1 \r\nB: 0 ", {Student("A", 0, 1)}, true},
      {"a text ending right after an exam's colon",
       "A: 0 1 \r\nB: 1 2 \r\na: 1 b: 2 c: 3 d: 4 e:",
       {Student("A", 0, 1)},
       true},
      {"a text ending before the last mark",
       "A: 0 1 \r\nB: 1 2 \r\na: 1 b: 2 c: 3 d: 4 e: 5 \r\na: 1 b: 2 c: 3 d: 4 e: \x1A"
       "9 \r\n",
       {Student("A", 0, 1)},
       true},
  };
  RunImportTable(*this, table);
}

TEST_F(ExchangeRun, ImportWritesFromTheFirstRecordAndNeverShortens) {
  std::vector<Record> five;
  for (int i = 1; i <= 5; ++i) {
    five.push_back(
        Record(static_cast<unsigned char>(0x10 * i)).Name("Old" + std::to_string(i)).Course(0).Group(i));
  }
  Put(FileName, Join(five));
  Put("t", "New1: 0 11 \r\nNew2: 0 12 \r\n");
  RunResult run = Run("9\nt\n");
  EXPECT_EQ(run.Out, OpenedText() + Separator + ImportPrompt + ImportDone + MenuText());
  std::string file = Bytes(FileName);
  ASSERT_EQ(file.size(), 5 * RecordSize);
  EXPECT_EQ(SignificantOf(RecordAt(file, 0)), SignificantOf(Student("New1", 0, 11).Bytes));
  EXPECT_EQ(SignificantOf(RecordAt(file, 1)), SignificantOf(Student("New2", 0, 12).Bytes));
  // Compared raw, fill bytes included: the records behind the two imported ones must not be
  // rewritten at all, not even with equal contents in their significant bytes.
  EXPECT_EQ(file.substr(2 * RecordSize), five[2].Bytes + five[3].Bytes + five[4].Bytes);

  // The opposite direction: an empty record file has to grow to as many records as the text holds.
  Put(FileName, "");
  Put("t", "N1: 0 1 \r\nN2: 0 2 \r\nN3: 0 3 \r\n");
  Run("9\nt\n");
  file = Bytes(FileName);
  ASSERT_EQ(file.size(), 3 * RecordSize);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(SignificantOf(RecordAt(file, i)),
              SignificantOf(Student(Concat("N", i + 1), 0, static_cast<int>(i + 1)).Bytes));
  }
}

// The whole text is checked before any record is written: a number the import
// cannot read, wherever it stands, leaves the record file byte for byte as it
// was, a trailing piece included, also when the text would have grown it.
TEST_F(ExchangeRun, ImportOfATextWithABadNumberLeavesTheRecordFileAsItWas) {
  const std::string before =
      Join({Record(0x21).Name("Old1"), Record(0x22).Name("Old2"), Record(0x23).Name("Old3")}) + "piece";
  const std::string session = "a: 1 b: 2 c: 3 d: 4 e: 5 \r\n";
  std::string good;
  // Four good records precede the bad one, against three in the file. An import that wrote while
  // reading would have replaced all three and the trailing piece before it met the bad number.
  for (int i = 1; i <= 4; ++i) good += Concat("New", i, ": 1 ", i, " \r\n", session, session);
  struct Case {
    const char* Name;
    std::string Last;  // the text's last record
  };
  // 2147483648 is one more than the largest signed 32-bit number, though $FFFFFFFF is accepted
  // elsewhere as a bit pattern. In "La:st: 0 1" the name ends at the first colon, so "st:" is read
  // as the course. A lone sign or prefix has no digits and is no number.
  const Case cases[] = {
      {"a digit and a letter as the last mark",
       "Last: 1 9 \r\n" + session + "a: 1 b: 2 c: 3 d: 4 e: 5x \r\n"},
      {"a colon where a mark stands", "Last: 1 9 \r\n" + session + "a: 1 b: : 3 c: 3 d: 4 e: 5 \r\n"},
      {"a word as the group", "Last: 0 abc \r\n"},
      {"a sign alone as the course", "Last: - 1 \r\n"},
      {"a prefix without digits as the group", "Last: 0 $ \r\n"},
      {"a course beyond 32 bits", "Last: 2147483648 0 \r\n"},
      {"a colon inside the last name", "La:st: 0 1 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Put(FileName, before);
    Put("t", good + c.Last);
    RunResult run = Run("9\nt\n");
    // The output stops after ImportStarted, without Done, a line end or another menu: the check
    // runs after the start message and ends the program.
    EXPECT_EQ(run.Out, OpenedText() + Separator + ImportPrompt + ImportStarted);
    ExpectFatalReport(run, "Invalid numeric input");
    EXPECT_EQ(Bytes(FileName), before);
  }
}

TEST_F(ExchangeRun, ImportRefusesNamesThatAreNoTextFile) {
  const std::string content = OldRecord.Bytes;
  Put(FileName, content);
  std::filesystem::create_directory(Path("d"));
  // A directory gets the same answer as a missing file, and an empty name its own. All three
  // return to the menu, so one run can try them in turn.
  RunResult run = Run("9\nmissing\n9\nd\n9\n\n");
  const std::string noSuchFile = Line(Cp("Такого файла не существует!"));
  EXPECT_EQ(run.Out, OpenedText() + Separator + ImportPrompt + noSuchFile + MenuText() + Separator +
                         ImportPrompt + noSuchFile + MenuText() + Separator + ImportPrompt +
                         Line(Cp("Имя файла пусто")) + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Bytes(FileName), content);
}

// The import reads its text twice, a check and then the writing: a text that
// cannot be read again (a FIFO) is refused with code 25 before anything is
// read from it, and the record file is untouched.
TEST_F(ExchangeRun, ImportOfATextThatCannotBeReadTwiceIsRefused) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "a FIFO is made on the POSIX side only";
  const std::string content = OldRecord.Bytes;
  Put(FileName, content);
  // Nothing ever writes into this FIFO, so an ordinary blocking open for reading would wait
  // forever. The refusal has to come before that.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  RunResult run = Run("9\nfifo\n");
  EXPECT_EQ(run.Out, OpenedText() + Separator + ImportPrompt);
  ExpectFatalReport(run, "I/O error 25");
  EXPECT_EQ(Bytes(FileName), content);
}

// --------------------------------------------- the current file as a text file

TEST_F(ExchangeRun, ExportAndImportEndWithCode32OnEveryNameOfTheCurrentFile) {
  const std::string content = Record(0x31).Name("Keep").Course(1).Group(2).Marks(2, {5, 5, 5, 5, 5}).Bytes;
  Put(FileName, content);
  std::filesystem::create_hard_link(Path(FileName), Path("link"));
  for (const std::string& name : std::vector<std::string>{FileName, "./" + FileName, "link"}) {
    RunResult exported = Run("8\n" + name + "\n");
    // The missing ExportStarted shows that the refusal precedes the export itself, whose first
    // effect would be to empty the file. The program ends here, so the import below needs a run of
    // its own.
    EXPECT_EQ(exported.Out, OpenedText() + Separator + ExportPrompt) << name;
    ExpectFatalReport(exported, "I/O error 32");
    EXPECT_EQ(Bytes(FileName), content) << name;

    RunResult imported = Run("9\n" + name + "\n");
    EXPECT_EQ(imported.Out, OpenedText() + Separator + ImportPrompt) << name;
    ExpectFatalReport(imported, "I/O error 32");
    EXPECT_EQ(Bytes(FileName), content) << name;
  }
}

// --------------------------------------------------------------- round trip

// Export, import into the same file, export again: the records come back on
// their significant bytes and the second text equals the first, for exam
// names of every length from 0 to 10 and names that begin with blanks.
TEST_F(ExchangeRun, ExportAndImportGiveTheRecordsBack) {
  std::vector<Record> records;
  const char* examNames[] = {"",      "A",     "Algebra", "ABCDEFGHI",  "ABCDEFGHIJ", "Geo metry",
                             " lead", "  two", " ",       "         9", " 123456789"};
  for (int course = 0; course <= 5; ++course) {
    Record record(static_cast<unsigned char>(0x61 + course));
    record.Name(Cp("Студент ") + std::to_string(course)).Course(course).Group(course * 40);
    // Only the sessions that belong to the course are filled, since the export writes no others.
    // For course 5, session 10, exam 5, the name index is 20 % 11 = 9 and the mark is 70 + 65 =
    // 135.
    for (int s = 1; s <= 2 * course; ++s) {
      for (int j = 1; j <= 5; ++j)
        record.Exam(s, j, examNames[(s + j + course) % 11], (s * 7 + j * 13) % 256);
    }
    records.push_back(record);
  }
  records.push_back(Record(0x7A).Name(Cp("Десятьбукв")).Course(1).Group(1));
  for (int s = 1; s <= 2; ++s) {
    for (int j = 1; j <= 5; ++j) records.back().Exam(s, j, Cp("Десятьбукв"), j);
  }
  Put(FileName, Join(records));

  // Three exports with two imports between them in a single run, so each later export reads what
  // an import wrote. Equal texts alone could hide something that the first export already lost,
  // which is why the record file is also compared with the original records.
  RunResult run = Run("8\nt1\n9\nt1\n8\nt2\n9\nt2\n8\nt3\n");

  const std::string exported = Separator + ExportPrompt + ExportDone + MenuText();
  const std::string imported = Separator + ImportPrompt + ImportDone + MenuText();
  EXPECT_EQ(run.Out, OpenedText() + exported + imported + exported + imported + exported);
  const std::string first = Bytes("t1");
  // Guards the comparisons below, which three empty texts would pass.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Bytes("t2"), first);
  EXPECT_EQ(Bytes("t3"), first);
  const std::string file = Bytes(FileName);
  ASSERT_EQ(file.size(), records.size() * RecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(SignificantOf(RecordAt(file, i)), SignificantOf(records[i].Bytes)) << "record " << i + 1;
  }
}

// Only one blank right after a mark separates; whatever else stands between
// the mark and the next name belongs to that name.
TEST_F(ExchangeRun, OneBlankAfterAMarkSeparatesAndEverythingElseIsTheName) {
  // Both sessions of course 1 get the same five names, and the mark equals the exam's position, so
  // a name cut at the wrong place is not confused with a misread mark.
  auto course1 = [](const std::string& name, std::array<const char*, 5> exams) {
    Record record = Student(name, 1, 1);
    for (int s = 1; s <= 2; ++s) {
      for (int j = 1; j <= 5; ++j) record.Exam(s, j, exams[static_cast<std::size_t>(j - 1)], j);
    }
    return record;
  };
  auto text = [](const std::string& name, const std::string& session) {
    return name + ": 1 1 \r\n" + session + "\r\n" + session + "\r\n";
  };
  // In "a: 1   b" one of three blanks separates and "  b" is the name. The limit of ten counts
  // after that blank: two blanks and ten c leave one blank and nine c. The first name of a line
  // has no mark before it, so its leading blank stays.
  const std::vector<ImportCase> table = {
      {"three blanks after a mark keep two",
       text("A", "a: 1   b: 2 c: 3   d: 4 e: 5 "),
       {course1("A", {"a", "  b", "c", "  d", "e"})}},
      {"a tab after a mark stays in the name",
       text("B", "a: 1\tb: 2 \tc: 3 d: 4 e: 5 "),
       {course1("B", {"a", "\tb", "\tc", "d", "e"})}},
      {"no blank after a mark: a line end there begins the name",
       text("C", "a: 1\nb: 2 c: 3\r\nd: 4 e: 5 "),
       {course1("C", {"a", "\nb", "c", "\r\nd", "e"})}},
      {"a name right after the colon of the mark before",
       text("D", "a:1 b:2 c:3 d:4 e:5"),
       {course1("D", {"a", "b", "c", "d", "e"})}},
      {"the first name of a line keeps its blanks",
       text("E", " a: 1 b: 2 c: 3 d: 4 e: 5 "),
       {course1("E", {" a", "b", "c", "d", "e"})}},
      {"eleven characters after the separator keep ten",
       text("F", "a: 1 bbbbbbbbbbb: 2  cccccccccc: 3 d: 4 e: 5 "),
       {course1("F", {"a", "bbbbbbbbbb", " ccccccccc", "d", "e"})}},
  };
  RunImportTable(*this, table);
}

}  // namespace
