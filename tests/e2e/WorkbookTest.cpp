// The workbook of a large file: its rows go out as they come, so a listing
// of thousands of students fits in a small memory, and a sheet that would
// need more rows than a sheet holds is refused with nothing written, in the
// same small memory. (The workbook was once held whole, twice: 74 KB a
// student, and the library crashed when an allocation failed.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

struct Workbooks : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~Workbooks() override { RemoveTree(Dir); }

  // `count` students of the fifth course with every exam place given.
  void WriteStudents(int count) const {
    std::string file;
    for (int i = 0; i < count; ++i) {
      recordbytes::Record r;
      r.Name(Concat("Student ", i)).Course(5).Group(1 + i % 40);
      for (int s = 1; s <= 10; ++s) {
        for (int j = 1; j <= 5; ++j) r.Exam(s, j, Concat("Exam ", j), 2 + (i + s + j) % 4);
      }
      file += r.Bytes;
    }
    WriteFileBytes(Dir + "/f.dat", file);
  }

  // The listing's workbook into book.xlsx, with at most `kib` KiB of virtual
  // memory for the program.
  RunResult ListWorkbook(int kib) const {
    return RunCommand(
        {"sh", "-c", Concat("ulimit -v ", kib, " && exec \"$0\" list f.dat --xlsx --output=book.xlsx"),
         ProgramPath()},
        Dir, "");
  }
};

constexpr const char* WithoutLimits = "a limit of virtual memory (ulimit -v) stops Wine itself from starting";

TEST_F(Workbooks, ThousandsOfStudentsAreWrittenInLittleMemory) {
  if (TestingWindowsProgram()) GTEST_SKIP() << WithoutLimits;
#ifdef STUDENTS_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not work under a limit of virtual memory";
#else
  // 5,000 students: 250,000 rows of marks, some 370 MB when held whole.
  WriteStudents(5000);
  const RunResult run = ListWorkbook(150000);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Signal, 0);
  const std::string book = ReadFileBytes(Dir + "/book.xlsx");
  ASSERT_GT(book.size(), 4u);
  EXPECT_EQ(book.substr(0, 2), "PK") << "not a workbook";
#endif
}

TEST_F(Workbooks, ASheetOfMoreRowsThanASheetHoldsIsRefusedAndNothingWritten) {
  if (TestingWindowsProgram()) GTEST_SKIP() << WithoutLimits;
#ifdef STUDENTS_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not work under a limit of virtual memory";
#else
  // 21,000 students of 50 marks each: 1,050,000 rows of marks and their
  // header, past the 1,048,576 a sheet holds.
  WriteStudents(21000);
  const RunResult run = ListWorkbook(150000);
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitCode, 1);
  // The C locale counts as UTF-8.
  EXPECT_NE(run.Err.find("в листе «Оценки» больше строк, чем лист книги вмещает (1048576)"),
            std::string::npos)
      << run.Err;
  EXPECT_FALSE(FileExists(Dir + "/book.xlsx"));
  EXPECT_EQ(EntriesOf(Dir), std::vector<std::string>{"f.dat"}) << "a scratch file was left";
#endif
}

}  // namespace
