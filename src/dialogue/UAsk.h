// Asking: every answer the program reads from the console, with its rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "UFailure.h"

// AskChar gives EndMark when the input has ended.
std::int32_t AskInteger(Here where = HereNow());
std::string AskLine(Here where = HereNow());
// AskField keeps the first `capacity` (at least 1) characters of the line.
std::string AskField(std::size_t capacity, Here where = HereNow());
char AskChar(Here where = HereNow());

// True when the last Ask met the end of input before it had taken any
// character of an answer: the user gave no answer at all.
bool AnswerMissing();
