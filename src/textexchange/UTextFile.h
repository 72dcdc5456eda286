// Text files of the exchange format: a buffered writer and a buffered reader
// whose memory does not grow with the file. The reader can also be handed a
// source in memory, which the tests and the fuzz targets use.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "../dialogue/UConsole.h"
#include "../dialogue/UFailure.h"
#include "../dialogue/UShow.h"
#include "../dialogue/UTextBytes.h"
#include "../platform/UPlatform.h"
#include "../records/UTypes.h"

// Large pieces: writing a text of hundreds of megabytes in 64 KiB pieces
// costs measurably more system time than in 256 KiB ones.
constexpr std::size_t TextBufferSize = std::size_t{1} << 18;

struct TextFile {
  bool Open = false;
  bool Writing = false;
  OsHandle Handle = OsNoHandle;
  InputSource Source{};  // while open for reading
  OutputSink Sink{};     // while open for writing
  bool SourceEnded = false;
  std::int64_t Position = 0;
  std::int64_t Length = 0;
  char Buffer[TextBufferSize];
};

// Writing. `held` is the handle of the record file the command holds open
// (OsNoHandle for none): naming that file is refused with code 32 before
// anything is cut or written.
void CreateTextFile(TextFile& file, const std::string& name, OsHandle held, Here where = HereNow());
void WriteText(TextFile& file, std::string_view text, Here where = HereNow());
void WriteTextNumber(TextFile& file, std::uint32_t value, Here where = HereNow());
void EndTextLine(TextFile& file, Here where = HereNow());
void CloseTextFile(TextFile& file, Here where = HereNow());
// Writes out the text still held and makes the whole text durable, so that a
// failure of the last write comes before the command says it is done.
void SyncTextFile(TextFile& file, Here where = HereNow());

// Composing a piece of at most Limit bytes straight into the write buffer, as
// AppendComposed does for the console: the file is written in the same
// pieces as through WriteText.
char* TextRoom(TextFile& file, std::size_t size, Here where = HereNow());
void CommitText(TextFile& file, const char* end);
template <std::size_t Limit, class Compose>
void WriteComposed(TextFile& file, Compose compose, Here where = HereNow()) {
  if (char* room = TextRoom(file, Limit, where)) {
    CommitText(file, compose(room));
    return;
  }
  char scratch[Limit];
  const char* end = compose(scratch);
  WriteText(file, std::string_view(scratch, static_cast<std::size_t>(end - scratch)), where);
}

// Reading. Byte 26 is the end of the text, wherever it stands.
void OpenTextFile(TextFile& file, const std::string& name, OsHandle held, Here where = HereNow());
void OpenTextSource(TextFile& file, InputSource source);
bool TextAtEnd(TextFile& file, Here where = HereNow());
// Starts the reading again at the file's first byte. A text that cannot be
// read twice (a pipe, a FIFO) ends the program with code 25, nothing read.
void RewindTextFile(TextFile& file, Here where = HereNow());
// Skips what ReadTextInteger skips before a number (codes 0 to 32, across
// lines) and tells whether the end of the text comes before the number.
inline bool TextEndsBeforeNumber(TextFile& file, Here where = HereNow());  // below
char ReadTextChar(TextFile& file, Here where = HereNow());
inline std::int32_t ReadTextInteger(TextFile& file, Here where = HereNow());  // below
void SkipTextLine(TextFile& file, Here where = HereNow());
// Takes the next character when it is a blank (code 32); anything else, a tab
// or the end of the text included, stays to be read.
void SkipTextBlank(TextFile& file, Here where = HereNow());

// Reads up to the next colon, which is consumed, and keeps the first
// `capacity` characters read. Returns false when the text ended first.
// *hadContent tells whether anything but blanks and line ends was read.
bool ReadUpToColon(TextFile& file, std::size_t capacity, std::string* text, bool* hadContent,
                   Here where = HereNow());
// The same, keeping the characters at `into`; *kept is how many it kept.
bool ReadUpToColonInto(TextFile& file, char* into, std::size_t capacity, std::size_t* kept, bool* hadContent,
                       Here where = HereNow());
// The same into a record's text field, whose length is set when the colon
// was found (its characters may have changed otherwise). Below.
template <std::size_t N>
bool ReadFieldUpToColon(TextFile& file, BoundedText<N>& field, bool* hadContent, Here where = HereNow());

// ---- What the readers do inline -------------------------------------------------
//
// A name or a number that lies whole in the buffer is taken from it in one
// pass, without a call; anything else (a refill, a sign or prefix, a file
// that is not open for reading) goes through the full readers.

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

// The first colon or byte 26 in [p, end), or end: eight bytes at a time.
inline const char* FindColonOrTextEnd(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Highs = 0x8080808080808080u;
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // A byte equal to the one sought becomes zero; the lowest flagged
      // byte is always a true zero (only bytes above a zero can be flagged
      // wrongly).
      std::uint64_t colons = word ^ (Ones * ':');
      std::uint64_t ends = word ^ (Ones * static_cast<std::uint64_t>(EndMark));
      std::uint64_t hits = ((colons - Ones) & ~colons & Highs) | ((ends - Ones) & ~ends & Highs);
      if (hits != 0) return p + (std::countr_zero(hits) >> 3);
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
std::int32_t ReadTextIntegerAcross(TextFile& file, Here where);

inline std::int32_t ReadTextInteger(TextFile& file, Here where) {
  if (file.Open && !file.Writing) {
    const char* start = file.Buffer + file.Position;
    const char* end = file.Buffer + file.Length;
    while (start < end && TextByteClasses[static_cast<unsigned char>(*start)] & TextBlank) ++start;
    file.Position = start - file.Buffer;
    const char* stop = start;
    std::uint32_t value = 0;
    // Up to nine digits always fit; more go through the full reader.
    while (stop < end && stop - start < 9 && *stop >= '0' && *stop <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(*stop - '0');
      ++stop;
    }
    if (stop > start && stop < end &&
        TextByteClasses[static_cast<unsigned char>(*stop)] & (TextBlank | TextEndByte)) {
      file.Position = stop - file.Buffer;
      return static_cast<std::int32_t>(value);
    }
  }
  return ReadTextIntegerAcross(file, where);
}

// The full reader of what stands before a number.
bool TextEndsBeforeNumberAcross(TextFile& file, Here where);

inline bool TextEndsBeforeNumber(TextFile& file, Here where) {
  if (file.Open && !file.Writing) {
    const char* start = file.Buffer + file.Position;
    const char* end = file.Buffer + file.Length;
    while (start < end && TextByteClasses[static_cast<unsigned char>(*start)] & TextBlank) ++start;
    file.Position = start - file.Buffer;
    if (start < end) return (TextByteClasses[static_cast<unsigned char>(*start)] & TextEndByte) != 0;
  }
  return TextEndsBeforeNumberAcross(file, where);
}

template <std::size_t N>
bool ReadFieldUpToColon(TextFile& file, BoundedText<N>& field, bool* hadContent, Here where) {
  if (file.Open && !file.Writing) {
    const char* start = file.Buffer + file.Position;
    const char* end = file.Buffer + file.Length;
    const char* stop = FindColonOrTextEnd(start, end);
    if (stop < end && *stop == ':') {
      for (const char* p = start; !*hadContent && p < stop; ++p) {
        if (TextByteClasses[static_cast<unsigned char>(*p)] & TextContent) *hadContent = true;
      }
      auto run = static_cast<std::size_t>(stop - start);
      std::size_t kept = run < N ? run : N;
      CopyShort(field.Chars, start, kept);
      field.Length = static_cast<std::uint8_t>(kept);
      file.Position = stop + 1 - file.Buffer;
      return true;
    }
  }
  std::size_t kept = 0;
  if (!ReadUpToColonInto(file, field.Chars, N, &kept, hadContent, where)) return false;
  field.Length = static_cast<std::uint8_t>(kept);
  return true;
}
