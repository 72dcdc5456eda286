// libFuzzer target: see FuzzCommandLine in FuzzEntries.h for what it feeds and checks.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunFuzzEntry("fuzz_args", FuzzCommandLine, data, size);
  return 0;
}
