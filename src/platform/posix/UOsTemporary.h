// The hidden files this program names beside the files it writes (the
// export's new text until it takes the old one's name, the load's scratch
// file where the file system has no unnamed files): names no other program
// can guess, and the removal of those a process left behind when it was
// killed before it could remove them.
#pragma once

#include <string>
#include <string_view>

// A fresh name in `folder` (the system's form) for a file of this process:
// ".students-" `kind` PID "-" sixteen hexadecimal digits from the system's
// random source ".tmp". 0, or the error number of the random source.
int TemporaryNameIn(const std::string& folder, std::string_view kind, std::string* name);

// Removes from `folder` the hidden files of every kind that a process left
// there: its number in the name and no such process, or untouched for more
// than a day (the number may have been given to another process since).
// Whatever cannot be removed (another user's, a folder) is left alone.
void RemoveLeftTemporaries(const std::string& folder);
