// The filters' and the sort's words and the order of names, as tables of
// cases (the records they keep and order are tested through the program).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../../src/dialogue/UCp1251.h"
#include "../../src/queries/UFilters.h"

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
    bool Taken;
    std::int64_t Units;
    int Scale;
  } cases[] = {
      {"4", true, 4, 0},          {"4.5", true, 45, 1},
      {"4,5", true, 45, 1},       {"3.666667", true, 3666667, 6},
      {"0", true, 0, 0},          {"4.", false, 0, 0},
      {".5", false, 0, 0},        {"4.5.1", false, 0, 0},
      {"4,5,1", false, 0, 0},     {"-4", false, 0, 0},
      {"4.1234567", false, 0, 0}, {"", false, 0, 0},
      {"1e2", false, 0, 0},       {" 4", false, 0, 0},
  };
  for (const Case& c : cases) {
    AverageBound bound;
    EXPECT_EQ(ParseAverage(c.Text, &bound), c.Taken) << c.Text;
    if (!c.Taken) continue;
    EXPECT_EQ(bound.Units, c.Units) << c.Text;
    EXPECT_EQ(bound.Scale, c.Scale) << c.Text;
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
