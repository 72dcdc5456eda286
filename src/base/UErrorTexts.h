// What every error code is called: the fatal report's English message and
// the queries' Russian one, both from one table (UErrorTexts.cpp). A code
// the table has no text for is named by its number.
#pragma once

#include <cstddef>
#include <string>

// Room for any message PutReportMessage writes.
inline constexpr std::size_t ReportMessageLimit = 32;

// The fatal report's message for the code, without its period, at `out`;
// returns its end. Allocates nothing: it serves when memory has run out.
char* PutReportMessage(char* out, int code);

// The queries' message for the code, in Windows-1251.
std::string QueryMessage(int code);
