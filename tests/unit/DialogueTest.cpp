// The console dialogue through streams in memory: how answers are read (the
// number syntax, line ends, the end of input and the end mark), how output is
// shown and handed on, and the fatal report.
#include <cstdio>
#include <vector>

#include "UnitSupport.h"
#include "base/UCp1251.h"
#include "base/UFailure.h"
#include "base/UTextBytes.h"
#include "dialogue/UAsk.h"
#include "dialogue/UConsole.h"
#include "dialogue/UShow.h"
#include "platform/UPlatform.h"
#include "records/UTypes.h"

using namespace std::string_literals;

namespace {

// The report names the executable; in this process that is the test program.
const std::string& ModuleName() {
  static const std::string name = [] {
    OsStartProcess("unit_tests");
    return std::string(OsExecutableName());
  }();
  return name;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

std::string ExpectedReport(std::string_view className, std::uint32_t place, std::string_view message) {
  return "Exception "s.append(className) + " in module " + ModuleName() + " at " + Hex8(place) + ".\r\n" +
         std::string(message) + ".\r\n\r\n";
}

class Dialogue : public ::testing::Test {
 protected:
  // Starts the dialogue on `bytes`; with `chunk` 1 the input arrives one byte
  // per request, so every token is split between requests.
  void Answer(std::string bytes, std::size_t chunk = static_cast<std::size_t>(-1), bool deliver = false,
              bool typed = false) {
    In.Bytes = std::move(bytes);
    In.Chunk = chunk;
    In.HandedOut = 0;
    Out.Bytes.clear();
    Out.Writes = 0;
    UseConsole(In.Source(typed), Out.Sink(deliver));
  }

  // Answers typed at a terminal, which shows every show at once.
  void AnswerTyped(std::string bytes) { Answer(std::move(bytes), static_cast<std::size_t>(-1), true, true); }

  void SetUp() override { ModuleName(); }
  void TearDown() override { UseQuietConsole(); }

  MemoryInput In;
  MemoryOutput Out;
};

constexpr std::size_t OneByte = 1;
constexpr std::size_t AllAtOnce = static_cast<std::size_t>(-1);

// ---- AskInteger ----------------------------------------------------------------

struct IntegerCase {
  std::string Line;
  std::int32_t Expected;
};

const IntegerCase IntegerAnswers[] = {
    {"42", 42},
    {"   -17", -17},
    {"+5", 5},
    {"007", 7},
    {"-0", 0},
    {"12 34", 12},
    {"12\t34", 12},
    {"0x1F", 31},
    {"$1f", 31},
    {"x1F", 31},
    {"X1f", 31},
    {"0X1f", 31},
    {"+0x10", 16},
    {"-$10", -16},
    {"-$1", -1},
    {"$FFFFFFFF", -1},
    {"-$FFFFFFFF", 1},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"-0x80000000", INT32_MIN},
    {"$7FFFFFFF", INT32_MAX},
    {"$000000000FFFFFFFF", -1},  // leading zeros are no significant digits
    {"0", 0},
    {"0x0", 0},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"00000000000000000000002147483647", INT32_MAX},  // 32 characters
    {std::string(32, '0') + "5", 0},                  // the 33rd character is discarded
    {"-" + std::string(31, '0') + "7", 0},
    {"\r\n\r\n   \r\n8", 8},  // blank lines are skipped without a word
    {"\t\v\f 9", 9},
    {"\0\x01\x1F 6"s, 6},  // every code from 0 to 32 is skipped
};

TEST_F(Dialogue, AskIntegerTakesEveryFormOfNumberAndDiscardsTheRestOfItsLine) {
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const IntegerCase& c : IntegerAnswers) {
      SCOPED_TRACE("answer '" + c.Line + "', chunk " + std::to_string(chunk));
      Answer(c.Line + "\r\nnext\r\n", chunk);
      EXPECT_EQ(AskInteger(), c.Expected);
      EXPECT_FALSE(AnswerMissing());
      EXPECT_EQ(AskLine(), "next");
    }
  }
}

TEST_F(Dialogue, AskIntegerTakesTheLastLineWithoutALineEnd) {
  Answer("42");
  EXPECT_EQ(AskInteger(), 42);
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_TRUE(AnswerMissing());
}

const char* const InvalidNumbers[] = {
    "12abc",
    "3abc",
    "abc",
    "-",
    "+",
    "+-5",
    "--5",
    "$",
    "0x",
    "x",
    "$-1",
    "0x1G",
    "00x10",
    "1.5",
    "1e5",
    "2147483648",
    "-2147483649",
    "$100000000",
    "0x1FFFFFFFF",
    ("\xB9"
     "5"),  // the numero sign before a digit
    "5,",
};

TEST_F(Dialogue, AskIntegerFailsWith106OnlyAfterTheWholeLineHasBeenRead) {
  for (const char* token : InvalidNumbers) {
    SCOPED_TRACE("answer '"s + token + "'");
    std::string line = std::string(token) + " and the rest of the line\r\n";
    // One byte per request: the bytes handed out are exactly the bytes read.
    Answer(line + "next\r\n", OneByte);
    std::optional<FatalEnd> end = FatalOf([] { AskInteger(); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->Code, 106);
    EXPECT_NE(end->Report.find("\r\nInvalid numeric input.\r\n\r\n"), std::string::npos) << end->Report;
    EXPECT_EQ(In.HandedOut, line.size());
    EXPECT_EQ(AskLine(), "next");
  }
}

// A person at a terminal who mistypes a number is told so and asked again
// under the same prompt, as often as it takes; the end of the input is still
// no answer. Redirected answers end with the report (above).
TEST_F(Dialogue, ATerminalAsksAgainUnderTheLastPromptForAnAnswerThatIsNoNumber) {
  const std::string refused = std::string("Нужно целое число."_cp) + "\r\n";
  const std::string prompt("Оценка за 3-й экзамен: "_cp);
  for (const char* token : InvalidNumbers) {
    SCOPED_TRACE("answer '"s + token + "'");
    AnswerTyped(std::string(token) + " and the rest\r\n\r\n 42\r\nnext\r\n");
    ShowPrompt("Оценка за "_cp, 3, "-й экзамен: "_cp);
    EXPECT_EQ(AskInteger(), 42);
    EXPECT_FALSE(AnswerMissing());
    EXPECT_EQ(AskLine(), "next");
    EXPECT_EQ(Out.Bytes, prompt + refused + prompt);
  }
  // Refused twice, then the input ends: no answer, as at any prompt. The
  // prompt shown again is the last one shown.
  AnswerTyped("abc\r\n1.5\r\n");
  ShowPrompt("first: ");
  ShowLine();
  ShowPrompt("Ваш выбор: "_cp);
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_TRUE(AnswerMissing());
  FinishOutput();
  const std::string choice("Ваш выбор: "_cp);
  EXPECT_EQ(Out.Bytes, "first: \r\n" + choice + refused + choice + refused + choice + "\r\n");
}

// A number outside what the question takes, typed at a terminal, is refused
// with the caller's message and asked again under the same prompt, as often
// as it takes; both ends of the range are taken. Redirected answers come back
// as they are, without a word, for the caller's own rule.
TEST_F(Dialogue, AskIntegerWithinAsksAgainAtATerminalForANumberOutsideItsRange) {
  const std::string why("Нужно целое число от 0 до 255."_cp);
  const std::string typo("Нужно целое число."_cp);
  const std::string prompt("Оценка за 1-й экзамен: "_cp);
  struct Case {
    std::string Input;
    bool Typed;
    std::int32_t Expected;
    std::vector<std::string> Refusals;  // in the order shown, each followed by the prompt
  };
  const Case table[] = {
      {"0", true, 0, {}},
      {"255", true, 255, {}},
      {"$FF", true, 255, {}},
      {"-1\r\n256\r\n 7 and the rest", true, 7, {why, why}},
      {"-2147483648\r\n2147483647\r\n$FFFFFFFF\r\n12", true, 12, {why, why, why}},
      {"\r\n   \r\n300\r\nabc\r\n-0", true, 0, {why, typo}},
      {"-1", false, -1, {}},
      {"300", false, 300, {}},
      {"2147483647", false, 2147483647, {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE("answers '" + c.Input + (c.Typed ? "', typed" : "', redirected"));
    Answer(c.Input + "\r\nnext\r\n", AllAtOnce, c.Typed, c.Typed);
    ShowPrompt("Оценка за "_cp, 1, "-й экзамен: "_cp);
    EXPECT_EQ(AskIntegerWithin(0, 255, why), c.Expected);
    EXPECT_FALSE(AnswerMissing());
    EXPECT_EQ(AskLine(), "next");
    FinishOutput();
    std::string shown = prompt;
    for (const std::string& refusal : c.Refusals) shown += refusal + "\r\n" + prompt;
    EXPECT_EQ(Out.Bytes, shown);
  }
  // The end of the input is no answer, even after a refusal and outside the
  // range: the caller sees it as at any prompt.
  AnswerTyped("9\r\n");
  ShowPrompt("Введите курс: "_cp);
  EXPECT_EQ(AskIntegerWithin(1, 5, "1..5"), 0);
  EXPECT_TRUE(AnswerMissing());
  FinishOutput();
  const std::string course("Введите курс: "_cp);
  EXPECT_EQ(Out.Bytes, course + "1..5\r\n" + course + "\r\n");
}

// A refusal is a line of its own; at a terminal the last prompt follows it,
// redirected nothing does.
TEST_F(Dialogue, RefuseAnswerShowsTheLastPromptAgainOnlyAtATerminal) {
  const std::string prompt("Ваш выбор: "_cp);
  const std::string refused = std::string("Некорректный ввод"_cp) + "\r\n";
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "redirected");
    Answer("12\r\n", AllAtOnce, typed, typed);
    ShowPrompt(prompt);
    EXPECT_EQ(AskInteger(), 12);
    RefuseAnswer("Некорректный ввод"_cp);
    RefuseAnswer("Некорректный ввод"_cp);
    FinishOutput();
    EXPECT_EQ(Out.Bytes, typed ? prompt + refused + prompt + refused + prompt : prompt + refused + refused);
  }
}

TEST_F(Dialogue, AskIntegerAtTheEndOfInputGivesZeroWithoutFailing) {
  for (const std::string& input : {""s, "   "s, "\r\n\r\n"s}) {
    SCOPED_TRACE("input '" + input + "'");
    Answer(input);
    EXPECT_EQ(AskInteger(), 0);
    EXPECT_TRUE(AnswerMissing());
    EXPECT_EQ(AskInteger(), 0);
  }
  Answer("0\r\n");
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_FALSE(AnswerMissing());  // a typed zero is an answer
}

TEST_F(Dialogue, AnEndMarkEndsTheInputForEveryLaterRead) {
  Answer("\x1A\r\n5\r\nabc\r\n");
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_TRUE(AnswerMissing());
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_EQ(AskChar(), EndMark);
  EXPECT_EQ(AskLine(), "");
  EXPECT_TRUE(AnswerMissing());
  EXPECT_EQ(AskField(40), "");
  EXPECT_EQ(AskInteger(), 0);

  // Met while skipping blanks, and right after the digits of a number.
  Answer("\r\n  \x1A 5\r\n");
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_EQ(AskInteger(), 0);
  Answer(
      "12\x1A"
      "34\r\n5\r\n");
  EXPECT_EQ(AskInteger(), 12);
  EXPECT_EQ(AskInteger(), 0);
  EXPECT_EQ(AskLine(), "");
}

TEST_F(Dialogue, AReadFailureOfTheInputEndsWithItsCode) {
  Answer("");
  In.FailWith = 1117;
  std::optional<FatalEnd> end = FatalOf([] { AskLine(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->Code, 1117);
  EXPECT_NE(end->Report.find("\r\nI/O error 1117.\r\n"), std::string::npos) << end->Report;
}

// ---- AskLine and AskField --------------------------------------------------------

struct LineCase {
  const char* Name;
  std::string Input;
  std::string First;
  std::string Second;
};

TEST_F(Dialogue, AskLineTakesTheWholeLineAndItsLineEnd) {
  const LineCase cases[] = {
      {"300 characters", std::string(300, 'x') + "\r\nnext\r\n", std::string(300, 'x'), "next"},
      {"longer than a read", std::string(20000, 'y') + "\r\nnext\r\n", std::string(20000, 'y'), "next"},
      {"blanks kept", "  a b  \r\nnext\r\n", "  a b  ", "next"},
      {"other bytes kept", "\t\xA8\xB9\x98\x7F\r\nnext\r\n", "\t\xA8\xB9\x98\x7F", "next"},
      {"empty line", "\r\nnext\r\n", "", "next"},
      {"line feed alone", "abc\nnext\n", "abc", "next"},
      {"carriage return alone dropped", "a\rb\r\nnext\r\n", "ab", "next"},
      {"two carriage returns", "a\r\r\nnext\r\n", "a", "next"},
      {"end mark inside the line",
       "ab\x1A"
       "cd\r\nnext\r\n",
       "ab", "next"},
      {"end mark at the start",
       "\x1A"
       "cd\r\nnext\r\n",
       "", ""},
      {"no line end at the end", "last", "last", ""},
  };
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      Answer(c.Input, chunk);
      EXPECT_EQ(AskLine(), c.First);
      EXPECT_EQ(AskLine(), c.Second);
    }
  }
}

TEST_F(Dialogue, AskFieldKeepsAtMostItsCapacityAndDiscardsTheRestOfTheLine) {
  struct FieldCase {
    const char* Name;
    std::size_t Capacity;
    std::string Input;
    std::string Field;
    std::string Next;
  };
  const FieldCase cases[] = {
      {"cut at the capacity", 10, "Mathematical analysis\r\nnext\r\n", "Mathematic", "next"},
      {"empty line", 40, "\r\nnext\r\n", "", "next"},
      {"exactly the capacity", 10, "abcdefghij\r\nnext\r\n", "abcdefghij", "next"},
      {"shorter, line feed alone", 10, "short\nnext\n", "short", "next"},
      {"a carriage return alone is not counted", 3, "a\rbcd\r\nnext\r\n", "abc", "next"},
      {"long line", 40, std::string(300, 'z') + "\r\nnext\r\n", std::string(40, 'z'), "next"},
      {"end mark inside the line", 10,
       "ab\x1A"
       "cd\r\nnext\r\n",
       "ab", "next"},
      {"end mark at the start", 40, "\x1Anext\r\n", "", ""},
  };
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const FieldCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      Answer(c.Input, chunk);
      EXPECT_EQ(AskField(c.Capacity), c.Field);
      EXPECT_EQ(AskLine(), c.Next);
    }
  }
}

TEST_F(Dialogue, AnEmptyLineIsAnAnswerButTheEndOfInputIsNone) {
  Answer("\r\n");
  EXPECT_EQ(AskLine(), "");
  EXPECT_FALSE(AnswerMissing());
  EXPECT_EQ(AskLine(), "");
  EXPECT_TRUE(AnswerMissing());

  Answer("\r\n");
  EXPECT_EQ(AskField(40), "");
  EXPECT_FALSE(AnswerMissing());
  EXPECT_EQ(AskField(40), "");
  EXPECT_TRUE(AnswerMissing());

  Answer("ab");
  EXPECT_EQ(AskField(40), "ab");
  EXPECT_FALSE(AnswerMissing());
}

// ---- AskChar ------------------------------------------------------------------------

TEST_F(Dialogue, AskCharTakesTheFirstCharacterOfTheLine) {
  struct CharCase {
    const char* Name;
    std::string Input;
    char Answer;
    std::string Next;
  };
  const CharCase cases[] = {
      {"a word", "yes\r\nnext\r\n", 'y', "next"},
      {"a blank first", " y\r\nnext\r\n", ' ', "next"},
      {"a tab first", "\tx\r\nnext\r\n", '\t', "next"},
      {"empty line ended by CR LF: one line", "\r\nnext\r\n", '\r', "next"},
      {"empty line ended by LF alone: two lines", "\nskipped\nnext\n", '\n', "next"},
      {"a Cyrillic letter", "\xE4\xE0\r\nnext\r\n", '\xE4', "next"},
      {"end of input", "", EndMark, ""},
      {"end mark", "\x1Ay\r\nnext\r\n", EndMark, ""},
  };
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const CharCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      Answer(c.Input, chunk);
      EXPECT_EQ(AskChar(), c.Answer);
      EXPECT_EQ(AnswerMissing(), c.Answer == EndMark);
      EXPECT_EQ(AskLine(), c.Next);
    }
  }
}

// ---- Showing ----------------------------------------------------------------------

TEST_F(Dialogue, ShowLineWritesEachKindOfPieceAsItIs) {
  auto shown = [this](auto&& show) {
    Answer("");
    show();
    FinishOutput();
    return Out.Bytes;
  };
  EXPECT_EQ(shown([] { ShowLine("Сейссия №"_cp, 3, ": "); }),
            "\xD1\xE5\xE9\xF1\xF1\xE8\xFF \xB9"
            "3: \r\n");
  EXPECT_EQ(shown([] { ShowLine(-7); }), "-7\r\n");
  EXPECT_EQ(shown([] { ShowLine(0); }), "0\r\n");
  EXPECT_EQ(shown([] { ShowLine(INT32_MIN, ' ', INT32_MAX); }), "-2147483648 2147483647\r\n");
  EXPECT_EQ(shown([] { ShowLine(std::uint8_t{200}, std::uint8_t{0}); }), "2000\r\n");
  EXPECT_EQ(shown([] { ShowLine(static_cast<signed char>(-5)); }), "-5\r\n");
  EXPECT_EQ(shown([] { ShowLine('A', '\xB9'); }), "A\xB9\r\n");
  EXPECT_EQ(shown([] { ShowLine(); }), "\r\n");
  EXPECT_EQ(shown([] { ShowLine(std::string("a\0b", 3)); }), "a\0b\r\n"s);
  EXPECT_EQ(shown([] { ShowPrompt("Ваш выбор: "_cp); }), "\xC2\xE0\xF8 \xE2\xFB\xE1\xEE\xF0: ");
  EXPECT_EQ(shown([] { SeparatorLine(); }), std::string(21, '_') + "\r\n");
  EXPECT_EQ(shown([] {
              BoundedText<10> name{};
              StoreText(name, "Physics");
              StoreText(name, "Art");  // the bytes after the length are no part of the text
              ShowLine("[", TextOf(name), "]");
            }),
            "[Art]\r\n");
}

TEST_F(Dialogue, ATerminalReceivesEveryShowBeforeTheNextOperation) {
  Answer("", AllAtOnce, /*deliver=*/true);
  ShowPrompt("Ваш выбор: "_cp);
  EXPECT_EQ(Out.Bytes, "Ваш выбор: "_cp);
  EXPECT_EQ(Out.Writes, 1);
  ShowLine("ok");
  EXPECT_EQ(Out.Bytes, std::string("Ваш выбор: "_cp) + "ok\r\n");
  EXPECT_EQ(Out.Writes, 2);
}

TEST_F(Dialogue, OtherOutputStaysPendingAndAllOfItArrivesByTheEnd) {
  Answer("");
  ShowLine("first");
  ShowPrompt("second");
  EXPECT_EQ(Out.Bytes, "");
  FinishOutput();
  EXPECT_EQ(Out.Bytes, "first\r\nsecond");

  // More than any buffer holds: handed on in pieces, in order, nothing lost.
  Answer("");
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    ShowLine("line ", i);
    expected += "line " + std::to_string(i) + "\r\n";
  }
  EXPECT_GT(Out.Bytes.size(), 0u);
  EXPECT_LT(Out.Bytes.size(), expected.size());
  FinishOutput();
  EXPECT_EQ(Out.Bytes, expected);
}

// On a terminal the user's Ctrl+D at a prompt moves no cursor: the program
// begins its next output, or its end, on a line of its own. Redirected output
// keeps its bytes as they are.
TEST_F(Dialogue, InputEndingBehindAPromptOnATerminalStartsANewLine) {
  struct Case {
    const char* What;
    bool Terminal;
    std::string Input;
    bool LineAfterPrompt;  // the prompt is not the end of a shown line
    bool MoreOutput;
    std::string Expected;
  };
  const std::string prompt("Ваш выбор: "_cp);
  const Case table[] = {
      {"terminal, then more output", true, "", true, true, prompt + "\r\nnext\r\nlast\r\n"},
      {"terminal, then the end", true, "", true, false, prompt + "\r\n"},
      {"terminal, an unfinished answer", true, "12", true, true, prompt + "\r\nnext\r\nlast\r\n"},
      {"terminal, an answer given", true, "7\n", true, true, prompt + "next\r\nlast\r\n"},
      {"terminal, behind a whole line", true, "", false, true, "shown\r\nnext\r\nlast\r\n"},
      {"redirected, then more output", false, "", true, true, prompt + "next\r\nlast\r\n"},
      {"redirected, then the end", false, "", true, false, prompt},
  };
  for (const Case& c : table) {
    Answer(c.Input, AllAtOnce, c.Terminal);
    if (c.LineAfterPrompt) {
      ShowPrompt(prompt);
    } else {
      ShowLine("shown");
    }
    (void)AskInteger();
    if (c.MoreOutput) {
      ShowLine("next");
      ShowLine("last");
    }
    FinishOutput();
    EXPECT_EQ(Out.Bytes, c.Expected) << c.What;
  }
}

TEST_F(Dialogue, TheReportAfterInputEndedBehindAPromptFollowsANewLine) {
  Answer("", AllAtOnce, /*deliver=*/true);
  ShowPrompt("Ваш выбор: "_cp);
  (void)AskLine();
  std::optional<FatalEnd> end = FatalOf([] { FatalIoError(5, 1); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(Out.Bytes, std::string("Ваш выбор: "_cp) + "\r\n");
}

TEST_F(Dialogue, AFailedWriteOfTheOutputEndsWithItsCode) {
  Answer("", AllAtOnce, /*deliver=*/true);
  Out.FailWith = 232;
  std::optional<FatalEnd> end = FatalOf([] { ShowLine("lost"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->Code, 232);

  // Pending, the failure shows when the output is finally written out.
  Answer("");
  Out.FailWith = 112;
  ShowLine("held");
  EXPECT_EQ(FailureCode([] { FinishOutput(); }), 112);
}

// ---- The fatal report --------------------------------------------------------------

TEST_F(Dialogue, TheReportIsThreeLinesWithTheMessageOfTheCode) {
  struct MessageCase {
    int Code;
    const char* Message;
  };
  const MessageCase cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {0, "I/O error 0"},
      {1, "I/O error 1"},
      {32, "I/O error 32"},
      {102, "I/O error 102"},
      {103, "I/O error 103"},
      {104, "I/O error 104"},
      {105, "I/O error 105"},
      {112, "I/O error 112"},
      {131, "I/O error 131"},
      {1117, "I/O error 1117"},
      {2147483647, "I/O error 2147483647"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.Code));
    std::optional<FatalEnd> end = FatalOf([&] { FatalIoError(c.Code, 0x00ABCDEF); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->Code, c.Code);
    EXPECT_EQ(end->Report, ExpectedReport("EInOutError", 0x00ABCDEF, c.Message));
  }
  for (std::uint32_t place : {0u, 0xFFFFFFFFu, 0x1A2B3C4Du}) {
    EXPECT_EQ(FatalOf([&] { FatalIoError(5, place); })->Report,
              ExpectedReport("EInOutError", place, "File access denied"));
  }
}

TEST_F(Dialogue, TheReportNamesThePlaceOfTheFailedCall) {
  Here first = HereNow();
  Here second = HereNow();
  Here sameLine[2];
  for (Here& where : sameLine) where = HereNow();
  EXPECT_EQ(PlaceOf(sameLine[0]), PlaceOf(sameLine[1]));
  EXPECT_NE(PlaceOf(first), PlaceOf(second));

  Answer("abc\r\nabc\r\n");
  std::optional<FatalEnd> atFirst = FatalOf([&] { AskInteger(first); });
  std::optional<FatalEnd> atSecond = FatalOf([&] { AskInteger(second); });
  ASSERT_TRUE(atFirst && atSecond);
  EXPECT_EQ(atFirst->Report, ExpectedReport("EInOutError", PlaceOf(first), "Invalid numeric input"));
  EXPECT_EQ(atSecond->Report, ExpectedReport("EInOutError", PlaceOf(second), "Invalid numeric input"));
}

TEST_F(Dialogue, PendingOutputIsWrittenOutBeforeTheReport) {
  Answer("");
  ShowPrompt("Ваш выбор: "_cp);
  ASSERT_EQ(Out.Bytes, "");
  EXPECT_EQ(FailureCode([] { FatalIoError(106, 1); }), 106);
  EXPECT_EQ(Out.Bytes, "Ваш выбор: "_cp);

  // When that last write fails too, the report still names the first failure.
  Answer("");
  ShowPrompt("lost");
  Out.FailWith = 232;
  std::optional<FatalEnd> end = FatalOf([] { FatalIoError(106, 1); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->Code, 106);
  EXPECT_EQ(end->Report, ExpectedReport("EInOutError", 1, "Invalid numeric input"));
}

TEST_F(Dialogue, RunningOutOfMemoryHasItsOwnReport) {
  std::optional<FatalEnd> end = FatalOf([] { FatalOutOfMemory(); });
  ASSERT_TRUE(end.has_value());
  const std::string head = "Exception EOutOfMemory in module " + ModuleName() + " at ";
  const std::string tail = ".\r\nOut of memory.\r\n\r\n";
  ASSERT_EQ(end->Report.size(), head.size() + 8 + tail.size()) << end->Report;
  EXPECT_EQ(end->Report.substr(0, head.size()), head);
  EXPECT_EQ(end->Report.substr(head.size() + 8), tail);
  std::string place = end->Report.substr(head.size(), 8);
  EXPECT_EQ(place.find_first_not_of("0123456789ABCDEF"), std::string::npos) << place;
}

}  // namespace
