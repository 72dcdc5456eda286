// The executable's own file name in the fatal report, for a program file whose
// name is not ASCII: the POSIX program names it in the file system's bytes;
// the Windows program converts the report from the system's ANSI to its OEM
// code page, which under Wine in a UTF-8 C locale are 1252 and 437.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProgramRun.h"

namespace {

struct ExecutableName : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~ExecutableName() override { RemoveTree(Dir); }
};

TEST_F(ExecutableName, TheReportNamesTheProgramFileInTheSystemsEncoding) {
  const bool windows = TestingWindowsProgram();
  // "élèves" as a UTF-8 file system stores it.
  const std::string stem = "\xC3\xA9l\xC3\xA8ves";
  const std::string fileName = stem + (windows ? ".exe" : "");
  const std::string copy = Dir + "/" + fileName;
  std::filesystem::copy_file(ProgramPath(), copy);
  std::vector<std::string> command = ProgramCommand();
  command.back() = copy;
  RunOptions options;
  options.Environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  RunResult run = RunCommand(command, Dir, "abc\n", options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, MenuText()) << "the dialogue keeps its Windows-1251 bytes";
  // In code page 1252 the letters are E9 and E8; in code page 437, 82 and 8A.
  const std::string named = windows ? "\x82l\x8Aves.exe" : fileName;
  const std::string start = "Exception EInOutError in module " + named + " at ";
  EXPECT_TRUE(run.Err.starts_with(start)) << ::testing::PrintToString(run.Err);
  EXPECT_TRUE(run.Err.ends_with(".\r\nInvalid numeric input.\r\n\r\n")) << run.Err;
}

}  // namespace
