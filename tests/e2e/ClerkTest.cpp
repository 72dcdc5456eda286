// What the menu does for a person at a terminal beyond the dialogue that
// scripts get: leaving a command, a file name asked again, limits said, a
// confirmed delete, modify's defaults. Each runs on a pseudo-terminal under
// a UTF-8 locale and under the C locale (whose terminal speaks UTF-8 too).
#include <gtest/gtest.h>

#include <csignal>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "TerminalRun.h"

namespace {

constexpr const char* NoTerminalOnWindows = "the Windows program is driven through pipes only here";

constexpr char CtrlC = '\x03';
constexpr char CtrlD = '\x04';

struct ClerkTest : ::testing::TestWithParam<std::vector<std::string>> {
  std::string Dir = MakeScratchDir();
  ~ClerkTest() override { RemoveTree(Dir); }

  TerminalOptions Options() const {
    TerminalOptions options;
    options.Environment = GetParam();
    return options;
  }

  // A record file `fileName` of the given records.
  void WriteRecords(const std::string& fileName, const std::vector<recordbytes::Record>& records) {
    std::string bytes;
    for (const recordbytes::Record& record : records) bytes += record.Bytes;
    WriteFileBytes(Dir + "/" + fileName, bytes);
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
};

// Shown on the terminal: Windows-1251 text in the terminal's UTF-8.
std::string Shown(std::string_view text) {
  return Utf8(Cp(text));
}

const std::string Cancelled = Shown("Отменено.\r\n");

// The prompt of the menu once it has been shown `times` times.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string MenuPrompt = Shown("Ваш выбор: ");

}  // namespace

// Ctrl+D or Ctrl+C at any question of a command leaves that command with
// nothing written; the menu comes again and the current file stays.
TEST_P(ClerkTest, ACommandIsLeftWithCtrlDOrCtrlC) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  struct Case {
    const char* What;
    std::string Typed;   // after the file f of one record is open
    std::string Prompt;  // the question the key answers
    char Key;
  };
  const std::string group = "Введите группу: ", number = "Введите номер записи, которую надо ";
  const Case cases[] = {
      {"add, in the middle of the form", "3\nПетров\n2\n", group, CtrlD},
      {"add, in the middle of the form", "3\nПетров\n2\n", group, CtrlC},
      {"add, at an exam name", "3\nПетров\n1\n7\nМатан\n5\n", "Название 2-го экзамена: ", CtrlD},
      {"modify, in the form", "5\n1\nСидоров\n", "Введите курс", CtrlC},
      {"modify, at the number", "5\n", number + "изменить: ", CtrlD},
      {"delete, at the number", "4\n", number + "удалить: ", CtrlC},
      {"open, at the name", "2\n", "Имя файла для открытия: ", CtrlD},
      {"create, at the name", "1\n", "Имя нового файла: ", CtrlC},
      {"create, at the replacement question", "1\nf\n", "заменить? (y/n): ", CtrlD},
      {"export, at the name", "8\n", "в который нужно записать: ", CtrlC},
      {"import, at the name", "9\n", "из которого надо загрузить: ", CtrlD},
      {"selection, at the name", "7\n", "Введите имя файла для оезультатов: ", CtrlC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.What) + (c.Key == CtrlD ? " with Ctrl+D" : " with Ctrl+C"));
    WriteRecords("f", {recordbytes::Record().Name(Cp("Иванов")).Course(1).Group(7)});
    const std::string before = ReadFileBytes(Path("f"));
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n");
    ASSERT_TRUE(run.WaitFor(Utf8(FileOpened("f"))));
    run.Type(c.Typed);
    // The key is pressed only once the program waits for the answer.
    const std::size_t waited = run.Output.size();
    const std::string prompt = Shown(c.Prompt);
    ASSERT_TRUE(run.WaitUntil([&] { return run.Output.find(prompt, waited) != std::string::npos; }))
        << run.Output;
    ASSERT_TRUE(run.WaitUntil([&] { return run.WaitsForInput(); }));
    run.Type(std::string(1, c.Key));
    ASSERT_TRUE(run.WaitFor(Cancelled + Utf8(MenuText()))) << run.Output;
    // The file is still the current one, and as it was.
    run.Type("6\n");
    ASSERT_TRUE(run.WaitFor(Shown("№1 Иванов, 1 курс, 7 группа."))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(Path("f")), before);
    EXPECT_EQ(Count(run.Output, Cancelled), 1u);
  }
}

// At the menu's own prompt Ctrl+D ends the program as choice 0 does, and
// Ctrl+C ends it as the signal does.
TEST_P(ClerkTest, AtTheMenuCtrlDEndsTheProgramAndCtrlCInterruptsIt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  {
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type(std::string(1, CtrlD));
    EXPECT_EQ(run.WaitForExit(), 0);
  }
  {
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    // After a command was left, the menu's prompt is the menu's again.
    run.Type("2\n");
    ASSERT_TRUE(run.WaitFor(Utf8(OpenPrompt)));
    // Ctrl+C leaves a question only while the program waits for the answer;
    // pressed while it works (even on the way from its prompt to the wait),
    // it ends the program.
    ASSERT_TRUE(run.WaitUntil([&] { return run.WaitsForInput(); }));
    run.Type(std::string(1, CtrlC));
    ASSERT_TRUE(run.WaitFor(Cancelled + Utf8(MenuText())));
    ASSERT_TRUE(run.WaitUntil([&] { return run.WaitsForInput(); }));
    run.Type(std::string(1, CtrlC));
    EXPECT_EQ(run.WaitForExit(), -1);
    EXPECT_EQ(run.EndSignal, SIGINT);
  }
}

// A file name that cannot be used is said with its reason and asked again,
// at choices 1, 2 and 7 to 9; the next good name is taken, and an empty one
// goes back to the menu.
TEST_P(ClerkTest, AFileNameThatCannotBeUsedIsAskedAgain) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string refused = "С этим файлом работать нельзя: ";
  const std::string longName(300, 'x');
  struct Case {
    const char* What;
    std::string Choice;
    std::string BadName;
    std::string Reason;  // the line that refuses it
    std::string Prompt;  // asked again
    std::string GoodName;
    std::string Done;  // what the good name gives
  };
  const Case cases[] = {
      {"create in no folder", "1", "нет/f", refused + "нет такого пути.", "Имя нового файла: ", "g",
       "Файл \"g\" создан!"},
      {"create with a name too long", "1", longName, refused + "нет такого пути.", "Имя нового файла: ", "g",
       "Файл \"g\" создан!"},
      {"open a name that is not there", "2", "нет.dat", "Такого файла нет!", "Имя файла для открытия: ", "f",
       "Файл \"f\" открыт!"},
      {"selection into no folder", "7", "нет/r", refused + "нет такого пути.",
       "Введите имя файла для оезультатов: ", "r", "Файл \"r\" создан!"},
      {"selection with a name too long", "7", longName, refused + "нет такого пути.",
       "Введите имя файла для оезультатов: ", "r", "Файл \"r\" создан!"},
      {"selection into the current file", "7", "f",
       "Ошибка! Это текущий файл, результаты нужно записать в другой файл.",
       "Введите имя файла для оезультатов: ", "r", "Файл \"r\" создан!"},
      {"export into no folder", "8", "нет/x.txt", refused + "нет такого пути.",
       "Введите имя текстового файла, в который нужно записать: ", "x.txt", "Выполнено!"},
      {"import of a name that is not there", "9", "нет.txt", "Такого файла не существует!",
       "Введите имя текстового файла, из которого надо загрузить: ", "t.txt", "Выполнено!"},
      {"import of the current record file", "9", "f", refused + "файл занят другой программой.",
       "Введите имя текстового файла, из которого надо загрузить: ", "t.txt", "Выполнено!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    RemoveTree(Dir);
    Dir = MakeScratchDir();
    WriteRecords("f", {recordbytes::Record().Name("Ivanov").Course(1).Group(7)});
    WriteFileBytes(Path("t.txt"), "Petrov: 0 3 \r\n");
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n");
    ASSERT_TRUE(run.WaitFor(Utf8(FileOpened("f"))));
    run.Type(c.Choice + "\n" + c.BadName + "\n");
    const std::string again = Shown(c.Reason + "\r\n" + c.Prompt);
    ASSERT_TRUE(run.WaitFor(again)) << run.Output;
    run.Type(c.GoodName + "\n");
    ASSERT_TRUE(run.WaitFor(Shown(c.Done))) << run.Output;
    // The same slip, then an empty answer: back to the menu.
    run.Type(c.Choice + "\n" + c.BadName + "\n");
    const std::size_t before = run.Output.size();
    ASSERT_TRUE(run.WaitUntil([&] {
      return run.Output.find(again, before - again.size()) != std::string::npos;
    })) << run.Output;
    run.Type("\n");
    ASSERT_TRUE(run.WaitUntil([&] { return run.Output.find(Utf8(MenuText()), before) != std::string::npos; }))
        << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(run.Output.find("Exception"), std::string::npos);
  }
}

// A name longer than its field, an answer with a key's escape sequence in
// it, or one with a character Windows-1251 lacks, is refused with the reason
// and asked again; what is stored is the answer that was taken, whole.
TEST_P(ClerkTest, LimitsAndEscapeSequencesAreRefusedNotStored) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string name40 = "Константинопольский-Оглы Александр Иван";  // 39
  struct Case {
    const char* What;
    std::string Refused;  // typed at the question
    std::string Reason;
    std::string Prompt;  // the question again
  };
  const Case cases[] = {
      {"a name of 41 characters", name40 + "ич", "Не длиннее 40 знаков.", "Введите ФИО: "},
      {"Left in a name", "Ив\x1b[Dанов", "Управляющие символы в ответе не допускаются.", "Введите ФИО: "},
      {"Up in a name", "\x1b[A", "Управляющие символы в ответе не допускаются.", "Введите ФИО: "},
      {"an exam name of 11 characters", "Информатика", "Не длиннее 10 знаков.", "Название 1-го экзамена: "},
      {"a tab in an exam name", "Мат\tан", "Управляющие символы в ответе не допускаются.",
       "Название 1-го экзамена: "},
      {"letters Windows-1251 lacks in a name", "Иван 日本",
       "В ответе есть знак, которого нет в Windows-1251.", "Введите ФИО: "},
      {"a Greek letter in an exam name", "Ω-анализ", "В ответе есть знак, которого нет в Windows-1251.",
       "Название 1-го экзамена: "},
      {"bytes that are no UTF-8 in a name", "А\xFF\xFEБ", "В ответе есть знак, которого нет в Windows-1251.",
       "Введите ФИО: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteRecords("f", {});
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    const bool examName = c.Prompt.starts_with("Название");
    run.Type("2\nf\n3\n");
    if (examName) run.Type(name40 + "ч\n1\n7\n");
    run.Type(c.Refused + "\n");
    const std::string again = Shown(c.Reason + "\r\n" + c.Prompt);
    ASSERT_TRUE(run.WaitFor(again)) << run.Output;
    if (!examName) run.Type(name40 + "ч\n1\n7\n");
    run.Type("Информатик\n5\n");
    for (int exam = 1; exam < 10; ++exam) run.Type("x\n4\n");
    ASSERT_TRUE(run.WaitFor(Utf8(RecordAdded))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    recordbytes::Record stored;
    stored.Name(Cp(name40 + "ч")).Course(1).Group(7).Exam(1, 1, Cp("Информатик"), 5);
    for (int exam = 2; exam <= 10; ++exam) stored.Exam(1 + (exam - 1) / 5, 1 + (exam - 1) % 5, "x", 4);
    EXPECT_EQ(ReadFileBytes(Path("f")), stored.Bytes);
  }
}

// Delete asks once, naming the record: «д» or «y» (any case, or the whole
// word) deletes it, anything else keeps it and says so.
TEST_P(ClerkTest, DeleteAsksOnceBeforeTheRecordGoes) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const recordbytes::Record first =
      recordbytes::Record().Name(Cp("Иванов Иван Иванович")).Course(3).Group(31);
  const recordbytes::Record second = recordbytes::Record().Name("Petrov").Course(1).Group(2);
  struct Case {
    std::string Answer;
    bool Deletes;
  };
  const Case cases[] = {{"д", true},   {"Д", true},    {"y", true},   {"Y", true},
                        {" д ", true}, {"", false},    {"да", false}, {"yes", false},
                        {"н", false},  {"нет", false}, {"n", false},  {"дa-нет", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("answer '" + c.Answer + "'");
    WriteRecords("f", {first, second});
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n4\n1\n");
    ASSERT_TRUE(run.WaitFor(Shown("Удалить запись 1 (Иванов Иван Иванович, 3 курс, 31 группа)? [д/Н]: ")))
        << run.Output;
    run.Type(c.Answer + "\n");
    ASSERT_TRUE(run.WaitFor(Shown(c.Deletes ? "удаляем... удалено!\r\n" : "Запись не удалена.\r\n")))
        << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(ReadFileBytes(Path("f")), c.Deletes ? second.Bytes : first.Bytes + second.Bytes);
  }
}

// Modify shows each present value as the question's default, and an empty
// answer keeps it: one mark of a fifth-year student is changed with Enter
// for everything else. A higher course keeps the sessions the record had and
// asks the new ones with no default.
TEST_P(ClerkTest, ModifyKeepsWhatIsNotChanged) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  recordbytes::Record fifth;
  fifth.Name(Cp("Иванов Иван Иванович")).Course(5).Group(31);
  for (int s = 1; s <= 10; ++s)
    for (int j = 1; j <= 5; ++j) fifth.Exam(s, j, Cp("Экз") + std::to_string(s * 10 + j), 3 + (s + j) % 3);
  {
    WriteRecords("f", {fifth});
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n5\n1\n");
    ASSERT_TRUE(run.WaitFor(Shown("Введите ФИО [Иванов Иван Иванович]: "))) << run.Output;
    run.Type("\n");
    ASSERT_TRUE(run.WaitFor(Shown("Введите курс [5]: "))) << run.Output;
    run.Type("\n");
    ASSERT_TRUE(run.WaitFor(Shown("Введите группу [31]: "))) << run.Output;
    run.Type("\n");
    // Every exam but the third of the tenth session is kept as it is.
    for (int s = 1; s <= 10; ++s)
      for (int j = 1; j <= 5; ++j) run.Type(s == 10 && j == 3 ? "\n2\n" : "\n\n");
    ASSERT_TRUE(run.WaitFor(Utf8(RecordModified))) << run.Output;
    EXPECT_NE(run.Output.find(Shown("Название 3-го экзамена [Экз103]: ")), std::string::npos);
    EXPECT_NE(run.Output.find(Shown("Оценка за 3-й экзамен [4]: ")), std::string::npos);
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    recordbytes::Record changed = fifth;
    changed.Exam(10, 3, Cp("Экз103"), 2);
    EXPECT_EQ(ReadFileBytes(Path("f")), changed.Bytes);
  }
  {
    recordbytes::Record first;
    first.Name("Petrov").Course(1).Group(7);
    for (int s = 1; s <= 2; ++s)
      for (int j = 1; j <= 5; ++j) first.Exam(s, j, Concat("e", s * 10 + j), 5);
    WriteRecords("f", {first});
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n5\n1\n\n2\n\n");
    for (int exam = 0; exam < 10; ++exam) run.Type("\n\n");
    const std::string fresh = Shown("Сейссия №3: \r\nНазвание 1-го экзамена: ");
    ASSERT_TRUE(run.WaitFor(fresh)) << run.Output;
    for (int exam = 0; exam < 10; ++exam) run.Type("n\n4\n");
    ASSERT_TRUE(run.WaitFor(Utf8(RecordModified))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    recordbytes::Record second = first;
    second.Course(2);
    for (int s = 3; s <= 4; ++s)
      for (int j = 1; j <= 5; ++j) second.Exam(s, j, "n", 4);
    EXPECT_EQ(ReadFileBytes(Path("f")), second.Bytes);
  }
}

// A part of a name where delete or modify asks a record's number lists the
// records whose name holds it (as find matches), at most a screen of them,
// and asks again; the only match is offered as the answer's default.
TEST_P(ClerkTest, ANameWhereANumberIsAskedSearches) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string deleteQuestion = "Введите номер записи, которую надо удалить";
  std::vector<recordbytes::Record> records = {
      recordbytes::Record().Name(Cp("Иванов Иван Иванович")).Course(3).Group(31),
      recordbytes::Record().Name(Cp("Петров Пётр")).Course(1).Group(2),
      recordbytes::Record().Name(Cp("ИВАНОВА Мария")).Course(2).Group(5),
  };
  // More matches than a screen of 24 rows shows.
  for (int i = 0; i < 30; ++i) records.push_back(recordbytes::Record().Name("Student " + std::to_string(i)));
  struct Case {
    const char* What;
    std::string Typed;  // after the menu's choice
    std::string Shows;  // the listing and the question again
  };
  const Case cases[] = {
      {"two matches, letter case ignored", "иванов\n",
       "№1 Иванов Иван Иванович, 3 курс, 31 группа.\r\n№3 ИВАНОВА Мария, 2 курс, 5 группа.\r\n" +
           deleteQuestion + ": "},
      {"one match, offered", "Пётр\n", "№2 Петров Пётр, 1 курс, 2 группа.\r\n" + deleteQuestion + " [2]: "},
      {"none", "Сидоров\n", "Таких записей нет.\r\n" + deleteQuestion + ": "},
      {"more than a screen", "student\n",
       "№24 Student 20, 0 курс, 0 группа.\r\n… и ещё 9\r\n" + deleteQuestion + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteRecords("f", records);
    const std::string before = ReadFileBytes(Path("f"));
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n4\n" + c.Typed);
    ASSERT_TRUE(run.WaitFor(Shown(c.Shows))) << run.Output;
    // Nothing was deleted by the search; leaving the question leaves delete.
    run.Type(std::string(1, CtrlD));
    ASSERT_TRUE(run.WaitFor(Cancelled)) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(ReadFileBytes(Path("f")), before);
  }
  // Delete: the only match taken with Enter, then confirmed.
  {
    WriteRecords("f", records);
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n4\nпетр\n\n");
    ASSERT_TRUE(run.WaitFor(Shown("Удалить запись 2 (Петров Пётр, 1 курс, 2 группа)? [д/Н]: ")))
        << run.Output;
    run.Type("д\n0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    std::vector<recordbytes::Record> left = records;
    left[1] = left.back();
    left.pop_back();
    std::string bytes;
    for (const recordbytes::Record& record : left) bytes += record.Bytes;
    EXPECT_EQ(ReadFileBytes(Path("f")), bytes);
  }
  // Modify: a number typed over the offered one is taken.
  {
    WriteRecords("f", records);
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(MenuPrompt));
    run.Type("2\nf\n5\nпетр\n1\n");
    ASSERT_TRUE(run.WaitFor(Shown("Введите ФИО [Иванов Иван Иванович]: "))) << run.Output;
    ASSERT_TRUE(run.WaitUntil([&] { return run.WaitsForInput(); }));
    run.Type(std::string(1, CtrlC));
    ASSERT_TRUE(run.WaitFor(Cancelled)) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ClerkTest,
                         ::testing::Values(std::vector<std::string>{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"},
                                           std::vector<std::string>{"LC_ALL=C"}),
                         [](const auto& info) { return info.index == 0 ? "Utf8" : "CLocale"; });
