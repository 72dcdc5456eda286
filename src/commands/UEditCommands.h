// Menu choices 3, 4 and 5: adding, deleting and modifying records. Like every
// command on the current record file, they run only once the menu has found
// that there is one.
#pragma once

#include <string>

#include "../records/URecordFile.h"

void AddRecord(RecordFileState& RecordFile, std::string& CurrentFileName);
void DeleteRecord(RecordFileState& RecordFile, std::string& CurrentFileName);
void ModifyRecord(RecordFileState& RecordFile, std::string& CurrentFileName);
