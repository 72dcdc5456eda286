// The tally of a record's exams and the best-students rule.
#include "USelection.h"

bool IsTopStudent(const StudentRecord& record) {
  if (record.Course < 1 || record.Course > MaxCourse) return false;
  // Course 3 gives index 5, the sixth session. The check above keeps the index within 1 to 9,
  // inside the ten sessions.
  const ExamSession& last = record.Sessions[SessionsPerCourse * record.Course - 1];
  int fours = 0;
  for (const ExamResult& exam : last.Exams) {
    // An empty slot has mark 0, so it also disqualifies the student.
    if (exam.Mark < 4) return false;
    if (exam.Mark == 4) ++fours;
  }
  return fours <= 1;
}

bool IsExam(const ExamResult& exam) {
  return exam.ExamName.Length != 0 || exam.Mark != 0;
}

ExamTally TallyOf(const StudentRecord& record) {
  ExamTally tally;
  // Capped at SessionCapacity: a course byte of 200 scans ten sessions, not 400.
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      if (!IsExam(exam)) continue;
      ++tally.Exams;
      tally.MarkSum += exam.Mark;
      if (exam.Mark <= 2) ++tally.Failing;
    }
  }
  return tally;
}
