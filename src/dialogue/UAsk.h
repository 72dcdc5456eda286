// Asking: every answer the program reads from the console, with its rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../base/UFailure.h"
#include "UConsole.h"

// AskChar gives EndMark when the input has ended.
std::int32_t AskInteger(Here where = HereNow());
std::string AskLine(InputKind kind = InputKind::Other, Here where = HereNow());
// AskField keeps the first `capacity` (at least 1) characters of the line.
// Where a person answers at a terminal (both streams terminals), a longer
// line is refused with «Не длиннее N знаков.» and asked again, and so is a
// line of either with a control byte in it (a key's escape sequence): what
// is stored is what was typed, whole.
std::string AskField(std::size_t capacity, InputKind kind = InputKind::Other, Here where = HereNow());
char AskChar(Here where = HereNow());

// Refuses the answer just read: shows `why` on a line of its own and then,
// where a person types the answers at a terminal, the last prompt again, so
// that the question stands before the cursor once more.
void RefuseAnswer(std::string_view why);

// An integer where one from `low` to `high` is wanted. Typed at a terminal,
// an answer outside is refused with `why` and asked again under the same
// prompt. Answers from a pipe or a file are a script's and come back as they
// are, for the caller's own rule; so does the 0 of the end of input.
std::int32_t AskIntegerWithin(std::int32_t low, std::int32_t high, std::string_view why,
                              Here where = HereNow());

// A file name typed at a terminal that cannot be used: the system's reason,
// in Russian, on a line of its own. The caller asks the name again.
void ShowNameRefused(int status);

// For a question that shows the present value as its default, asked of a
// person at a terminal: an empty line (or blanks) keeps `present`; a number
// is taken as AskInteger takes it, and anything else is refused and asked
// again.
std::int32_t AskIntegerOr(std::int32_t present, Here where = HereNow());

// True when the last Ask met the end of input before it had taken any
// character of an answer: the user gave no answer at all.
bool AnswerMissing();
