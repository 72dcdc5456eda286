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
