// Composing a piece of text straight into a buffer whose room was checked
// once for the whole piece: every step writes and moves on, with no check and
// no call of its own. The bound of a piece counts the longest form of each of
// its parts, so a step may write a few bytes beyond its end, within that
// bound, and the next step writes over them.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../platform/UByteTables.h"

inline constexpr std::size_t ByteDigitsLimit = 3;
inline constexpr std::size_t CountDigitsLimit = 20;  // a 64-bit count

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
  const BytePiece& digits = DecimalOf[value];
  std::memcpy(out, digits.Bytes, ByteDigitsLimit);
  return out + digits.Size;
}

// A count in decimal, without leading zeros.
inline char* PutCount(char* out, std::uint64_t value) {
  // The library's 32-bit conversion is the shorter one, and every record
  // number of a file fits it.
  if (value <= UINT32_MAX)
    return std::to_chars(out, out + CountDigitsLimit, static_cast<std::uint32_t>(value)).ptr;
  return std::to_chars(out, out + CountDigitsLimit, value).ptr;
}
