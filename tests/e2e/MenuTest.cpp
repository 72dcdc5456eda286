// The main menu through the built program: its bytes, the choice rules and
// the ends of a run.
#include <gtest/gtest.h>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"

namespace {

// GoogleTest builds a fresh fixture for each test, so no test sees files left by another, and the
// destructor removes the directory even after a failed check.
struct MenuRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~MenuRun() override { RemoveTree(Dir); }
};

TEST_F(MenuRun, FirstOutputIsTheMenuAndEndOfInputEndsWithZero) {
  RunResult run = RunProgram(Dir, "");
  EXPECT_EQ(run.Out, MenuText());
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.ExitCode, 0);
}

TEST_F(MenuRun, CommandsNeedingAFileShowTheGuardAndTheMenuAgain) {
  for (const char* choice : {"3", "4", "5", "6", "7", "8", "9"}) {
    RunResult run = RunProgram(Dir, std::string(choice) + "\n0\n");
    // The second menu follows the guard; the closing "0" prints nothing more.
    EXPECT_EQ(run.Out, MenuText() + NoFileGuard + MenuText()) << "choice " << choice;
    EXPECT_EQ(run.ExitCode, 0);
  }
}

TEST_F(MenuRun, ChoicesOutsideTheMenuAreRefusedWithoutShowingItAgain) {
  const std::string refused = Cp("Некорректный ввод") + "\r\n";
  // Four numbers give four refusals; the empty line and the blank one add no output, and "0" ends
  // the run.
  RunResult run = RunProgram(Dir, "12\n-3\n-11\n2147483647\n\n   \n0\n");
  EXPECT_EQ(run.Out, MenuText() + refused + refused + refused + refused);
  EXPECT_EQ(run.ExitCode, 0);
}

TEST_F(MenuRun, AcceptedSpellingsOfAChoice) {
  for (const char* answer : {" 7 ", "+7", "3 abc", "0x2", "$6"}) {
    RunResult run = RunProgram(Dir, std::string(answer) + "\n0\n");
    EXPECT_EQ(run.ExitCode, 0) << answer;
  }
  // Text after a blank is ignored, so "3 abc" acts as choice 3, whereas "3abc" below is no number.
  RunResult run = RunProgram(Dir, "3 abc\n0\n");
  EXPECT_EQ(run.Out, MenuText() + NoFileGuard + MenuText());
}

TEST_F(MenuRun, NonNumbersEndWithTheReportForCode106) {
  // 2147483648 is one above the 32-bit signed maximum; 2147483647 still parses and is merely
  // refused as a choice.
  for (const char* answer : {"3abc", "abc", "-", "1.5", "2147483648"}) {
    RunResult run = RunProgram(Dir, std::string(answer) + "\n0\n");
    SCOPED_TRACE(answer);
    EXPECT_EQ(run.Out, MenuText());
    ExpectFatalReport(run, "Invalid numeric input");
  }
}

}  // namespace
