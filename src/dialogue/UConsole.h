// The console streams of the dialogue: where it reads from and writes to
// (an InputSource and an OutputSink, which the byte reader and writer use).
#pragma once

#include <cstdint>

#include "../base/UByteReader.h"
#include "../base/UByteWriter.h"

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
