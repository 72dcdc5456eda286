// What the POSIX layer removes when the program ends: a named file that was
// only ever meant to live while the program wrote it.
#pragma once

#include <string>

// Remembers `path` (empty: nothing) as the file to remove when the program
// ends through OsExit.
void RemoveAtExit(const std::string& path);
// Removes that file, if any; OsExit calls it.
void RemovePendingFile();
