// Menu choice 9: reading a text in the exchange format into the record file.
#pragma once

#include <string>

#include "../records/URecordFile.h"
#include "UTextFile.h"
#include "UTextParts.h"

void ImportFromText(RecordFileState& RecordFile, std::string& CurrentFileName);

// Reads one record of the text into the buffer, setting only the fields the
// text gives. Returns false when the text ended while a name was still being
// read, or before one of the record's numbers: that record is unfinished and
// must not be stored; *hadContent then tells whether it held anything but
// blanks and line ends (a record whose name's colon was read always has).
bool ReadRecordText(TextReader& text, StudentRecord& record, bool* hadContent);

// What the check of a text found.
struct TextCheck {
  std::int64_t Records = 0;     // whole records, the ones the import writes
  bool DroppedContent = false;  // an unfinished last record held more than blanks
};

// Reads the whole text from its first byte as the import reads it, and
// counts its records: by parts on the work pipeline as far as `parts` take
// them (a text on a disk), then by the one thread. A number that cannot be
// read ends the program, as the import would.
TextCheck CheckImportText(TextReader& text, const TextParts& parts);
