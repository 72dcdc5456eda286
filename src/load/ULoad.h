// students load FILE [--csv|--json] [--append] [INPUT]: records from the CSV
// or JSON Lines that `students list` writes, into a record file, all or
// nothing: an input checked whole, then written through the record store.
#pragma once

#include <string>

#include "../formats/ULoadFormats.h"

// What the command line asks of a load; the names as it gave them, in the
// system's encoding.
struct LoadRequest {
  const std::string& FileName;
  const std::string* InputName;  // nullptr or "-": standard input
  LoadFormat Format;
  bool Append;  // after FILE's records instead of in their place
};

// Runs the load and returns the process's exit code: 0 when every record was
// stored, 1 when the input had problems, had no byte at all (--json aside) or
// was FILE itself, or a file failed (FILE then as it was).
int RunLoad(const LoadRequest& request);
