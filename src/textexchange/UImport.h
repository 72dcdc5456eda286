// Menu choice 9: reading a text in the exchange format into the record file.
#pragma once

#include <string>

#include "../records/URecordFile.h"
#include "UTextFile.h"

void ImportFromText(RecordFileState& RecordFile, std::string& CurrentFileName);

// Reads one record of the text into the buffer, setting only the fields the
// text gives. Returns false when the text ended while a name was still being
// read, or before one of the record's numbers: that record is unfinished and
// must not be stored; *hadContent then tells whether it held anything but
// blanks and line ends (a record whose name's colon was read always has).
bool ReadRecordText(TextReader& text, StudentRecord& record, bool* hadContent);
