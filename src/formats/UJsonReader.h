// The load's JSON reader: records as `students list --json` writes them (one
// object a line), as `jq .` prints them (an object over many lines) and in
// one array as `jq -s .` and pandas write them. An exam as the program's
// writers give it takes a fast path that gives the same result as the
// general one.
#pragma once

#include "UReaderStates.h"

namespace loadformats {

struct LoadState;

// Reads the JSON values to the input's end, from the first one's first byte
// at the buffer's start.
void ReadJsonInput(LoadState& s);

}  // namespace loadformats
