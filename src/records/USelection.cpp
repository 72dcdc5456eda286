// The best-students rule.
#include "USelection.h"

bool IsTopStudent(const StudentRecord& record) {
  if (record.Course < 1 || record.Course > MaxCourse) return false;
  // Course 0 would give index -1 here, hence the range check first.
  const ExamSession& last = record.Sessions[SessionsPerCourse * record.Course - 1];
  int fours = 0;
  for (const ExamResult& exam : last.Exams) {
    if (exam.Mark < 4) return false;
    if (exam.Mark == 4) ++fours;
  }
  // Marks 4, 5, 5, 5, 4 reach here with two fours and fail.
  return fours <= 1;
}
