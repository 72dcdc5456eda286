// students set FILE SELECT ASSIGNMENT... and students delete FILE SELECT:
// the selected records changed in place, or removed with the others closing
// up in their order, all or nothing, through one journaled change.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "../commandline/UQueryLine.h"

// "3,5-9": record numbers from 1 and ranges of them, comma-separated, in
// order and joined where they meet or overlap. False when the text is no
// such list.
bool ParseRecordNumbers(std::string_view text, std::vector<NumberRange>* ranges);

// Each returns the process's exit code: 0 when the change is on disk (or
// the dry run was shown), 1 when nothing was selected, the change was
// refused or a file failed (FILE then as it was), 2 for a usage error.
int SetCommand(const QueryLine& line);
int DeleteCommand(const QueryLine& line);
