// The filters' and the sort's words and the order of names, as tables of
// cases (the records they keep and order are tested through the program).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../src/base/UCp1251.h"
#include "../../src/commandline/UFilters.h"

namespace {

TEST(Filters, NumberListsTakeNumbersAndRangesOnly) {
  struct Case {
    std::string Text;
    bool Taken;
    std::vector<int> Members;
  } cases[] = {
      {"31", true, {31}},        {"31,33-35", true, {31, 33, 34, 35}},
      {"0,255", true, {0, 255}}, {"5-5", true, {5}},
      {"3-1", false, {}},        {"256", false, {}},
      {"", false, {}},           {"1,", false, {}},
      {",1", false, {}},         {"1-", false, {}},
      {"-1", false, {}},         {"1 ,2", false, {}},
      {"00031", false, {}},      {"+1", false, {}},
  };
  for (const Case& c : cases) {
    std::bitset<256> set;
    EXPECT_EQ(ParseNumberList(c.Text, &set), c.Taken) << c.Text;
    if (!c.Taken) continue;
    std::vector<int> members;
    for (int n = 0; n < 256; ++n) {
      if (set.test(static_cast<std::size_t>(n))) members.push_back(n);
    }
    EXPECT_EQ(members, c.Members) << c.Text;
  }
}

TEST(Filters, AveragesAreDecimalsWithAPointOrAComma) {
  struct Case {
    std::string Text;
    AverageFault Fault;
    std::size_t At;
    std::int64_t Whole;
    std::string Fraction;
    bool Huge;
  } cases[] = {
      {"4", AverageFault::None, 0, 4, "", false},
      {"4.5", AverageFault::None, 0, 4, "5", false},
      {"4,5", AverageFault::None, 0, 4, "5", false},
      {"3.666667", AverageFault::None, 0, 3, "666667", false},
      {"0", AverageFault::None, 0, 0, "", false},
      // Any number of digits: leading and trailing zeros say nothing.
      {"4.5000000", AverageFault::None, 0, 4, "5", false},
      {"4.1234567", AverageFault::None, 0, 4, "1234567", false},
      {"0004.000", AverageFault::None, 0, 4, "", false},
      {"3.66666666666666666666666666667", AverageFault::None, 0, 3, "66666666666666666666666666667", false},
      {"999999999999", AverageFault::None, 0, 999999999999, "", false},
      {"1000000000000", AverageFault::None, 0, 0, "", true},
      {"0000000000000000000001.5", AverageFault::None, 0, 1, "5", false},
      {"", AverageFault::Empty, 0, 0, "", false},
      {"4.", AverageFault::NoDigitAfter, 1, 0, "", false},
      {".5", AverageFault::NoDigitBefore, 0, 0, "", false},
      {"4.5.1", AverageFault::SecondPoint, 3, 0, "", false},
      {"4,5,1", AverageFault::SecondPoint, 3, 0, "", false},
      {"-4", AverageFault::NotADigit, 0, 0, "", false},
      {"1e2", AverageFault::NotADigit, 1, 0, "", false},
      {" 4", AverageFault::NotADigit, 0, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    AverageBound bound;
    const AverageParse parse = ParseAverage(c.Text, &bound);
    EXPECT_EQ(parse.Fault, c.Fault);
    EXPECT_EQ(bound.Given, c.Fault == AverageFault::None);
    if (c.Fault != AverageFault::None) {
      EXPECT_EQ(parse.At, c.At);
      continue;
    }
    EXPECT_EQ(bound.Huge, c.Huge);
    EXPECT_EQ(bound.Whole, c.Whole);
    EXPECT_EQ(bound.Fraction, c.Fraction);
  }
}

TEST(Filters, SortKeysAreNamedWithAnOptionalMinus) {
  std::vector<SortField> keys;
  ASSERT_TRUE(ParseSortKeys("-average,name,n,-debts,course,group", &keys));
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].Key, SortKey::Average);
  EXPECT_TRUE(keys[0].Descending);
  EXPECT_EQ(keys[1].Key, SortKey::Name);
  EXPECT_FALSE(keys[1].Descending);
  EXPECT_EQ(keys[2].Key, SortKey::Number);
  EXPECT_EQ(keys[3].Key, SortKey::Debts);
  EXPECT_TRUE(keys[3].Descending);
  for (const char* refused : {"", "name,", ",name", "--name", "Name", "age", "name;n", "- name"}) {
    EXPECT_FALSE(ParseSortKeys(refused, &keys)) << refused;
  }
}

TEST(Filters, NamesGoInRussianAlphabeticalOrder) {
  struct Case {
    std::string_view Before;
    std::string_view After;
  } cases[] = {
      {"Абрамов"_cp, "Борисов"_cp},
      {"Ёжиков"_cp, "ежов"_cp},    // Ё as Е: then "и" before "о"
      {"Ёлкин"_cp, "Жуков"_cp},    // Ё before Ж, not after Я as its byte is
      {"Ежиков"_cp, "ежиков"_cp},  // equal letters: then by the bytes, capitals first
      {"Ёжиков"_cp, "ЕЖИКОВ"_cp},  // equal letters: the byte of Ё is below that of Е
      {"яковлев"_cp, "Ячменев"_cp},
      {"Иван"_cp, "Иванов"_cp},  // a name before those it begins
      {"", "А"_cp},
      {"Smith", "smitz"},     // Latin letters alike in either case
      {"Zed", "Абрамов"_cp},  // every other character before the Cyrillic letters
      {"1", "A"},
      {"Петров Пётр"_cp, "Петрова Анна"_cp},  // a space before every letter
  };
  for (const Case& c : cases) {
    EXPECT_LT(CompareNames(c.Before, c.After), 0) << c.Before << " < " << c.After;
    EXPECT_GT(CompareNames(c.After, c.Before), 0) << c.After << " > " << c.Before;
    EXPECT_EQ(CompareNames(c.Before, c.Before), 0);
  }
}

}  // namespace
