// Menu choice 8: writing the record file as text in the exchange format.
#pragma once

#include <string>

#include "../records/URecordFile.h"
#include "UTextFile.h"

void ExportToText(RecordFileState& RecordFile, std::string& CurrentFileName);

// Writes one record's header line and session lines.
void WriteRecordText(TextWriter& text, const StudentRecord& record, Here where = HereNow());
