// Menu choice 6: listing the current record file.
#pragma once

#include <string>

#include "../records/URecordFile.h"

void ShowRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName);
