// The search of a name, as find and the question of a record number make
// it: a name's letters compared with their case folded, as
// Windows-1251 has them (Latin and Cyrillic); and the Russian alphabetical
// order of names that the sort and the report keep.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "UTypes.h"

// The lower-case form of a Windows-1251 letter (Latin and Cyrillic); any
// other byte as it is.
char FoldCase(char c);

// True when `folded` (already case-folded) occurs in the record's full name,
// letter case ignored.
bool NameContains(const StudentRecord& record, std::string_view folded);

// The Russian alphabetical order of two texts: letter by letter with
// capitals and small letters alike and Ё as Е, then by their bytes.
// Negative, 0 or positive.
int CompareNames(std::string_view a, std::string_view b);

// The weight of a byte in the first comparison of names: Cyrillic letters
// in the alphabet's order after every other character, Ё as Е, capitals as
// small letters (Latin too); every weight is above 0, which pads a shorter name.
inline constexpr std::array<std::uint8_t, 256> NameWeight = [] {
  std::array<std::uint8_t, 256> weight{};
  for (int b = 0; b < 256; ++b) {
    int w = b;
    if (b >= 'A' && b <= 'Z') w = b - 'A' + 'a';
    weight[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(w + 1);
  }
  for (int b = 0xC0; b < 0x100; ++b)
    weight[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(0xC1 + (b & 0x1F));
  weight[0xA8] = weight[0xC5];  // Ё
  weight[0xB8] = weight[0xC5];  // ё
  return weight;
}();
