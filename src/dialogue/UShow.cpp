// Showing: the console writer's side of the dialogue.
#include "UShow.h"

#include <charconv>

#include "UConsoleStreams.h"
#include "UTextBytes.h"

void AppendOutput(std::string_view text) {
  if (text.empty()) return;
  EndPromptLineLeftOpen();
  FailUnless(PutBytes(Writer.Bytes, text), HereNow());
  Writer.AtLineStart = text.back() == LineFeed;
}

void AppendOutputInteger(std::int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  AppendOutput(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void DeliverShow() {
  FailUnless(EndShow(Writer.Bytes), HereNow());
}

ByteWriter& BeginComposedShow() {
  EndPromptLineLeftOpen();
  return Writer.Bytes;
}

void EndComposedShow(int status) {
  FailUnless(status, HereNow());
  Writer.AtLineStart = LastHeld(Writer.Bytes, LineFeed) == LineFeed;
}
