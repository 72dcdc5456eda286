// Menu choices 1 and 2: choosing the current record file.
#pragma once

#include <string>

#include "../records/URecordFile.h"

void CreateRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName);
void OpenRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName);
