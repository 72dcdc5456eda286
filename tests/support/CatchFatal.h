// The failure path made catchable for tests and fuzz targets: instead of
// ending the process it throws the code and the report it would have written,
// so that one process can run case after case.
#pragma once

#include <cstddef>
#include <string>

#include "base/UFailure.h"

struct FatalEnd {
  int Code;
  std::string Report;
};

[[noreturn]] inline void ThrowFatalEnd(int code, const char* report, std::size_t size) {
  throw FatalEnd{code, std::string(report, size)};
}

inline void CatchFatalEnds() {
  SetFatalEnding(ThrowFatalEnd);
}
