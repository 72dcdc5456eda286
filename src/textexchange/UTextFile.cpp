// The text-file operations.
#include "UTextFile.h"

#include <charconv>
#include <cstring>

#include "../dialogue/UCompose.h"
#include "../dialogue/UNumberSyntax.h"
#include "UTextScan.h"

namespace {

int ReadFromHandle(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
  return OsRead(*static_cast<OsHandle*>(context), buffer, capacity, got);
}

// The text is synced whole before it takes its name: what is written starts
// on its way to the disk every few megabytes, and the sync then has little
// left to wait for.
int WriteToHandle(void* context, const char* data, std::int64_t size) {
  TextWriter& file = *static_cast<TextWriter*>(context);
  const int status = OsWrite(file.Handle, data, size);
  if (status != OsOk) return status;
  file.Written += size;
  if (file.Written - file.Behind >= OsWriteBackBytes) {
    OsStartWriteBack(file.Handle, file.Behind, file.Written - file.Behind);
    file.Behind = file.Written;
  }
  return OsOk;
}

void RequireReading(const TextReader& file, const Here& where) {
  if (!file.Open) FatalIoError(ErrorNotOpenForInput, PlaceOf(where));
}

void RequireWriting(const TextWriter& file, const Here& where) {
  if (!file.Open) FatalIoError(ErrorNotOpenForOutput, PlaceOf(where));
}

// Closes the file's handle, if it has one: a stream in memory has none.
void CloseHandleOf(OsHandle& handle, const Here& where) {
  if (handle == OsNoHandle) return;
  int status = OsClose(handle);
  handle = OsNoHandle;
  FailUnless(status, where);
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

void StartReading(TextReader& file, InputSource source) {
  file.Open = true;
  file.Bytes = StartReader(source, file.Buffer, sizeof(file.Buffer));
}

}  // namespace

void CreateTextFile(TextWriter& file, const std::string& name, OsHandle recordFile, Here where) {
  FailUnless(TryCreateTextFile(file, name, recordFile), where);
}

int TryCreateTextFile(TextWriter& file, const std::string& name, OsHandle recordFile) {
  OsHandle handle = OsNoHandle;
  const int status = OsCreateForWriting(name, recordFile, &handle, &file.Replacement);
  if (status != OsOk) return status;
  file.Handle = handle;
  file.Written = 0;
  file.Behind = 0;
  StartTextSink(file, OutputSink{WriteToHandle, &file, false});
  return OsOk;
}

void StartTextSink(TextWriter& file, OutputSink sink) {
  file.Open = true;
  file.Bytes = StartWriter(sink, file.Buffer, sizeof(file.Buffer));
}

ByteWriter& TextBytes(TextWriter& file, Here where) {
  RequireWriting(file, where);
  return file.Bytes;
}

void WriteText(TextWriter& file, std::string_view text, Here where) {
  FailUnless(PutBytes(TextBytes(file, where), text), where);
}

void WriteTextNumber(TextWriter& file, std::uint32_t value, Here where) {
  char digits[CountDigitsLimit];
  char* end = PutCount(digits, value);
  WriteText(file, std::string_view(digits, static_cast<std::size_t>(end - digits)), where);
}

void EndTextLine(TextWriter& file, Here where) {
  WriteText(file, "\r\n", where);
}

void CloseTextFile(TextWriter& file, Here where) {
  if (!file.Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
  FailUnless(WritePending(file.Bytes), where);
  file.Open = false;
  if (file.Handle != OsNoHandle) FailUnless(OsPutInPlace(&file.Handle, &file.Replacement), where);
}

void SyncTextFile(TextWriter& file, Here where) {
  FailUnless(WritePending(TextBytes(file, where)), where);
  if (file.Handle == OsNoHandle) return;  // a sink in memory, or put in place
  FailUnless(OsPutInPlace(&file.Handle, &file.Replacement), where);
}

void OpenTextFile(TextReader& file, const std::string& name, OsHandle recordFile, Here where) {
  FailUnless(TryOpenTextFile(file, name, recordFile), where);
}

int TryOpenTextFile(TextReader& file, const std::string& name, OsHandle recordFile) {
  OsHandle handle = OsNoHandle;
  const int status = OsOpenForReading(name, recordFile, &handle);
  if (status != OsOk) return status;
  file.Handle = handle;
  StartReading(file, InputSource{ReadFromHandle, &file.Handle});
  return OsOk;
}

void OpenTextSource(TextReader& file, InputSource source) {
  file.Handle = OsNoHandle;
  StartReading(file, source);
}

void CloseTextFile(TextReader& file, Here where) {
  if (!file.Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
  file.Open = false;
  CloseHandleOf(file.Handle, where);
}

bool TextAtEnd(TextReader& file, Here where) {
  RequireReading(file, where);
  return Peek(file, where) < 0;
}

void RewindTextFile(TextReader& file, Here where) {
  RequireReading(file, where);
  FailUnless(OsRewind(file.Handle), where);
  file.Bytes.Ended = false;
  file.Bytes.Position = 0;
  file.Bytes.Length = 0;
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
