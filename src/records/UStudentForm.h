// The entry form that fills a record from the console, and the listing of one
// record on the console.
#pragma once

#include "UTypes.h"

// Runs the entry dialogue into the record. Returns false when an answer met
// the end of input before it had a single character: the form is then
// abandoned and the caller must not store the record.
bool InputStudent(StudentRecord& record);

// Writes the listing of the record, continuing the console's current line.
void PrintStudent(const StudentRecord& record);
