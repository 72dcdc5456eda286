// The characters of the load's texts: UTF-8 decoded, checked and turned
// into Windows-1251 as they are met, and the texts of a record's fields they
// make. Pure computation, shared by the CSV and the JSON reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../base/UCompose.h"
#include "../records/UTypes.h"
#include "UUtf8Forms.h"

namespace loadformats {

inline constexpr std::size_t NameCapacity = NameLength;
inline constexpr std::size_t ExamNameCapacity = ExamNameLength;

// "U+2603": four hexadecimal digits at least, as characters are named.
inline std::string CodePointName(char32_t c) {
  std::string name = "U+";
  const int digits = c > 0xFFFFF ? 6 : c > 0xFFFF ? 5 : 4;
  for (int k = digits - 1; k >= 0; --k) name.push_back(HexDigits[(c >> (4 * k)) & 0xF]);
  return name;
}

// The character at `p`, and `p` moved past it; -1 for bytes that are no
// UTF-8 character (`p` then moved on by at least one byte).
inline std::int32_t NextCharacter(const unsigned char*& p, const unsigned char* end) {
  const unsigned lead = *p++;
  if (lead < 0x80) return static_cast<std::int32_t>(lead);
  int follow;
  std::uint32_t c;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 0; k < follow; ++k) {
    if (p == end || *p < low || *p > high) return -1;
    c = c << 6 | (*p++ & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::int32_t>(c);
}

inline bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
    } else if (NextCharacter(p, end) < 0) {
      return false;
    }
  }
  return true;
}

// ---- Texts of the record -----------------------------------------------------------

// A text field's characters as Windows-1251, kept up to one more than the
// field holds; the count goes on, so that a message can say how long it was.
struct TextValue {
  std::size_t Capacity;
  char Chars[NameCapacity + 1];
  std::size_t Count = 0;  // characters met
  std::size_t Kept = 0;
  char32_t Lacking = 0;  // the first character without a Windows-1251 form
  bool HasLacking = false;
  bool BadUtf8 = false;

  // The characters are not cleared: only the first Kept are ever read.
  explicit TextValue(std::size_t capacity)
      : Capacity(capacity) {}  // NOLINT: Chars is written before it is read
};

inline void AddCharacter(TextValue& text, char32_t c) {
  ++text.Count;
  const int byte = WrittenByteOf(c);
  if (byte < 0) {
    if (!text.HasLacking) text.Lacking = c;
    text.HasLacking = true;
    return;
  }
  if (text.Kept <= text.Capacity) text.Chars[text.Kept++] = static_cast<char>(byte);
}

inline void ClearText(TextValue& text) {
  text.Count = text.Kept = 0;
  text.HasLacking = text.BadUtf8 = false;
}

inline void KeepByte(TextValue& text, unsigned byte) {
  ++text.Count;
  if (text.Kept <= text.Capacity) text.Chars[text.Kept++] = static_cast<char>(byte);
}

inline void AddUtf8(TextValue& text, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Latin letters and А to я, the bulk of every name, straight to their byte.
    if (*p < 0x80) {
      KeepByte(text, *p++);
      continue;
    }
    if (end - p >= 2 &&
        ((p[0] == 0xD0 && p[1] >= 0x90 && p[1] <= 0xBF) || (p[0] == 0xD1 && p[1] >= 0x80 && p[1] <= 0x8F))) {
      KeepByte(text, (p[0] == 0xD0 ? 0xC0 - 0x90 : 0xF0 - 0x80) + p[1]);
      p += 2;
      continue;
    }
    const std::int32_t c = NextCharacter(p, end);
    if (c < 0) {
      text.BadUtf8 = true;
      return;
    }
    AddCharacter(text, static_cast<char32_t>(c));
  }
}

// Stores the characters kept, at most N; the bytes after them stay as they were.
template <std::size_t N>
inline void StoreValue(BoundedText<N>& field, const TextValue& text) {
  const std::size_t length = text.Kept <= N ? text.Kept : N;
  std::memcpy(field.Chars, text.Chars, length);
  field.Length = static_cast<std::uint8_t>(length);
}

}  // namespace loadformats
