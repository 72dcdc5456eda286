// How the text readers look at bytes, and the readers a record reader calls
// inline: a name or a number that lies whole in the buffer is taken from it
// in one pass, without a call; anything else (a refill, a sign or prefix, a
// file that is not open) goes through the full readers. Only the text
// exchange's own modules include it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "../base/UTextBytes.h"
#include "../platform/UByteTables.h"
#include "../records/UTypes.h"
#include "UTextFile.h"

// Reads the next number (codes 0 to 32 before it skipped, across lines): an
// optional sign, decimal digits or a hexadecimal prefix ($ x X 0x 0X) with
// its digits. The end of the text gives 0; anything else that is no number
// ends the program with code 106.
inline std::int32_t ReadTextInteger(TextReader& file, Here where = HereNow());

// Skips what ReadTextInteger skips before a number (codes 0 to 32, across
// lines) and tells whether the end of the text comes before the number.
inline bool TextEndsBeforeNumber(TextReader& file, Here where = HereNow());

// ReadUpToColon into a record's text field, whose length is set when the
// colon was found (its characters may have changed otherwise).
template <std::size_t N>
bool ReadFieldUpToColon(TextReader& file, BoundedText<N>& field, bool* hadContent, Here where = HereNow());

// The same keeping the characters at `into`; *kept is how many it kept.
bool ReadUpToColonInto(TextReader& file, char* into, std::size_t capacity, std::size_t* kept,
                       bool* hadContent, Here where = HereNow());

// What the readers look for in a byte, one table lookup per byte.
inline constexpr unsigned TextBlank = 1;     // up to 32, which ends a number, but not byte 26
inline constexpr unsigned TextEndByte = 2;   // byte 26
inline constexpr unsigned TextLineEnd = 8;   // line feed
inline constexpr unsigned TextContent = 16;  // anything but blanks, tabs and line ends

inline constexpr std::array<unsigned char, 256> TextByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    unsigned bits = 0;
    if (c <= 32 && c != EndMark) bits |= TextBlank;
    if (c == EndMark) bits |= TextEndByte;
    if (c == '\n') bits |= TextLineEnd;
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') bits |= TextContent;
    classes[static_cast<std::size_t>(c)] = static_cast<unsigned char>(bits);
  }
  return classes;
}();

// The first colon or byte 26 in [p, end), or end: eight bytes at a time
// in the word-at-a-time form.
template <bool Words = WordAtATime>
inline const char* FindColonOrTextEnd(const char* p, const char* end) {
  if constexpr (Words) {
    while (end - p >= 8) {
      const std::uint64_t word = WordAt(p);
      const std::uint64_t hits = BytesEqual(word, ':') | BytesEqual(word, EndMark);
      if (hits != 0) return FirstFlagged(p, hits);
      p += 8;
    }
  }
  while (p < end && *p != ':' && *p != EndMark) ++p;
  return p;
}

// Copies exactly n bytes; names are short, and a call of memcpy with a
// varying size costs more than the copy.
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, n);
      return;
    }
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// The full number reader.
std::int32_t ReadTextIntegerAcross(TextReader& file, Here where);

inline std::int32_t ReadTextInteger(TextReader& file, Here where) {
  if (file.Open) {
    const char* start = file.Buffer + file.Bytes.Position;
    const char* end = file.Buffer + file.Bytes.Length;
    while (start < end && TextByteClasses[static_cast<unsigned char>(*start)] & TextBlank) ++start;
    file.Bytes.Position = static_cast<std::size_t>(start - file.Buffer);
    const char* stop = start;
    std::uint32_t value = 0;
    // Up to nine digits always fit; more go through the full reader.
    while (stop < end && stop - start < 9 && *stop >= '0' && *stop <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(*stop - '0');
      ++stop;
    }
    if (stop > start && stop < end &&
        TextByteClasses[static_cast<unsigned char>(*stop)] & (TextBlank | TextEndByte)) {
      file.Bytes.Position = static_cast<std::size_t>(stop - file.Buffer);
      return static_cast<std::int32_t>(value);
    }
  }
  return ReadTextIntegerAcross(file, where);
}

// The full reader of what stands before a number.
bool TextEndsBeforeNumberAcross(TextReader& file, Here where);

inline bool TextEndsBeforeNumber(TextReader& file, Here where) {
  if (file.Open) {
    const char* start = file.Buffer + file.Bytes.Position;
    const char* end = file.Buffer + file.Bytes.Length;
    while (start < end && TextByteClasses[static_cast<unsigned char>(*start)] & TextBlank) ++start;
    file.Bytes.Position = static_cast<std::size_t>(start - file.Buffer);
    if (start < end) return (TextByteClasses[static_cast<unsigned char>(*start)] & TextEndByte) != 0;
  }
  return TextEndsBeforeNumberAcross(file, where);
}

template <std::size_t N>
bool ReadFieldUpToColon(TextReader& file, BoundedText<N>& field, bool* hadContent, Here where) {
  if (file.Open) {
    const char* start = file.Buffer + file.Bytes.Position;
    const char* end = file.Buffer + file.Bytes.Length;
    const char* stop = FindColonOrTextEnd(start, end);
    if (stop < end && *stop == ':') {
      for (const char* p = start; !*hadContent && p < stop; ++p) {
        if (TextByteClasses[static_cast<unsigned char>(*p)] & TextContent) *hadContent = true;
      }
      auto run = static_cast<std::size_t>(stop - start);
      std::size_t kept = run < N ? run : N;
      CopyShort(field.Chars, start, kept);
      field.Length = static_cast<std::uint8_t>(kept);
      file.Bytes.Position = static_cast<std::size_t>(stop + 1 - file.Buffer);
      return true;
    }
  }
  std::size_t kept = 0;
  if (!ReadUpToColonInto(file, field.Chars, N, &kept, hadContent, where)) return false;
  field.Length = static_cast<std::uint8_t>(kept);
  return true;
}
