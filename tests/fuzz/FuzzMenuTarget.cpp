// libFuzzer target: see FuzzMenu in FuzzEntries.h for what it feeds and checks.
#include <cstdlib>

#include "FuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The scratch folder goes when libFuzzer ends the process normally.
  std::atexit(LeaveScratchFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunFuzzEntry("fuzz_menu", FuzzMenu, data, size);
  return 0;
}
