// The program's texts are written in the sources as UTF-8 and used as
// Windows-1251 bytes: the literal suffix _cp converts them while compiling,
// so no conversion runs at all and a character without a Windows-1251 form is
// a compile error.
#pragma once

#include <cstddef>
#include <string_view>

template <std::size_t N>
struct Utf8Literal {
  char Bytes[N];
  consteval Utf8Literal(const char (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) Bytes[i] = text[i];
  }
};

// Windows-1251 byte of a code point, for the characters the program uses.
consteval unsigned char Cp1251Of(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<unsigned char>(c - 0x0410 + 0xC0);
  if (c == 0x0401) return 0xA8;  // Ё
  if (c == 0x0451) return 0xB8;  // ё
  if (c == 0x2116) return 0xB9;  // №
  if (c == 0x00AB) return 0xAB;  // «
  if (c == 0x00BB) return 0xBB;  // »
  if (c == 0x2014) return 0x97;  // —
  if (c == 0x2013) return 0x96;  // –
  throw "character without a Windows-1251 form";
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
