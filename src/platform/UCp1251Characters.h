// The Windows-1251 character set: what each of its 256 bytes means. Every
// conversion of the program's text derives from this one table: the _cp
// literals, the queries' UTF-8, the UTF-16 of Windows file names and the
// conversion of the locale's text on POSIX. Pure computation, no system call.
#pragma once

#include <array>
#include <cstddef>

// The character of byte 152, which has none.
inline constexpr char32_t NoCp1251Character = 0xFFFFFFFF;

// Bytes 0 to 127 are ASCII and 192 to 255 the letters А to я in order; the
// rest are listed.
inline constexpr std::array<char32_t, 256> Cp1251Characters = [] {
  constexpr char32_t Upper[64] = {
      0x0402,
      0x0403,
      0x201A,
      0x0453,
      0x201E,
      0x2026,
      0x2020,
      0x2021,  // 80
      0x20AC,
      0x2030,
      0x0409,
      0x2039,
      0x040A,
      0x040C,
      0x040B,
      0x040F,  // 88
      0x0452,
      0x2018,
      0x2019,
      0x201C,
      0x201D,
      0x2022,
      0x2013,
      0x2014,  // 90
      NoCp1251Character,
      0x2122,
      0x0459,
      0x203A,
      0x045A,
      0x045C,
      0x045B,
      0x045F,  // 98
      0x00A0,
      0x040E,
      0x045E,
      0x0408,
      0x00A4,
      0x0490,
      0x00A6,
      0x00A7,  // A0
      0x0401,
      0x00A9,
      0x0404,
      0x00AB,
      0x00AC,
      0x00AD,
      0x00AE,
      0x0407,  // A8
      0x00B0,
      0x00B1,
      0x0406,
      0x0456,
      0x0491,
      0x00B5,
      0x00B6,
      0x00B7,  // B0
      0x0451,
      0x2116,
      0x0454,
      0x00BB,
      0x0458,
      0x0405,
      0x0455,
      0x0457,  // B8
  };
  std::array<char32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[static_cast<std::size_t>(b)] = b < 0x80   ? static_cast<char32_t>(b)
                                         : b < 0xC0 ? Upper[b - 0x80]
                                                    : static_cast<char32_t>(0x0410 + (b - 0xC0));
  }
  return table;
}();

// The byte of a character, or -1 when Windows-1251 lacks it.
constexpr int Cp1251ByteOf(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(c - 0x0410 + 0xC0);
  for (int b = 0x80; b < 0xC0; ++b) {
    if (Cp1251Characters[static_cast<std::size_t>(b)] == c && c != NoCp1251Character) return b;
  }
  return -1;
}
