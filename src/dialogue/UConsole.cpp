// The dialogue's reader and writer over the console streams: what is shown,
// held back and handed on, and the answer rules of what is asked.
#include "UConsole.h"

#include <charconv>
#include <cstring>

#include "../platform/UPlatform.h"
#include "UAsk.h"
#include "UFailure.h"
#include "UNumberSyntax.h"
#include "UShow.h"
#include "UTextBytes.h"

namespace {

constexpr int EndOfStream = -1;

struct ConsoleReader {
  InputSource Source;
  char Buffer[8192];
  std::int64_t Position;
  std::int64_t Length;
  bool StreamEnded;
  bool LastAnswerMissing;
};

struct ConsoleWriter {
  OutputSink Sink;
  char Buffer[65536];
  std::int64_t Used;
  bool AtLineStart;  // the last byte shown ended a line
  // The input ended behind a prompt on a terminal, where no typed line end
  // moved the cursor on: the next output begins with a line end of its own.
  bool PromptLineOpen;
};

// The standard streams' reader and writer: the dialogue's only state.
ConsoleReader Reader;
ConsoleWriter Writer;

int ReadStandardInput(void*, char* buffer, std::int64_t capacity, std::int64_t* got) {
  return OsReadStandardInput(buffer, capacity, got);
}

int WriteStandardOutput(void*, const char* data, std::int64_t size) {
  return OsWriteStandardOutput(data, size);
}

void WriteOutOrFail(Place place);

void Hold(std::string_view text) {
  while (!text.empty()) {
    std::int64_t room = static_cast<std::int64_t>(sizeof(Writer.Buffer)) - Writer.Used;
    if (room == 0) {
      WriteOutOrFail(PlaceOf(HereNow()));
      continue;
    }
    std::size_t n =
        text.size() < static_cast<std::size_t>(room) ? text.size() : static_cast<std::size_t>(room);
    std::memcpy(Writer.Buffer + Writer.Used, text.data(), n);
    Writer.Used += static_cast<std::int64_t>(n);
    Writer.AtLineStart = text[n - 1] == LineFeed;
    text.remove_prefix(n);
  }
}

void EndPromptLineLeftOpen() {
  if (!Writer.PromptLineOpen) return;
  Writer.PromptLineOpen = false;
  Hold("\r\n");
}

// The input has ended where the program waits for it.
void NotePromptLineLeftOpen() {
  if (Writer.Sink.DeliverEveryShow && !Writer.AtLineStart) Writer.PromptLineOpen = true;
}

// Hands the held output on; returns the error number of a failed write.
int WriteOutHeld() {
  if (Writer.Used == 0) return 0;
  std::int64_t size = Writer.Used;
  Writer.Used = 0;
  return Writer.Sink.Write(Writer.Sink.Context, Writer.Buffer, size);
}

void WriteOutOrFail(Place place) {
  int status = WriteOutHeld();
  if (status != 0) FatalIoError(status, place);
}

// The next byte of input without taking it, or EndOfStream once the stream
// has ended; an end mark is returned as it is and left for the caller.
int Next(Place place) {
  if (Reader.Position < Reader.Length) return static_cast<unsigned char>(Reader.Buffer[Reader.Position]);
  if (Reader.StreamEnded) {
    NotePromptLineLeftOpen();
    return EndOfStream;
  }
  // Whatever the user is to answer has to be visible before we wait.
  WriteOutOrFail(place);
  std::int64_t got = 0;
  int status = Reader.Source.Read(Reader.Source.Context, Reader.Buffer, sizeof(Reader.Buffer), &got);
  if (status != 0) FatalIoError(status, place);
  Reader.Position = 0;
  Reader.Length = got;
  if (got == 0) {
    Reader.StreamEnded = true;
    NotePromptLineLeftOpen();
    return EndOfStream;
  }
  return static_cast<unsigned char>(Reader.Buffer[0]);
}

void Take() {
  ++Reader.Position;
}

bool IsEnd(int c) {
  return c == EndOfStream || c == EndMark;
}

void DiscardRestOfLine(Place place) {
  for (;;) {
    int c = Next(place);
    if (IsEnd(c)) return;
    Take();
    if (c == LineFeed) return;
  }
}

// Reads the rest of the current line into a text of at most `capacity`
// characters, as AskLine (no capacity) and AskField do.
std::string ReadLineText(std::size_t capacity, Place place) {
  std::string text;
  bool tookAny = false;
  for (;;) {
    int c = Next(place);
    if (c == EndOfStream) break;
    if (c == EndMark) {
      if (tookAny) {
        Take();
        DiscardRestOfLine(place);
      }
      break;
    }
    Take();
    tookAny = true;
    if (c == LineFeed) break;
    if (c == CarriageReturn) {
      if (Next(place) == LineFeed) {
        Take();
        break;
      }
      continue;  // a carriage return alone is dropped
    }
    text.push_back(static_cast<char>(c));
    if (text.size() == capacity) {
      DiscardRestOfLine(place);
      break;
    }
  }
  Reader.LastAnswerMissing = !tookAny;
  return text;
}

}  // namespace

void UseConsole(InputSource input, OutputSink output) {
  Reader.Source = input;
  Reader.Position = 0;
  Reader.Length = 0;
  Reader.StreamEnded = false;
  Reader.LastAnswerMissing = false;
  Writer.Sink = output;
  Writer.Used = 0;
  Writer.AtLineStart = true;
  Writer.PromptLineOpen = false;
}

void UseStandardConsole() {
  UseConsole(InputSource{ReadStandardInput, nullptr},
             OutputSink{WriteStandardOutput, nullptr, OsStandardOutputIsTerminal()});
}

void WriteOutHeldIgnoringFailure() {
  if (Writer.PromptLineOpen && Writer.Used < static_cast<std::int64_t>(sizeof(Writer.Buffer)) - 2)
    EndPromptLineLeftOpen();
  (void)WriteOutHeld();
}

void FinishOutput() {
  // The program's end is the last output: the shell's prompt that follows
  // must not run on behind ours either.
  EndPromptLineLeftOpen();
  WriteOutOrFail(PlaceOf(HereNow()));
}

void AppendOutput(std::string_view text) {
  if (text.empty()) return;
  EndPromptLineLeftOpen();
  Hold(text);
}

void AppendOutputInteger(std::int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  AppendOutput(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void DeliverShow() {
  if (Writer.Sink.DeliverEveryShow) WriteOutOrFail(PlaceOf(HereNow()));
}

char* OutputRoom(std::size_t size) {
  auto room = static_cast<std::size_t>(static_cast<std::int64_t>(sizeof(Writer.Buffer)) - Writer.Used);
  return room >= size ? Writer.Buffer + Writer.Used : nullptr;
}

void CommitOutput(const char* end) {
  Writer.Used = end - Writer.Buffer;
}

std::int32_t AskInteger(Here where) {
  Place place = PlaceOf(where);
  int c;
  for (;;) {
    c = Next(place);
    if (IsEnd(c)) {
      Reader.LastAnswerMissing = true;
      return 0;
    }
    if (c > 32) break;
    Take();
  }
  Reader.LastAnswerMissing = false;
  char token[32];
  std::size_t length = 0;
  while (length < sizeof(token)) {
    c = Next(place);
    if (IsEnd(c) || c <= 32) break;
    token[length++] = static_cast<char>(c);
    Take();
  }
  std::int32_t value = 0;
  bool valid = ParseIntegerText(std::string_view(token, length), &value);
  DiscardRestOfLine(place);
  if (!valid) FatalIoError(ErrorInvalidNumber, place);
  return value;
}

std::string AskLine(Here where) {
  return ReadLineText(std::string::npos, PlaceOf(where));
}

std::string AskField(std::size_t capacity, Here where) {
  return ReadLineText(capacity, PlaceOf(where));
}

char AskChar(Here where) {
  Place place = PlaceOf(where);
  int c = Next(place);
  if (IsEnd(c)) {
    Reader.LastAnswerMissing = true;
    return EndMark;
  }
  Reader.LastAnswerMissing = false;
  Take();
  DiscardRestOfLine(place);
  return static_cast<char>(c);
}

bool AnswerMissing() {
  return Reader.LastAnswerMissing;
}
