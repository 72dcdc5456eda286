// Showing: the console writer's side of the dialogue.
#include "UShow.h"

#include <charconv>

#include "UConsoleStreams.h"
#include "UTextBytes.h"

void AppendOutput(std::string_view text) {
  if (text.empty()) return;
  EndPromptLineLeftOpen();
  FailUnless(PutBytes(Writer.Bytes, text), HereNow());
}

void AppendOutputInteger(std::int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  AppendOutput(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void DeliverShow() {
  if (Writer.Bytes.Sink.DeliverEveryShow) FailUnless(WriteOutConsole(), HereNow());
}

ByteWriter& ComposedShowWriter() {
  if (Writer.PromptLineOpen) EndPromptLineLeftOpen();
  return Writer.Bytes;
}

void EndComposedShow(int status, bool endsShow) {
  FailUnless(status, HereNow());
  if (endsShow) DeliverShow();
}
