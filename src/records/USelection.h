// Which students count as the best: the rule that menu choice 7 copies by and
// the read-only queries list by.
#pragma once

#include "UTypes.h"

// The selection rule: all five marks of the last session at least 4, and at
// most one of them 4. A course outside 1 to 5 has no last session in the
// record and is never selected.
bool IsTopStudent(const StudentRecord& record);
