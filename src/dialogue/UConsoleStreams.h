// The dialogue's state, shared by its own modules only (UConsole, UShow,
// UAsk): the reader and the writer of the console streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../base/UByteReader.h"
#include "../base/UByteWriter.h"
#include "../base/UFailure.h"
#include "UConsole.h"

struct ConsoleReader {
  ByteReader Bytes;
  char Buffer[8192];
  bool LastAnswerMissing;
  // A person at a terminal may leave the command that asks (see
  // LetAnswersAbandon): the end of input or Ctrl+C then throws.
  bool MayAbandon;
  // What the answer being read is, for the line editor's histories.
  InputKind Kind;
  // The answers come through the line editor (standard streams that are
  // terminals the editor knows): the prompt before an answer is the
  // editor's to show, and stays pending until the answer is read.
  bool Edits;
};

struct ConsoleWriter {
  ByteWriter Bytes;
  char Buffer[65536];
  // The last byte handed on ended a line; what is pending says it for itself
  // (see ConsoleAtLineStart).
  bool AtLineStart;
  // The input ended behind a prompt on a terminal, where no typed line end
  // moved the cursor on: the next output begins with a line end of its own.
  bool PromptLineOpen;
  // The last prompt shown, kept while the input is a terminal so that a
  // refused answer can be asked again under it; KeepingPrompt while it is
  // being shown.
  std::string Prompt;
  bool KeepingPrompt;
  // The columns the progress line took on standard error, 0 while none is
  // shown (UProgress.h): the next show erases it first.
  std::size_t ProgressWidth;
};

// The standard streams' reader and writer: the dialogue's only state.
extern ConsoleReader Reader;
extern ConsoleWriter Writer;

inline constexpr int EndOfStream = -1;

// The next byte of input without taking it, or EndOfStream once the stream
// has ended; an end mark is returned as it is and left for the caller. What
// is pending is handed on first: the user sees it before the wait.
int NextInput(Place place);

// Ends the line left open behind a prompt where the input ended, before the
// next output.
void EndPromptLineLeftOpen();

// Hands on what is pending and returns the sink's error number.
int WriteOutConsole();

// Hands on what is pending; a failure ends the program.
void WriteOutOrFail(Place place);

// Whether the last byte shown ended a line.
bool ConsoleAtLineStart();

// Blanks the progress line shown, telling the dialogue nothing.
void ForgetProgressLine();
// A progress line is shown: the dialogue's next output erases it first,
// and shows again the prompt it took over.
void EraseProgressLine();
