// The scans of the load's readers over the buffered input, whose slack of
// line feeds stops every scan: eight bytes at a time in the word-at-a-time
// form, a byte at a time in its portable twin (WordAtATime chooses; the
// tests run both).
#pragma once

#include <cstdint>

#include "../platform/UByteTables.h"

namespace loadformats {

// The end of an unquoted CSV field's bytes: the first byte that `stop`
// marks. Eight at a time once the separator is known (the bytes that stop
// are then the separator, a quote and the line ends).
template <bool Words = WordAtATime>
inline const char* ScanUnquoted(const char* p, const bool* stop, char separator) {
  if constexpr (Words) {
    while (separator != 0) {
      const std::uint64_t word = WordAt(p);
      const std::uint64_t found = BytesEqual(word, separator) | BytesEqual(word, '"') |
                                  BytesEqual(word, '\r') | BytesEqual(word, '\n');
      if (found != 0) return FirstFlagged(p, found);
      p += sizeof(word);
    }
  }
  while (!stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The end of a JSON string's plain bytes: a quote, a backslash or a control
// character, the line's end at the latest.
template <bool Words = WordAtATime>
inline const char* ScanString(const char* p) {
  if constexpr (Words) {
    for (;;) {
      const std::uint64_t word = WordAt(p);
      const std::uint64_t found = BytesEqual(word, '"') | BytesEqual(word, '\\') | BytesBelow(word, 0x20);
      if (found != 0) return FirstFlagged(p, found);
      p += sizeof(word);
    }
  }
  while (*p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

}  // namespace loadformats
