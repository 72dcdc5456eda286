// The entry form that fills a record from the console, and the listing of one
// record on the console.
#pragma once

#include <cstddef>

#include "../dialogue/UCompose.h"
#include "../dialogue/UCp1251.h"
#include "UTypes.h"

// Runs the entry dialogue into the record. Returns false when an answer met
// the end of input before it had a single character: the form is then
// abandoned and the caller must not store the record.
bool InputStudent(StudentRecord& record);

// Writes the listing of the record, continuing the console's current line.
void PrintStudent(const StudentRecord& record);

// The longest listing of one record, line ends included: every text at its
// field's capacity, every number of three digits, ten sessions.
inline constexpr std::size_t ListingLimit =
    40 + ", "_cp.size() + 3 + " курс, "_cp.size() + 3 + " группа."_cp.size() + 2 +
    SessionCapacity * ("  Сессия "_cp.size() + 2 + ": "_cp.size() +
                       ExamsPerSession * (10 + ": "_cp.size() + 3 + ", "_cp.size()) + 2);

// Composes the listing that PrintStudent shows at `out`, which has room for
// ListingLimit bytes, and returns its end.
char* ComposeListing(char* out, const StudentRecord& record);
