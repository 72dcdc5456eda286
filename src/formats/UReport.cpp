// The report's figures (see UReport.h).
#include "UReport.h"

#include <algorithm>

#include "../records/UNameSearch.h"
#include "../records/USelection.h"

// Counts student records into the figures of a report and turns those figures into ordered rows.
// AddToReport first gathers one record's exams into RecordShare sums, then AddShare adds them to
// the total and to the rows that Report::By selects. Reports gathered from different records are
// joined with AddReport, while ReportRows and AverageText read the figures and change nothing. By
// has to be set before the first record, since it decides whether ByNumber or ByExam is filled.
bool ParseReportBy(std::string_view word, ReportBy* by) {
  for (ReportBy candidate : {ReportBy::Course, ReportBy::Group, ReportBy::Exam, ReportBy::Session}) {
    if (ReportByName(candidate) == word) {
      *by = candidate;
      return true;
    }
  }
  return false;
}

std::string_view ReportByName(ReportBy by) {
  switch (by) {
    case ReportBy::Course: return "course";
    case ReportBy::Group: return "group";
    case ReportBy::Exam: return "exam";
    case ReportBy::Session: return "session";
  }
  return "";
}

// Marks 5, 4, 3 and 2 get the indexes 0 to 3; a mark outside that range, such as 1 or 6, gets the
// last index, 4.
int MarkColumn(int mark) {
  return mark >= 2 && mark <= 5 ? 5 - mark : MarkColumns - 1;
}

// The map takes two names for which CompareNames gives 0 as one key, so they share a row.
bool NameOrder::operator()(const std::string& a, const std::string& b) const {
  return CompareNames(a, b) < 0;
}

namespace {

// What one record adds to a row: `exams` of its exams are counted there.
struct RecordShare {
  std::int64_t Exams = 0;
  std::int64_t MarkSum = 0;
  std::array<std::int64_t, MarkColumns> Marks{};
  bool Failing = false;
  int Lowest = 256;
  void Add(const ExamResult& exam) {
    ++Exams;
    Lowest = std::min<int>(Lowest, exam.Mark);
    MarkSum += exam.Mark;
    ++Marks[static_cast<std::size_t>(MarkColumn(exam.Mark))];
    if (exam.Mark <= 2) Failing = true;
  }
};

// Counts one student, so it is to be called once for a record and a row. A share without exams
// still raises Students but leaves WithMarks and the smallest mark as they were.
void AddShare(ReportFigures& figures, const RecordShare& share, bool best) {
  ++figures.Students;
  if (share.Exams > 0) ++figures.WithMarks;
  figures.MarkSum += share.MarkSum;
  figures.Exams += share.Exams;
  for (int m = 0; m < MarkColumns; ++m)
    figures.Marks[static_cast<std::size_t>(m)] += share.Marks[static_cast<std::size_t>(m)];
  if (share.Failing) ++figures.Debts;
  if (best) ++figures.Best;
  figures.Lowest = std::min(figures.Lowest, share.Lowest);
}

// Lowest is joined by minimum and the rest by sums, so the order in which parts are added does not
// matter.
void AddFigures(ReportFigures& figures, const ReportFigures& part) {
  figures.Students += part.Students;
  figures.WithMarks += part.WithMarks;
  figures.MarkSum += part.MarkSum;
  figures.Exams += part.Exams;
  for (int m = 0; m < MarkColumns; ++m)
    figures.Marks[static_cast<std::size_t>(m)] += part.Marks[static_cast<std::size_t>(m)];
  figures.Debts += part.Debts;
  figures.Best += part.Best;
  figures.Lowest = std::min(figures.Lowest, part.Lowest);
}

}  // namespace

void AddToReport(Report& report, const StudentRecord& record) {
  const bool best = IsTopStudent(record);
  const int sessions = MeaningfulSessions(record);
  RecordShare all;
  std::array<RecordShare, SessionCapacity> bySession{};
  for (int s = 0; s < sessions; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      if (!IsExam(exam)) continue;
      all.Add(exam);
      bySession[static_cast<std::size_t>(s)].Add(exam);
    }
  }
  AddShare(report.Total, all, best);
  switch (report.By) {
    case ReportBy::Course: AddShare(report.ByNumber[record.Course], all, best); return;
    case ReportBy::Group: AddShare(report.ByNumber[record.Group], all, best); return;
    case ReportBy::Session:
      for (int s = 0; s < sessions; ++s) {
        const RecordShare& share = bySession[static_cast<std::size_t>(s)];
        // Session s goes to row s + 1, so the first session is shown as "1". A session without
        // exams adds no student to its row.
        if (share.Exams > 0) AddShare(report.ByNumber[static_cast<std::size_t>(s + 1)], share, best);
      }
      return;
    case ReportBy::Exam: {
      // A name met in several sessions is one row, the student counted once.
      std::string names[SessionCapacity * ExamsPerSession];
      // One place for each exam slot of a record, enough even when all the names differ.
      RecordShare shares[SessionCapacity * ExamsPerSession];
      int count = 0;
      for (int s = 0; s < sessions; ++s) {
        for (const ExamResult& exam : record.Sessions[s].Exams) {
          if (!IsExam(exam)) continue;
          const std::string_view name = TextOf(exam.ExamName);
          int k = 0;
          while (k < count && names[k] != name) ++k;
          if (k == count) names[count++] = name;
          shares[k].Add(exam);
        }
      }
      // A student with several exam names is counted in several rows but once in the total, so the
      // rows' Students can add up to more than the total's.
      for (int k = 0; k < count; ++k) AddShare(report.ByExam[names[k]], shares[k], best);
      return;
    }
  }
}

std::vector<ReportRow> ReportRows(const Report& report) {
  std::vector<ReportRow> rows;
  if (report.By == ReportBy::Exam) {
    for (const auto& [name, figures] : report.ByExam) rows.push_back(ReportRow{name, figures});
    return rows;
  }
  for (std::size_t n = 0; n < report.ByNumber.size(); ++n) {
    // Numbers nobody was counted under are left out; the index order makes 10 follow 9, which an
    // order by text would not.
    if (report.ByNumber[n].Students > 0) rows.push_back(ReportRow{std::to_string(n), report.ByNumber[n]});
  }
  return rows;
}

// For a sum of 14 over 3 exams, (2800 + 3) / 6 gives 467 hundredths and the text "4.67". Adding
// Exams before dividing by twice Exams is what rounds a half up.
std::string AverageText(const ReportFigures& figures) {
  if (figures.Exams == 0) return "";
  // Rounded half up, in integers: no binary fraction between.
  const std::int64_t hundredths = (figures.MarkSum * 200 + figures.Exams) / (2 * figures.Exams);
  std::string text = std::to_string(hundredths / 100);
  const std::int64_t fraction = hundredths % 100;
  text.push_back('.');
  text.push_back(static_cast<char>('0' + fraction / 10));
  text.push_back(static_cast<char>('0' + fraction % 10));
  return text;
}

// The keys must agree: By is not compared here, and a part grouped differently would mix courses
// with groups.
void AddReport(Report& report, const Report& part) {
  AddFigures(report.Total, part.Total);
  for (std::size_t k = 0; k < report.ByNumber.size(); ++k) AddFigures(report.ByNumber[k], part.ByNumber[k]);
  for (const auto& [name, figures] : part.ByExam) AddFigures(report.ByExam[name], figures);
}
