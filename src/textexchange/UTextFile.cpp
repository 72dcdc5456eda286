// The text-file operations.
#include "UTextFile.h"

#include <charconv>
#include <cstring>

#include "../dialogue/UNumberSyntax.h"

namespace {

int ReadFromHandle(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
  return OsRead(*static_cast<OsHandle*>(context), buffer, capacity, got);
}

int WriteToHandle(void* context, const char* data, std::int64_t size) {
  return OsWrite(*static_cast<OsHandle*>(context), data, size);
}

void RequireReading(const TextFile& file, const Here& where) {
  if (!file.Open || file.Writing) FatalIoError(ErrorNotOpenForInput, PlaceOf(where));
}

void RequireWriting(const TextFile& file, const Here& where) {
  if (!file.Open || !file.Writing) FatalIoError(ErrorNotOpenForOutput, PlaceOf(where));
}

void WriteOut(TextFile& file, const Here& where) {
  if (file.Length == 0) return;
  std::int64_t size = file.Length;
  file.Length = 0;
  int status = file.Sink.Write(file.Sink.Context, file.Buffer, size);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
}

// Fills the emptied buffer; false at the end of the file.
[[gnu::noinline]] bool Refill(TextFile& file, const Here& where) {
  if (file.SourceEnded) return false;
  std::int64_t got = 0;
  int status = file.Source.Read(file.Source.Context, file.Buffer, sizeof(file.Buffer), &got);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  file.Position = 0;
  file.Length = got;
  if (got == 0) {
    file.SourceEnded = true;
    return false;
  }
  return true;
}

// The next byte, or -1 at the end of the text (the file's end or a byte 26).
inline int Peek(TextFile& file, const Here& where) {
  if (file.Position == file.Length && !Refill(file, where)) return -1;
  auto c = static_cast<unsigned char>(file.Buffer[file.Position]);
  return c == EndMark ? -1 : c;
}

// Reads up to the next colon, which is consumed, handing every run of the
// buffer before it to keep(run, size). Names make up most of an imported
// text, so they are taken from the buffer a run at a time.
template <class Keep>
bool ScanUpToColon(TextFile& file, bool* hadContent, const Here& where, Keep keep) {
  RequireReading(file, where);
  for (;;) {
    if (file.Position == file.Length && !Refill(file, where)) return false;
    const char* start = file.Buffer + file.Position;
    const char* end = file.Buffer + file.Length;
    const char* stop = FindColonOrTextEnd(start, end);
    for (const char* p = start; !*hadContent && p < stop; ++p) {
      if (TextByteClasses[static_cast<unsigned char>(*p)] & TextContent) *hadContent = true;
    }
    auto run = static_cast<std::size_t>(stop - start);
    keep(start, run);
    file.Position += static_cast<std::int64_t>(run);
    if (stop < end) {
      if (*stop != ':') return false;  // a byte 26
      ++file.Position;
      return true;
    }
  }
}

void StartReading(TextFile& file, InputSource source) {
  file.Open = true;
  file.Writing = false;
  file.Source = source;
  file.SourceEnded = false;
  file.Position = 0;
  file.Length = 0;
}

}  // namespace

void CreateTextFile(TextFile& file, const std::string& name, OsHandle held, Here where) {
  OsHandle handle = OsNoHandle;
  int status = OsCreateForWriting(name, held, &handle);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  file.Open = true;
  file.Writing = true;
  file.Handle = handle;
  file.Sink = OutputSink{WriteToHandle, &file.Handle, false};
  file.Length = 0;
}

void WriteText(TextFile& file, std::string_view text, Here where) {
  RequireWriting(file, where);
  while (!text.empty()) {
    auto room = static_cast<std::size_t>(static_cast<std::int64_t>(sizeof(file.Buffer)) - file.Length);
    if (room == 0) {
      WriteOut(file, where);
      continue;
    }
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(file.Buffer + file.Length, text.data(), n);
    file.Length += static_cast<std::int64_t>(n);
    text.remove_prefix(n);
  }
}

void WriteTextNumber(TextFile& file, std::uint32_t value, Here where) {
  char digits[12];
  char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  WriteText(file, std::string_view(digits, static_cast<std::size_t>(end - digits)), where);
}

char* TextRoom(TextFile& file, std::size_t size, Here where) {
  RequireWriting(file, where);
  auto room = static_cast<std::size_t>(static_cast<std::int64_t>(sizeof(file.Buffer)) - file.Length);
  return room >= size ? file.Buffer + file.Length : nullptr;
}

void CommitText(TextFile& file, const char* end) {
  file.Length = end - file.Buffer;
}

void EndTextLine(TextFile& file, Here where) {
  WriteText(file, "\r\n", where);
}

void CloseTextFile(TextFile& file, Here where) {
  if (!file.Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
  if (file.Writing) WriteOut(file, where);
  file.Open = false;
  if (file.Handle == OsNoHandle) return;  // a source in memory
  int status = OsClose(file.Handle);
  file.Handle = OsNoHandle;
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
}

void SyncTextFile(TextFile& file, Here where) {
  RequireWriting(file, where);
  WriteOut(file, where);
  if (file.Handle == OsNoHandle) return;  // a sink in memory
  int status = OsSyncFile(file.Handle);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
}

void OpenTextFile(TextFile& file, const std::string& name, OsHandle held, Here where) {
  OsHandle handle = OsNoHandle;
  int status = OsOpenForReading(name, held, &handle);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  file.Handle = handle;
  StartReading(file, InputSource{ReadFromHandle, &file.Handle});
}

void OpenTextSource(TextFile& file, InputSource source) {
  file.Handle = OsNoHandle;
  StartReading(file, source);
}

bool TextAtEnd(TextFile& file, Here where) {
  RequireReading(file, where);
  return Peek(file, where) < 0;
}

void RewindTextFile(TextFile& file, Here where) {
  RequireReading(file, where);
  int status = OsRewind(file.Handle);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  file.SourceEnded = false;
  file.Position = 0;
  file.Length = 0;
}

bool TextEndsBeforeNumberAcross(TextFile& file, Here where) {
  RequireReading(file, where);
  int c;
  while ((c = Peek(file, where)) >= 0 && c <= 32) ++file.Position;
  return c < 0;
}

char ReadTextChar(TextFile& file, Here where) {
  RequireReading(file, where);
  int c = Peek(file, where);
  if (c < 0) return EndMark;
  ++file.Position;
  return static_cast<char>(c);
}

void SkipTextBlank(TextFile& file, Here where) {
  RequireReading(file, where);
  if (Peek(file, where) == ' ') ++file.Position;
}

std::int32_t ReadTextIntegerAcross(TextFile& file, Here where) {
  if (TextEndsBeforeNumberAcross(file, where)) return 0;
  int c;
  char token[32];
  std::size_t length = 0;
  while (length < sizeof(token) && (c = Peek(file, where)) > 32) {
    token[length++] = static_cast<char>(c);
    ++file.Position;
  }
  std::int32_t value = 0;
  if (!ParseIntegerText(std::string_view(token, length), &value)) {
    FatalIoError(ErrorInvalidNumber, PlaceOf(where));
  }
  return value;
}

void SkipTextLine(TextFile& file, Here where) {
  RequireReading(file, where);
  for (;;) {
    if (Peek(file, where) < 0) return;
    const char* start = file.Buffer + file.Position;
    const char* end = file.Buffer + file.Length;
    const char* stop = start;
    while (stop < end && !(TextByteClasses[static_cast<unsigned char>(*stop)] & (TextLineEnd | TextEndByte)))
      ++stop;
    file.Position = stop - file.Buffer;
    if (stop < end && *stop == '\n') {
      ++file.Position;
      return;
    }
  }
}

bool ReadUpToColon(TextFile& file, std::size_t capacity, std::string* text, bool* hadContent, Here where) {
  text->clear();
  return ScanUpToColon(file, hadContent, where, [&](const char* run, std::size_t size) {
    if (text->size() < capacity) {
      std::size_t room = capacity - text->size();
      text->append(run, size < room ? size : room);
    }
  });
}

bool ReadUpToColonInto(TextFile& file, char* into, std::size_t capacity, std::size_t* kept, bool* hadContent,
                       Here where) {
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
