// The load's CSV reader: the header chooses the separator and the columns,
// and consecutive rows with one record number make one record, an exam a
// row. A row as `students list --csv` writes it takes a fast path that gives
// the same result as the general one.
#pragma once

#include "UReaderStates.h"

namespace loadformats {

struct LoadState;

// Before the first row: until the header has chosen, a comma and a
// semicolon both separate.
void StartCsv(LoadState& s);

// Reads the CSV rows to the input's end, from the first row's first byte
// at the buffer's start.
void ReadCsvInput(LoadState& s);

}  // namespace loadformats
