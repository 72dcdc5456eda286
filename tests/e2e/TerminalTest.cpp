// The program on a pseudo-terminal under a UTF-8 locale: text is converted
// between the terminal's UTF-8 and the program's Windows-1251 at each stream
// that is a terminal, and passes unchanged through pipes and files. Under a
// Windows-1251 locale the terminal gets the program's bytes as they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "ScratchLocale.h"
#include "SystemCallTracer.h"
#include "SystemCp1251.h"
#include "TerminalRun.h"

namespace {

// The Windows program has no conversion of its own at a terminal: the console
// is switched to code page 1251, and a pseudo-terminal under Wine is no
// Windows console.
constexpr const char* NoTerminalOnWindows =
    "the Windows program speaks Windows-1251 to a console set to code page 1251; it does not convert at a "
    "POSIX terminal";

struct TerminalTest : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~TerminalTest() override { RemoveTree(Dir); }

  // A record file of one record named `name` (Windows-1251), course 1.
  void WriteRecordFile(const std::string& fileName, std::string_view name) {
    WriteFileBytes(Dir + "/" + fileName, recordbytes::Record().Name(name).Course(1).Group(7).Bytes);
  }
};

// Creates record file f, adds a course 1 student of the given name (as the
// terminal or pipe delivers it), lists the file and ends.
std::string AddAndListInput(std::string_view name) {
  std::string input = "1\nf\n3\n" + std::string(name) + "\n1\n7\n";
  for (int exam = 0; exam < 10; ++exam) input += "x\n5\n";
  return input + "6\n0\n";
}

std::string StoredName(const std::string& recordFile) {
  std::string bytes = ReadFileBytes(recordFile);
  if (bytes.size() != recordbytes::RecordSize)
    return "<record file of " + std::to_string(bytes.size()) + " bytes>";
  return bytes.substr(1, static_cast<unsigned char>(bytes[0]));
}

TEST_F(TerminalTest, MenuArrivesInUtf8WithThePromptBeforeAnyInput) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  TerminalRun run(Dir);
  const std::string menu = Utf8(MenuText());
  ASSERT_TRUE(run.WaitFor(menu)) << run.Output;
  EXPECT_EQ(run.Output, menu);
  run.Type("12\n");
  const std::string again = Utf8(Cp("Некорректный ввод\r\nВаш выбор: "));
  ASSERT_TRUE(run.WaitFor(menu + again)) << run.Output;
  run.Type("0\n");
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(run.Output, menu + again);
}

TEST_F(TerminalTest, NamesTypedInUtf8AreStoredInWindows1251AndListedBackInUtf8) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  struct Case {
    const char* Typed;   // UTF-8, as the terminal sends it
    std::string Stored;  // Windows-1251, as the record file keeps it
  };
  const Case cases[] = {
      {"Иванов Пётр", Cp("Иванов Пётр")},
      {"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеё", Cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеё")},
      // A character without a Windows-1251 form, or bytes that are no UTF-8,
      // are refused and asked again (ClerkTest's limits).
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    RemoveTree(Dir + "/f");
    TerminalRun run(Dir);
    ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
    run.Type(AddAndListInput(c.Typed));
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(StoredName(Dir + "/f"), c.Stored);
    EXPECT_NE(run.Output.find(Utf8(Cp("№1 ") + c.Stored + Cp(", 1 курс, 7 группа.")) + "\r\n"),
              std::string::npos)
        << run.Output;
  }
}

// The program's reads of standard input, traced: each read's bytes, in order.
struct TracedReads {
  std::string Trace;  // the trace file

  std::vector<std::string> Options() const {
    return systemcalls::Tracer{
        .Calls = "read", .Log = Trace, .Hex = true, .StringBytes = 65536, .Signals = false}
        .Prefix();
  }

  // Reads that returned nothing, or failed, are left out.
  std::vector<std::string> Reads() const {
    std::vector<std::string> reads;
    for (const systemcalls::Call& call : systemcalls::CallsOf(ReadFileBytes(Trace))) {
      if (call.Name != "read" || call.Arguments.size() < 2 || call.Arguments[0] != "0") continue;
      const std::optional<std::string> bytes = systemcalls::StringOf(call.Arguments[1]);
      if (bytes && !bytes->empty()) reads.push_back(*bytes);
    }
    return reads;
  }

  // Everything the program has read so far.
  std::string Taken() const {
    std::string taken;
    for (const std::string& read : Reads()) taken += read;
    return taken;
  }
};

// A character whose bytes come in two reads (the terminal hands over each
// byte as it is typed) is converted whole; the trace shows the two reads.
TEST_F(TerminalTest, ACharacterSplitBetweenTwoReadsIsConvertedWhole) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  SKIP_WITHOUT_TRACER(Dir);
  TracedReads traced{Dir + "/reads.trace"};
  TerminalOptions options;
  options.LineMode = false;
  options.Prefix = traced.Options();
  TerminalRun run(Dir, options);
  ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
  const std::string input = AddAndListInput("Ян");  // Я is D0 AF
  const std::size_t cut = input.find('\xD0') + 1;
  // The second byte of Я is typed only once the program's reads hold
  // everything typed before it.
  const std::string before = input.substr(0, cut);
  run.Type(before);
  ASSERT_TRUE(run.WaitUntil([&] { return traced.Taken() == before; }))
      << "the program did not read the first byte of Я";
  run.Type(input.substr(cut));
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_EQ(StoredName(Dir + "/f"), Cp("Ян"));
  // The first byte of Я ended one read, and the second began the next.
  EXPECT_EQ(traced.Taken(), input);
  const std::vector<std::string> reads = traced.Reads();
  auto split =
      std::find_if(reads.begin(), reads.end(), [](const std::string& r) { return r.back() == '\xD0'; });
  ASSERT_TRUE(split != reads.end() && split + 1 != reads.end()) << "Я came in one read";
  EXPECT_EQ(split[1].front(), '\xAF');
}

TEST_F(TerminalTest, AByteWithoutACharacterIsListedAsAQuestionMark) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  WriteRecordFile("f", Cp("А") + "\x98" + Cp("Б"));
  TerminalRun run(Dir);
  ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
  run.Type("2\nf\n6\n0\n");
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_NE(run.Output.find(Utf8(Cp("№1 А?Б, 1 курс, 7 группа.")) + "\r\n"), std::string::npos) << run.Output;
}

// Under a Windows-1251 locale the terminal speaks the program's own encoding:
// nothing is converted either way, so the terminal gets the very bytes a pipe
// does, but that a record's byte 152, which has no character, is listed as
// '?' there (byte 152 typed is stored as it is).
TEST_F(TerminalTest, AWindows1251TerminalTakesAndGetsTheBytesUnconverted) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const ScratchLocale cp1251("CP1251");
  if (!cp1251.Made()) GTEST_SKIP() << cp1251.Failure;
  WriteRecordFile("g", Cp("А") + "\x98" + Cp("Б"));
  const std::string name = Cp("Пётр Ёж") + "\x98";
  const std::string input = "2\ng\n6\n" + AddAndListInput(name);
  TerminalOptions options;
  options.Environment = cp1251.Environment();
  TerminalRun run(Dir, options);
  ASSERT_TRUE(run.WaitFor(MenuText())) << run.Output;
  run.Type(input);
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_EQ(StoredName(Dir + "/f"), name);
  EXPECT_NE(run.Output.find(Cp("№1 А?Б, 1 курс, 7 группа.\r\n")), std::string::npos);
  EXPECT_NE(run.Output.find(Cp("№1 Пётр Ёж?, 1 курс, 7 группа.\r\n")), std::string::npos);

  RemoveTree(Dir + "/f");
  RunOptions piped;
  piped.Environment = cp1251.Environment();
  std::string pipedOut = RunProgram(Dir, input, piped).Out;
  ASSERT_EQ(std::count(pipedOut.begin(), pipedOut.end(), '\x98'), 2) << "the two listed names only";
  std::replace(pipedOut.begin(), pipedOut.end(), '\x98', '?');
  EXPECT_EQ(run.Output, pipedOut);
}

// A name typed in UTF-8 is the file the system shows under the same letters,
// and the message repeats it as typed.
TEST_F(TerminalTest, ACyrillicFileNameTypedInUtf8NamesTheFileInUtf8) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  TerminalRun run(Dir);
  ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
  run.Type("1\nгруппа.dat\n0\n");
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_NE(run.Output.find("Файл \"группа.dat\" создан!\r\n"), std::string::npos) << run.Output;
  EXPECT_EQ(FileSize(Dir + "/группа.dat"), 0);
  EXPECT_FALSE(FileExists(Dir + "/" + Cp("группа.dat")));
}

// With no locale at all (cron, a bare container), the C or POSIX locale, or
// a locale that is not installed, the terminal is taken as UTF-8: the menu,
// the names typed, the listing and the file names are as under C.UTF-8.
// Output redirected from it stays Windows-1251, the same text byte for byte.
TEST_F(TerminalTest, WithoutALocaleTheTerminalSpeaksUtf8) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::vector<std::vector<std::string>> environments = {
      {}, {"LC_ALL=C"}, {"LANG=C.UTF-8", "LC_ALL=POSIX"}, {"LANG=C"}, {"LANG=xx_XX.UTF-8"}};
  const std::string typed = "1\nгруппа.dat\n" + AddAndListInput("Иванов Пётр");
  const std::string created = Cp("Файл \"группа.dat\" создан!\r\n");
  const std::string listed = Cp("№1 Иванов Пётр, 1 курс, 7 группа.\r\n");
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(::testing::PrintToString(environment));
    TerminalOptions options;
    options.Environment = environment;
    std::string shown;
    {
      RemoveTree(Dir);
      Dir = MakeScratchDir();
      TerminalRun run(Dir, options);
      ASSERT_TRUE(run.WaitFor(Utf8(MenuText()))) << run.Output;
      run.Type(typed);
      EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
      EXPECT_NE(run.Output.find(Utf8(created)), std::string::npos) << run.Output;
      EXPECT_NE(run.Output.find(Utf8(listed)), std::string::npos) << run.Output;
      EXPECT_EQ(EntriesOf(Dir), (std::vector<std::string>{"f", "группа.dat"}));
      EXPECT_EQ(StoredName(Dir + "/f"), Cp("Иванов Пётр"));
      shown = run.Output;
    }
    RemoveTree(Dir);
    Dir = MakeScratchDir();
    options.OutputFile = Dir + "/output";
    TerminalRun redirected(Dir, options);
    redirected.Type(typed);
    EXPECT_EQ(redirected.WaitForExit(), 0);
    const std::string output = ReadFileBytes(Dir + "/output");
    EXPECT_TRUE(output.starts_with(MenuText() + Separator + CreatePrompt + created)) << output;
    EXPECT_NE(output.find(listed), std::string::npos) << output;
    EXPECT_EQ(Utf8(output), shown);
    EXPECT_EQ(StoredName(Dir + "/f"), Cp("Иванов Пётр"));
    EXPECT_TRUE(FileExists(Dir + "/группа.dat"));
  }
}

// The end of input typed at a prompt (Ctrl+D) moves no cursor; the program's
// next output, and its end, begin on a new line all the same. In a command it
// leaves the command; at the menu it ends the program.
TEST_F(TerminalTest, TheEndOfInputAtAPromptIsFollowedByANewLine) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  TerminalRun run(Dir);
  const std::string menu = Utf8(MenuText());
  ASSERT_TRUE(run.WaitFor(menu));
  run.Type("2\n");
  const std::string prompt = Utf8(Separator + OpenPrompt);
  ASSERT_TRUE(run.WaitFor(menu + prompt)) << run.Output;
  run.Type("\x04");
  const std::string left = "\r\n" + Utf8(Cp("Отменено.\r\n"));
  ASSERT_TRUE(run.WaitFor(menu + prompt + left + menu)) << run.Output;
  run.Type("\x04");
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(run.Output, menu + prompt + left + menu + "\r\n");
}

// Ctrl+C typed at the terminal. While the form waits for an answer nothing is
// held: the form is left at once, and nothing is stored. During a large
// import it waits until every record is written and on disk, then ends the
// program, before «Выполнено!».
TEST_F(TerminalTest, CtrlCEndsTheFormAtOnceAndAnImportOnceItIsWritten) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string file = Dir + "/f";
  WriteFileBytes(file, "");
  {
    TerminalRun run(Dir);
    ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
    run.Type("2\nf\n3\nИванов\n");
    ASSERT_TRUE(run.WaitFor(Utf8(Cp("Введите курс: ")))) << run.Output;
    ASSERT_TRUE(run.WaitUntil([&] { return run.WaitsForInput(); }));
    run.Type("\x03");
    ASSERT_TRUE(run.WaitFor(Utf8(Cp("Отменено.\r\n") + MenuText()))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(FileSize(file), 0);
  }
  constexpr int Count = 200000;
  std::string text;
  for (int i = 0; i < Count; ++i) {
    text += Concat("Student ", 1000000 + i, ": 1 ", i % 256, " \r\n");
    for (int s = 0; s < 2; ++s) text += "a: 5 b: 4 c: 5 d: 3 e: 5 \r\n";
  }
  WriteFileBytes(Dir + "/t.txt", text);
  TerminalRun run(Dir);
  ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
  run.Type("2\nf\n9\nt.txt\n");
  ASSERT_TRUE(run.WaitFor(Utf8(ImportStarted))) << run.Output;
  const long long deadline = NowMillis() + 30000;
  while (FileSize(file) < 1000 * static_cast<std::int64_t>(recordbytes::RecordSize) && NowMillis() < deadline)
    usleep(500);
  ASSERT_LT(FileSize(file), Count * static_cast<std::int64_t>(recordbytes::RecordSize))
      << "the import ended before Ctrl+C could be typed";
  run.Type("\x03");
  EXPECT_EQ(run.WaitForExit(30000), -1);
  EXPECT_EQ(run.EndSignal, SIGINT);
  EXPECT_EQ(run.Output.find(Utf8(Done)), std::string::npos) << "Ctrl+C came after the import";
  const std::string records = ReadFileBytes(file);
  ASSERT_EQ(records.size(), Count * recordbytes::RecordSize);
  const std::string last = recordbytes::RecordAt(records, Count - 1);
  EXPECT_EQ(last.substr(1, static_cast<unsigned char>(last[0])), Concat("Student ", 1000000 + Count - 1));
}

// A typo at a number prompt on a terminal is refused and asked again under
// the same prompt: the menu's choice, the course and a mark. What was typed
// before it stays, and the record is stored whole.
TEST_F(TerminalTest, ATypoAtANumberPromptIsAskedAgainAndTheFormKeepsWhatWasTyped) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string refused = Utf8(Cp("Нужно целое число.")) + "\r\n";
  const std::string menu = Utf8(MenuText());
  TerminalRun run(Dir);
  ASSERT_TRUE(run.WaitFor(menu));
  struct Step {
    std::string Typed;   // UTF-8
    std::string Prompt;  // what is asked, Windows-1251
    bool Refused;        // the answer typed before it was refused
  };
  const Step steps[] = {
      {"abc\n", Cp("Ваш выбор: "), true},
      {"1\nf\n", Cp("Ваш выбор: "), false},
      {"3\nИванов\n", Cp("Введите курс: "), false},
      {"один\n", Cp("Введите курс: "), true},
      {"1\n7\nАлгебра\n", Cp("Оценка за 1-й экзамен: "), false},
      {"99999999999\n", Cp("Оценка за 1-й экзамен: "), true},
      {"12abc\n", Cp("Оценка за 1-й экзамен: "), true},
      {"5\nФизика\n", Cp("Оценка за 2-й экзамен: "), false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Typed);
    const std::size_t before = run.Output.size();
    run.Type(step.Typed);
    const std::string expected = (step.Refused ? refused : "") + Utf8(step.Prompt);
    ASSERT_TRUE(run.WaitUntil([&] {
      return run.Output.size() >= before + expected.size() && run.Output.ends_with(expected);
    })) << run.Output.substr(before);
    if (step.Refused) {
      EXPECT_EQ(run.Output.substr(before), expected);
    }
  }
  std::string rest = "4\n";
  for (int exam = 3; exam <= 10; ++exam) rest += "x\n3\n";
  run.Type(rest + "0\n");
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_EQ(run.Output.find(Utf8(Cp("Некорректный ввод"))), std::string::npos)
      << "the typo is no menu choice";
  recordbytes::Record expected;
  expected.Name(Cp("Иванов")).Course(1).Group(7).Exam(1, 1, Cp("Алгебра"), 5).Exam(1, 2, Cp("Физика"), 4);
  for (int exam = 3; exam <= 10; ++exam) expected.Exam((exam + 4) / 5, (exam - 1) % 5 + 1, "x", 3);
  EXPECT_EQ(recordbytes::SignificantOf(ReadFileBytes(Dir + "/f")), recordbytes::SignificantOf(expected));
}

// At a terminal a number outside what its question takes is refused and asked
// again under the same prompt: a menu choice outside 0 to 9 with «Некорректный
// ввод», a group or a mark outside 0 to 255 with its own message (it would
// otherwise be stored modulo 256), a course with the course's message as
// always (300 is refused as the course 44 it becomes, not as a byte). 0 and
// 255 are taken as they are.
TEST_F(TerminalTest, AnAnswerOutOfRangeIsAskedAgainUnderTheSamePrompt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string invalidChoice = Cp("Некорректный ввод");
  const std::string notAByte = Cp("Нужно целое число от 0 до 255.");
  const std::string notACourse = Cp("Курс должен быть числом от 1 до 5.");
  TerminalRun run(Dir);
  ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
  struct Step {
    std::string Typed;    // UTF-8
    std::string Prompt;   // what is asked, Windows-1251
    std::string Refusal;  // Windows-1251; empty when the answer typed before was taken
  };
  const Step steps[] = {
      {"12\n", Cp("Ваш выбор: "), invalidChoice},
      {"-3\n", Cp("Ваш выбор: "), invalidChoice},
      {"10\n", Cp("Ваш выбор: "), invalidChoice},
      {"2147483647\n", Cp("Ваш выбор: "), invalidChoice},
      {"1\nf\n", Cp("Ваш выбор: "), ""},
      {"3\nИванов\n", Cp("Введите курс: "), ""},
      {"300\n", Cp("Введите курс: "), notACourse},
      {"1\n", Cp("Введите группу: "), ""},
      {"-1\n", Cp("Введите группу: "), notAByte},
      {"256\n", Cp("Введите группу: "), notAByte},
      {"300\n", Cp("Введите группу: "), notAByte},
      {"$FFFFFFFF\n", Cp("Введите группу: "), notAByte},
      {"255\nАлгебра\n", Cp("Оценка за 1-й экзамен: "), ""},
      {"260\n", Cp("Оценка за 1-й экзамен: "), notAByte},
      {"-2147483648\n", Cp("Оценка за 1-й экзамен: "), notAByte},
      {"abc\n", Cp("Оценка за 1-й экзамен: "), Cp("Нужно целое число.")},
      {"0\nФизика\n", Cp("Оценка за 2-й экзамен: "), ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Typed);
    const std::size_t before = run.Output.size();
    run.Type(step.Typed);
    const std::string expected = Utf8((step.Refusal.empty() ? "" : step.Refusal + "\r\n") + step.Prompt);
    ASSERT_TRUE(run.WaitUntil([&] {
      return run.Output.size() >= before + expected.size() && run.Output.ends_with(expected);
    })) << run.Output.substr(before);
    if (!step.Refusal.empty()) {
      EXPECT_EQ(run.Output.substr(before), expected);
    }
  }
  std::string rest = "$FF\n";
  for (int exam = 3; exam <= 10; ++exam) rest += "x\n3\n";
  run.Type(rest + "0\n");
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  recordbytes::Record expected;
  expected.Name(Cp("Иванов")).Course(1).Group(255).Exam(1, 1, Cp("Алгебра"), 0).Exam(1, 2, Cp("Физика"), 255);
  for (int exam = 3; exam <= 10; ++exam) expected.Exam((exam + 4) / 5, (exam - 1) % 5 + 1, "x", 3);
  EXPECT_EQ(recordbytes::SignificantOf(ReadFileBytes(Dir + "/f")), recordbytes::SignificantOf(expected));
}

// Answers from a file keep their meaning whatever shows the dialogue: with
// the output on the terminal, a choice outside the menu is refused without
// the prompt, and group and marks are stored modulo 256.
TEST_F(TerminalTest, RedirectedAnswersOutOfRangeAreTakenAsBeforeWithTheOutputOnTheTerminal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  std::string input = "12\n1\nf\n3\n" + Cp("Иванов") + "\n1\n-1\nx\n260\n";
  for (int exam = 2; exam <= 10; ++exam) input += "x\n300\n";
  WriteFileBytes(Dir + "/input", input + "0\n");
  TerminalOptions options;
  options.InputFile = Dir + "/input";
  TerminalRun run(Dir, options);
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  const std::string menu = Utf8(MenuText());
  EXPECT_TRUE(run.Output.starts_with(menu + Utf8(Cp("Некорректный ввод\r\n")) + Utf8(Separator)))
      << run.Output;
  EXPECT_EQ(run.Output.find(Utf8(Cp("Нужно целое число"))), std::string::npos) << run.Output;
  recordbytes::Record expected;
  expected.Name(Cp("Иванов")).Course(1).Group(255).Exam(1, 1, "x", 4);
  for (int exam = 2; exam <= 10; ++exam) expected.Exam((exam + 4) / 5, (exam - 1) % 5 + 1, "x", 44);
  EXPECT_EQ(recordbytes::SignificantOf(ReadFileBytes(Dir + "/f")), recordbytes::SignificantOf(expected));
}

// Through a pipe the same answers keep the dialogue's bytes: the first typo
// ends the program with the report for code 106, and the form's record is
// not stored.
TEST_F(TerminalTest, ATypoInRedirectedAnswersEndsWithTheReportAsBefore) {
  for (const std::string& typo : {std::string("abc"), Cp("один"), std::string("99999999999")}) {
    SCOPED_TRACE(typo);
    RemoveTree(Dir + "/f");
    std::string input = "1\nf\n3\n" + Cp("Иванов") + "\n";
    std::string shown = MenuText() + Separator + CreatePrompt + FileCreated("f") + MenuText() + Separator +
                        Cp("Введите ФИО: Введите курс: ");
    if (typo == "99999999999") {
      input += "1\n7\n" + Cp("Алгебра") + "\n";
      shown +=
          Cp("Введите группу: Введите результаты сессий:\r\nСейссия №1: \r\n"
             "Название 1-го экзамена: Оценка за 1-й экзамен: ");
    }
    RunResult run = RunProgram(Dir, input + typo + "\n1\n0\n");
    ExpectFatalReport(run, "Invalid numeric input");
    EXPECT_EQ(run.Out, shown);
    EXPECT_EQ(FileSize(Dir + "/f"), 0);
  }
}

// Nothing in a record file can drive the terminal: the bytes of its names that
// could (control bytes, 127, and 152, which is no character) reach a terminal
// as '?', in the menu's listing and in the queries' text and CSV alike. find
// looks for the record's own bytes. Redirected, the bytes are as they are.
TEST_F(TerminalTest, NoByteOfARecordFileCanDriveTheTerminal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string name = Cp("Ив") + "\x1b[2J\x07\r" + std::string(1, '\0') + "\x7f\x98" + Cp("ов");
  const std::string exam = std::string("x\x1b]0;t\x07") + "\n";
  WriteFileBytes(Dir + "/f", recordbytes::Record().Name(name).Course(1).Group(7).Exam(1, 1, exam, 5).Bytes);
  const std::string shownName = Utf8(Cp("Ив")) + "?[2J?????" + Utf8(Cp("ов"));
  const std::string shownExam = "x?]0;t??";
  const std::string firstLine = "№1 " + shownName + Utf8(Cp(", 1 курс, 7 группа."));
  {
    SCOPED_TRACE("menu choice 6");
    TerminalRun run(Dir);
    ASSERT_TRUE(run.WaitFor(Utf8(MenuText())));
    run.Type("2\nf\n6\n0\n");
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_NE(run.Output.find(firstLine + "\r\n  " + Utf8(Cp("Сессия 1: ")) + shownExam + ": 5, "),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.Output.find('\x07'), std::string::npos);
  }
  struct Query {
    std::vector<std::string> Arguments;
    std::string Shown;  // on the terminal
  };
  const Query queries[] = {
      {{"list", "f"}, firstLine + "\n  " + Utf8(Cp("Сессия 1: ")) + shownExam + ": 5, "},
      {{"find", "\x1b[2J", "f"}, firstLine + "\n"},
      {{"best", "f"}, ""},
      {{"list", "f", "--csv"}, "\n1," + shownName + ",1,7,1,1," + shownExam + ",5\r\n"},
      {{"find", "\x1b[2J", "f", "--csv"}, "\n1," + shownName + ",1,7,1,1," + shownExam + ",5\r\n"},
      {{"best", "f", "--csv"}, "n,name,course,group,session,exam_number,exam,mark\r\n"},
      // JSON escapes them whatever the stream.
      {{"list", "f", "--json"}, "\"exam\":\"x\\u001b]0;t\\u0007\\n\""},
      {{"find", "\x1b[2J", "f", "--json"}, "\\u0007\\r\\u0000\\u007f\xEF\xBF\xBD"},
      {{"best", "f", "--json"}, ""},
      {{"list", "f", "--sort=name"}, firstLine + "\n"},
      {{"list", "f", "--sort=name", "--csv"}, "\n1," + shownName + ",1,7,1,1," + shownExam + ",5\r\n"},
      // The report names its rows by exam: the names' bytes.
      {{"report", "f", "--by=exam"}, "\n" + shownExam + "  "},
      {{"report", "f", "--by=exam", "--csv"}, "\n" + shownExam + ",1,1,5.00,"},
      {{"report", "f", "--by=exam", "--json"}, "{\"exam\":\"x\\u001b]0;t\\u0007\\n\","},
      {{"report", "f", "--by=exam", "--html"}, "<th scope=\"row\">" + shownExam + "</th>"},
      {{"check", "f"}, Utf8(Cp("Записей: 1"))},
      {{"count", "f"}, "1\n"},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(::testing::PrintToString(q.Arguments));
    TerminalOptions options;
    options.Arguments = q.Arguments;
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_NE(run.Output.find(q.Shown), std::string::npos) << run.Output;
    for (char c : {'\x1b', '\x07', '\0', '\x7f'}) EXPECT_EQ(run.Output.find(c), std::string::npos) << int(c);
  }
  // The words of a usage error are the program's text on any stream: the
  // control bytes of a word it names are '?'.
  {
    TerminalOptions options;
    options.Arguments = {"--version", "\x1b[31mX\x1b[0m\nline2"};
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 2) << run.Output;
    EXPECT_NE(run.Output.find(Utf8(Cp("лишний аргумент «?[31mX?[0m?line2»"))), std::string::npos)
        << run.Output;
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos) << run.Output;
  }
  // Redirected, the menu and the queries carry the record's own bytes.
  RunResult menu = RunProgram(Dir, "2\nf\n6\n0\n");
  EXPECT_NE(menu.Out.find(Cp("№1 ") + name + Cp(", 1 курс, 7 группа.\r\n  Сессия 1: ") + exam + ": 5, "),
            std::string::npos);
  std::vector<std::string> argv = ProgramCommand();
  argv.insert(argv.end(), {"find", "\x1b[2J", "f"});
  RunOptions utf8;
  utf8.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  RunResult found = RunCommand(argv, Dir, "", utf8);
  EXPECT_EQ(found.ExitCode, 0);
  // Byte 152 has no character in UTF-8 either.
  EXPECT_EQ(found.Out.substr(0, found.Out.find(Utf8(Cp(": 5, ")))),
            "№1 " + Utf8(Cp("Ив")) + "\x1b[2J\x07\r" + std::string(1, '\0') + "\x7f?" + Utf8(Cp("ов")) +
                Utf8(Cp(", 1 курс, 7 группа.\n  Сессия 1: ")) + exam);
}

// A query writes the system's encoding itself: on the terminal its text is
// converted once, exactly as in a pipe, and its CSV is the same UTF-8. So
// are the help and the version.
TEST_F(TerminalTest, QueriesWriteTheSameSystemTextToTheTerminalAsToAPipe) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  WriteRecordFile("f", Cp("Ёлкин, \"Ё\""));
  const std::vector<std::vector<std::string>> lines = {
      {"list", "f"}, {"list", "f", "--csv"}, {"list", "f", "--json"}, {"--help"}, {"-h"}, {"--version"}};
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    TerminalOptions options;
    options.Arguments = line;
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    std::vector<std::string> argv = ProgramCommand();
    argv.insert(argv.end(), options.Arguments.begin(), options.Arguments.end());
    RunOptions utf8;
    utf8.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    RunResult piped = RunCommand(argv, Dir, "", utf8);
    EXPECT_EQ(run.Output, piped.Out);
    const std::string word = line[0] == "list" ? "Ёлкин" : line[0] == "--version" ? "students 1" : "ФАЙЛ";
    EXPECT_NE(run.Output.find(word), std::string::npos) << run.Output;
  }
}

// A load whose INPUT was forgotten would wait on the terminal, and Ctrl+D
// would then empty FILE: it reads nothing from a terminal unless "-" asks.
TEST_F(TerminalTest, ALoadWithoutInputRefusesATerminalAndReadsItWithADash) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  WriteRecordFile("f", Cp("Пётр"));
  const std::string before = ReadFileBytes(Dir + "/f");
  {
    TerminalOptions options;
    options.Arguments = {"load", "f"};
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(5000), 2) << run.Output;
    EXPECT_EQ(
        run.Output,
        "students: load: не указан ВВОД, а стандартный ввод — терминал (чтобы читать с него, укажите «-»); "
        "справка: students --help\n");
    EXPECT_EQ(ReadFileBytes(Dir + "/f"), before);
  }
  {
    TerminalOptions options;
    options.Arguments = {"load", "f", "-"};
    TerminalRun run(Dir, options);
    run.Type("n,name,course,group,session,exam_number,exam,mark\n1,Анна,0,3,,,,\n\x04");
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(ReadFileBytes(Dir + "/f"), recordbytes::Record().Name(Cp("Анна")).Group(3).Bytes);
  }
  {
    SCOPED_TRACE("standard input from a file, the rest on the terminal");
    WriteFileBytes(Dir + "/in.csv", "n,name,course,group,session,exam_number,exam,mark\n1,Ира,0,4,,,,\n");
    TerminalOptions options;
    options.Arguments = {"load", "f"};
    options.InputFile = Dir + "/in.csv";
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(ReadFileBytes(Dir + "/f"), recordbytes::Record().Name(Cp("Ира")).Group(4).Bytes);
  }
}

// Each standard stream is converted only when it is itself the terminal.
TEST_F(TerminalTest, OnlyTheStreamsThatAreTheTerminalAreConverted) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string name = Cp("Пётр");
  const std::string listed = Cp("№1 Пётр, 1 курс, 7 группа.") + "\r\n";
  {
    SCOPED_TRACE("input from a file, output to the terminal");
    WriteFileBytes(Dir + "/input", AddAndListInput(name));
    TerminalOptions options;
    options.InputFile = Dir + "/input";
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    EXPECT_EQ(StoredName(Dir + "/f"), name);
    EXPECT_NE(run.Output.find(Utf8(listed)), std::string::npos) << run.Output;
  }
  RemoveTree(Dir + "/f");
  {
    SCOPED_TRACE("input from the terminal, output to a file");
    TerminalOptions options;
    options.OutputFile = Dir + "/output";
    TerminalRun run(Dir, options);
    run.Type(AddAndListInput(Utf8(name)));
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(StoredName(Dir + "/f"), name);
    std::string output = ReadFileBytes(Dir + "/output");
    EXPECT_TRUE(output.starts_with(MenuText())) << output;
    EXPECT_NE(output.find(listed), std::string::npos) << output;
  }
}

// Through pipes, under the same UTF-8 locale, bytes pass unchanged both ways:
// a UTF-8 name is just 80 bytes of which the field keeps 40.
TEST_F(TerminalTest, PipesCarryTheBytesUnchanged) {
  RunOptions options;
  options.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  {
    const std::string name = Cp("Пётр");
    RunResult run = RunProgram(Dir, AddAndListInput(name), options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(StoredName(Dir + "/f"), name);
    EXPECT_NE(run.Out.find(Cp("№1 Пётр, 1 курс, 7 группа.") + "\r\n"), std::string::npos) << run.Out;
  }
  RemoveTree(Dir + "/f");
  {
    const std::string utf8 = "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ";
    ASSERT_EQ(utf8.size(), 80u);
    RunResult run = RunProgram(Dir, AddAndListInput(utf8), options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(StoredName(Dir + "/f"), utf8.substr(0, 40));
  }
  {
    WriteRecordFile("g", Cp("А") + "\x98" + Cp("Б"));
    RunResult run = RunProgram(Dir, "2\ng\n6\n0\n", options);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find(Cp("№1 А") + "\x98" + Cp("Б, 1 курс, 7 группа.") + "\r\n"), std::string::npos)
        << run.Out;
  }
}

// A copy that waits more than a second for another copy's lock says so once
// at the terminal, then goes on waiting; a moment's wait says nothing.
TEST_F(TerminalTest, AWaitForAnotherCopysLockIsToldOnceAtTheTerminal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::string note = "Файл занят другой программой, ожидание...\n";
  WriteRecordFile("f", Cp("Иванов"));
  const int fd = ::open((Dir + "/f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (const char* choice : {"6", "4"}) {
    SCOPED_TRACE(choice);
    TerminalRun run(Dir);
    run.Type("2\nf\n");
    ASSERT_TRUE(run.WaitFor("открыт!"));
    ASSERT_TRUE(SetRecordFileLock(fd, F_WRLCK));
    // Delete asks before it deletes; the answer is typed ahead.
    run.Type(std::string(choice) + "\n" + (choice[0] == '4' ? "1\nд\n" : ""));
    EXPECT_TRUE(run.WaitFor(note)) << run.Output;
    ASSERT_TRUE(SetRecordFileLock(fd, F_UNLCK));
    EXPECT_TRUE(run.WaitFor(choice[0] == '4' ? "удалено!" : "Вывод закончен!")) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Output.find(note), run.Output.rfind(note)) << "told more than once";
    WriteRecordFile("f", Cp("Иванов"));
  }
  TerminalRun quick(Dir);
  quick.Type("2\nf\n6\n0\n");
  EXPECT_EQ(quick.WaitForExit(), 0);
  EXPECT_EQ(quick.Output.find(note), std::string::npos);
  ::close(fd);
}

// ---- The question of set and delete ----------------------------------------

// At a terminal, set and delete say how many records they will change and
// wait for the answer with no lock held: «д» or «y» (either case) changes
// them, anything else or the end of input changes nothing. --yes, a dry
// run and a redirected standard input ask nothing.
TEST_F(TerminalTest, SetAndDeleteAskAtATerminalAndChangeOnlyOnYes) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  std::string two;
  for (const char* name : {"A", "B"}) two += recordbytes::Record().Name(name).Course(1).Group(7).Bytes;
  std::string promoted = two;
  for (std::size_t at = recordbytes::CourseOffset; at < promoted.size(); at += recordbytes::RecordSize)
    promoted[at] = 2;
  struct Case {
    const char* What;
    std::vector<std::string> Arguments;
    std::string Typed;     // "" for no question; "\x04" ends the input
    std::string Question;  // UTF-8
    int Code;
    bool Changed;
  };
  const std::string set = "Изменить 2 записей? [д/Н] ";
  const std::string erase = "Удалить 1 записей? [д/Н] ";
  const Case cases[] = {
      {"set, д", {"set", "f", "--all", "course=2"}, "д\n", set, 0, true},
      {"set, Д", {"set", "f", "--all", "course=2"}, "Д\n", set, 0, true},
      {"set, y", {"set", "f", "--all", "course=2"}, "y\n", set, 0, true},
      {"set, Enter", {"set", "f", "--all", "course=2"}, "\n", set, 1, false},
      {"set, да", {"set", "f", "--all", "course=2"}, "да\n", set, 1, false},
      {"set, n", {"set", "f", "--all", "course=2"}, "n\n", set, 1, false},
      {"set, the end of input", {"set", "f", "--all", "course=2"}, "\x04", set, 1, false},
      {"delete, y", {"delete", "f", "--n=2"}, "y\n", erase, 0, true},
      {"delete, н", {"delete", "f", "--n=2"}, "н\n", erase, 1, false},
      {"--yes", {"set", "f", "--all", "--yes", "course=2"}, "", "", 0, true},
      {"a dry run", {"set", "f", "--all", "--dry-run", "course=2"}, "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(Dir + "/f", two);
    TerminalOptions options;
    options.Arguments = c.Arguments;
    TerminalRun run(Dir, options);
    if (!c.Question.empty()) {
      ASSERT_TRUE(run.WaitFor(c.Question)) << run.Output;
      // The question waits with no lock held: a query reads the file meanwhile.
      std::vector<std::string> count = ProgramCommand();
      count.insert(count.end(), {"count", "f"});
      RunOptions locale;
      locale.Environment = {"LC_ALL=C.UTF-8"};
      RunResult counted = RunCommand(count, Dir, "", locale);
      EXPECT_EQ(counted.Out, "2\n") << counted.Err;
      run.Type(c.Typed);
    }
    EXPECT_EQ(run.WaitForExit(), c.Code) << run.Output;
    const bool erased = c.Arguments[0] == "delete";
    EXPECT_EQ(ReadFileBytes(Dir + "/f"),
              c.Changed ? (erased ? two.substr(0, recordbytes::RecordSize) : promoted) : two);
    if (c.Question.empty()) {
      EXPECT_EQ(run.Output.find("[д/Н]"), std::string::npos) << run.Output;
    }
    if (!c.Question.empty() && !c.Changed) {
      EXPECT_NE(run.Output.find("ничего не изменено"), std::string::npos) << run.Output;
    }
  }
}

// Redirected, the same command asks nothing and changes the records.
TEST_F(TerminalTest, SetWithARedirectedInputAsksNothing) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  WriteRecordFile("f", "A");
  WriteFileBytes(Dir + "/empty", "");
  TerminalOptions options;
  options.Arguments = {"set", "f", "--all", "group=9"};
  options.InputFile = Dir + "/empty";
  TerminalRun run(Dir, options);
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_EQ(run.Output, "изменено записей: 1\n");
  EXPECT_EQ(ReadFileBytes(Dir + "/f")[recordbytes::GroupOffset], 9);
}

// The text report fits the terminal: the window's width, else COLUMNS, else
// 80. The columns' names are shortened first, then the bars shrink, then
// the keys are cut; a window too narrow for even that gets no bars, and the
// keys whole again.
TEST_F(TerminalTest, TheReportFitsTheTerminalsWidth) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  std::string bytes;
  for (const char* exam : {"Математический анализ", "Физика"}) {
    recordbytes::Record record;
    record.Name(Cp("Иванов")).Course(1).Group(7).Marks(1, {5, 4, 3, 2, 5});
    for (int j = 1; j <= 5; ++j) record.Exam(1, j, Cp(exam), 6 - j);
    bytes += record.Bytes;
  }
  WriteFileBytes(Dir + "/f", bytes);
  struct Case {
    unsigned short Window;
    std::string Columns;  // COLUMNS=
    std::size_t Width;    // the widest line may have
    int Blocks;           // of each bar; 0: none
    bool FullNames;       // «Математиче» whole (the name's 10 bytes the record keeps)
  };
  const Case cases[] = {
      {160, "", 160, 20, true},
      {0, "100", 100, 20, true},
      {0, "", 80, 17, true},
      // No room for bars even of 5 blocks: the names, cut only for them, stay whole.
      {80, "300", 80, 17, true},
      {60, "", 60, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.Window) + ", COLUMNS=" + c.Columns);
    TerminalOptions options;
    options.Arguments = {"report", "f", "--by=exam", "--color=never"};
    if (!c.Columns.empty()) options.Environment.push_back("COLUMNS=" + c.Columns);
    options.Columns = c.Window;
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    std::size_t widest = 0;
    int blocks = -1;
    std::size_t start = 0;
    for (std::size_t end = run.Output.find('\n'); end != std::string::npos;
         start = end + 1, end = run.Output.find('\n', start)) {
      const std::string line = run.Output.substr(start, end - start);
      std::size_t characters = 0;
      for (char b : line) characters += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
      widest = std::max(widest, characters);
      if (line.starts_with("Физика") || line.starts_with("Физ")) {
        blocks = 0;
        for (std::size_t at = line.find("\xE2\x96\x87"); at != std::string::npos;
             at = line.find("\xE2\x96\x87", at + 1))
          ++blocks;
      }
    }
    EXPECT_LE(widest, c.Width) << run.Output;
    EXPECT_EQ(blocks, c.Blocks) << run.Output;
    EXPECT_EQ(run.Output.find("Математиче ") != std::string::npos, c.FullNames) << run.Output;
  }
}

// A file of 84 000 records, whose counts of each mark run to seven digits:
// at 60 and 80 columns every line fits, the least important columns go
// first, a line under the table names them, and each figure shown is
// whole; the same table redirected keeps every column.
TEST_F(TerminalTest, AReportOfMillionsOfMarksFitsSixtyColumns) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  recordbytes::Record record;
  record.Name(Cp("Иванов")).Course(5).Group(7);
  // Per record 12 of each of 5, 4, 3 and 2 and two others, the exams
  // taking turns.
  for (int place = 0; place < 50; ++place) {
    const int mark = place < 48 ? 5 - place % 4 : 1;
    record.Exam(place / 5 + 1, place % 5 + 1, Cp(place % 2 ? "Математический анализ" : "Физика"), mark);
  }
  std::string bytes;
  bytes.reserve(84'000 * record.Bytes.size());
  for (int i = 0; i < 84'000; ++i) bytes += record.Bytes;
  WriteFileBytes(Dir + "/f", bytes);
  struct Case {
    std::string By;
    unsigned short Window;             // 0: standard output to a file
    std::vector<std::string> Figures;  // the total row's, shown whole
    std::string Hidden;                // the line under the table; empty: none
  };
  const std::string third = "с оценками, другие, лучшие";
  const Case cases[] = {
      {"--by=exam", 60, {"84000", "3.40", "1008000"}, "не вошли в ширину окна: " + third},
      {"--by=course", 60, {"84000", "3.40", "1008000"}, "не вошли в ширину окна: " + third},
      {"--by=exam", 80, {"84000", "84000", "3.40", "1008000", "168000"}, "не вошли в ширину окна: лучшие"},
      {"--by=exam", 0, {"84000", "84000", "3.40", "1008000", "168000", "84000", "0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.By + (c.Window ? " on " + std::to_string(c.Window) + " columns" : " redirected"));
    TerminalOptions options;
    options.Arguments = {"report", "f", c.By, "--color=never"};
    options.Columns = c.Window == 0 ? 60 : c.Window;
    if (c.Window == 0) options.OutputFile = Dir + "/out";
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    const std::string output = c.Window == 0 ? ReadFileBytes(Dir + "/out") : run.Output;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(output.substr(start, end - start));
    ASSERT_GE(lines.size(), 3u) << output;
    std::size_t widest = 0;
    for (const std::string& line : lines) {
      std::size_t characters = 0;
      for (char b : line) characters += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
      widest = std::max(widest, characters);
    }
    if (c.Window != 0) {
      EXPECT_LE(widest, c.Window) << output;
    }
    const auto total = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.starts_with("итого "); });
    ASSERT_NE(total, lines.end()) << output;
    for (const std::string& figure : c.Figures)
      EXPECT_NE((*total + " ").find(" " + figure + " "), std::string::npos) << figure << "\n" << output;
    EXPECT_EQ(lines.back() == c.Hidden, !c.Hidden.empty()) << output;
    if (c.Hidden.empty()) {
      // Redirected, the table as ever: every column under its full name.
      EXPECT_EQ(output.find("не вошли"), std::string::npos) << output;
      EXPECT_TRUE(lines[0].starts_with("экзамен")) << lines[0];
      EXPECT_NE(lines[0].find("с оценками"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("лучшие"), std::string::npos) << lines[0];
    }
  }
}

// A command's help as its reader takes it in: its lines, the sections they
// stand under, and the names of the entries of each section.
struct HelpText {
  std::vector<std::string> Lines;
  std::vector<std::string> Sections;                        // in order, the usage line first
  std::map<std::string, std::vector<std::string>> Entries;  // under each section's heading
  std::size_t Widest = 0;                                   // in characters
  std::string Words;                                        // all of it, one blank between words
};

HelpText ReadHelp(const std::string& output) {
  HelpText help;
  std::size_t start = 0;
  for (std::size_t end = output.find('\n'); end != std::string::npos;
       start = end + 1, end = output.find('\n', start)) {
    help.Lines.push_back(output.substr(start, end - start));
  }
  EXPECT_EQ(start, output.size()) << "the last line ends with LF";
  for (const std::string& line : help.Lines) {
    std::size_t characters = 0;
    for (char b : line) characters += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    help.Widest = std::max(help.Widest, characters);
    for (std::size_t at = 0; (at = line.find_first_not_of(' ', at)) != std::string::npos;) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      if (!help.Words.empty()) help.Words += ' ';
      help.Words.append(line, at, end - at);
      at = end;
    }
    if (line.starts_with("Использование: students ")) {
      // Up to the command's name.
      help.Sections.push_back(line.substr(0, line.find(' ', line.find("students ") + 9)));
    } else if (!line.empty() && line.back() == ':' && line[0] != ' ') {
      help.Sections.push_back(line.substr(0, line.find(" (")));
    } else if (line.starts_with("Фильтры (")) {
      help.Sections.emplace_back("Фильтры");
    } else if (line.starts_with("  ") && line[2] != ' ' && !help.Sections.empty()) {
      // An entry: its name up to the two blanks before what it says.
      help.Entries[help.Sections.back()].push_back(line.substr(2, line.find("  ", 2) - 2));
    }
  }
  return help;
}

// help COMMAND and COMMAND --help: the command's line of words, what it does,
// its options with their values, the filters it takes, its exit codes and an
// example, in Russian, fitted to the terminal's width (not below 40), or 80
// columns wide when redirected, the same words whatever the width.
TEST_F(TerminalTest, EachCommandsHelpTellsItsOptionsFiltersExitCodesAndAnExampleFittedToTheTerminal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  const std::vector<std::string> filters = {"--course=СПИСОК", "--group=СПИСОК",  "--name=ТЕКСТ",
                                            "--debts",         "--min-average=X", "--max-average=X"};
  const std::vector<std::string> spreadsheet = {"--xlsx", "--sep=,|;|tab", "--wide", "--output=ФАЙЛ"};
  const auto join = [](std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  struct Case {
    std::string Command;
    std::vector<std::string> Options;  // in order, --help last
    bool Filters;
    std::vector<std::string> Refused;  // options of other commands
  };
  const Case cases[] = {
      {"count", {"--help, -h"}, true, {"--csv", "--from=N", "--sort=КЛЮЧИ", "--buffer-size=РАЗМЕР"}},
      {"list",
       join({"--csv", "--json", "--bom", "--from=N", "--to=M", "--sort=КЛЮЧИ", "--buffer-size=РАЗМЕР"},
            join(spreadsheet, {"--help, -h"})),
       true,
       {"--html", "--by=course|group|exam|session", "--append", "--color=auto|always|never"}},
      {"find",
       join({"--csv", "--json", "--bom", "--sort=КЛЮЧИ", "--buffer-size=РАЗМЕР"},
            join(spreadsheet, {"--help, -h"})),
       true,
       {"--from=N", "--to=M", "--html", "--n=СПИСОК"}},
      {"best",
       join({"--csv", "--json", "--bom", "--sort=КЛЮЧИ", "--buffer-size=РАЗМЕР"},
            join(spreadsheet, {"--help, -h"})),
       true,
       {"--from=N", "--by=course|group|exam|session"}},
      {"check", {"--help, -h"}, false, {"--csv", "--json"}},
      {"report",
       {"--csv", "--json", "--bom", "--by=course|group|exam|session", "--html", "--xlsx", "--sep=,|;|tab",
        "--output=ФАЙЛ", "--color=auto|always|never", "--help, -h"},
       true,
       {"--sort=КЛЮЧИ", "--wide", "--from=N"}},
      {"load", {"--csv", "--json", "--append", "--help, -h"}, false, {"--bom", "--xlsx"}},
      {"set",
       {"--csv", "--json", "--bom", "--n=СПИСОК", "--all", "--dry-run", "--yes", "--skip-missing",
        "--help, -h"},
       true,
       {"--sort=КЛЮЧИ", "--xlsx", "--append"}},
      {"delete",
       {"--csv", "--json", "--bom", "--n=СПИСОК", "--all", "--dry-run", "--yes", "--help, -h"},
       true,
       {"--skip-missing", "--sort=КЛЮЧИ"}},
      {"help", {"--help, -h"}, false, {"--csv"}},
  };
  struct Width {
    unsigned short Window;  // 0: redirected
    std::size_t Widest;     // the widest a line may be
  };
  const Width widths[] = {{0, 80}, {60, 60}, {120, 120}, {30, 40}};
  for (const Case& c : cases) {
    std::string redirectedWords;
    std::size_t widestRedirected = 0, widestOn120 = 0;
    for (const Width& w : widths) {
      SCOPED_TRACE(c.Command +
                   (w.Window == 0 ? " redirected" : " on " + std::to_string(w.Window) + " columns"));
      std::string output;
      if (w.Window == 0) {
        RunOptions utf8;
        utf8.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "COLUMNS=120"};
        std::vector<std::string> argv = ProgramCommand();
        argv.insert(argv.end(), {"help", c.Command});
        RunResult run = RunCommand(argv, Dir, "", utf8);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        output = run.Out;
      } else {
        TerminalOptions options;
        options.Arguments = {c.Command, "--help"};
        options.Columns = w.Window;
        TerminalRun run(Dir, options);
        EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
        output = run.Output;
      }
      const HelpText help = ReadHelp(output);
      EXPECT_LE(help.Widest, w.Widest) << output;
      std::vector<std::string> sections = {"Использование: students " + c.Command, "Параметры:"};
      if (c.Filters) sections.emplace_back("Фильтры");
      sections.insert(sections.end(), {"Коды возврата:", "Пример:"});
      EXPECT_EQ(help.Sections, sections) << output;
      EXPECT_EQ(help.Entries.count("Использование: students " + c.Command), 0u) << output;
      const auto entries = [&](const std::string& section) {
        auto found = help.Entries.find(section);
        return found == help.Entries.end() ? std::vector<std::string>{} : found->second;
      };
      EXPECT_EQ(entries("Параметры:"), c.Options) << output;
      EXPECT_EQ(entries("Фильтры"), c.Filters ? filters : std::vector<std::string>{}) << output;
      for (const std::string& refused : c.Refused) {
        EXPECT_EQ(output.find("  " + refused), std::string::npos) << refused << "\n" << output;
      }
      EXPECT_EQ(entries("Коды возврата:"), (std::vector<std::string>{"0", "1", "2"})) << output;
      ASSERT_FALSE(entries("Пример:").empty()) << output;
      EXPECT_EQ(entries("Пример:")[0].rfind("students " + c.Command + " ", 0), 0u) << output;
      EXPECT_EQ(help.Lines.back(), "Подробно: man students.");
      // Only the lines move: the words are the redirected help's.
      if (w.Window == 0) {
        redirectedWords = help.Words;
        widestRedirected = help.Widest;
      } else if (w.Window >= 60) {
        EXPECT_EQ(help.Words, redirectedWords);
      }
      if (w.Window == 120) widestOn120 = help.Widest;
    }
    // The long lines of a command with many options take the room there is.
    if (c.Options.size() > 2) {
      EXPECT_GT(widestRedirected, 60u);
      EXPECT_GT(widestOn120, 80u);
    }
  }
}

}  // namespace

// The report on a terminal: each row ends with a bar of block characters,
// one per 5 % of its marks, told apart by a letter before each run, or by
// colour where the terminal says it has colours and NO_COLOR is not set.
TEST_F(TerminalTest, TheReportShowsABarOfMarksPerRow) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  recordbytes::Record record;
  record.Name(Cp("Иванов")).Course(1).Group(7).Marks(1, {5, 5, 4, 2, 0});
  WriteFileBytes(Dir + "/f", record.Bytes);
  const auto blocks = [](int n) {
    std::string bar;
    for (int i = 0; i < n; ++i) bar += "\xE2\x96\x87";
    return bar;
  };
  const std::string letters = "5" + blocks(10) + "4" + blocks(5) + "2" + blocks(5) + "\n";
  const std::string colours =
      "\x1b[32m" + blocks(10) + "\x1b[36m" + blocks(5) + "\x1b[31m" + blocks(5) + "\x1b[0m\n";
  const std::string lettersLegend =
      "полоса: 5, 4, 3, 2, x (другие) и их доли, " + blocks(1) + " = 1/20 оценок\n";
  const std::string coloursLegend = "полоса: доли оценок \x1b[32m" + blocks(1) + "\x1b[0m 5 \x1b[36m" +
                                    blocks(1) + "\x1b[0m 4 \x1b[33m" + blocks(1) + "\x1b[0m 3 \x1b[31m" +
                                    blocks(1) + "\x1b[0m 2 \x1b[35m" + blocks(1) + "\x1b[0m другие\n";
  struct Case {
    std::vector<std::string> Environment;
    std::string Colour;  // --color=
    std::string Bar;
    std::string Legend;
  } cases[] = {
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=dumb"}, "", letters, lettersLegend},
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, "", letters, lettersLegend},
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm-256color"}, "", colours, coloursLegend},
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm-256color", "NO_COLOR=1"}, "", letters, lettersLegend},
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm-256color", "NO_COLOR=1"},
       "auto",
       letters,
       lettersLegend},
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm-256color"}, "never", letters, lettersLegend},
      {{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=dumb", "NO_COLOR=1"}, "always", colours, coloursLegend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Environment) + " --color=" + c.Colour);
    TerminalOptions options;
    options.Arguments = {"report", "f"};
    if (!c.Colour.empty()) options.Arguments.push_back("--color=" + c.Colour);
    options.Environment = c.Environment;
    options.Columns = 160;
    TerminalRun run(Dir, options);
    EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
    // The row of course 1 and the total, each with its bar; the heading
    // without; the legend last.
    EXPECT_EQ(run.Output,
              "курс   студентов  с оценками  средний  5  4  3  2  другие  с долгами  лучшие\n"
              "1              1           1     4.00  2  1  0  1       0          1       0  " +
                  c.Bar + "итого          1           1     4.00  2  1  0  1       0          1       0  " +
                  c.Bar + c.Legend);
  }
  // A terminal whose encoding has no block gets '#'.
  const ScratchLocale cp1251("CP1251");
  if (!cp1251.Made()) GTEST_SKIP() << cp1251.Failure;
  TerminalOptions options;
  options.Arguments = {"report", "f"};
  options.Environment = cp1251.Environment();
  options.Environment.push_back("TERM=dumb");
  options.Columns = 160;
  TerminalRun run(Dir, options);
  EXPECT_EQ(run.WaitForExit(), 0) << run.Output;
  EXPECT_NE(run.Output.find("  5##########4#####2#####\n"), std::string::npos) << run.Output;
  // Three marks of a third each: 20 blocks in all, the two left over to
  // the largest remainders (in the order of the columns where they tie).
  recordbytes::Record thirds;
  thirds.Name("Thirds").Course(1).Group(7).Marks(1, {5, 4, 3, 0, 0});
  WriteFileBytes(Dir + "/f", thirds.Bytes);
  TerminalRun third(Dir, options);
  EXPECT_EQ(third.WaitForExit(), 0) << third.Output;
  EXPECT_NE(third.Output.find("  5#######4#######3######\n"), std::string::npos) << third.Output;
  EXPECT_NE(run.Output.find(Cp("итого")), std::string::npos) << run.Output;
}
