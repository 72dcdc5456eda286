// The executable's own file name in the fatal report, for a program file whose
// name is not ASCII. The POSIX program's report is Windows-1251 like all its
// output: under a UTF-8 locale (the C locale among them, which the program
// takes as UTF-8) the name is converted back, a character that Windows-1251
// lacks becoming '?'. The Windows program converts the report from the
// system's ANSI to its OEM code page, which under Wine in a UTF-8 C locale
// are 1252 and 437.
#include <gtest/gtest.h>

#include <filesystem>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"

namespace {

struct ExecutableName : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ExecutableName() override { RemoveTree(Dir); }
};

TEST_F(ExecutableName, TheReportNamesTheProgramFileInWindows1251) {
  const bool windows = TestingWindowsProgram();
  struct Case {
    const char* Locale;
    std::string Stem;   // as a UTF-8 file system stores it
    std::string Named;  // in the report
    bool OnWindows;
  };
  const Case cases[] = {
      // "élèves": in code page 1252 the letters are E9 and E8, in code page
      // 437 82 and 8A.
      {"C.UTF-8", "\xC3\xA9l\xC3\xA8ves", windows ? "\x82l\x8Aves" : "?l?ves", true},
      {"C.UTF-8", "студенты", Cp("студенты"), false},
      {"C", "студенты", Cp("студенты"), false},
  };
  for (const Case& c : cases) {
    if (windows && !c.OnWindows) continue;
    SCOPED_TRACE(std::string(c.Locale) + " " + c.Stem);
    const std::string suffix = windows ? ".exe" : "";
    const std::string copy = Dir + "/" + c.Stem + suffix;
    std::filesystem::copy_file(ProgramPath(), copy, std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> command = ProgramCommand();
    command.back() = copy;
    RunOptions options;
    options.Environment = {std::string("LANG=") + c.Locale, std::string("LC_ALL=") + c.Locale};
    RunResult run = RunCommand(command, Dir, "abc\n", options);
    EXPECT_EQ(run.Out, MenuText()) << "the dialogue keeps its Windows-1251 bytes";
    ExpectFatalReport(run, "Invalid numeric input", "EInOutError", c.Named + suffix);
  }
}

}  // namespace
