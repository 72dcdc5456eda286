// What a record's exams add up to, and which students count as the best: the
// rule that menu choice 7 copies by and the read-only queries list by.
#pragma once

#include "UTypes.h"

// The selection rule: all five marks of the last session at least 4, and at
// most one of them 4. A course outside 1 to 5 has no last session in the
// record and is never selected.
bool IsTopStudent(const StudentRecord& record);

// What a record's exams add up to. An exam is a slot of a meaningful session
// with a name or a mark other than 0; an empty slot is none.
struct ExamTally {
  int Exams = 0;
  int MarkSum = 0;
  int Failing = 0;  // exams whose mark is 2 or below
};
bool IsExam(const ExamResult& exam);
ExamTally TallyOf(const StudentRecord& record);
