// A listing longer than the screen at a terminal goes through the user's
// pager (PAGER, else less), or pages itself where there is none; q leaves
// it and the menu comes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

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

// The listing is read after the file's lock was given back: while the
// person reads, another copy adds a record through the menu and a load
// appends one, neither waiting, and what is read is the file as it was.
TEST_P(PagerTest, WhileThePersonReadsAnotherCopyWritesAtOnce) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  WriteFileBytes(Dir + "/add.csv", "n,name,course,group,session,exam_number,exam,mark\n1,Loaded,0,5,,,,\n");
  struct Case {
    const char* What;
    std::string Environment;
    std::function<bool(TerminalRun&)> Waiting;      // the listing is being read
    std::function<void(TerminalRun&)> ReadOn;       // to its end
    std::function<std::string(TerminalRun&)> Read;  // what was read of it
  };
  const std::string more = Shown("-- далее (Enter, q) --");
  const Case cases[] = {
      {"its own prompt", "PATH=/nonexistent", [&](TerminalRun& run) { return run.WaitFor(more); },
       [&](TerminalRun& run) {
         for (int pages = 0; pages < 10 && run.Output.find(Shown("Вывод закончен!")) == std::string::npos;
              ++pages) {
           run.Type("\n");
           run.WaitUntil([&] { return run.Output.find(Shown("Вывод закончен!")) != std::string::npos; }, 300);
         }
       },
       [](TerminalRun& run) { return run.Output; }},
      {"the user's pager", "PAGER=cat > paged.txt; read answer < /dev/tty",
       [&](TerminalRun& run) {
         return run.WaitUntil(
             [&] { return ReadFileBytes(Dir + "/paged.txt").find(Shown("№100 ")) != std::string::npos; });
       },
       [](TerminalRun& run) { run.Type("\n"); },
       [&](TerminalRun&) { return ReadFileBytes(Dir + "/paged.txt"); }},
  };
  const std::string before = ReadFileBytes(Dir + "/f");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileBytes(Dir + "/f", before);
    TerminalOptions options;
    options.Environment = {GetParam(), c.Environment};
    TerminalRun run(Dir, options);
    run.Type("2\nf\n6\n");
    ASSERT_TRUE(c.Waiting(run)) << run.Output;
    RunOptions quick;
    quick.TimeoutSeconds = 15;
    std::string add = "2\nf\n3\nAdded\n1\n7\n";
    for (int exam = 1; exam <= 10; ++exam) add += Concat("E", exam, "\n5\n");
    const RunResult added = RunProgram(Dir, add + "0\n", quick);
    EXPECT_FALSE(added.TimedOut) << "the add waited for the reader's lock";
    EXPECT_EQ(added.ExitCode, 0) << added.Err;
    const RunResult loaded = RunStudents(Dir, {"load", "--append", "f", "add.csv"}, "", quick);
    EXPECT_FALSE(loaded.TimedOut) << "the load waited for the reader's lock";
    EXPECT_EQ(loaded.ExitCode, 0) << loaded.Err;
    c.ReadOn(run);
    ASSERT_TRUE(run.WaitFor(Shown("Вывод закончен!"))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    const std::string read = c.Read(run);
    EXPECT_NE(read.find(Shown("№100 Студент 100")), std::string::npos) << read;
    EXPECT_EQ(read.find(Shown("№101 ")), std::string::npos) << read;
    EXPECT_EQ(FileSize(Dir + "/f"), static_cast<std::int64_t>(before.size() + 2 * recordbytes::RecordSize));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, PagerTest, ::testing::Values("LC_ALL=C.UTF-8", "LC_ALL=C"),
                         [](const auto& info) { return info.index == 0 ? "Utf8" : "CLocale"; });
