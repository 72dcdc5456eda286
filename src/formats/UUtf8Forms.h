// What each Windows-1251 byte becomes in the UTF-8 that the CSV and JSON
// writers write, as a table of byte forms, and the way back from a
// character for the load's readers.
#pragma once

#include <cstddef>
#include <string>

#include "../base/UCompose.h"
#include "../platform/UByteTables.h"
#include "../platform/UCp1251Characters.h"

// Byte 152, which has no character, stands as U+FFFD.
inline constexpr char32_t CharacterOf(int b) {
  const char32_t c = Cp1251Characters[static_cast<std::size_t>(b)];
  return c == NoCp1251Character ? 0xFFFD : c;
}

inline constexpr ByteForm Utf8Form(char32_t c) {
  ByteForm u{};
  if (c < 0x80) {
    u.Size = 1;
    u.Bytes[0] = static_cast<char>(c);
  } else if (c < 0x800) {
    u.Size = 2;
    u.Bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    u.Bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    u.Size = 3;
    u.Bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    u.Bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    u.Bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
  }
  return u;
}

// Every byte as UTF-8.
inline constexpr ByteFormTable WrittenUtf8 = [] {
  ByteFormTable table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = Utf8Form(CharacterOf(b));
  return table;
}();

// Appends the UTF-8 form of one Windows-1251 byte, as the writers write it
// (byte 152, which has no character, as U+FFFD).
inline void AppendWrittenUtf8(std::string& out, char byte) {
  const ByteForm& form = WrittenUtf8[static_cast<unsigned char>(byte)];
  out.append(form.Bytes, form.Size);
}

// The Windows-1251 byte of a character as the writers write it: the
// inverse of their UTF-8, so U+FFFD, which stands for byte 152, gives 152
// back; -1 for a character that has no Windows-1251 form.
inline int WrittenByteOf(char32_t c) {
  return c == CharacterOf(152) ? 152 : Cp1251ByteOf(c);
}
