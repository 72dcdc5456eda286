// The names the Windows program hands to the system: UTF-16 from the
// program's own Windows-1251 table, as full verbatim paths that keep every
// character typed; and the final paths the system gives back, kept so that
// they lead to the same name again and shown as people write them. The conversion is plain computation,
// checked here on any system; under Wine, which cuts trailing blanks and dots itself, the end-to-end cases
// cannot show it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SystemCp1251.h"
#include "platform/UPlatform.h"
#include "platform/UWindowsPath.h"

namespace {

// The conversion functions are checked here as pure computations: a name and a base folder go in,
// a status and a UTF-16 path come out, and no test touches a file or shares state with another.
// The table tests hold the results against a reference character table and hand-written paths.
// Printable makes mismatches readable by keeping printable ASCII and writing every other unit as
// hex, so U+0433 becomes <0433>.
std::string Printable(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[12];
      std::snprintf(hex, sizeof(hex), "<%04X>", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

TEST(WindowsPath, TheTableAgreesWithTheSystemsWindows1251ForEveryByte) {
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    const char32_t known = Cp1251Character(static_cast<unsigned char>(byte));
    std::u16string wide;
    // The explicit length of 1 lets byte 0 through as a character instead of an empty string.
    bool converted = Cp1251ToUtf16(std::string_view(&in, 1), &wide);
    EXPECT_EQ(converted, known != NoCharacter) << "byte " << byte;
    if (known != NoCharacter && converted) {
      // ASSERT stops the test before wide[0] is read from a string of the wrong size.
      ASSERT_EQ(wide.size(), 1u) << "byte " << byte;
      EXPECT_EQ(static_cast<char32_t>(wide[0]), known) << "byte " << byte;
    }
  }
}

TEST(WindowsPath, EveryNameBecomesAFullVerbatimPathThatKeepsWhatWasTyped) {
  struct Case {
    const char* What;
    std::string Name;
    // The folder that relative names start from. In the "D:f" row it is already the folder on
    // drive D, not one on another drive.
    std::u16string Base;
    std::u16string Path;
  };
  // Only whole "." and ".." components are resolved; dots and blanks inside or after a name stay.
  // From C:\work\sub, ".\x\..\y." drops the ".", lets ".." cancel "x" and keeps "y." with its dot.
  // Surplus ".." stop at the root. Shares get the UNC form of the prefix, while verbatim and
  // device names pass through unchanged.
  const Case table[] = {
      {"trailing dot and blank", "name. ", u"C:\\work", u"\\\\?\\C:\\work\\name. "},
      {"trailing dots and blanks in folders", "a. \\b..\\c ", u"C:\\work", u"\\\\?\\C:\\work\\a. \\b..\\c "},
      {"leading blanks", "  lead", u"C:\\work", u"\\\\?\\C:\\work\\  lead"},
      {"both separators, doubled ones", "a/b\\\\c//d", u"C:\\work", u"\\\\?\\C:\\work\\a\\b\\c\\d"},
      {"the folder itself and its parent", ".\\x\\..\\y.", u"C:\\work\\sub", u"\\\\?\\C:\\work\\sub\\y."},
      {"parents beyond the root", "..\\..\\..\\x", u"C:\\work", u"\\\\?\\C:\\x"},
      {"absolute on a drive", "D:\\data\\f", u"C:\\work", u"\\\\?\\D:\\data\\f"},
      {"absolute with a slash", "d:/data/f", u"C:\\work", u"\\\\?\\d:\\data\\f"},
      {"relative to another drive's folder", "D:f", u"D:\\cur", u"\\\\?\\D:\\cur\\f"},
      {"from the root of the current drive", "\\f", u"C:\\work\\sub", u"\\\\?\\C:\\f"},
      {"a share", "\\\\server\\share\\dir\\f ", u"C:\\work", u"\\\\?\\UNC\\server\\share\\dir\\f "},
      {"from the root of the current share", "\\f", u"\\\\srv\\sh\\w", u"\\\\?\\UNC\\srv\\sh\\f"},
      {"relative to a verbatim folder", "f.", u"\\\\?\\C:\\work", u"\\\\?\\C:\\work\\f."},
      {"relative to a verbatim share", "f", u"\\\\?\\UNC\\srv\\sh\\w", u"\\\\?\\UNC\\srv\\sh\\w\\f"},
      {"already verbatim", "\\\\?\\C:\\x. ", u"C:\\work", u"\\\\?\\C:\\x. "},
      {"a device", "\\\\.\\COM1", u"C:\\work", u"\\\\.\\COM1"},
      {"Cyrillic and the other upper half", "\xE3\xF0\xF3\xEF\xEF\xE0 \xB9\xA8\xB8\x96.dat", u"C:\\w",
       u"\\\\?\\C:\\w\\группа №Ёё–.dat"},
  };
  for (const Case& c : table) {
    std::u16string path;
    EXPECT_EQ(WindowsPath(c.Name, c.Base, &path), OsOk) << c.What;
    EXPECT_EQ(Printable(path), Printable(c.Path)) << c.What;
  }
}

TEST(WindowsPath, APathOfAnyLengthIsHandedOnWhole) {
  std::string name;
  std::u16string expected = u"\\\\?\\C:\\w";
  // Forty folders of 20 letters and a separator make 840 characters, and the last name adds 300,
  // far beyond the classic Windows limit of 260.
  for (int i = 0; i < 40; ++i) {
    name += std::string(20, static_cast<char>('a' + i % 26)) + "\\";
    expected += u"\\" + std::u16string(20, static_cast<char16_t>(u'a' + i % 26));
  }
  // The separator before this name is already in place, since each folder above was added with one
  // behind it. In `expected` the separators stand in front instead, so one more is due there.
  name += std::string(300, 'z');
  // Appended in two steps: `u"\\" + std::u16string(...)` makes GCC's
  // optimiser warn of an overlapping copy that cannot happen.
  expected += u'\\';
  expected += std::u16string(300, u'z');
  std::u16string path;
  ASSERT_EQ(WindowsPath(name, u"C:\\w", &path), OsOk);
  EXPECT_EQ(path, expected);
}

TEST(WindowsPath, AByteWithoutACharacterIsRefusedWithCode3) {
  // A marker value: a refusal must leave the output alone, not store the part converted before the
  // bad byte.
  std::u16string path = u"untouched";
  // Byte 0x98 is the one that Windows-1251 leaves without a character. It is refused in the middle
  // of a name as well as alone.
  EXPECT_EQ(WindowsPath("bad\x98name", u"C:\\w", &path), OsPathNotFound);
  EXPECT_EQ(WindowsPath("\x98", u"C:\\w", &path), OsPathNotFound);
  EXPECT_EQ(path, u"untouched");
}

TEST(WindowsPath, OnlyALetterAndAColonWithoutSeparatorIsDriveRelative) {
  EXPECT_TRUE(IsDriveRelative("D:f"));
  // A drive with nothing after the colon counts too.
  EXPECT_TRUE(IsDriveRelative("d:"));
  EXPECT_FALSE(IsDriveRelative("D:\\f"));
  EXPECT_FALSE(IsDriveRelative("D:/f"));
  EXPECT_FALSE(IsDriveRelative("f"));
  // A digit is not a drive letter, and in the next row the "D:" does not stand at the start of the
  // name.
  EXPECT_FALSE(IsDriveRelative("1:f"));
  EXPECT_FALSE(IsDriveRelative("\\\\?\\D:f"));
}

// A journal's name is the record file's final path with a suffix, handed back
// to the system: any path the system can give must come back unit for unit,
// a surrogate without its pair included (NTFS takes any 16-bit units).
TEST(WindowsPath, AFinalPathComesBackAsTheSameUnits) {
  const std::u16string paths[] = {
      u"\\\\?\\C:\\w\\f.dat",
      u"\\\\?\\UNC\\srv\\sh\\группа №Ёё–.dat",
      u"\\\\?\\C:\\\U0001F600 \u00E9\u4E2D",
      std::u16string(u"\\\\?\\C:\\a") + char16_t(0xD83D) + u"b",             // a high surrogate alone
      std::u16string(u"\\\\?\\C:\\a") + char16_t(0xDE00),                    // a low one alone, at the end
      std::u16string(u"\\\\?\\C:\\") + char16_t(0xDE00) + char16_t(0xD83D),  // a pair in the wrong order
      std::u16string(u"x\0y", 3),
  };
  for (const std::u16string& path : paths) {
    const std::string kept = FinalPathOfUtf16(path);
    std::u16string back;
    ASSERT_TRUE(Utf16OfFinalPath(kept + "-journal", &back)) << Printable(path);
    EXPECT_EQ(Printable(back), Printable(path + u"-journal"));
  }
  // A character beyond the basic plane is UTF-8's four bytes.
  EXPECT_EQ(FinalPathOfUtf16(u"\\\\?\\C:\\\U0001F600"), "\\\\?\\C:\\\xF0\x9F\x98\x80");
}

TEST(WindowsPath, BytesNoFinalPathHasAreRefused) {
  const std::string bad[] = {
      "\x80",              // a continuation without its lead
      "\xC3",              // a lead without its continuation
      "\xC0\x80",          // a character in more bytes than it takes
      "\xE0\x80\x80",      // the same in three
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",
  };
  for (const std::string& bytes : bad) {
    std::u16string back;
    EXPECT_FALSE(Utf16OfFinalPath("C:\\" + bytes, &back)) << bytes.size() << " bytes";
  }
}

TEST(WindowsPath, AFinalPathIsShownWithoutItsVerbatimPrefixInWindows1251) {
  struct Case {
    std::u16string Path;
    std::string Shown;
  };
  const Case table[] = {
      {u"\\\\?\\C:\\w\\f.dat-journal", "C:\\w\\f.dat-journal"},
      {u"\\\\?\\UNC\\srv\\sh\\f-journal", "\\\\srv\\sh\\f-journal"},
      {u"\\\\?\\Z:\\группа №Ёё–", "Z:\\\xE3\xF0\xF3\xEF\xEF\xE0 \xB9\xA8\xB8\x96"},
      {u"\\\\?\\C:\\\u00E9\U0001F600" + std::u16string(1, char16_t(0xD83D)), "C:\\???"},
      {u"C:\\plain", "C:\\plain"},
  };
  for (const Case& c : table)
    EXPECT_EQ(FinalPathShown(FinalPathOfUtf16(c.Path)), c.Shown) << Printable(c.Path);
  // What no final path holds still shows, one '?' a byte.
  EXPECT_EQ(FinalPathShown("C:\\\xFF"), "????");
}

}  // namespace
