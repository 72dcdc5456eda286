// The program's texts are written in the sources as UTF-8 and used as
// Windows-1251 bytes: the literal suffix _cp converts them while compiling,
// so no conversion runs at all and a character without a Windows-1251 form is
// a compile error.
#pragma once

#include <cstddef>
#include <string_view>

#include "../platform/UCp1251Characters.h"

template <std::size_t N>
struct Utf8Literal {
  char Bytes[N];
  consteval Utf8Literal(const char (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) Bytes[i] = text[i];
  }
};

// The Windows-1251 byte of a character; a character the set lacks is a
// compile error.
consteval unsigned char Cp1251Of(char32_t c) {
  const int byte = Cp1251ByteOf(c);
  if (byte < 0) throw "character without a Windows-1251 form";
  return static_cast<unsigned char>(byte);
}

template <std::size_t N>
struct Cp1251Text {
  char Bytes[N] = {};
  std::size_t Size = 0;
};

template <Utf8Literal Source>
consteval auto ConvertToCp1251() {
  Cp1251Text<sizeof(Source.Bytes)> result;
  std::size_t i = 0;
  const std::size_t end = sizeof(Source.Bytes) - 1;  // the closing NUL
  while (i < end) {
    auto lead = static_cast<unsigned char>(Source.Bytes[i]);
    char32_t c;
    std::size_t length;
    if (lead < 0x80) {
      c = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      c = lead & 0x07;
      length = 4;
    } else {
      throw "unexpected byte in a UTF-8 literal";
    }
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(Source.Bytes[i + k]) & 0x3F);
    }
    result.Bytes[result.Size++] = static_cast<char>(Cp1251Of(c));
    i += length;
  }
  return result;
}

template <Utf8Literal Source>
inline constexpr auto Cp1251Storage = ConvertToCp1251<Source>();

// "Меню:"_cp is the Windows-1251 text of the literal.
template <Utf8Literal Source>
constexpr std::string_view operator""_cp() {
  return {Cp1251Storage<Source>.Bytes, Cp1251Storage<Source>.Size};
}
