// Menu choice 7: copying the best students into a file of their own.
#pragma once

#include <string>

#include "../records/URecordFile.h"

void SelectTopStudents(RecordFileState& RecordFile, std::string& CurrentFileName);

// The selection rule: all five marks of the last session at least 4, and at
// most one of them 4. A course outside 1 to 5 has no last session in the
// record and is never selected.
bool IsTopStudent(const StudentRecord& record);
