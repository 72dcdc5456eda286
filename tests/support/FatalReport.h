// Test support: the check of the report with which a fatal failure ends a run.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "ProgramRun.h"

// Expects the run to have ended with exit code 1 and with exactly this on
// standard error:
//   Exception <class> in module <program file> at <place>.\r\n
//   <message>.\r\n
//   \r\n
// where the place is 8 upper-case hexadecimal digits, the class is
// `className` and the program file is `module` (ProgramFileName() when
// empty). `message` is given without its period. Returns the place, or ""
// (after a test failure named at the caller's line) when the report has
// another shape.
std::string ExpectFatalReport(const RunResult& run, std::string_view message,
                              std::string_view className = "EInOutError", std::string_view module = {},
                              std::source_location where = std::source_location::current());
