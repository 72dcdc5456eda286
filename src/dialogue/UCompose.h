// Composing a piece of text straight into a buffer whose room was checked
// once for the whole piece: every step writes and moves on, with no check and
// no call of its own. The bound of a piece counts the longest form of each of
// its parts, so a step may write a few bytes beyond its end, within that
// bound, and the next step writes over them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The decimal digits of every byte value, three places each, and how many of
// them the value needs.
struct ByteDigits {
  char Chars[3];
  std::uint8_t Length;
};

inline constexpr std::array<ByteDigits, 256> ByteDigitsTable = [] {
  std::array<ByteDigits, 256> table{};
  for (int v = 0; v < 256; ++v) {
    ByteDigits& d = table[static_cast<std::size_t>(v)];
    if (v >= 100) {
      d = ByteDigits{{static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                      static_cast<char>('0' + v % 10)},
                     3};
    } else if (v >= 10) {
      d = ByteDigits{{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), ' '}, 2};
    } else {
      d = ByteDigits{{static_cast<char>('0' + v), ' ', ' '}, 1};
    }
  }
  return table;
}();

inline constexpr std::size_t ByteDigitsLimit = 3;
inline constexpr std::size_t CountDigitsLimit = 10;  // a 32-bit count

inline char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A field of N characters, `length` of them meaningful: the whole field is
// copied, which costs less than a copy of a varying size.
template <std::size_t N>
inline char* PutField(char* out, const char (&chars)[N], std::size_t length) {
  std::memcpy(out, chars, N);
  return out + length;
}

// Writes three places whatever the value needs.
inline char* PutByte(char* out, std::uint8_t value) {
  const ByteDigits& d = ByteDigitsTable[value];
  std::memcpy(out, d.Chars, 3);
  return out + d.Length;
}

// "00" to "99", for the digits of larger numbers two at a time.
inline constexpr std::array<char, 200> DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int v = 0; v < 100; ++v) {
    pairs[static_cast<std::size_t>(2 * v)] = static_cast<char>('0' + v / 10);
    pairs[static_cast<std::size_t>(2 * v + 1)] = static_cast<char>('0' + v % 10);
  }
  return pairs;
}();

// A count in decimal, without leading zeros.
inline char* PutCount(char* out, std::uint32_t value) {
  char digits[CountDigitsLimit];
  char* start = digits + sizeof(digits);
  while (value >= 100) {
    start -= 2;
    std::memcpy(start, &DigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    start -= 2;
    std::memcpy(start, &DigitPairs[2 * value], 2);
  } else {
    *--start = static_cast<char>('0' + value);
  }
  auto length = static_cast<std::size_t>(digits + sizeof(digits) - start);
  std::memcpy(out, start, length);
  return out + length;
}
