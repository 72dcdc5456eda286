// The command line's way of telling a failure: one error line on standard
// error, and the exit codes of a run. The menu's is the fatal report
// (UFailure.h).
#pragma once

#include <string>
#include <string_view>

// Exit codes of a command-line run.
constexpr int QueryOk = 0;
constexpr int QueryFailed = 1;  // a file or stream error, or problems found by check
constexpr int QueryUsage = 2;   // a command line that makes no sense
// find answers as grep does, so that `if students find ...` works: no record
// matched is not an error, and an error must tell itself apart from it.
constexpr int QueryNothingFound = 1;
constexpr int QueryFindFailed = 2;

// One line "students: WHAT: message" on standard error in the system's
// encoding; `what` (a file name as the command line gave it, or a query's
// name) is in the system's encoding already and may be empty, `message` is
// Windows-1251.
void Complain(std::string_view what, std::string_view message);

// Windows-1251 text in the system's encoding, as messages name things.
std::string SystemText(std::string_view cp1251);
