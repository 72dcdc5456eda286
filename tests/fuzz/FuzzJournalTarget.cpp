// libFuzzer target: see FuzzJournal in FuzzEntries.h for what it feeds and checks.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunFuzzEntry("fuzz_journal", FuzzJournal, data, size);
  return 0;
}
