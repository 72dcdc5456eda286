// A listing longer than the screen at a terminal goes through the user's
// pager (PAGER, else less), or pages itself where there is none; q leaves
// it and the menu comes back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "TerminalRun.h"

namespace {

constexpr const char* NoTerminalOnWindows = "the Windows program is driven through pipes only here";

std::string Shown(std::string_view text) {
  return Utf8(Cp(text));
}

struct PagerTest : ::testing::TestWithParam<std::string> {
  std::string Dir = MakeScratchDir();
  ~PagerTest() override { RemoveTree(Dir); }
  void SetUp() override {
    std::string bytes;
    for (int i = 1; i <= 100; ++i)
      bytes += recordbytes::Record().Name(Cp("Студент ") + std::to_string(i)).Bytes;
    WriteFileBytes(Dir + "/f", bytes);
  }
};

}  // namespace

// The pager the user names gets the whole listing in the terminal's
// encoding, one line a record; less, where PAGER names none, leaves with q.
TEST_P(PagerTest, ALongListingGoesThroughThePager) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  {
    TerminalOptions options;
    options.Environment = {GetParam(), "PAGER=cat > paged.txt"};
    TerminalRun run(Dir, options);
    run.Type("2\nf\n6\n");
    ASSERT_TRUE(run.WaitFor(Shown("Вывод закончен!"))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    const std::string paged = ReadFileBytes(Dir + "/paged.txt");
    EXPECT_EQ(paged.find(Shown("№1 Студент 1, 0 курс, 0 группа.\n")), 0u) << paged;
    EXPECT_NE(paged.find(Shown("№100 Студент 100, 0 курс, 0 группа.\n")), std::string::npos);
    EXPECT_EQ(run.Output.find(Shown("№50 ")), std::string::npos) << "the listing went to the terminal";
  }
  SKIP_WITHOUT_TOOL("less", "the pager where PAGER names none");
  const char* path = std::getenv("PATH");
  {
    TerminalOptions options;
    options.Environment = {GetParam(), "TERM=xterm", std::string("PATH=") + (path != nullptr ? path : "")};
    TerminalRun run(Dir, options);
    run.Type("2\nf\n6\n");
    ASSERT_TRUE(run.WaitFor(Shown("№1 Студент 1"))) << run.Output;
    run.Type("q");
    ASSERT_TRUE(run.WaitFor(Shown("Вывод закончен!"))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(run.Output.find(Shown("№100 ")), std::string::npos);
  }
}

// Without a pager the listing pages itself: a screen, the prompt, Enter for
// the next, q to stop.
TEST_P(PagerTest, WithoutAPagerTheListingPagesItself) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  TerminalOptions options;
  options.Environment = {GetParam(), "PATH=/nonexistent"};
  TerminalRun run(Dir, options);
  run.Type("2\nf\n6\n");
  const std::string more = Shown("-- далее (Enter, q) --");
  ASSERT_TRUE(run.WaitFor(more)) << run.Output;
  // 24 rows: 23 records, then the prompt.
  EXPECT_NE(run.Output.find(Shown("№23 ")), std::string::npos);
  EXPECT_EQ(run.Output.find(Shown("№24 ")), std::string::npos);
  run.Type("\n");
  ASSERT_TRUE(run.WaitFor(Shown("№46 Студент 46"))) << run.Output;
  run.Type("q\n");
  ASSERT_TRUE(run.WaitFor(Shown("Вывод закончен!"))) << run.Output;
  EXPECT_EQ(run.Output.find(Shown("№47 ")), std::string::npos);
  run.Type("0\n");
  EXPECT_EQ(run.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, PagerTest, ::testing::Values("LC_ALL=C.UTF-8", "LC_ALL=C"),
                         [](const auto& info) { return info.index == 0 ? "Utf8" : "CLocale"; });
