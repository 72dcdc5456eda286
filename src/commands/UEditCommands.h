// Menu choices 3, 4 and 5: adding, deleting and modifying records.
#pragma once

#include <string>

#include "../records/URecordFile.h"

void AddRecord(RecordFileState& RecordFile, std::string& CurrentFileName);
void DeleteRecord(RecordFileState& RecordFile, std::string& CurrentFileName);
void ModifyRecord(RecordFileState& RecordFile, std::string& CurrentFileName);
