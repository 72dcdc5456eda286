// What the console's reading and the line editor share on a POSIX system:
// the wait for a key that Ctrl+C may end.
#pragma once

// Notes that a typed answer held a character Windows-1251 lacks (see
// OsTakeTypedCharacterLacked).
void NoteTypedCharacterLacked();

// Whether Ctrl+C ends the wait for an answer now (OsInterruptLeavesAnswer)
// rather than the program.
bool InterruptEndsAnswer();

// Waits until standard input has bytes to read or Ctrl+C is pressed; false
// when Ctrl+C came.
bool AwaitInputOrInterrupt();
