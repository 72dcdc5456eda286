// The progress of a long step at a terminal: a line on standard error that
// says how far the export, the import or the selection is, erased when the
// step ends; nothing of it where standard output is redirected. The tests
// make every step count as long (STUDENTS_PROGRESS_AFTER_MS=0).
#include <gtest/gtest.h>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "TerminalRun.h"

namespace {

constexpr const char* NoTerminalOnWindows = "the Windows program is driven through pipes only here";
constexpr int Records = 60000;

struct ProgressTest : ::testing::TestWithParam<std::string> {
  std::string Dir = MakeScratchDir();
  ~ProgressTest() override { RemoveTree(Dir); }

  void SetUp() override {
    std::string bytes;
    for (int i = 0; i < Records; ++i) bytes += recordbytes::Record().Name(Concat("S", i)).Course(1).Bytes;
    WriteFileBytes(Dir + "/f", bytes);
  }
  TerminalOptions Options() const {
    TerminalOptions options;
    options.Environment = {GetParam(), "STUDENTS_PROGRESS_AFTER_MS=0"};
    return options;
  }
};

std::string Shown(std::string_view text) {
  return Utf8(Cp(text));
}

struct Step {
  const char* What;
  std::string Typed;  // after the file is open
  std::string Line;   // the start of its progress line
};
const Step Steps[] = {
    {"export", "8\nt.txt\n", "Экспорт: "},
    {"selection", "7\nr\n", "Отбор: "},
    {"import", "8\nt.txt\n9\nt.txt\n", "Импорт: "},
};

}  // namespace

TEST_P(ProgressTest, ALongStepShowsItsProgressAndErasesIt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  for (const Step& step : Steps) {
    SCOPED_TRACE(step.What);
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(Shown("Ваш выбор: ")));
    run.Type("2\nf\n" + step.Typed);
    const std::string total = Shown(" из 60 000 записей (");
    ASSERT_TRUE(run.WaitFor(Shown(step.Line))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    const std::size_t line = run.Output.rfind(Shown(step.Line));
    const std::size_t done = run.Output.find(Shown("Выполнено!"), line);
    // «Экспорт: 2 048 из 60 000 записей (3 %)», from the line's start.
    EXPECT_EQ(run.Output.substr(line - 1, 1), "\r");
    EXPECT_NE(run.Output.find(total, line), std::string::npos) << run.Output;
    // Erased by blanks before the step says it is done (the selection's
    // result lines come before that, each erasing it first).
    const std::string tail =
        run.Output.substr(line, (done == std::string::npos ? run.Output.size() : done) - line);
    EXPECT_NE(tail.find("     \r"), std::string::npos) << tail;
  }
}

// With standard output redirected no progress is shown at all.
TEST_P(ProgressTest, NothingShowsWhereStandardOutputIsRedirected) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  for (const Step& step : Steps) {
    SCOPED_TRACE(step.What);
    TerminalOptions options = Options();
    options.OutputFile = Dir + "/out";
    TerminalRun run(Dir, options);
    run.Type("2\nf\n" + step.Typed + "0\n");
    EXPECT_EQ(run.WaitForExit(30000), 0);
    EXPECT_EQ(run.Output.find(Shown(step.Line)), std::string::npos) << run.Output;
    EXPECT_EQ(ReadFileBytes(Dir + "/out").find(Cp(step.Line)), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgressTest, ::testing::Values("LC_ALL=C.UTF-8", "LC_ALL=C"),
                         [](const auto& info) { return info.index == 0 ? "Utf8" : "CLocale"; });
