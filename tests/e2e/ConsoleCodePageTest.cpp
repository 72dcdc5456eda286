// The Windows program switches the console to code page 1251 and must leave
// it as it found it. Under Wine a console exists only on a terminal, so the
// program is run by the system's command interpreter inside a pseudo-terminal
// (script(1)), which reports the console's code page before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "ProgramRun.h"

namespace {

struct ConsoleCodePage : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ConsoleCodePage() override { RemoveTree(Dir); }
};

// Every "Active code page: N" that chcp printed, in order.
std::vector<std::string> CodePagesShown(const std::string& output) {
  std::vector<std::string> pages;
  const std::string mark = "Active code page: ";
  for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
    std::size_t from = at + mark.size();
    std::size_t to = from;
    while (to < output.size() && output[to] >= '0' && output[to] <= '9') ++to;
    pages.push_back(output.substr(from, to - from));
  }
  return pages;
}

TEST_F(ConsoleCodePage, TheConsoleKeepsItsCodePagesAfterEveryEnd) {
  if (!TestingWindowsProgram())
    GTEST_SKIP() << "console code pages belong to the Windows program (.ci/windows runs this under Wine)";
  struct Case {
    const char* What;
    const char* Input;
    const char* Page;  // set before the run
  };
  const Case cases[] = {
      {"choice 0", "0\r\n", "437"},
      {"the end of the input", "", "850"},
      {"the fatal report", "abc\r\n", "866"},
  };
  // The interpreter knows Windows paths only: the program is run from the
  // working folder.
  std::vector<std::string> command = ProgramCommand();
  std::filesystem::copy_file(command.back(), Dir + "/students.exe");
  command.pop_back();
  std::string launcher;
  for (const std::string& word : command) launcher += word + " ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(Dir + "/in.txt", c.Input);
    const std::string line =
        launcher + "cmd /c 'chcp " + c.Page + " & students.exe < in.txt > out.txt 2> err.txt & chcp'";
    RunResult run = RunCommand({"script", "-qec", line, "/dev/null"}, Dir, "");
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(CodePagesShown(run.Out), (std::vector<std::string>{c.Page, c.Page})) << run.Out;
    EXPECT_TRUE(ReadFileBytes(Dir + "/out.txt").starts_with(MenuText())) << "the program ran";
  }
}

}  // namespace
