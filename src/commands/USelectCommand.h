// Menu choice 7: copying the best students into a file of their own.
#pragma once

#include <string>

#include "../records/URecordFile.h"
#include "../records/USelection.h"

void SelectTopStudents(RecordFileState& RecordFile, std::string& CurrentFileName);
