// The fatal report, checked whole.
#include "FatalReport.h"

#include <gtest/gtest.h>

// Checks a finished run's exit code and its whole standard error, and returns the eight-digit
// place cut from between a computed head and tail. Both checks are non-fatal, so one call can
// report both failures.
std::string ExpectFatalReport(const RunResult& run, std::string_view message, std::string_view className,
                              std::string_view module, std::source_location where) {
  ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), "the fatal report");
  EXPECT_EQ(run.ExitCode, 1) << "signal " << run.Signal << ", standard error: " << run.Err;
  std::string head = "Exception ";
  head += className;
  head += " in module ";
  head += module.empty() ? ProgramFileName() : std::string(module);
  head += " at ";
  std::string tail = ".\r\n";
  tail += message;
  tail += ".\r\n\r\n";
  std::string place;
  // The exact length guarantees eight characters between head and tail, which could otherwise
  // overlap in a short report.
  if (run.Err.size() == head.size() + 8 + tail.size() && run.Err.starts_with(head) && run.Err.ends_with(tail))
    place = run.Err.substr(head.size(), 8);
  if (place.empty() || place.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    ADD_FAILURE() << "standard error " << ::testing::PrintToString(run.Err) << " is not the report "
                  << ::testing::PrintToString(head + "XXXXXXXX" + tail) << " (XXXXXXXX: the place)";
    return "";
  }
  return place;
}
