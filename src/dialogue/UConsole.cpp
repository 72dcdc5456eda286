// The console streams: where the dialogue reads from and writes to, and the
// state both keep.
#include "UConsole.h"

#include "../platform/UErrorCodes.h"
#include "../platform/UPlatform.h"
#include "UConsoleStreams.h"
#include "UTextBytes.h"

ConsoleReader Reader;
ConsoleWriter Writer;

namespace {

int ReadStandardInput(void*, char* buffer, std::int64_t capacity, std::int64_t* got) {
  return OsReadStandardInput(buffer, capacity, got);
}

int WriteStandardOutput(void*, const char* data, std::int64_t size) {
  return OsWriteStandardOutput(data, size);
}

// The input has ended where the program waits for it.
void NotePromptLineLeftOpen() {
  if (Writer.Bytes.Sink.DeliverEveryShow && !ConsoleAtLineStart()) Writer.PromptLineOpen = true;
}

}  // namespace

void EndPromptLineLeftOpen() {
  if (!Writer.PromptLineOpen) return;
  Writer.PromptLineOpen = false;
  FailUnless(PutBytes(Writer.Bytes, "\r\n"), HereNow());
}

bool ConsoleAtLineStart() {
  return LastPending(Writer.Bytes, Writer.AtLineStart ? LineFeed : '\0') == LineFeed;
}

int WriteOutConsole() {
  Writer.AtLineStart = ConsoleAtLineStart();
  return WritePending(Writer.Bytes);
}

void WriteOutOrFail(Place place) {
  int status = WriteOutConsole();
  if (status != 0) FatalIoError(status, place);
}

namespace {

// The input ended (Ctrl+D) or was interrupted (Ctrl+C) where a command asks at
// a terminal: the command is left.
[[noreturn]] void Abandon() {
  NotePromptLineLeftOpen();
  throw CommandAbandoned{};
}

}  // namespace

int NextInput(Place place) {
  if (!ReaderEmpty(Reader.Bytes)) return static_cast<unsigned char>(Reader.Buffer[Reader.Bytes.Position]);
  if (Reader.Bytes.Ended) {
    if (Reader.MayAbandon) Abandon();
    NotePromptLineLeftOpen();
    return EndOfStream;
  }
  WriteOutOrFail(place);
  int status = ReadMore(Reader.Bytes);
  if (status == ErrorAnswerInterrupted && Reader.MayAbandon) Abandon();
  if (status != 0) FatalIoError(status, place);
  if (Reader.Bytes.Ended) {
    if (Reader.MayAbandon) Abandon();
    NotePromptLineLeftOpen();
    return EndOfStream;
  }
  return static_cast<unsigned char>(Reader.Buffer[0]);
}

bool AnswersAtTerminal() {
  return Reader.Bytes.Source.IsTerminal && Writer.Bytes.Sink.DeliverEveryShow;
}

void LetAnswersAbandon(bool on) {
  Reader.MayAbandon = on && AnswersAtTerminal() && Reader.Bytes.Source.EndIsAKey;
  OsInterruptLeavesAnswer(Reader.MayAbandon);
}

void ResumeAfterAbandoned() {
  // A terminal's end of input is one key press, not the end of the person:
  // the next question reads on; what was typed ahead belonged to the form.
  Reader.Bytes.Ended = false;
  Reader.Bytes.Position = Reader.Bytes.Length;
  Reader.LastAnswerMissing = false;
}

void UseConsole(InputSource input, OutputSink output) {
  Reader.Bytes = StartReader(input, Reader.Buffer, sizeof(Reader.Buffer));
  Reader.LastAnswerMissing = false;
  Reader.MayAbandon = false;
  Writer.Bytes = StartWriter(output, Writer.Buffer, sizeof(Writer.Buffer));
  Writer.AtLineStart = true;
  Writer.PromptLineOpen = false;
  Writer.Prompt.clear();
  Writer.KeepingPrompt = false;
}

void UseStandardConsole() {
  const bool terminal = OsStandardInputIsTerminal();
  UseConsole(InputSource{ReadStandardInput, nullptr, terminal, terminal},
             OutputSink{WriteStandardOutput, nullptr, OsStandardOutputIsTerminal()});
}

void WritePendingIgnoringFailure() {
  // The line end only while it fits: this path must not write out twice.
  if (Writer.PromptLineOpen && Writer.Bytes.Used + 2 < Writer.Bytes.Capacity) EndPromptLineLeftOpen();
  (void)WriteOutConsole();
}

void FinishOutput() {
  // The program's end is the last output: the shell's prompt that follows
  // must not run on behind ours either.
  EndPromptLineLeftOpen();
  WriteOutOrFail(PlaceOf(HereNow()));
}
