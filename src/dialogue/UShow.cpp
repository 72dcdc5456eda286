// Showing: the console writer's side of the dialogue.
#include "UShow.h"

#include <charconv>

#include "../base/UCompose.h"
#include "../base/UTextBytes.h"
#include "../platform/UTerminal.h"
#include "UConsoleStreams.h"

// Empty text returns before the progress line is touched. Otherwise that line goes first, so the
// text never lands on it, and the bytes also join the kept prompt between BeginPrompt and
// EndPrompt.
void AppendOutput(std::string_view text) {
  if (text.empty()) return;
  EraseProgressLine();
  EndPromptLineLeftOpen();
  if (Writer.KeepingPrompt) Writer.Prompt.append(text);
  FailUnless(PutBytes(Writer.Bytes, text), HereNow());
}

void AppendOutputInteger(std::int64_t value) {
  char digits[NumberDigitsLimit];
  char* end = PutNumber(digits, value);
  AppendOutput(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

bool ShowsOnTerminal() {
  return Writer.Bytes.Sink.DeliverEveryShow;
}

void DeliverShow() {
  if (Writer.Bytes.Sink.DeliverEveryShow) FailUnless(WriteOutConsole(), HereNow());
}

void BeginPrompt() {
  Writer.Prompt.clear();
  Writer.KeepingPrompt = Reader.Bytes.Source.IsTerminal;
}

// The line editor shows the prompt itself when it reads the answer: until
// then it stays pending.
void EndPrompt() {
  Writer.KeepingPrompt = false;
  if (!Reader.Edits) DeliverShow();
}

// KeepingPrompt is off once EndPrompt has run, so the prompt is not appended to itself here.
void ShowPromptAgain() {
  AppendOutput(Writer.Prompt);
  if (!Reader.Edits) DeliverShow();
}

// Composed bytes bypass AppendOutput, so its clearing steps are repeated here; they are not copied
// into the kept prompt.
ByteWriter& ComposedShowWriter() {
  EraseProgressLine();
  if (Writer.PromptLineOpen) EndPromptLineLeftOpen();
  return Writer.Bytes;
}

void EndComposedShow(int status, bool endsShow) {
  FailUnless(status, HereNow());
  if (endsShow) DeliverShow();
}

int ScreenRows() {
  int rows = 24, columns = 80;
  if (!ShowsOnTerminal() || !OsTerminalSize(&rows, &columns)) return 24;
  return rows;
}

// A width of 0 means no line is shown. Unlike EraseProgressLine, this does not bring the prompt
// back.
void ForgetProgressLine() {
  if (Writer.ProgressWidth == 0) return;
  (void)OsShowProgressLine({}, Writer.ProgressWidth);
  Writer.ProgressWidth = 0;
}

void EraseProgressLine() {
  if (Writer.ProgressWidth == 0) return;
  ForgetProgressLine();
  // The line the progress took over is shown again.
  if (!ConsoleAtLineStart() && !Writer.Prompt.empty()) {
    // AppendOutput calls EraseProgressLine again, which returns at once because the width is
    // already 0.
    AppendOutput(Writer.Prompt);
    DeliverShow();
  }
}
