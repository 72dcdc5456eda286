// File names on their way to the file system: the dialogue takes and shows
// them as Windows-1251 bytes, the files themselves are named in the locale's
// character set (UTF-8 under C.UTF-8, and under the C locale, which the
// program takes as UTF-8), or by the same bytes under a Windows-1251 locale.
// Every command that takes a name is run under each of the three.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DialogueTexts.h"
#include "FatalReport.h"
#include "ProgramRun.h"
#include "RecordBytes.h"
#include "ScratchLocale.h"

namespace {

std::string Line(const std::string& text) {
  return text + "\r\n";
}

// A locale the program is run under, and how the names typed in Windows-1251
// are spelt on disk there.
struct Locale {
  const char* Name;
  bool NamesInUtf8;
  bool Utf8Charset;               // the locale's own character set is UTF-8 (Wine follows it)
  const char* Charmap = nullptr;  // a locale made by the test (ScratchLocale) from this character map
};
const Locale Locales[] = {
    {"C.UTF-8", true, true}, {"C", true, false}, {"ru_RU.CP1251", false, false, "CP1251"}};

struct FileNames : ::testing::Test {
  std::string Dir = MakeScratchDir();
  std::optional<ScratchLocale> Made;  // the one locale Locales makes, once a case needs it
  ~FileNames() override { RemoveTree(Dir); }

  // The name on disk of a name written here in UTF-8 and typed as its
  // Windows-1251 bytes.
  static std::string OnDisk(const Locale& locale, const std::string& utf8) {
    return locale.NamesInUtf8 ? utf8 : Cp(utf8);
  }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }

  RunResult Run(const Locale& locale, const std::string& input) {
    RunOptions options;
    if (locale.Charmap != nullptr) {
      options.Environment = MadeLocale(locale).Environment();
    } else {
      options.Environment = {std::string("LANG=") + locale.Name, std::string("LC_ALL=") + locale.Name};
    }
    return RunProgram(Dir, input, options);
  }

  const ScratchLocale& MadeLocale(const Locale& locale) {
    if (!Made) Made.emplace(locale.Charmap);
    return *Made;
  }

  std::vector<std::string> Entries() const { return EntriesOf(Dir); }

  // Whether the cases under `locale` cannot run here, with the reason
  // printed: Wine keeps Cyrillic names on disk only under a UTF-8 locale (a
  // case that puts no Cyrillic name on disk says so), a locale the test makes
  // is a matter of the POSIX program, and localedef may fail.
  bool Skipped(const Locale& locale, bool cyrillicOnDisk = true) {
    const char* reason = nullptr;
    if (TestingWindowsProgram() && locale.Charmap != nullptr) {
      reason = "locales made here are a matter of the POSIX program";
    } else if (TestingWindowsProgram() && cyrillicOnDisk && !locale.Utf8Charset) {
      reason = "Wine holds Cyrillic names on disk only under a UTF-8 locale";
    } else if (locale.Charmap != nullptr && !MadeLocale(locale).Made()) {
      reason = MadeLocale(locale).Failure.c_str();
    }
    if (reason != nullptr) std::printf("(%s: %s; case skipped)\n", locale.Name, reason);
    return reason != nullptr;
  }
};

// One record of course 1 whose last session qualifies for the selection.
std::string TopRecord() {
  recordbytes::Record record;
  record.Name("A").Course(1).Group(7);
  for (int s = 1; s <= 2; ++s) {
    for (int j = 1; j <= 5; ++j) record.Exam(s, j, std::string(1, static_cast<char>('a' + j - 1)), 5);
  }
  return record.Bytes;
}

TEST_F(FileNames, EveryCommandFindsAndMakesFilesUnderTheNamesTheSystemShows) {
  for (const Locale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    if (Skipped(locale)) continue;
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directory(Dir);
    // A file made by another program under the name the system shows.
    WriteFileBytes(Path(OnDisk(locale, "группа.dat")), TopRecord());
    const std::string input =
        Cp("2\nгруппа.dat\n7\nлучшие.dat\n8\nтекст.txt\n9\nтекст.txt\n"
           "1\nновый.dat\n1\nгруппа.dat\nнет\n0\n");

    RunResult run = Run(locale, input);

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, MenuText() + Separator + OpenPrompt + FileOpened(Cp("группа.dat")) + MenuText() +
                           Separator + Cp("Введите имя файла для оезультатов: ") +
                           FileCreated(Cp("лучшие.dat")) + SearchStarted + Line(RecordFound + "1") +
                           MenuText() + Separator + ExportPrompt + Line(ExportStarted + Done) + MenuText() +
                           Separator + ImportPrompt + Line(ImportStarted + Done) + MenuText() + Separator +
                           CreatePrompt + FileCreated(Cp("новый.dat")) + MenuText() + Separator +
                           CreatePrompt + ReplaceQuestion + MenuText());
    std::vector<std::string> expected = {OnDisk(locale, "группа.dat"), OnDisk(locale, "лучшие.dat"),
                                         OnDisk(locale, "новый.dat"), OnDisk(locale, "текст.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(ReadFileBytes(Path(OnDisk(locale, "группа.dat"))), TopRecord());
    EXPECT_EQ(ReadFileBytes(Path(OnDisk(locale, "лучшие.dat"))), TopRecord());
    EXPECT_EQ(FileSize(Path(OnDisk(locale, "новый.dat"))), 0);
    EXPECT_EQ(ReadFileBytes(Path(OnDisk(locale, "текст.txt"))),
              "A: 1 7 \r\na: 5 b: 5 c: 5 d: 5 e: 5 \r\na: 5 b: 5 c: 5 d: 5 e: 5 \r\n");
  }
}

TEST_F(FileNames, TheCurrentFileIsKnownUnderItsCyrillicName) {
  for (const Locale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    if (Skipped(locale)) continue;
    WriteFileBytes(Path(OnDisk(locale, "группа.dat")), TopRecord());
    for (const char* command : {"8", "9"}) {
      RunResult run = Run(locale, Cp("2\nгруппа.dat\n") + command + Cp("\nгруппа.dat\n0\n"));
      SCOPED_TRACE(command);
      ExpectFatalReport(run, "I/O error 32");
      EXPECT_EQ(ReadFileBytes(Path(OnDisk(locale, "группа.dat"))), TopRecord()) << command;
    }
    RunResult select = Run(locale, Cp("2\nгруппа.dat\n7\nгруппа.dat\n0\n"));
    EXPECT_EQ(select.ExitCode, 0);
    EXPECT_NE(select.Out.find(Cp("Ошибка! Это текущий файл")), std::string::npos) << select.Out;
    EXPECT_EQ(ReadFileBytes(Path(OnDisk(locale, "группа.dat"))), TopRecord());
    std::filesystem::remove(Path(OnDisk(locale, "группа.dat")));
  }
}

// Byte 152 is no character of Windows-1251, so no UTF-8 name can stand for
// it; under a Windows-1251 locale it is a byte of a name like any other. On
// Windows the program converts names itself and refuses the byte whatever the
// locale.
TEST_F(FileNames, ANameTheSystemCannotSpellEndsWithCode3BeforeAnyFileIsTouched) {
  const std::string badName = "a\x98.dat";
  struct Case {
    const char* What;
    std::string Input;
  };
  const Case cases[] = {
      {"create", "1\n" + badName + "\n0\n"},
      {"open", "1\nok.dat\n2\n" + badName + "\n0\n"},
      {"selection result", "1\nok.dat\n7\n" + badName + "\n0\n"},
      {"export", "1\nok.dat\n8\n" + badName + "\n0\n"},
      {"import", "1\nok.dat\n9\n" + badName + "\n0\n"},
  };
  for (const Locale& locale : Locales) {
    if (Skipped(locale, false)) continue;
    const bool refused = locale.NamesInUtf8 || TestingWindowsProgram();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale.Name) + ", " + c.What);
      std::filesystem::remove_all(Dir);
      std::filesystem::create_directory(Dir);
      RunResult run = Run(locale, c.Input);
      if (refused) {
        ExpectFatalReport(run, "Invalid filename");
        // Only the record file made before, still empty, is there.
        const bool created = c.What != std::string("create");
        EXPECT_EQ(Entries(), created ? std::vector<std::string>{"ok.dat"} : std::vector<std::string>{});
        EXPECT_EQ(FileSize(Path("ok.dat")), created ? 0 : -1);
      } else {
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.ExitCode, 0);
      }
    }
  }
}

// Under a locale whose character set is neither UTF-8 nor Windows-1251 the
// names are spelt in that set: KOI8-R has the Cyrillic letters at other
// bytes, and lacks the sign №, so a name with it ends with code 3.
TEST_F(FileNames, NamesFollowAKoi8Locale) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "locales are a matter of the POSIX program";
  const ScratchLocale koi8Locale("KOI8-R");
  if (!koi8Locale.Made()) GTEST_SKIP() << koi8Locale.Failure;
  RunOptions options;
  options.Environment = koi8Locale.Environment();
  // "группа.dat" in KOI8-R.
  const std::string koi8 = "\xC7\xD2\xD5\xD0\xD0\xC1.dat";
  RunResult run = RunProgram(Dir, "1\n" + Cp("группа.dat") + "\n0\n", options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Entries(), std::vector<std::string>{koi8});

  RunResult refused = RunProgram(Dir, "1\n" + Cp("№1.dat") + "\n0\n", options);
  ExpectFatalReport(refused, "Invalid filename");
  EXPECT_EQ(Entries(), std::vector<std::string>{koi8});
}

// A name of 130 Cyrillic letters is 130 bytes in Windows-1251 and 260 in
// UTF-8, over the 255 bytes a Linux file system gives one name. Windows counts
// 130 characters, but Wine keeps them as those 260 bytes.
TEST_F(FileNames, ANameTooLongForTheFileSystemEndsWithCode3) {
  std::string letters;
  for (int i = 0; i < 130; ++i) letters += "ж";
  for (const Locale& locale : Locales) {
    SCOPED_TRACE(locale.Name);
    if (Skipped(locale)) continue;
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directory(Dir);
    const bool tooLong = locale.NamesInUtf8;
    RunResult run = Run(locale, "1\n" + Cp(letters) + "\n0\n");
    if (TestingWindowsProgram()) {
      std::printf(
          "(130 Cyrillic letters fit a Windows file system; Wine stores them in 260 bytes: skipped)\n");
    } else if (tooLong) {
      ExpectFatalReport(run, "Invalid filename");
      EXPECT_TRUE(Entries().empty());
    } else {
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_EQ(Entries(), std::vector<std::string>{OnDisk(locale, letters)});
    }
    RunResult ascii = Run(locale, "1\n" + std::string(300, 'n') + "\n0\n");
    ExpectFatalReport(ascii, "Invalid filename");
  }
}

TEST_F(FileNames, APathOfMoreThan260CharactersWorks) {
  std::string folders;
  for (int i = 0; i < 6; ++i) folders += std::string(60, static_cast<char>('a' + i)) + "/";
  std::filesystem::create_directories(Path(folders));
  const std::string name = folders + "deep.dat";
  ASSERT_GT(name.size(), 300u);
  WriteFileBytes(Path(folders + "top.dat"), TopRecord());

  RunResult run = Run(Locales[0], "2\n" + folders + "top.dat\n8\n" + folders + "t.txt\n1\n" + name + "\n0\n");

  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(FileSize(Path(name)), 0);
  EXPECT_EQ(ReadFileBytes(Path(folders + "t.txt")),
            "A: 1 7 \r\na: 5 b: 5 c: 5 d: 5 e: 5 \r\na: 5 b: 5 c: 5 d: 5 e: 5 \r\n");
}

// A name is used as typed: blanks and dots at its end are part of it.
TEST_F(FileNames, TrailingBlanksAndDotsStayInTheName) {
  if (TestingWindowsProgram()) {
    GTEST_SKIP()
        << "Wine cuts trailing blanks and dots even from verbatim (\\\\?\\) paths, which Windows "
           "keeps; the unit test of the Windows name conversion shows that the program hands them on";
  }
  for (const std::string name : {"end.", "end ", "end. .", " lead"}) {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directory(Dir);
    RunResult run = Run(Locales[0], "1\n" + name + "\n0\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Entries(), std::vector<std::string>{name});
  }
}

}  // namespace
