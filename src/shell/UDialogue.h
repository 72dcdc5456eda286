// The console dialogue: everything the program shows and asks goes through
// these operations, and every failure of the program ends in FatalIoError.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "UCp1251.h"

// ---- Failure path -------------------------------------------------------------

// The place in the sources from which an operation was called. Operations
// take it as a defaulted last argument, HereNow(), which the compiler fills
// in at each call site. (The compilers' own built-ins serve where
// std::source_location would, which older clang cannot compile with this
// standard library.)
struct Here {
  const char* File;
  unsigned Line;
};
constexpr Here HereNow(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  return Here{file, line};
}

// Identifies the place of a failed operation in the fatal report: the same
// place gives the same value in every run and every build folder.
using Place = std::uint32_t;
Place PlaceOf(const Here& where);

// Program's own error codes; the others are operating-system numbers.
constexpr int ErrorCloseFailed = 1;
constexpr int ErrorReadBeyondEnd = 100;
constexpr int ErrorDiskFull = 101;
constexpr int ErrorNotBound = 102;
constexpr int ErrorNotOpen = 103;
constexpr int ErrorNotOpenForInput = 104;
constexpr int ErrorNotOpenForOutput = 105;
constexpr int ErrorInvalidNumber = 106;
constexpr int ErrorNegativePosition = 131;

// Writes out held output, writes the three-line report to standard error and
// ends the process with exit code 1.
[[noreturn]] void FatalIoError(int code, Place place);
[[noreturn]] void FatalOutOfMemory();

// The message of the report's second line, without its period.
std::string ErrorMessage(int code);

#ifdef STUDENTS_CATCHABLE_FATAL
// Only in the builds for tests and fuzzing: the failure path throws this
// instead of ending the process, so that one process can run many cases.
struct FatalEnd {
  int Code;
  std::string Report;
};
#endif

// ---- Console streams ----------------------------------------------------------

// Where the dialogue reads from and writes to. The program uses the standard
// streams; tests and fuzz targets hand in their own from memory.
struct InputSource {
  // Fills up to `capacity` bytes; *got 0 is the end of input. Returns an error
  // number (0 for success).
  int (*Read)(void* context, char* buffer, std::int64_t capacity, std::int64_t* got);
  void* Context;
};

struct OutputSink {
  int (*Write)(void* context, const char* data, std::int64_t size);
  void* Context;
  bool DeliverEveryShow;  // a terminal: nothing is held back
};

// Starts the dialogue afresh on the given streams (the reading position, the
// end of input and held output are reset).
void UseConsole(InputSource input, OutputSink output);
void UseStandardConsole();

// Writes out what standard output still holds back; at the normal end of the
// program a failure here is fatal like any other.
void FinishOutput();

// ---- Showing --------------------------------------------------------------------

void AppendOutput(std::string_view text);
void AppendOutputInteger(std::int64_t value);
void DeliverShow();

// True when every show is handed on at once (a terminal).
bool ShowsDeliveredAtOnce();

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

// ---- Asking -----------------------------------------------------------------------

constexpr char EndMark = 26;

std::int32_t AskInteger(Here where = HereNow());
std::string AskLine(Here where = HereNow());
std::string AskField(std::size_t capacity, Here where = HereNow());
char AskChar(Here where = HereNow());

// True when the last Ask met the end of input before it had taken any
// character of an answer: the user gave no answer at all.
bool AnswerMissing();

// The number syntax shared by the dialogue and the text import: an optional
// sign, then decimal digits or one of the prefixes $ x X 0x 0X with
// hexadecimal digits; false when the text does not match or does not fit.
bool ParseIntegerText(std::string_view text, std::int32_t* value);
