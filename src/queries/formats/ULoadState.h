// The state of one load: its input, the line it has reached, the rules both
// readers share and each reader's own part. Only the load's readers include
// it.
#pragma once

#include <cstdint>

#include "UCsvReader.h"
#include "UJsonReader.h"
#include "ULoadFormats.h"
#include "ULoadInput.h"
#include "ULoadRules.h"

namespace loadformats {

struct LoadState : LoadRules, CsvReading, JsonReading {
  LoadInput In;
  std::int64_t Line = 1;  // of the next byte to be used
  LoadFormat Format = LoadFormat::Detect;
};

}  // namespace loadformats
