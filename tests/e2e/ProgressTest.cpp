// The progress of a long step at a terminal: a line on standard error that
// says how far the export, the import (its check of the text, its journal)
// the selection, the create over a file of many records or the load is,
// erased when the step ends; nothing of it where standard output is
// redirected, or for the load where standard error is. The tests make every
// step count as long (STUDENTS_PROGRESS_AFTER_MS=0).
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
  std::string Count;  // what the line says after the count
};
const std::string OfAll = " из 60 000 записей (";
const Step Steps[] = {
    {"export", "8\nt.txt\n", "Экспорт: ", OfAll},
    {"selection", "7\nr\n", "Отбор: ", OfAll},
    {"import", "8\nt.txt\n9\nt.txt\n", "Импорт: ", OfAll},
    // The text's records are counted as they come; the percent is the
    // share of its bytes read.
    {"the import's check of the text", "8\nt.txt\n9\nt.txt\n", "Проверка: ", " записей ("},
    {"the import's journal of the records it overwrites", "8\nt.txt\n9\nt.txt\n",
     "Импорт, копия старых: ", OfAll},
    {"create over a file of many records", "1\nf\ny\n", "Создание: ", OfAll},
};

}  // namespace

TEST_P(ProgressTest, ALongStepShowsItsProgressAndErasesIt) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  for (const Step& step : Steps) {
    SCOPED_TRACE(step.What);
    TerminalRun run(Dir, Options());
    ASSERT_TRUE(run.WaitFor(Shown("Ваш выбор: ")));
    run.Type("2\nf\n" + step.Typed);
    const std::string total = Shown(step.Count);
    ASSERT_TRUE(run.WaitFor(Shown(step.Line))) << run.Output;
    run.Type("0\n");
    EXPECT_EQ(run.WaitForExit(), 0);
    const std::size_t line = run.Output.rfind(Shown(step.Line));
    const std::size_t done = run.Output.find(Shown("Выполнено!"), line);
    // «Экспорт: 2 048 из 60 000 записей (3 %)», from the line's start.
    ASSERT_NE(line, std::string::npos);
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

// The load's progress, on standard error at a terminal: the records checked,
// then, over a file that has records, their copy into the journal, then the
// writing; each part erased by the next, the last before the load ends.
TEST_P(ProgressTest, TheLoadShowsItsPartsOnStandardError) {
  if (TestingWindowsProgram()) GTEST_SKIP() << NoTerminalOnWindows;
  std::string csv = "n,name,course,group,session,exam_number,exam,mark\n";
  for (int i = 1; i <= Records; ++i) csv += std::to_string(i) + ",L" + std::to_string(i) + ",0,5,,,,\n";
  WriteFileBytes(Dir + "/in.csv", csv);
  TerminalOptions options = Options();
  options.Arguments = {"load", "f", "in.csv"};
  TerminalRun run(Dir, options);
  EXPECT_EQ(run.WaitForExit(30000), 0) << run.Output;
  std::size_t at = 0;
  for (const char* part : {"Загрузка, проверка: ", "Загрузка, копия старых: ", "Загрузка, запись: "}) {
    SCOPED_TRACE(part);
    at = run.Output.find(Shown(part), at);
    ASSERT_NE(at, std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.substr(at - 1, 1), "\r");
  }
  EXPECT_NE(run.Output.find(Shown(" записей\r"), 0), std::string::npos)
      << "the check's count, without a total";
  EXPECT_NE(run.Output.find(Shown(" из 60 000 записей ("), at), std::string::npos) << run.Output;
  // Erased at the end: blanks, and the cursor back at the line's start.
  EXPECT_EQ(run.Output.substr(run.Output.size() - 6), "     \r") << run.Output;
  EXPECT_EQ(FileSize(Dir + "/f"), static_cast<std::int64_t>(Records) * 643);
  // Through pipes the load says nothing of it.
  RunOptions piped;
  piped.Environment = {"STUDENTS_PROGRESS_AFTER_MS=0"};
  const RunResult quiet = RunStudents(Dir, {"load", "f", "in.csv"}, "", piped);
  EXPECT_EQ(quiet.ExitCode, 0) << quiet.Err;
  EXPECT_EQ(quiet.Err, "");
  EXPECT_EQ(quiet.Out, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, ProgressTest, ::testing::Values("LC_ALL=C.UTF-8", "LC_ALL=C"),
                         [](const auto& info) { return info.index == 0 ? "Utf8" : "CLocale"; });
