// The queries' character tables checked against the C library's own: every
// Windows-1251 byte as UTF-8 (iconv), and the letter case folding used by
// find (towlower in a UTF-8 locale).
#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cwctype>
#include <string>

#include "Utf8.h"
#include "queries/UQueryFormats.h"

namespace {

// The character iconv gives for one Windows-1251 byte, or NoCharacter.
constexpr char32_t NoCharacter = 0xFFFFFFFF;
char32_t CharacterOf(unsigned char byte) {
  static iconv_t converter = iconv_open("UTF-32LE", "CP1251");
  char in[1] = {static_cast<char>(byte)};
  char* from = in;
  std::size_t fromSize = 1;
  unsigned char out[4] = {};
  char* to = reinterpret_cast<char*>(out);
  std::size_t room = sizeof(out);
  (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &from, &fromSize, &to, &room) == static_cast<std::size_t>(-1)) return NoCharacter;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

TEST(QueryFormats, EveryWindows1251ByteBecomesTheCharacterIconvKnows) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char32_t c = CharacterOf(static_cast<unsigned char>(b));
    std::string out;
    AppendUtf8(out, std::string(1, static_cast<char>(b)));
    EXPECT_EQ(out, Utf8Of(c == NoCharacter ? 0xFFFD : c));
  }
  EXPECT_EQ(CharacterOf(152), NoCharacter) << "byte 152 is the one without a character";
}

TEST(QueryFormats, FoldingLowersExactlyTheLettersTheLocaleLowers) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale to compare with";
  int folded = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char32_t c = CharacterOf(static_cast<unsigned char>(b));
    char32_t lower = c == NoCharacter ? c : static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    char32_t ours = CharacterOf(static_cast<unsigned char>(FoldCase(static_cast<char>(b))));
    EXPECT_EQ(ours, lower);
    if (lower != c) ++folded;
  }
  std::setlocale(LC_CTYPE, "C");
  // 26 Latin capitals, А to Я, and 15 other Cyrillic ones (Ё among them).
  EXPECT_EQ(folded, 26 + 32 + 15);
}

}  // namespace
