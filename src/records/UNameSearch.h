// The search of a name, as find and the question of a record number make
// it: a name's letters compared with their case folded, as
// Windows-1251 has them (Latin and Cyrillic).
#pragma once

#include <string_view>

#include "UTypes.h"

// The lower-case form of a Windows-1251 letter (Latin and Cyrillic); any
// other byte as it is.
char FoldCase(char c);

// True when `folded` (already case-folded) occurs in the record's full name,
// letter case ignored.
bool NameContains(const StudentRecord& record, std::string_view folded);
