// students load FILE [--csv|--json] [--append] [INPUT]: records from the CSV
// or JSON Lines that `students list` writes, into a record file, all or
// nothing.
#pragma once

#include <string>
#include <vector>

// Runs the load the arguments describe (`arguments[0]` is "load") and returns
// the process's exit code: 0 when every record was stored, 1 when the input
// had problems or a file failed (FILE then as it was), 2 for a command line
// that makes no sense.
int RunLoad(const std::vector<std::string>& arguments);
