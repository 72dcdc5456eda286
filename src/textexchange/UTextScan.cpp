// The text readers' reading of bytes: a name taken from the buffer a run at
// a time, numbers, characters and lines, over the byte classes of
// UTextScan.h.
#include "UTextScan.h"

#include "../base/UNumberSyntax.h"

namespace {

void RequireReading(const TextReader& file, const Here& where) {
  if (!file.Open) FatalIoError(ErrorNotOpenForInput, PlaceOf(where));
}

// Fills the emptied buffer; false at the end of the file.
[[gnu::noinline]] bool Refill(TextReader& file, const Here& where) {
  if (file.Bytes.Ended) return false;
  FailUnless(ReadMore(file.Bytes), where);
  return !file.Bytes.Ended;
}

// The next byte, or -1 at the end of the text (the file's end or a byte 26).
inline int Peek(TextReader& file, const Here& where) {
  if (file.Bytes.Position == file.Bytes.Length && !Refill(file, where)) return -1;
  auto c = static_cast<unsigned char>(file.Buffer[file.Bytes.Position]);
  return c == EndMark ? -1 : c;
}

// Reads up to the next colon, which is consumed, handing every run of the
// buffer before it to keep(run, size). Names make up most of an imported
// text, so they are taken from the buffer a run at a time.
template <class Keep>
bool ScanUpToColon(TextReader& file, bool* hadContent, const Here& where, Keep keep) {
  RequireReading(file, where);
  for (;;) {
    if (file.Bytes.Position == file.Bytes.Length && !Refill(file, where)) return false;
    const char* start = file.Buffer + file.Bytes.Position;
    const char* end = file.Buffer + file.Bytes.Length;
    const char* stop = FindColonOrTextEnd(start, end);
    for (const char* p = start; !*hadContent && p < stop; ++p) {
      if (TextByteClasses[static_cast<unsigned char>(*p)] & TextContent) *hadContent = true;
    }
    auto run = static_cast<std::size_t>(stop - start);
    keep(start, run);
    file.Bytes.Position += run;
    if (stop < end) {
      if (*stop != ':') return false;  // a byte 26
      ++file.Bytes.Position;
      return true;
    }
  }
}

}  // namespace

bool TextAtEnd(TextReader& file, Here where) {
  RequireReading(file, where);
  return Peek(file, where) < 0;
}

void RewindTextFile(TextReader& file, Here where) {
  RequireReading(file, where);
  FailUnless(OsRewind(file.Input), where);
  file.Bytes.Ended = false;
  file.Bytes.Position = 0;
  file.Bytes.Length = 0;
}

void MoveTextTo(TextReader& file, std::int64_t offset, Here where) {
  RequireReading(file, where);
  FailUnless(OsMoveTo(file.Input, offset), where);
  file.Bytes.Ended = false;
  file.Bytes.Position = 0;
  file.Bytes.Length = 0;
}

std::int64_t TextSizeOf(const TextReader& file) {
  std::int64_t size = 0;
  if (!file.Input.IsOpen() || OsFileSize(file.Input, &size) != OsOk) return 0;
  return size;
}

std::int64_t TextBytesUsed(const TextReader& file) {
  std::int64_t place = 0;
  if (!file.Input.IsOpen() || OsPlaceOf(file.Input, &place) != OsOk) return 0;
  // The buffer holds what was read and not used yet.
  return place - static_cast<std::int64_t>(file.Bytes.Length - file.Bytes.Position);
}

bool TextEndsBeforeNumberAcross(TextReader& file, Here where) {
  RequireReading(file, where);
  int c;
  while ((c = Peek(file, where)) >= 0 && c <= 32) ++file.Bytes.Position;
  return c < 0;
}

char ReadTextChar(TextReader& file, Here where) {
  RequireReading(file, where);
  int c = Peek(file, where);
  if (c < 0) return EndMark;
  ++file.Bytes.Position;
  return static_cast<char>(c);
}

void SkipTextBlank(TextReader& file, Here where) {
  RequireReading(file, where);
  if (Peek(file, where) == ' ') ++file.Bytes.Position;
}

std::int32_t ReadTextIntegerAcross(TextReader& file, Here where) {
  if (TextEndsBeforeNumberAcross(file, where)) return 0;
  int c;
  char token[32];
  std::size_t length = 0;
  while (length < sizeof(token) && (c = Peek(file, where)) > 32) {
    token[length++] = static_cast<char>(c);
    ++file.Bytes.Position;
  }
  std::int32_t value = 0;
  if (!ParseIntegerText(std::string_view(token, length), &value)) {
    FatalIoError(ErrorInvalidNumber, PlaceOf(where));
  }
  return value;
}

void SkipTextLine(TextReader& file, Here where) {
  RequireReading(file, where);
  for (;;) {
    if (Peek(file, where) < 0) return;
    const char* start = file.Buffer + file.Bytes.Position;
    const char* end = file.Buffer + file.Bytes.Length;
    const char* stop = start;
    while (stop < end && !(TextByteClasses[static_cast<unsigned char>(*stop)] & (TextLineEnd | TextEndByte)))
      ++stop;
    file.Bytes.Position = static_cast<std::size_t>(stop - file.Buffer);
    if (stop < end && *stop == '\n') {
      ++file.Bytes.Position;
      return;
    }
  }
}

bool ReadUpToColon(TextReader& file, std::size_t capacity, std::string* text, bool* hadContent, Here where) {
  text->clear();
  return ScanUpToColon(file, hadContent, where, [&](const char* run, std::size_t size) {
    if (text->size() < capacity) {
      std::size_t room = capacity - text->size();
      text->append(run, size < room ? size : room);
    }
  });
}

bool ReadUpToColonInto(TextReader& file, char* into, std::size_t capacity, std::size_t* kept,
                       bool* hadContent, Here where) {
  std::size_t length = 0;
  bool found = ScanUpToColon(file, hadContent, where, [&](const char* run, std::size_t size) {
    std::size_t room = capacity - length;
    std::size_t n = size < room ? size : room;
    CopyShort(into + length, run, n);
    length += n;
  });
  *kept = length;
  return found;
}
