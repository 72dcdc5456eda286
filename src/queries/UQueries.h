// The read-only batch queries run from the command line: count, list, find,
// best and check. Each opens its record file for reading only, reads it once,
// record by record, and writes its result to standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Exit codes of a query run.
constexpr int QueryOk = 0;
constexpr int QueryFailed = 1;  // a file or stream error, or problems found by check
constexpr int QueryUsage = 2;   // a command line that makes no sense

// True when the first argument names a query.
bool IsQueryName(std::string_view name);

// Runs the query the arguments name (`arguments[0]` is the query's name) and
// returns the process's exit code. Ends the process itself, quietly and with
// exit code 0, when the reader of standard output goes away.
int RunQuery(const std::vector<std::string>& arguments);

// "students: NAME: message" on standard error for the error number `code` of
// a file or stream; the name as the command line gave it, in the system's
// encoding already.
void ReportFileError(const std::string& name, int code);

// The one-line report of a command line that makes no sense, on standard
// error in the system's encoding: "students: <what>; ...--help".
void ReportUsageError(std::string_view cp1251What);
