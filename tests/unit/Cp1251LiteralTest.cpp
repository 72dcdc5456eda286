// The compile-time conversion of the program's texts to Windows-1251.
#include <gtest/gtest.h>

#include "dialogue/UCp1251.h"

TEST(Cp1251Literal, ConvertsCyrillicAndTheNumeroSignToSingleBytes) {
  EXPECT_EQ("Меню:"_cp, std::string_view("\xCC\xE5\xED\xFE:"));
  EXPECT_EQ("№"_cp, std::string_view("\xB9"));
  EXPECT_EQ("АЯая Ёё"_cp, std::string_view("\xC0\xDF\xE0\xFF \xA8\xB8"));
  EXPECT_EQ("plain ASCII"_cp, std::string_view("plain ASCII"));
  EXPECT_EQ(""_cp.size(), 0u);
}
