// Composing a text straight into a buffer whose room was checked
// once for the whole text: every step writes and moves on, with no check and
// no call of its own. The bound of a text counts the longest form of each of
// its parts, so a step may write a few bytes beyond its end, within that
// bound, and the next step writes over them.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../platform/UByteTables.h"
#include "../platform/UCp1251Characters.h"

// The hexadecimal digits, as the program's texts give them: upper case in a
// character's name and an error report, lower case in a JSON escape.
inline constexpr char HexDigits[] = "0123456789ABCDEF";
inline constexpr char LowerHexDigits[] = "0123456789abcdef";

// The value of a hexadecimal digit of either case, -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline constexpr std::size_t ByteDigitsLimit = 3;
inline constexpr std::size_t CountDigitsLimit = 20;   // a 64-bit count
inline constexpr std::size_t NumberDigitsLimit = 20;  // a 64-bit number with its sign

inline char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A literal: its size is its type's, with no count of its bytes.
template <std::size_t N>
inline char* PutText(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// A field of N characters, `length` of them meaningful: the whole field is
// copied, which costs less than a copy of a varying size.
template <std::size_t N>
inline char* PutField(char* out, const char (&chars)[N], std::size_t length) {
  std::memcpy(out, chars, N);
  return out + length;
}

// Each byte as a terminal may be shown it. A control byte (below 32, and
// 127) moves the cursor or begins a sequence that drives the terminal, and
// byte 152 is no character at all: each of them is '?', every other byte
// itself.
inline constexpr std::array<char, 256> TerminalSafe = [] {
  std::array<char, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t c = Cp1251Characters[b];
    table[b] = c < 32 || c == 127 || c == NoCp1251Character ? '?' : static_cast<char>(b);
  }
  return table;
}();

// PutField for a terminal: every byte through TerminalSafe.
template <std::size_t N>
inline char* PutFieldForTerminal(char* out, const char (&chars)[N], std::size_t length) {
  for (std::size_t i = 0; i < N; ++i) out[i] = TerminalSafe[static_cast<unsigned char>(chars[i])];
  return out + length;
}

// Writes three places whatever the value needs.
inline char* PutByte(char* out, std::uint8_t value) {
  const ByteForm& digits = DecimalOf[value];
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

// A number in decimal, a minus sign before it when it is below zero.
inline char* PutNumber(char* out, std::int64_t value) {
  return std::to_chars(out, out + NumberDigitsLimit, value).ptr;
}
