// Showing: everything the program shows on the console goes through these.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void AppendOutput(std::string_view text);
void AppendOutputInteger(std::int64_t value);
void DeliverShow();

// Composing a piece of at most `size` bytes straight into the held output:
// OutputRoom gives where it goes, or nullptr when fewer bytes are left (the
// piece is then composed elsewhere and given to AppendOutput, so that the
// output is handed on in the same pieces either way). CommitOutput takes the
// end of what was composed there.
char* OutputRoom(std::size_t size);
void CommitOutput(const char* end);

// Appends the piece that `compose(out)` writes at `out` and whose end it
// returns; the piece is at most Limit bytes long.
template <std::size_t Limit, class Compose>
void AppendComposed(Compose compose) {
  if (char* room = OutputRoom(Limit)) {
    CommitOutput(compose(room));
    return;
  }
  char scratch[Limit];
  const char* end = compose(scratch);
  AppendOutput(std::string_view(scratch, static_cast<std::size_t>(end - scratch)));
}

inline void AppendPiece(std::string_view text) {
  AppendOutput(text);
}
inline void AppendPiece(const std::string& text) {
  AppendOutput(text);
}
template <std::size_t N>
inline void AppendPiece(const char (&text)[N]) {
  AppendOutput(std::string_view(text, N - 1));
}
inline void AppendPiece(char c) {
  AppendOutput(std::string_view(&c, 1));
}
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) inline void AppendPiece(T value) {
  AppendOutputInteger(static_cast<std::int64_t>(value));
}

template <class... Pieces>
void ShowLine(const Pieces&... pieces) {
  (AppendPiece(pieces), ...);
  AppendOutput("\r\n");
  DeliverShow();
}

template <class... Pieces>
void ShowPrompt(const Pieces&... pieces) {
  (AppendPiece(pieces), ...);
  DeliverShow();
}

inline constexpr std::string_view SeparatorText = "_____________________";

inline void SeparatorLine() {
  ShowLine(SeparatorText);
}
