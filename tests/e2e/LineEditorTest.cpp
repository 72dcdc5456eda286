// The line editor at a terminal the editor knows: the editing keys over
// Cyrillic text, a history of each kind of answer, Tab at an exam name; and a
// terminal it does not know (or a build without it), where a key's sequence
// is refused as ever. Each runs under a UTF-8 locale and under the C locale.
#include <gtest/gtest.h>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "TerminalRun.h"

namespace {

#ifdef STUDENTS_LINE_EDITING
constexpr bool Editing = true;
#else
constexpr bool Editing = false;
#endif

constexpr const char* NoTerminalOnWindows = "the Windows program is driven through pipes only here";

const std::string Left = "\x1b[D", Right = "\x1b[C", Up = "\x1b[A", Down = "\x1b[B";
const std::string Home = "\x1b[H", End = "\x1b[F", Delete = "\x1b[3~";
const std::string Backspace = "\x7f", CtrlA = "\x01", CtrlE = "\x05", CtrlU = "\x15", CtrlW = "\x17";

std::string Shown(std::string_view text) {
  return Utf8(Cp(text));
}

struct LineEditorTest : ::testing::TestWithParam<std::string> {
  std::string Dir = MakeScratchDir();
  ~LineEditorTest() override { RemoveTree(Dir); }

  TerminalOptions Options(const std::string& term = "TERM=xterm") const {
    TerminalOptions options;
    options.LineMode = false;
    options.Environment = {GetParam(), term};
    if (GetParam() != "LC_ALL=C") options.Environment.push_back("LANG=C.UTF-8");
    return options;
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
};

// A run answered question by question: each answer is typed once its
// question has been shown after the last one answered.
struct Dialogue {
  TerminalRun& Run;
  std::size_t Seen = 0;

  void Answer(const std::string& prompt, const std::string& keys) {
    const std::string shown = Shown(prompt);
    std::size_t at = std::string::npos;
    ASSERT_TRUE(Run.WaitUntil([&] { return (at = Run.Output.find(shown, Seen)) != std::string::npos; }))
        << "no '" << prompt << "' in: " << Run.Output.substr(Seen);
    Seen = at + shown.size();
    // The editor shows its prompt and reads keys once it has the terminal
    // in its own mode; a key typed while the terminal still edits lines
    // itself would meet the terminal's Ctrl+W.
    if (Editing && !keys.empty()) {
      ASSERT_TRUE(Run.WaitUntil([&] { return Run.KeysGoStraightThrough(); }))
          << "the editor never took the keys";
    }
    Run.Type(keys);
  }

  // Adds a record of course 1, group 7 through the form, the name and the
  // first exam name typed as `nameKeys` and `examKeys`, the other exams "x".
  void AddThroughForm(const std::string& nameKeys, const std::string& examKeys) {
    Answer("Ваш выбор: ", "3\r");
    Answer("Введите ФИО: ", nameKeys + "\r");
    Answer("Введите курс: ", "1\r");
    Answer("Введите группу: ", "7\r");
    Answer("Название 1-го экзамена: ", examKeys + "\r");
    Answer("Оценка за 1-й экзамен: ", "5\r");
    for (int exam = 2; exam <= 10; ++exam) {
      Answer("экзамена: ", "x\r");
      Answer("экзамен: ", "4\r");
    }
    Answer("Запись добавлена!", "");
  }

  void Open(const std::string& name) {
    Answer("Ваш выбор: ", "2\r");
    Answer("Имя файла для открытия: ", name + "\r");
  }
};

std::string StoredRecord(const std::string& name, const std::string& firstExam) {
  recordbytes::Record stored;
  stored.Name(Cp(name)).Course(1).Group(7).Exam(1, 1, Cp(firstExam), 5);
  for (int exam = 2; exam <= 10; ++exam) stored.Exam(1 + (exam - 1) / 5, 1 + (exam - 1) % 5, "x", 4);
  return stored.Bytes;
}

}  // namespace

// The editing keys change the line where the cursor is, over Cyrillic
// letters too; what is stored is the line as edited, never a key's bytes.
TEST_P(LineEditorTest, TheEditingKeysEditTheLine) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  if (!Editing) GTEST_SKIP() << "built without the line editor";
  struct Case {
    const char* What;
    std::string Keys;
    std::string Stored;
  };
  const Case cases[] = {
      {"Left and Backspace", Shown("Иванов") + Left + Left + Backspace + Shown("Ы"), "ИваЫов"},
      {"Home, End and Right",
       Shown("ван") + Home + Shown("И") + End + Shown("ов") + Home + Right + Right + "x", "Ивxанов"},
      {"Delete under the cursor", Shown("Петрров") + Left + Left + Left + Delete, "Петров"},
      {"Ctrl+A and Ctrl+E", Shown("Ив") + CtrlA + "X" + CtrlE + "Z", "XИвZ"},
      {"Ctrl+U takes the line", Shown("не тот") + CtrlU + Shown("Сидоров"), "Сидоров"},
      {"Ctrl+W takes a word", Shown("Петров Пётр") + CtrlW + Shown("Иван"), "Петров Иван"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(Path("f"), "");
    TerminalRun run(Dir, Options());
    Dialogue dialogue{run};
    dialogue.Open("f");
    dialogue.AddThroughForm(c.Keys, Shown("Матан"));
    dialogue.Answer("Ваш выбор: ", "0\r");
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(Path("f")), StoredRecord(c.Stored, "Матан"));
  }
}

// Up brings back the answers given at the same kind of question, the latest
// first, and Down goes forward again; names and exam names each have their
// own. Tab at an exam name completes to an exam name of the file's records.
TEST_P(LineEditorTest, HistoriesOfEachKindAndTabAtAnExamName) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  if (!Editing) GTEST_SKIP() << "built without the line editor";
  recordbytes::Record seen;
  seen.Name("Old").Course(1).Group(1).Exam(1, 1, Cp("Матанализ"), 5).Exam(1, 2, Cp("Физика"), 4);
  WriteFileBytes(Path("f"), seen.Bytes);
  TerminalRun run(Dir, Options());
  Dialogue dialogue{run};
  dialogue.Open("f");
  dialogue.AddThroughForm(Shown("Иванов"), Shown("Мат") + "\t");
  // Up at a name: the last name, not the exam names given since; Down goes
  // back to the line being typed, and Up again to the last name.
  dialogue.AddThroughForm(Up + Down + Up + Shown(" Иван"), Up);
  dialogue.AddThroughForm(Up, Shown("Ф") + "\t");
  dialogue.Answer("Ваш выбор: ", "0\r");
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_EQ(ReadFileBytes(Path("f")), seen.Bytes + StoredRecord("Иванов", "Матанализ") +
                                          StoredRecord("Иванов Иван", "x") +
                                          StoredRecord("Иванов Иван", "Физика"));
}

// Where the editor knows no such terminal, TERM=dumb among them, the keys'
// bytes reach the answer and it is refused, as without an editor at all.
TEST_P(LineEditorTest, WithoutAnEditorAKeysSequenceIsRefused) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  std::vector<std::string> terms = {"TERM=dumb", "TERM=no-such-terminal"};
  if (!Editing) terms.push_back("TERM=xterm");
  for (const std::string& term : terms) {
    SCOPED_TRACE(term);
    WriteFileBytes(Path("f"), "");
    TerminalOptions options = Options(term);
    options.LineMode = true;
    TerminalRun run(Dir, options);
    ASSERT_TRUE(run.WaitFor(Shown("Ваш выбор: ")));
    run.Type("2\nf\n3\n" + Shown("Ив") + Left + Shown("анов") + "\n");
    ASSERT_TRUE(run.WaitFor(Shown("Управляющие символы в ответе не допускаются.\r\nВведите ФИО: ")))
        << run.Output;
    EXPECT_EQ(run.Output.find("No entry"), std::string::npos) << run.Output;
    run.Type("\x04");
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(Path("f")), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, LineEditorTest, ::testing::Values("LC_ALL=C.UTF-8", "LC_ALL=C"),
                         [](const auto& info) { return info.index == 0 ? "Utf8" : "CLocale"; });
