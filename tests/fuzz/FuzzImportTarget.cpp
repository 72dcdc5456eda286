// libFuzzer target: see FuzzImport in FuzzEntries.h for what it feeds and checks.
#include <cstdio>
#include <cstdlib>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    FuzzImport(data, size);
  } catch (const FuzzViolation& violation) {
    // Reported as a crash, so that libFuzzer keeps the input.
    std::fprintf(stderr, "fuzz_import: %s\n", violation.what());
    std::abort();
  }
  return 0;
}
