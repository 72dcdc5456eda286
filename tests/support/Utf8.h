// Test support: the UTF-8 form of one character (below U+10000, which is all
// the tests need), for building the texts a UTF-8 system is expected to show,
// and the check that a text the program wrote is UTF-8 at all.
#pragma once

#include <string>
#include <string_view>

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

inline std::string Utf8Of(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

// Well-formed UTF-8 as RFC 3629 has it (no stray continuation byte, no
// sequence cut short, no overlong form, no surrogate), of characters below
// U+10000: the program's UTF-8 comes from Windows-1251 text, which has none
// beyond, so a four-byte sequence is a fault too.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 2;
    unsigned char low = 0x80, high = 0xBF;  // where the second byte may lie
    if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead < 0xC2 || lead > 0xDF) {
      return false;
    }
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    if (length == 3 && (static_cast<unsigned char>(text[i + 2]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}
