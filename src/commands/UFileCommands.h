// Menu choices 1 and 2: choosing the current record file.
#pragma once

#include <string>

#include "../records/URecordFile.h"

void CreateRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName);
void OpenRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName);

// True when the name denotes an existing entry that is not a directory. Only a
// missing name or a missing folder on its path counts as absent: any other
// failed look-up ends the program before a file could be touched.
// A name that the system's encoding of names cannot hold ends the program
// (code 3).
bool NameExists(const std::string& name, Here where = HereNow());
