// The case folding of Windows-1251 letters, one table built at compile
// time, and the search of a record's full name with it.
#include "UNameSearch.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// Upper-case letters of 128 to 191 and their lower-case partners; the
// Latin and the Russian alphabets lie in whole ranges.
constexpr unsigned char CasePairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

constexpr std::array<char, 256> MakeFoldTable() {
  std::array<char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int lower = b;
    if (b >= 'A' && b <= 'Z') lower = b - 'A' + 'a';
    if (b >= 0xC0 && b <= 0xDF) lower = b + 0x20;
    table[static_cast<std::size_t>(b)] = static_cast<char>(lower);
  }
  for (const auto& pair : CasePairs) table[pair[0]] = static_cast<char>(pair[1]);
  return table;
}

constexpr std::array<char, 256> Folded = MakeFoldTable();

}  // namespace

char FoldCase(char c) {
  return Folded[static_cast<unsigned char>(c)];
}

bool NameContains(const StudentRecord& record, std::string_view folded) {
  std::string_view name = TextOf(record.FullName);
  if (folded.size() > name.size()) return false;
  for (std::size_t start = 0; start + folded.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < folded.size() && FoldCase(name[start + i]) == folded[i]) ++i;
    if (i == folded.size()) return true;
  }
  return false;
}

int CompareNames(std::string_view a, std::string_view b) {
  for (std::size_t pass = 0; pass < 2; ++pass) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
      const int x =
          pass == 0 ? NameWeight[static_cast<unsigned char>(a[i])] : static_cast<unsigned char>(a[i]);
      const int y =
          pass == 0 ? NameWeight[static_cast<unsigned char>(b[i])] : static_cast<unsigned char>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  }
  return 0;
}
