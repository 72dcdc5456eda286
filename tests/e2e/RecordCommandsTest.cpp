// Menu choices 1 to 6 through the built program: create, open, add, delete,
// modify and show, fed Windows-1251 answers through a pipe, checked on the
// exact bytes the program writes and on the record file's bytes afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::Exam;
using recordbytes::RecordOf;
using recordbytes::RecordSize;
using recordbytes::RecordsOf;
using recordbytes::Session;
using recordbytes::SignificantOf;
using recordbytes::Student;

std::string Line(std::string_view utf8) {
  return Cp(utf8) + "\r\n";
}

// Answer lines as a pipe delivers them, each ended by a line feed.
std::string Answers(const std::vector<std::string>& lines) {
  std::string input;
  for (const std::string& line : lines) input += line + "\n";
  return input;
}

std::string Join(const std::vector<std::string>& pieces, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < pieces.size(); ++i) text += pieces[i];
  return text;
}

// What the entry form shows before each of its answers, in order; the last
// piece follows the last answer.
std::vector<std::string> FormPieces(int sessions) {
  std::vector<std::string> pieces{Cp("Введите ФИО: "), Cp("Введите курс: "), Cp("Введите группу: ")};
  std::string before = Line("Введите результаты сессий:");
  for (int s = 1; s <= sessions; ++s) {
    before += Cp("Сейссия №") + std::to_string(s) + ": \r\n";
    for (int j = 1; j <= 5; ++j) {
      pieces.push_back(before + Cp("Название ") + std::to_string(j) + Cp("-го экзамена: "));
      before.clear();
      pieces.push_back(Cp("Оценка за ") + std::to_string(j) + Cp("-й экзамен: "));
    }
  }
  pieces.push_back(before + Line("Ввод закончен!"));
  return pieces;
}

std::string FormDialogue(int sessions) {
  std::vector<std::string> pieces = FormPieces(sessions);
  return Join(pieces, pieces.size());
}

// The answers that enter `student` through the form.
std::vector<std::string> FormLines(const Student& student) {
  std::vector<std::string> lines{student.Name, std::to_string(student.Course), std::to_string(student.Group)};
  for (const Session& session : student.Sessions) {
    for (const Exam& exam : session) {
      lines.push_back(exam.Name);
      lines.push_back(std::to_string(exam.Mark));
    }
  }
  return lines;
}

// Sessions with exam names and marks that differ between students and
// sessions, so that a record copied to the wrong place shows.
std::vector<Session> MadeUpSessions(int count, const std::string& prefix) {
  std::vector<Session> sessions(static_cast<std::size_t>(count));
  for (int s = 0; s < count; ++s) {
    for (int j = 0; j < 5; ++j) {
      sessions[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)] =
          Exam{prefix + std::to_string(s + 1) + "." + std::to_string(j + 1), 2 + (s + j) % 4};
    }
  }
  return sessions;
}

const Student A{Cp("Иванов Иван Иванович"),
                1,
                12,
                {Session{Exam{Cp("Матанализ"), 5}, Exam{Cp("Физика"), 4}, Exam{Cp("История"), 5}, Exam{"", 3},
                         Exam{Cp("Английский"), 5}},
                 Session{Exam{Cp("Алгебра"), 4}, Exam{Cp("Химия"), 5}, Exam{Cp("Философия"), 4},
                         Exam{Cp("Экономика"), 5}, Exam{Cp("Право"), 5}}}};
const Student B{Cp("Петрова Анна"), 2, 7, MadeUpSessions(4, Cp("Б"))};
const Student C{Cp("Сидоров Пётр"), 3, 250, MadeUpSessions(6, Cp("В"))};

// A's listing after its header, as the show command writes it.
const std::string AListing = Line("Иванов Иван Иванович, 1 курс, 12 группа.") +
                             Line("  Сессия 1: Матанализ: 5, Физика: 4, История: 5, : 3, Английский: 5, ") +
                             Line("  Сессия 2: Алгебра: 4, Химия: 5, Философия: 4, Экономика: 5, Право: 5, ");

// Prepared files hold their records with distinct filler bytes, so that a
// record rewritten by the program shows even where only filler changed.
const std::string ARecord = RecordOf(A, 'a');
const std::string BRecord = RecordOf(B, 'b');
const std::string CRecord = RecordOf(C, 'c');

const std::string ShowEmpty = Separator + Line("Файл пуст.") + ShowDone + "\r\n";
const std::string DeletePrompt = Cp("Введите номер записи, которую надо удалить: ");
const std::string ModifyPrompt = Cp("Введите номер записи, которую надо изменить: ");
const std::string BadNumber = BadRecordNumber + "\r\n";

std::string OpenInput(const std::string& name) {
  return "2\n" + name + "\n";
}
// The menu pass of choice 2 that opens `name`, and the menu after it.
std::string OpenOutput(const std::string& name) {
  return MenuText() + Separator + OpenPrompt + FileOpened(name) + MenuText();
}

// Larger than any file or output of these runs: a program that has run away
// (asking without end, or writing a record far past the end of the file) is
// stopped before it can exhaust the memory or the disk of the test.
constexpr std::int64_t RunawaySize = 64 << 20;

// A scratch folder with prepared record files, in which the program runs.
struct RecordCommands : ::testing::Test {
  std::string Dir = MakeScratchDir();
  std::string OutDir = MakeScratchDir();
  ~RecordCommands() override {
    RemoveTree(Dir);
    RemoveTree(OutDir);
  }

  std::string PathOf(const std::string& name) const { return Dir + "/" + name; }
  void Prepare(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(PathOf(name), bytes);
  }
  std::string Bytes(const std::string& name) const {
    std::int64_t size = FileSize(PathOf(name));
    if (size > RunawaySize) return "<a file of " + std::to_string(size) + " bytes>";
    return ReadFileBytes(PathOf(name));
  }

  // Standard output goes to a file, so that its size can be watched.
  RunResult Run(std::string_view input, RunOptions options = {}) const {
    const std::string outPath = OutDir + "/stdout";
    options.StdoutPath = outPath;
    options.KillWhen = [this, outPath] {
      if (FileSize(outPath) > RunawaySize) return true;
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(Dir, error)) {
        if (FileSize(entry.path().string()) > RunawaySize) return true;
      }
      return false;
    };
    RunResult run = RunProgram(Dir, input, options);
    EXPECT_FALSE(run.Killed) << "the program ran away";
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.Signal, 0);
    run.Out = FileSize(outPath) > RunawaySize ? "<runaway output>" : ReadFileBytes(outPath);
    return run;
  }
};

// ---- Create and open ---------------------------------------------------------

TEST_F(RecordCommands, CreateOnAFreeNameMakesAnEmptyCurrentFile) {
  RunResult run = Run("1\nbase.dat\n6\n0\n");
  EXPECT_EQ(run.Out, MenuText() + Separator + CreatePrompt + FileCreated("base.dat") + MenuText() +
                         ShowEmpty + MenuText());
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(FileSize(PathOf("base.dat")), 0);
}

TEST_F(RecordCommands, AgreeingToReplaceEmptiesTheFileAndMakesItCurrent) {
  // 'y' and 'Y' agree as the first letter of any answer; the Cyrillic 'Н' and
  // 'н' (the same key) only alone, with blanks, tabs and a carriage return
  // after them.
  for (const std::string& answer :
       {std::string("y"), std::string("Y"), std::string("yes"), std::string("Yn"), std::string("y\r"),
        std::string("\xCD"), std::string("\xED"), std::string("\xED "), std::string("\xCD \t "),
        std::string("\xED\r"), std::string("\xED\t\r")}) {
    Prepare("base.dat", ARecord + BRecord);
    RunResult run = Run("1\nbase.dat\n" + answer + "\n6\n0\n");
    EXPECT_EQ(run.Out, MenuText() + Separator + CreatePrompt + ReplaceQuestion + FileCreated("base.dat") +
                           MenuText() + ShowEmpty + MenuText())
        << "answer " << answer;
    EXPECT_EQ(run.ExitCode, 0) << "answer " << answer;
    EXPECT_EQ(FileSize(PathOf("base.dat")), 0) << "answer " << answer;
  }
}

// A device named as a record file is written as before, with no journal
// beside it: /dev is no place for one (an ordinary user may not write
// there), and a device has nothing to give back.
TEST_F(RecordCommands, ADeviceAsTheRecordFileGetsNoJournal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the null device of the POSIX program";
  RunOptions user;
  if (::geteuid() == 0) user.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  ::chmod(Dir.c_str(), 0777);
  RunResult run = RunProgram(Dir, "1\n/dev/null\ny\n0\n", user);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find(FileCreated("/dev/null")), std::string::npos) << run.Out;
  EXPECT_FALSE(FileExists("/dev/null-journal"));
}

// A declined replacement leaves the file as it was, yet it is the current
// file: later commands work on it, not on the file that was current before.
TEST_F(RecordCommands, DecliningToReplaceKeepsTheFileAndLaterCommandsUseIt) {
  struct Case {
    std::string Answer;  // everything the program reads for its answer
    const char* What;
  };
  const Case cases[] = {
      {"n\n", "n"},
      {"N\n", "N"},
      {" y\n", "a blank before y"},
      {"\r\n", "an empty line ended by carriage return and line feed"},
      // An empty line is the whole answer; the line after it is the next
      // menu choice.
      {"\n", "an empty line ended by a line feed"},
      {"Д\n", "another Cyrillic letter"},
      // «нет» begins with the letter that alone agrees.
      {"нет\n", "the word no"},
      {"Нет\n", "the word no, capitalised"},
      {"ну\n", "another word beginning with н"},
      {"н.\n", "н followed by a stop"},
      {" н\n", "a blank before н"},
  };
  for (const Case& c : cases) {
    Prepare("base.dat", ARecord);
    Prepare("other.dat", BRecord);
    RunResult run = Run(OpenInput("other.dat") + "1\nbase.dat\n" + Cp(c.Answer) + "6\n0\n");
    EXPECT_EQ(run.Out, OpenOutput("other.dat") + Separator + CreatePrompt + ReplaceQuestion + MenuText() +
                           Separator + Cp("№1 ") + AListing + ShowDone + "\r\n" + MenuText())
        << c.What;
    EXPECT_EQ(run.ExitCode, 0) << c.What;
    EXPECT_EQ(Bytes("base.dat"), ARecord) << c.What;
    EXPECT_EQ(Bytes("other.dat"), BRecord) << c.What;
  }
}

TEST_F(RecordCommands, AddAfterADeclinedReplacementAppendsToThatFile) {
  Prepare("base.dat", ARecord);
  RunResult run = Run("1\nbase.dat\nn\n3\n" + Answers(FormLines(B)) + "0\n");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  std::string bytes = Bytes("base.dat");
  ASSERT_EQ(bytes.size(), 2 * RecordSize);
  EXPECT_EQ(bytes.substr(0, RecordSize), ARecord);
  EXPECT_EQ(RecordsOf(bytes)[1], SignificantOf(B));
}

TEST_F(RecordCommands, CreateOnADirectoryNameEndsWithAccessDenied) {
  std::filesystem::create_directory(PathOf("sub"));
  RunResult run = Run("1\nsub\n6\n0\n");
  // A directory counts as absent: no replacement question before the failure.
  EXPECT_EQ(run.Out, MenuText() + Separator + CreatePrompt);
  ExpectFatalReport(run, "File access denied");
  EXPECT_TRUE(std::filesystem::is_directory(PathOf("sub")));
}

TEST_F(RecordCommands, OpeningANameThatIsNoFileLeavesNoFileCurrent) {
  std::filesystem::create_directory(PathOf("sub"));
  for (const char* name : {"missing.dat", "sub"}) {
    Prepare("base.dat", ARecord);
    RunResult run = Run(OpenInput("base.dat") + OpenInput(name) + "3\n4\n5\n6\n0\n");
    EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + OpenPrompt + Line("Такого файла нет!") +
                           MenuText() + Separator + NoFileOpen + MenuText() + Separator + NoFileOpen +
                           MenuText() + Separator + NoFileOpen + MenuText() + Separator + NoFileOpen +
                           MenuText())
        << name;
    EXPECT_EQ(run.ExitCode, 0) << name;
    EXPECT_EQ(Bytes("base.dat"), ARecord) << name;
    EXPECT_FALSE(FileExists(PathOf("missing.dat"))) << name;
  }
}

TEST_F(RecordCommands, AnEmptyNameLeavesNoFileCurrent) {
  struct Case {
    const char* Choice;
    std::string Output;  // the pass of the choice after its separator line
  };
  const Case cases[] = {
      {"1", CreatePrompt + Line("Имя файла пусто!")},
      {"2", OpenPrompt + Line("Имя файла пусто, поэтому файл не открыт.")},
  };
  for (const Case& c : cases) {
    Prepare("base.dat", ARecord);
    RunResult run = Run(OpenInput("base.dat") + c.Choice + "\n\n6\n3\n0\n");
    EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + c.Output + MenuText() + Separator + NoFileOpen +
                           MenuText() + Separator + NoFileOpen + MenuText())
        << "choice " << c.Choice;
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Bytes("base.dat"), ARecord);
  }
}

TEST_F(RecordCommands, AFileShorterThanARecordOpensAndHoldsNoRecords) {
  const std::string piece(100, 'p');
  Prepare("short.dat", piece);
  RunResult run = Run(OpenInput("short.dat") + "6\n4\n1\n5\n1\n0\n");
  EXPECT_EQ(run.Out, OpenOutput("short.dat") + ShowEmpty + MenuText() + Separator + DeletePrompt + BadNumber +
                         MenuText() + Separator + ModifyPrompt + BadNumber + MenuText());
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Bytes("short.dat"), piece);
}

TEST_F(RecordCommands, AReadOnlyFileOpenedByAnOrdinaryUserEndsWithAccessDenied) {
  RunOptions asNobody;
  // On Windows the read-only attribute refuses every user, and Wine serves its
  // prefix to the prefix's owner only: the Windows program runs as it is.
  if (!TestingWindowsProgram())
    asNobody.Prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  RunResult probe = Run("0\n", asNobody);
  if (probe.ExitCode != 0 || probe.Out != MenuText()) {
    GTEST_SKIP() << "the program cannot be run through setpriv as user 65534 here (exit " << probe.ExitCode
                 << ")";
  }
  Prepare("ro.dat", ARecord);
  ASSERT_EQ(::chmod(PathOf("ro.dat").c_str(), 0444), 0);
  RunResult run = Run(OpenInput("ro.dat") + "6\n0\n", asNobody);
  EXPECT_EQ(run.Out, MenuText() + Separator + OpenPrompt);
  ExpectFatalReport(run, "File access denied");
  EXPECT_EQ(Bytes("ro.dat"), ARecord);
}

// ---- Add and the entry form ------------------------------------------------------

TEST_F(RecordCommands, AddToAnEmptyFileShowsTheWholeFormAndStoresOneRecord) {
  // 50 characters: the form keeps the first 40 and drops the rest of the line.
  const std::string first40 = Cp("Абвгдеёжзийклмнопрстуфхцчшщъыьэюя Петров");
  const std::string name50 = first40 + Cp("ТОЛЬКО ЭТО");
  ASSERT_EQ(first40.size(), 40u);
  Student entered = A;
  entered.Name = name50;
  Prepare("base.dat", "");
  RunResult run = Run(OpenInput("base.dat") + "3\n" + Answers(FormLines(entered)) + "6\n0\n");
  const std::string form =
      Cp("Введите ФИО: Введите курс: Введите группу: Введите результаты сессий:\r\n"
         "Сейссия №1: \r\n"
         "Название 1-го экзамена: Оценка за 1-й экзамен: Название 2-го экзамена: Оценка за 2-й экзамен: "
         "Название 3-го экзамена: Оценка за 3-й экзамен: Название 4-го экзамена: Оценка за 4-й экзамен: "
         "Название 5-го экзамена: Оценка за 5-й экзамен: "
         "Сейссия №2: \r\n"
         "Название 1-го экзамена: Оценка за 1-й экзамен: Название 2-го экзамена: Оценка за 2-й экзамен: "
         "Название 3-го экзамена: Оценка за 3-й экзамен: Название 4-го экзамена: Оценка за 4-й экзамен: "
         "Название 5-го экзамена: Оценка за 5-й экзамен: "
         "Ввод закончен!\r\n");
  const std::string listing =
      Cp("№1 ") + first40 + Cp(", 1 курс, 12 группа.\r\n") + AListing.substr(AListing.find("\r\n") + 2);
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + form + RecordAdded + "\r\n" + MenuText() +
                         Separator + listing + ShowDone + "\r\n" + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  std::string bytes = Bytes("base.dat");
  ASSERT_EQ(bytes.size(), RecordSize);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 40);
  EXPECT_EQ(bytes.substr(1, 40), first40);
  Student stored = A;
  stored.Name = first40;
  EXPECT_EQ(SignificantOf(bytes), SignificantOf(stored));
}

TEST_F(RecordCommands, NumbersAreStoredAndListedAsTheirLowEightBits) {
  struct Case {
    const char* Course;
    const char* Group;
    const char* Mark;
    int StoredCourse, StoredGroup, StoredMark;
  };
  const Case cases[] = {
      {"3", "12", "5", 3, 12, 5},          {"261", "300", "260", 5, 44, 4},    {"1", "-1", "-1", 1, 255, 255},
      {"$105", "256", "0x1FF", 5, 0, 255}, {"-255", "511", "-256", 1, 255, 0},
  };
  for (const Case& c : cases) {
    Prepare("base.dat", "");
    std::vector<std::string> lines{Cp("Кузнецов"), c.Course, c.Group};
    for (int s = 1; s <= 2 * c.StoredCourse; ++s) {
      for (int j = 1; j <= 5; ++j) {
        lines.push_back(Cp("Экз") + std::to_string(j));
        lines.push_back(c.Mark);
      }
    }
    RunResult run = Run(OpenInput("base.dat") + "3\n" + Answers(lines) + "6\n0\n");
    const std::string what = std::string("answers ") + c.Course + " " + c.Group + " " + c.Mark;
    EXPECT_EQ(run.ExitCode, 0) << what;
    std::string bytes = Bytes("base.dat");
    ASSERT_EQ(bytes.size(), RecordSize) << what;
    EXPECT_EQ(static_cast<unsigned char>(bytes[recordbytes::CourseOffset]), c.StoredCourse) << what;
    EXPECT_EQ(static_cast<unsigned char>(bytes[recordbytes::GroupOffset]), c.StoredGroup) << what;
    for (int s = 0; s < 2 * c.StoredCourse; ++s) {
      for (int j = 0; j < 5; ++j) {
        std::size_t mark =
            recordbytes::ExamOffset(static_cast<std::size_t>(s), static_cast<std::size_t>(j)) + 11;
        EXPECT_EQ(static_cast<unsigned char>(bytes[mark]), c.StoredMark) << what << " session " << s + 1;
      }
    }
    std::string m = std::to_string(c.StoredMark);
    std::string sessionLine = Cp("Экз1: ") + m + ", " + Cp("Экз2: ") + m + ", " + Cp("Экз3: ") + m + ", " +
                              Cp("Экз4: ") + m + ", " + Cp("Экз5: ") + m + ", \r\n";
    std::string listing = Cp("№1 Кузнецов, ") + std::to_string(c.StoredCourse) + Cp(" курс, ") +
                          std::to_string(c.StoredGroup) + Cp(" группа.\r\n");
    for (int s = 1; s <= 2 * c.StoredCourse; ++s)
      listing += Cp("  Сессия ") + std::to_string(s) + ": " + sessionLine;
    EXPECT_TRUE(run.Out.ends_with(MenuText() + Separator + listing + ShowDone + "\r\n" + MenuText())) << what;
  }
}

TEST_F(RecordCommands, ACourseOutsideOneToFiveIsAskedAgain) {
  Prepare("base.dat", "");
  Student entered = B;  // course 2
  std::vector<std::string> lines = FormLines(entered);
  lines.insert(lines.begin() + 1, {"0", "6", "256", "-1"});
  RunResult run = Run(OpenInput("base.dat") + "3\n" + Answers(lines) + "0\n");
  const std::string refused = Line("Курс должен быть числом от 1 до 5.");
  const std::string askCourse = Cp("Введите курс: ");
  std::string form = FormDialogue(4);
  form.insert(Cp("Введите ФИО: ").size() + askCourse.size(),
              refused + askCourse + refused + askCourse + refused + askCourse + refused + askCourse);
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + form + RecordAdded + "\r\n" + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  std::string bytes = Bytes("base.dat");
  ASSERT_EQ(bytes.size(), RecordSize);
  EXPECT_EQ(SignificantOf(bytes), SignificantOf(B));
}

TEST_F(RecordCommands, AddOverwritesAPartialPieceAtTheEnd) {
  Prepare("base.dat", ARecord + BRecord + std::string(100, 'p'));
  RunResult run = Run(OpenInput("base.dat") + "3\n" + Answers(FormLines(C)) + "0\n");
  EXPECT_EQ(run.Out,
            OpenOutput("base.dat") + Separator + FormDialogue(6) + RecordAdded + "\r\n" + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  std::string bytes = Bytes("base.dat");
  ASSERT_EQ(bytes.size(), 3 * RecordSize);
  EXPECT_EQ(bytes.substr(0, 2 * RecordSize), ARecord + BRecord);
  EXPECT_EQ(RecordsOf(bytes)[2], SignificantOf(C));
}

// The form that meets the end of input before an answer is abandoned: no
// record is written and no success is reported, and the program ends as at
// the menu.
TEST_F(RecordCommands, AnEntryFormCutShortByTheEndOfInputWritesNothing) {
  struct Case {
    const char* Choice;
    std::size_t Answered;  // form answers given before the input ends
    std::string End;       // what ends it: nothing (end of stream) or an end mark
  };
  const Case cases[] = {
      {"3", 0, ""},  {"3", 1, ""},          {"3", 2, ""},     {"3", 3, ""}, {"3", 4, ""},
      {"3", 22, ""}, {"3", 0, "\x1a\n3\n"}, {"5", 0, ""},     {"5", 1, ""}, {"5", 2, ""},
      {"5", 7, ""},  {"5", 22, ""},         {"5", 2, "\x1a"},
  };
  const std::vector<std::string> answers = FormLines(A);
  const std::vector<std::string> pieces = FormPieces(2);
  ASSERT_EQ(answers.size(), 23u);
  for (const Case& c : cases) {
    const std::string what = std::string("choice ") + c.Choice + " after " + std::to_string(c.Answered) +
                             " answers" + (c.End.empty() ? "" : " and an end mark");
    Prepare("base.dat", ARecord + BRecord + CRecord);
    std::vector<std::string> given(answers.begin(),
                                   answers.begin() + static_cast<std::ptrdiff_t>(c.Answered));
    const bool modify = std::string(c.Choice) == "5";
    std::string input =
        OpenInput("base.dat") + c.Choice + "\n" + (modify ? "2\n" : "") + Answers(given) + c.End;
    RunResult run = Run(input);
    const std::string before =
        modify ? ModifyPrompt + Line("Введите новые значения для записи 2") : std::string();
    EXPECT_EQ(run.Out,
              OpenOutput("base.dat") + Separator + before + Join(pieces, c.Answered + 1) + MenuText())
        << what;
    EXPECT_EQ(run.Err, "") << what;
    EXPECT_EQ(run.ExitCode, 0) << what;
    EXPECT_EQ(Bytes("base.dat"), ARecord + BRecord + CRecord) << what;
  }
}

// ---- Delete and modify -------------------------------------------------------------

TEST_F(RecordCommands, DeleteMovesTheLastRecordIntoTheGap) {
  struct Case {
    int Number;
    std::string After;
  };
  const Case cases[] = {{1, CRecord + BRecord}, {2, ARecord + CRecord}, {3, ARecord + BRecord}};
  for (const Case& c : cases) {
    Prepare("base.dat", ARecord + BRecord + CRecord);
    RunResult run = Run(OpenInput("base.dat") + "4\n" + std::to_string(c.Number) + "\n0\n");
    EXPECT_EQ(run.Out,
              OpenOutput("base.dat") + Separator + DeletePrompt + RecordDeleted + "\r\n" + MenuText())
        << "delete " << c.Number;
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(Bytes("base.dat"), c.After) << "delete " << c.Number;
  }
}

TEST_F(RecordCommands, DeletingTheOnlyRecordEmptiesTheFile) {
  Prepare("base.dat", ARecord);
  RunResult run = Run(OpenInput("base.dat") + "4\n1\n6\n0\n");
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + DeletePrompt + RecordDeleted + "\r\n" + MenuText() +
                         ShowEmpty + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(FileSize(PathOf("base.dat")), 0);
}

TEST_F(RecordCommands, DeleteFromTwoRecordsAndAPartialPieceCutsThePiece) {
  Prepare("base.dat", ARecord + BRecord + std::string(100, 'p'));
  RunResult run = Run(OpenInput("base.dat") + "4\n1\n0\n");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Bytes("base.dat"), BRecord);
}

TEST_F(RecordCommands, RecordNumbersOutsideTheFileAreRefusedWithTheFileUnchanged) {
  struct Case {
    const char* Choice;
    const char* Number;
    std::string File;
  };
  const std::string three = ARecord + BRecord + CRecord;
  const Case cases[] = {
      {"4", "0", three},
      {"4", "-5", three},
      {"4", "4", three},
      {"4", "2147483647", three},
      {"5", "0", three},
      {"5", "-5", three},
      {"5", "4", three},
      {"5", "-2147483648", three},
      {"4", "1", ""},
      {"5", "1", ""},
      {"4", "1", std::string(642, 'p')},
      {"4", "2", ARecord + std::string(100, 'p')},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("choice ") + c.Choice + " number " + c.Number + " in a file of " +
                             std::to_string(c.File.size()) + " bytes";
    Prepare("base.dat", c.File);
    RunResult run = Run(OpenInput("base.dat") + c.Choice + "\n" + c.Number + "\n0\n");
    const std::string& prompt = std::string(c.Choice) == "4" ? DeletePrompt : ModifyPrompt;
    EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + prompt + BadNumber + MenuText()) << what;
    EXPECT_EQ(run.Err, "") << what;
    EXPECT_EQ(run.ExitCode, 0) << what;
    EXPECT_EQ(Bytes("base.dat"), c.File) << what;
  }
}

TEST_F(RecordCommands, CommandsAfterARefusedNumberWorkOnTheFile) {
  Prepare("base.dat", ARecord + BRecord);
  RunResult run = Run(OpenInput("base.dat") + "4\n3\n4\n1\n0\n");
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + DeletePrompt + BadNumber + MenuText() + Separator +
                         DeletePrompt + RecordDeleted + "\r\n" + MenuText());
  EXPECT_EQ(Bytes("base.dat"), BRecord);
}

TEST_F(RecordCommands, ModifyReplacesOneRecordAndLeavesTheOthers) {
  Prepare("base.dat", ARecord + BRecord + CRecord);
  Student replacement{Cp("Новиков Олег"), 1, 99, MadeUpSessions(2, Cp("Н"))};
  RunResult run = Run(OpenInput("base.dat") + "5\n2\n" + Answers(FormLines(replacement)) + "0\n");
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + ModifyPrompt +
                         Line("Введите новые значения для записи 2") + FormDialogue(2) +
                         Line("Запись изменена!") + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  std::string bytes = Bytes("base.dat");
  ASSERT_EQ(bytes.size(), 3 * RecordSize);
  EXPECT_EQ(bytes.substr(0, RecordSize), ARecord);
  EXPECT_EQ(bytes.substr(2 * RecordSize), CRecord);
  EXPECT_EQ(RecordsOf(bytes)[1], SignificantOf(replacement));
}

// ---- Show --------------------------------------------------------------------------

TEST_F(RecordCommands, ShowListsEveryRecordUnderItsNumber) {
  // Records with Course 0 come from imports and from gaps left by writes past
  // the end; they have no session lines.
  std::string file = ARecord + RecordOf(Student{Cp("Без сессий"), 0, 0, {}}, 'z');
  std::string expected = Cp("№1 ") + AListing + Line("№2 Без сессий, 0 курс, 0 группа.");
  for (int i = 3; i <= 10; ++i) {
    file += RecordOf(Student{Concat("R", i), 0, i, {}});
    expected += Cp("№") + std::to_string(i) + " R" + std::to_string(i) + Cp(", 0 курс, ") +
                std::to_string(i) + Line(" группа.");
  }
  Prepare("base.dat", file);
  RunResult run = Run(OpenInput("base.dat") + "6\n6\n0\n");
  const std::string show = Separator + expected + ShowDone + "\r\n" + MenuText();
  // The second show opens the file afresh and lists the same.
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + show + show);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Bytes("base.dat"), file);
}

TEST_F(RecordCommands, ShowSaysEmptyForAFileWithoutAWholeRecord) {
  for (std::size_t size : {0u, 1u, 642u}) {
    Prepare("base.dat", std::string(size, 'p'));
    RunResult run = Run(OpenInput("base.dat") + "6\n0\n");
    EXPECT_EQ(run.Out, OpenOutput("base.dat") + ShowEmpty + MenuText()) << size << " bytes";
    EXPECT_EQ(run.ExitCode, 0);
  }
}

TEST_F(RecordCommands, ShowIgnoresAPartialPieceAtTheEnd) {
  Prepare("base.dat", ARecord + ARecord + std::string(100, 'p'));
  RunResult run = Run(OpenInput("base.dat") + "6\n0\n");
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + Cp("№1 ") + AListing + Cp("№2 ") + AListing +
                         ShowDone + "\r\n" + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
}

// Records from elsewhere can hold length bytes above the capacity and courses
// above 5: the listing keeps to the record's own bytes.
TEST_F(RecordCommands, ShowKeepsOddRecordsWithinTheirBytes) {
  std::string odd(RecordSize, 'e');
  odd[0] = static_cast<char>(200);  // name length above 40
  odd.replace(1, 40, std::string(40, 'N'));
  odd[recordbytes::CourseOffset] = static_cast<char>(200);
  odd[recordbytes::GroupOffset] = 1;
  for (std::size_t s = 0; s < 10; ++s) {
    for (std::size_t j = 0; j < 5; ++j) {
      std::size_t at = recordbytes::ExamOffset(s, j);
      odd[at] = static_cast<char>(s == 0 && j == 0 ? 11 : 255);  // exam name lengths above 10
      odd[at + 11] = static_cast<char>(j + 1);
    }
  }
  std::string six = RecordOf(Student{"Six", 6, 2, MadeUpSessions(10, "S")});
  Prepare("base.dat", six + odd);
  RunResult run = Run(OpenInput("base.dat") + "6\n0\n");
  std::string expected = Cp("№1 Six, 6 курс, 2 группа.\r\n");
  for (int s = 1; s <= 10; ++s) {
    expected += Cp("  Сессия ") + std::to_string(s) + ": ";
    for (int j = 1; j <= 5; ++j) {
      expected += Concat("S", s, ".", j, ": ", 2 + (s - 1 + j - 1) % 4, ", ");
    }
    expected += "\r\n";
  }
  expected += Cp("№2 ") + std::string(40, 'N') + Cp(", 200 курс, 1 группа.\r\n");
  for (int s = 1; s <= 10; ++s) {
    expected += Cp("  Сессия ") + std::to_string(s) + ": ";
    for (int j = 1; j <= 5; ++j) expected += "eeeeeeeeee: " + std::to_string(j) + ", ";
    expected += "\r\n";
  }
  EXPECT_EQ(run.Out, OpenOutput("base.dat") + Separator + expected + ShowDone + "\r\n" + MenuText());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Bytes("base.dat"), six + odd);
}

}  // namespace
