// Showing: everything the program shows on the console goes through these.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../base/UByteWriter.h"

void AppendOutput(std::string_view text);

// Whether what is shown goes to a terminal, which gets every show at once.
bool ShowsOnTerminal();
void AppendOutputInteger(std::int64_t value);
void DeliverShow();

// A text of at most Limit bytes composed straight into the pending output (see
// PutComposed); `compose(out)` writes it at `out` and returns its end.
// ShowComposed ends a show with it, as ShowLine does.
ByteWriter& ComposedShowWriter();
void EndComposedShow(int status, bool endsShow);
template <std::size_t Limit, class Compose>
void AppendComposed(Compose compose) {
  EndComposedShow(PutComposed<Limit>(ComposedShowWriter(), compose), false);
}
template <std::size_t Limit, class Compose>
void ShowComposed(Compose compose) {
  EndComposedShow(PutComposed<Limit>(ComposedShowWriter(), compose), true);
}

inline void AppendPart(std::string_view text) {
  AppendOutput(text);
}
inline void AppendPart(const std::string& text) {
  AppendOutput(text);
}
template <std::size_t N>
inline void AppendPart(const char (&text)[N]) {
  AppendOutput(std::string_view(text, N - 1));
}
inline void AppendPart(char c) {
  AppendOutput(std::string_view(&c, 1));
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) inline void AppendPart(T value) {
  AppendOutputInteger(static_cast<std::int64_t>(value));
}

template <class... Parts>
void ShowLine(const Parts&... parts) {
  (AppendPart(parts), ...);
  AppendOutput("\r\n");
  DeliverShow();
}

// A prompt is kept, where the input is a terminal, until the next one: an
// answer that AskInteger refuses is asked again under it.
void BeginPrompt();
void EndPrompt();
void ShowPromptAgain();

template <class... Parts>
void ShowPrompt(const Parts&... parts) {
  BeginPrompt();
  (AppendPart(parts), ...);
  EndPrompt();
}

// The rows of the terminal the dialogue shows on, or 24 where it does not
// tell (or is no terminal): what fits a screen.
int ScreenRows();

inline constexpr std::string_view SeparatorText = "_____________________";

inline void SeparatorLine() {
  ShowLine(SeparatorText);
}
