// libFuzzer target: see FuzzMenu in FuzzEntries.h for what it feeds and checks.
#include <cstdio>
#include <cstdlib>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The scratch folder goes when libFuzzer ends the process normally.
  std::atexit(LeaveScratchFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    FuzzMenu(data, size);
  } catch (const FuzzViolation& violation) {
    // Reported as a crash, so that libFuzzer keeps the input.
    std::fprintf(stderr, "fuzz_menu: %s\n", violation.what());
    std::abort();
  }
  return 0;
}
