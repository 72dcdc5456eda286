// The console streams of the dialogue: where it reads from and writes to.
#pragma once

#include <cstdint>

#include "UByteWriter.h"

// Where the dialogue reads from and writes to. The program uses the standard
// streams; tests and fuzz targets hand in their own from memory.
struct InputSource {
  // Fills up to `capacity` bytes; *got 0 is the end of input. Returns an error
  // number (0 for success).
  int (*Read)(void* context, char* buffer, std::int64_t capacity, std::int64_t* got);
  void* Context;
  // A terminal, where a person types: an answer that is no number is refused
  // and asked again under the same prompt instead of ending the program, and
  // so is a number outside what its question takes (AskIntegerWithin).
  bool IsTerminal = false;
  // A terminal's end of input is a key (Ctrl+D) and the source reads on
  // after it: a person may leave a command there (see LetAnswersAbandon).
  bool EndIsAKey = false;
};

// Starts the dialogue afresh on the given streams (the reading position, the
// end of input and pending output are reset).
void UseConsole(InputSource input, OutputSink output);
void UseStandardConsole();

// Writes out what standard output still has pending; at the normal end of the
// program a failure here is fatal like any other.
void FinishOutput();

// Hands on what the output still has pending, ignoring a failure: the failure path
// writes out the dialogue before its report.
void WritePendingIgnoringFailure();

// Standard input and standard output are both terminals: a person types the
// answers and reads the questions, and the dialogue may do more for them than
// a script's streams get (ask again, let them leave a command).
bool AnswersAtTerminal();

// Thrown out of an Ask while LetAnswersAbandon is on, at a terminal, when the
// person pressed Ctrl+D or Ctrl+C instead of answering: the command that
// asked is left with nothing written, for the menu to catch.
struct CommandAbandoned {};

// On while a command runs; off at the menu's own prompt, where Ctrl+D ends
// the program and Ctrl+C ends it as it always did. Without a terminal at
// both ends, and a source whose end is a key, nothing changes.
void LetAnswersAbandon(bool on);

// After CommandAbandoned: the terminal's end of input is forgotten and
// what was typed ahead is dropped, so that the menu asks afresh.
void ResumeAfterAbandoned();
