// What the program does for a person at a terminal beyond reading and
// writing its streams: the screen's size, the line editor with its
// histories, the pager and the progress line. Every function here is safe
// to call on redirected streams, where it does nothing or says no. Like
// UPlatform.h, each section names the file of every system its functions
// live in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Terminal (UOsTerminal.cpp) --------------------------------------------

// The rows and columns of the terminal at standard output, in *rows and
// *columns; false (and both untouched) when it is no terminal or does not
// tell.
bool OsTerminalSize(int* rows, int* columns);

// ---- Console (UOsConsole.cpp) ----------------------------------------------

// True when an answer typed at a terminal since the last call held a
// character Windows-1251 lacks (it reached the program as '?'); the call
// forgets it. Always false where input is not converted (redirected streams,
// a Windows-1251 terminal).
bool OsTakeTypedCharacterLacked();

// ---- Line editor (UOsLineEditor.cpp) ---------------------------------------

// The histories the line editor keeps, one for each kind of answer; none is
// ever written to a file (the answers are personal data).
inline constexpr int OsHistoryCount = 8;

// True when answers typed at standard input are read through the line
// editor: the program was built with one, both standard streams are
// terminals, and TERM names a terminal the editor knows ("dumb" is none).
// Looked at once, at the first call; false on Windows, whose console edits
// its own lines.
bool OsLineEditorReady();

// Reads one line through the editor with `prompt` (Windows-1251) shown before
// it, into *line as Windows-1251 text with its line feed; an empty *line is
// the end of input (Ctrl+D on an empty line). A line that is not empty joins
// history `history` (0 to OsHistoryCount - 1), where Up and Down find it.
// With `completions` (Windows-1251 words), Tab completes what is typed to
// the one word it begins, or as far as all the words it begins agree, and a
// second Tab lists them. ErrorAnswerInterrupted when Ctrl+C left the
// question (see OsInterruptLeavesAnswer).
int OsEditLine(std::string_view prompt, int history, const std::vector<std::string>* completions,
               std::string* line);

// ---- Progress (UOsTerminal.cpp) --------------------------------------------

// Whether standard error is a terminal (looked at once).
bool OsStandardErrorIsTerminal();

// Shows `line` (Windows-1251, one character a byte) on standard error at a
// terminal, from the start of the line the cursor is on, blanking what is
// left of the `shownBefore` columns a line shown before took, and puts the
// cursor back at the line's start: an empty `line` erases. Returns the
// columns taken. Nothing happens where standard error is no terminal.
std::size_t OsShowProgressLine(std::string_view line, std::size_t shownBefore);

// ---- Pager (UOsPager.cpp) --------------------------------------------------

// A pager the program writes a long listing to, through a pipe.
struct OsPager {
  std::int64_t Pipe = -1;
  std::int64_t Process = -1;
};

// Starts the user's pager with a pipe to its input: PAGER, run as the user's
// shell runs a command, else `less -FRX` where it is installed. Meanwhile
// Ctrl+C is the pager's: the program ignores it until OsEndPager. False when
// there is no pager to start (on Windows never one: the dialogue pages
// itself).
bool OsStartPager(OsPager* pager);
// Writes Windows-1251 text to the pager converted to the terminal's
// encoding; OsBrokenPipe once the pager has ended (q).
int OsWriteToPager(OsPager& pager, std::string_view text);
// Closes the pipe and waits for the pager to end.
void OsEndPager(OsPager& pager);
