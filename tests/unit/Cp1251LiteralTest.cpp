// The compile-time conversion of the program's texts to Windows-1251, and the
// table of the set's characters it is the inverse of.
#include <gtest/gtest.h>

#include "base/UCp1251.h"
#include "platform/UCp1251Characters.h"

TEST(Cp1251Literal, ConvertsCyrillicAndTheNumeroSignToSingleBytes) {
  EXPECT_EQ("Меню:"_cp, std::string_view("\xCC\xE5\xED\xFE:"));
  EXPECT_EQ("№"_cp, std::string_view("\xB9"));
  EXPECT_EQ("АЯая Ёё"_cp, std::string_view("\xC0\xDF\xE0\xFF \xA8\xB8"));
  EXPECT_EQ("plain ASCII"_cp, std::string_view("plain ASCII"));
  EXPECT_EQ(""_cp.size(), 0u);
}

TEST(Cp1251Literal, EveryCharacterOfTheSetHasItsByte) {
  // Signs of the upper half that a literal may hold as well as letters.
  EXPECT_EQ("…€‰™"_cp, std::string_view("\x85\x88\x89\x99"));
  EXPECT_EQ("Ђѓ¤§©®°±µ¶·"_cp, std::string_view("\x80\x83\xA4\xA7\xA9\xAE\xB0\xB1\xB5\xB6\xB7"));
  int characters = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t c = Cp1251Characters[static_cast<std::size_t>(b)];
    if (c == NoCp1251Character) continue;
    ++characters;
    EXPECT_EQ(Cp1251ByteOf(c), b);
  }
  EXPECT_EQ(characters, 255) << "byte 152 alone has no character";
  EXPECT_EQ(Cp1251ByteOf(NoCp1251Character), -1);
  EXPECT_EQ(Cp1251ByteOf(U'Ω'), -1);
  EXPECT_EQ(Cp1251ByteOf(U'\U0001F600'), -1);
}
