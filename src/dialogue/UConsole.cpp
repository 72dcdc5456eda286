// The console streams: where the dialogue reads from and writes to, and the
// state both keep.
#include "UConsole.h"

#include <cstring>
#include <unordered_set>

#include "../base/UTextBytes.h"
#include "../platform/UErrorCodes.h"
#include "../platform/UPlatform.h"
#include "../platform/UTerminal.h"
#include "UConsoleStreams.h"

ConsoleReader Reader;
ConsoleWriter Writer;

namespace {

// A line the editor gave, handed to the reader as far as its buffer takes.
struct EditedLine {
  std::string Text;
  std::size_t Given = 0;
  std::string Prompt;  // shown by the editor before the next line
};
EditedLine Edited;

int ReadEditedLine(char* buffer, std::int64_t capacity, std::int64_t* got) {
  if (Edited.Given == Edited.Text.size()) {
    Edited.Given = 0;
    const int status = OsEditLine(
        Edited.Prompt, static_cast<int>(Reader.Kind),
        Reader.Kind == InputKind::ExamName ? &RememberedWords(InputKind::ExamName) : nullptr, &Edited.Text);
    Edited.Prompt.clear();
    // The editor ends a line it takes; Ctrl+D leaves the cursor behind the
    // prompt.
    Writer.AtLineStart = status == 0 && !Edited.Text.empty();
    if (status != 0) return status;
  }
  const std::size_t take = std::min(Edited.Text.size() - Edited.Given, static_cast<std::size_t>(capacity));
  std::memcpy(buffer, Edited.Text.data() + Edited.Given, take);
  Edited.Given += take;
  *got = static_cast<std::int64_t>(take);
  return 0;
}

int ReadStandardInput(void*, char* buffer, std::int64_t capacity, std::int64_t* got) {
  if (Reader.Edits) return ReadEditedLine(buffer, capacity, got);
  return OsReadStandardInput(buffer, capacity, got);
}

// The prompt that ends what is pending, taken out of it for the editor to
// show (nothing when what is pending ends otherwise).
std::string TakePromptOut() {
  const std::string& prompt = Writer.Prompt;
  ByteWriter& bytes = Writer.Bytes;
  if (prompt.empty() || bytes.Used < prompt.size() ||
      std::memcmp(bytes.Buffer + bytes.Used - prompt.size(), prompt.data(), prompt.size()) != 0) {
    return {};
  }
  bytes.Used -= prompt.size();
  return prompt;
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
  if (Reader.Edits && Edited.Given == Edited.Text.size()) Edited.Prompt = TakePromptOut();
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
  Edited.Given = Edited.Text.size();
}

void UseConsole(InputSource input, OutputSink output) {
  Reader.Bytes = StartReader(input, Reader.Buffer, sizeof(Reader.Buffer));
  Reader.LastAnswerMissing = false;
  Reader.MayAbandon = false;
  Reader.Kind = InputKind::Other;
  Reader.Edits = false;
  Edited = EditedLine{};
  Writer.Bytes = StartWriter(output, Writer.Buffer, sizeof(Writer.Buffer));
  Writer.AtLineStart = true;
  Writer.PromptLineOpen = false;
  Writer.Prompt.clear();
  Writer.KeepingPrompt = false;
  SetFatalFlush(WritePendingIgnoringFailure);
}

void UseStandardConsole() {
  const bool terminal = OsStandardInputIsTerminal();
  UseConsole(InputSource{ReadStandardInput, nullptr, terminal, terminal},
             OutputSink{WriteStandardOutput, nullptr, OsStandardOutputIsTerminal()});
  Reader.Edits = AnswersAtTerminal() && OsLineEditorReady();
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

namespace {

struct WordSet {
  std::vector<std::string> Words;
  std::unordered_set<std::string> Seen;
};

WordSet& WordsOf(InputKind kind) {
  static WordSet sets[5];
  return sets[static_cast<std::size_t>(kind) % 5];
}

}  // namespace

void RememberWord(InputKind kind, std::string_view word) {
  WordSet& set = WordsOf(kind);
  if (word.empty() || set.Words.size() >= RememberedWordsLimit) return;
  if (set.Seen.emplace(word).second) set.Words.emplace_back(word);
}

const std::vector<std::string>& RememberedWords(InputKind kind) {
  return WordsOf(kind).Words;
}
