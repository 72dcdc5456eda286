// Translation of POSIX error numbers into the Windows numbering that the fatal
// report speaks; the whole mapping is the one table in UOsErrors.cpp.
#pragma once

#include <string>

// `path`, when given, is the name the failed call worked on: a missing entry is
// "file not found" when its folder exists and "path not found" otherwise.
int WindowsErrorCode(int posixError, const std::string* path = nullptr);
