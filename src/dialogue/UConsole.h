// The console streams of the dialogue: where it reads from and writes to
// (an InputSource and an OutputSink, which the byte reader and writer use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../base/UByteReader.h"
#include "../base/UByteWriter.h"

// What an answer is, for a person at a terminal whose line editor keeps a
// history of each kind of its own: Up brings back the names given before at
// a name's question, the exam names at an exam name's, and so on.
enum class InputKind : std::uint8_t { Other, Name, ExamName, Number, FileName };

// The words a person may want again at a question of `kind` (the exam names
// of the records seen so far), which Tab completes to at a terminal: each
// kept once, at most RememberedWordsLimit of them.
inline constexpr std::size_t RememberedWordsLimit = 4096;
void RememberWord(InputKind kind, std::string_view word);
const std::vector<std::string>& RememberedWords(InputKind kind);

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
