// set and delete: the whole change is computed and checked in a first
// reading of the file, under its exclusive lock, before a byte is written;
// then a second reading writes it through the record store as one journaled
// change. Nothing of the file is kept in memory but a batch of records, so
// that a file of any size is changed in the same room.
#include "UEdit.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../base/UJoin.h"
#include "../commandline/UFilters.h"
#include "../platform/UPlatform.h"
#include "../records/UNameSearch.h"
#include "../records/URecordStore.h"

namespace {

// The records whose problems are shown; the others are counted.
constexpr std::int64_t ShownRefusals = 5;

// ---- Assignments -------------------------------------------------------------------

enum class Field : std::uint8_t { Name, Course, Group, ExamName, Mark, MarkByName, RenameExam };

struct Assignment {
  Field What = Field::Name;
  int Sign = 0;  // course and group: 0 sets the value, +1 adds it, -1 subtracts it
  std::int64_t Value = 0;
  int Session = 0;   // from 1
  int Exam = 0;      // from 1
  std::string Text;  // Windows-1251: a new name, an exam's new name
  std::string Old;   // rename-exam: the name renamed; mark by name: the name, case-folded (Text as given)
};

// A usage error of an edit: the command line makes no sense.
void EditUsage(const QueryLine& line, std::string_view message) {
  Complain(line.Command->Name, Join(message, "; справка: students help "_cp, line.Command->Name));
}

std::string ShownWord(std::string_view word) {
  std::string shown;
  (void)OsSystemTextToCp1251(word, &shown);
  return shown;
}

// A whole number of the command line, nothing before or after it.
bool WholeNumber(std::string_view text, std::int64_t* value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && ptr == end;
}

// A text of the locale as Windows-1251 of at most `most` characters;
// false after the usage error.
bool TakeText(const QueryLine& line, std::string_view word, std::string_view value, std::size_t most,
              std::string* text) {
  if (!OsSystemTextToCp1251(value, text)) {
    EditUsage(line, Join("«"_cp, ShownWord(word), "»: у символа нет формы в Windows-1251"_cp));
    return false;
  }
  if (text->size() > most) {
    EditUsage(line, Join("«"_cp, ShownWord(word), "»: "_cp, static_cast<std::int64_t>(text->size()),
                         " знаков, а можно не больше "_cp, static_cast<std::int64_t>(most)));
    return false;
  }
  return true;
}

// "S:J" or "S:NAME" after "exam:" or "mark:": the session from 1 to 10, and
// a place from 1 to 5 or (when `byName` is given) an exam's name.
bool TakePlace(const QueryLine& line, std::string_view word, std::string_view place, Assignment* a,
               bool* byName) {
  const std::size_t colon = place.find(':');
  std::int64_t session = 0;
  std::int64_t exam = 0;
  if (colon == std::string_view::npos || !WholeNumber(place.substr(0, colon), &session) || session < 1 ||
      session > SessionCapacity) {
    EditUsage(line, Join("«"_cp, ShownWord(word), "»: нужна сессия от 1 до 10: exam:S:J, mark:S:J"_cp));
    return false;
  }
  a->Session = static_cast<int>(session);
  const std::string_view rest = place.substr(colon + 1);
  if (WholeNumber(rest, &exam)) {
    if (exam < 1 || exam > ExamsPerSession) {
      EditUsage(line, Join("«"_cp, ShownWord(word), "»: место экзамена от 1 до 5"_cp));
      return false;
    }
    a->Exam = static_cast<int>(exam);
    return true;
  }
  if (byName == nullptr || rest.empty()) {
    EditUsage(line, Join("«"_cp, ShownWord(word), "»: место экзамена от 1 до 5"_cp));
    return false;
  }
  *byName = true;
  if (!TakeText(line, word, rest, ExamNameLength, &a->Old)) return false;
  a->Text = a->Old;
  for (char& c : a->Old) c = FoldCase(c);
  return true;
}

// A byte's value: 0 to 255, never wrapped.
bool TakeByte(const QueryLine& line, std::string_view word, std::string_view value, std::int64_t* number) {
  if (WholeNumber(value, number) && *number >= 0 && *number <= 255) return true;
  EditUsage(line, Join("«"_cp, ShownWord(word), "»: нужно целое число от 0 до 255"_cp));
  return false;
}

// course=N, course=+N, course=-N and the same for group.
bool TakeCount(const QueryLine& line, std::string_view word, std::string_view value, Assignment* a) {
  if (value.starts_with('+') || value.starts_with('-')) {
    a->Sign = value[0] == '+' ? 1 : -1;
    value.remove_prefix(1);
    if (value.starts_with('+') || value.starts_with('-')) value = "x";
  }
  if (!TakeByte(line, word, value, &a->Value)) return false;
  if (a->What == Field::Course && a->Sign == 0 && (a->Value < 1 || a->Value > MaxCourse)) {
    EditUsage(line, Join("«"_cp, ShownWord(word), "»: курс от 1 до 5"_cp));
    return false;
  }
  return true;
}

// One ASSIGNMENT word; false after the usage error.
bool ParseAssignment(const QueryLine& line, const std::string& word, Assignment* a) {
  const std::size_t equals = word.find('=');
  if (equals == std::string::npos) {
    EditUsage(line, Join("«"_cp, ShownWord(word),
                         "» — не присваивание: name=, course=, group=, exam:S:J=, mark:S:J=, "
                         "mark:S:ИМЯ=, rename-exam=СТАРОЕ:НОВОЕ"_cp));
    return false;
  }
  const std::string_view field = std::string_view(word).substr(0, equals);
  const std::string_view value = std::string_view(word).substr(equals + 1);
  if (field == "name") {
    a->What = Field::Name;
    return TakeText(line, word, value, NameLength, &a->Text);
  }
  if (field == "course" || field == "group") {
    a->What = field == "course" ? Field::Course : Field::Group;
    return TakeCount(line, word, value, a);
  }
  if (field.starts_with("exam:")) {
    a->What = Field::ExamName;
    return TakePlace(line, word, field.substr(5), a, nullptr) &&
           TakeText(line, word, value, ExamNameLength, &a->Text);
  }
  if (field.starts_with("mark:")) {
    bool byName = false;
    if (!TakePlace(line, word, field.substr(5), a, &byName)) return false;
    a->What = byName ? Field::MarkByName : Field::Mark;
    return TakeByte(line, word, value, &a->Value);
  }
  if (field == "rename-exam") {
    a->What = Field::RenameExam;
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) {
      EditUsage(line, Join("«"_cp, ShownWord(word), "»: нужно rename-exam=СТАРОЕ:НОВОЕ"_cp));
      return false;
    }
    return TakeText(line, word, value.substr(0, colon), ExamNameLength, &a->Old) &&
           TakeText(line, word, value.substr(colon + 1), ExamNameLength, &a->Text);
  }
  EditUsage(line, Join("неизвестное поле «"_cp, ShownWord(field), "»"_cp));
  return false;
}

// A record's session `session` (from 1) holds meaning at its course; the
// problem when not.
bool HasSession(const StudentRecord& record, int session, std::string* problem) {
  if (session <= MeaningfulSessions(record)) return true;
  *problem = Join("у курса "_cp, static_cast<int>(record.Course), " нет сессии "_cp, session);
  return false;
}

// Applies every assignment in its order to `record`; false with the
// problem of the first that it breaks.
bool Apply(std::span<const Assignment> assignments, bool skipMissing, StudentRecord& record,
           std::string* problem) {
  for (const Assignment& a : assignments) {
    switch (a.What) {
      case Field::Name: StoreText(record.FullName, a.Text); break;
      case Field::Course:
      case Field::Group: {
        std::uint8_t& byte = a.What == Field::Course ? record.Course : record.Group;
        const std::int64_t now = a.Sign == 0 ? a.Value : byte + a.Sign * a.Value;
        const bool course = a.What == Field::Course;
        if (course ? now < 1 || now > MaxCourse : now < 0 || now > 255) {
          *problem = Join(course ? "курс стал бы "_cp : "группа стала бы "_cp, now,
                          course ? ", а можно от 1 до 5"_cp : ", а можно от 0 до 255"_cp);
          return false;
        }
        byte = static_cast<std::uint8_t>(now);
        break;
      }
      case Field::ExamName:
      case Field::Mark: {
        if (!HasSession(record, a.Session, problem)) return false;
        ExamResult& exam = record.Sessions[a.Session - 1].Exams[a.Exam - 1];
        if (a.What == Field::Mark) {
          exam.Mark = static_cast<std::uint8_t>(a.Value);
        } else {
          StoreText(exam.ExamName, a.Text);
        }
        break;
      }
      case Field::MarkByName: {
        if (!HasSession(record, a.Session, problem)) return false;
        bool found = false;
        for (ExamResult& exam : record.Sessions[a.Session - 1].Exams) {
          const std::string_view name = TextOf(exam.ExamName);
          bool same = name.size() == a.Old.size();
          for (std::size_t i = 0; same && i < name.size(); ++i) same = FoldCase(name[i]) == a.Old[i];
          if (!same) continue;
          exam.Mark = static_cast<std::uint8_t>(a.Value);
          found = true;
        }
        if (!found && !skipMissing) {
          *problem = Join("в сессии "_cp, a.Session, " нет экзамена «"_cp, a.Text,
                          "» (--skip-missing: пропустить такие записи)"_cp);
          return false;
        }
        break;
      }
      case Field::RenameExam:
        for (int s = 0; s < MeaningfulSessions(record); ++s) {
          for (ExamResult& exam : record.Sessions[s].Exams) {
            if (TextOf(exam.ExamName) == a.Old) StoreText(exam.ExamName, a.Text);
          }
        }
        break;
    }
  }
  return true;
}

// ---- The run -------------------------------------------------------------------

struct EditRun {
  const QueryLine* Line = nullptr;
  bool Delete = false;
  std::vector<Assignment> Assignments;
  RecordStore File;
  // What the check found.
  std::int64_t Records = 0;   // whole records in the file
  std::int64_t Selected = 0;  // records selected
  std::int64_t First = -1;    // the first record to be written (0-based): changed, or deleted
  std::int64_t Last = -1;     // the last one changed (set)
  // The runs of records a set changes, in order; runs closer than Gap
  // records are joined (the records between go into the journal unchanged),
  // so that however the changed records lie, the runs take little memory.
  std::vector<DeclaredChange> Changed;
  std::int64_t Gap = 1;
  std::int64_t Refused = 0;  // records that would break a rule
  std::vector<std::string> Refusals;
};

// Whether the record `index` (0-based) is selected; `range` walks the
// number ranges as the records come in their order.
bool Selected(const QueryLine& line, std::size_t* range, std::int64_t index, const StudentRecord& record) {
  if (line.All) return true;
  if (line.ByNumber) {
    const std::int64_t number = index + 1;
    while (*range < line.Numbers.size() && line.Numbers[*range].Last < number) ++*range;
    if (*range == line.Numbers.size() || line.Numbers[*range].First > number) return false;
  }
  return Passes(line.Filter, record);
}

// At most this many runs of changed records are kept (1.5 MiB); past it the
// gap that joins two runs doubles, and the runs are joined anew.
constexpr std::size_t MostRuns = 65536;

// Records `index` joins the runs of a set's changed records.
void NoteChanged(EditRun& run, std::int64_t index) {
  std::vector<DeclaredChange>& runs = run.Changed;
  if (!runs.empty() && index - (runs.back().First + runs.back().Count) < run.Gap) {
    runs.back().Count = index + 1 - runs.back().First;
    return;
  }
  if (runs.size() == MostRuns) {
    run.Gap *= 2;
    std::size_t joined = 1;
    for (std::size_t k = 1; k < runs.size(); ++k) {
      DeclaredChange& last = runs[joined - 1];
      if (runs[k].First - (last.First + last.Count) < run.Gap) {
        last.Count = runs[k].First + runs[k].Count - last.First;
      } else {
        runs[joined++] = runs[k];
      }
    }
    runs.resize(joined);
    NoteChanged(run, index);
    return;
  }
  runs.push_back({ChangeKind::Overwrite, index, 1});
}

// The stretches of the file that may hold selected records (first, count):
// those that --n names, or the whole file. A record picked by its number in
// a large file is read alone.
std::vector<RecordRun> Stretches(const EditRun& run) {
  std::vector<RecordRun> stretches;
  if (!run.Line->ByNumber || run.Line->All) {
    stretches.push_back({0, run.Records});
    return stretches;
  }
  for (const NumberRange& range : run.Line->Numbers) {
    const std::int64_t first = range.First - 1;
    const std::int64_t end = std::min(range.Last, run.Records);
    if (first < end) stretches.push_back({first, end - first});
  }
  return stretches;
}

// Calls `take(index, record)` for each record of the stretches, in order;
// OsOk or the failure of a read.
template <class Take>
int ReadStretches(EditRun& run, Take take) {
  std::size_t range = 0;
  for (const RecordRun& stretch : Stretches(run)) {
    BatchReader reader;
    StartReading(reader, run.File, false, stretch.First, stretch.Count);
    for (std::int64_t index = stretch.First;; ++index) {
      const StudentRecord* record = nullptr;
      const int status = NextInBatch(reader, &record);
      if (status != OsOk) return status;
      if (record == nullptr) break;
      if (Selected(*run.Line, &range, index, *record)) take(index, *record);
    }
  }
  return OsOk;
}

// The check: the file read once (what --n names of it), each selected record changed in
// memory and checked. False after a failed read, which it has reported.
bool Check(EditRun& run) {
  run.Selected = 0;
  run.First = -1;
  run.Last = -1;
  run.Changed.clear();
  run.Gap = 1;
  run.Refused = 0;
  run.Refusals.clear();
  std::int64_t size = 0;
  int status = StoreSize(run.File, &size);
  run.Records = ExtentOf(size).Records;
  if (status == OsOk)
    status = ReadStretches(run, [&run](std::int64_t index, const StudentRecord& record) {
      ++run.Selected;
      if (run.Delete) {
        if (run.First < 0) run.First = index;
        return;
      }
      StudentRecord changed = record;
      std::string problem;
      if (!Apply(run.Assignments, run.Line->SkipMissing, changed, &problem)) {
        if (++run.Refused <= ShownRefusals)
          run.Refusals.push_back(Join("запись №"_cp, index + 1, ": ", problem));
        return;
      }
      if (std::memcmp(&changed, &record, sizeof changed) == 0) return;
      if (run.First < 0) run.First = index;
      run.Last = index;
      NoteChanged(run, index);
    });
  if (status != OsOk) Complain(run.Line->Operands[0], StoreMessage(run.File, status));
  return status == OsOk;
}

// ---- A dry run ------------------------------------------------------------------

std::string Quoted(std::string_view text) {
  return Join("«"_cp, text, "»"_cp);
}

// "№17 course 2 -> 3, group 21 -> 31": the fields of a set that change.
std::string ChangesOf(std::int64_t number, const StudentRecord& was, const StudentRecord& now) {
  std::string text = Join("№"_cp, number);
  bool any = false;
  auto add = [&](std::string_view field, const std::string& from, const std::string& to) {
    text.append(Join(any ? ", " : " ", field, " ", from, " -> ", to));
    any = true;
  };
  if (TextOf(was.FullName) != TextOf(now.FullName))
    add("name", Quoted(TextOf(was.FullName)), Quoted(TextOf(now.FullName)));
  if (was.Course != now.Course) add("course", std::to_string(was.Course), std::to_string(now.Course));
  if (was.Group != now.Group) add("group", std::to_string(was.Group), std::to_string(now.Group));
  const int sessions = std::max(MeaningfulSessions(was), MeaningfulSessions(now));
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& x = was.Sessions[s].Exams[j];
      const ExamResult& y = now.Sessions[s].Exams[j];
      const std::string place = Join(s + 1, ":", j + 1);
      if (TextOf(x.ExamName) != TextOf(y.ExamName))
        add(Join("exam:", place), Quoted(TextOf(x.ExamName)), Quoted(TextOf(y.ExamName)));
      if (x.Mark != y.Mark) add(Join("mark:", place), std::to_string(x.Mark), std::to_string(y.Mark));
    }
  }
  if (!any) text.append(" без изменений"_cp);
  return text;
}

// What the change would do, on standard output; nothing is written.
bool ShowDryRun(EditRun& run) {
  const QueryLine& line = *run.Line;
  StartOutput(*line.Out, line.Shape == QueryShape::Text);
  if (line.Shape == QueryShape::Csv) ShowCsvHeader(*line.Out, line.Bom, line.Separator);
  const int status = ReadStretches(run, [&](std::int64_t index, const StudentRecord& record) {
    StudentRecord changed = record;
    std::string problem;
    if (!run.Delete) (void)Apply(run.Assignments, line.SkipMissing, changed, &problem);
    if (run.Delete || line.Shape != QueryShape::Text) {
      ShowRecord(*line.Out, line.Shape, index + 1, changed);
    } else {
      AddTextLine(*line.Out, ChangesOf(index + 1, record, changed));
    }
  });
  FinishQueryOutput(*line.Out);
  if (status != OsOk) Complain(line.Operands[0], StoreMessage(run.File, status));
  return status == OsOk;
}

// ---- The question ----------------------------------------------------------------

// "Изменить 35 записей? [д/Н]" on the terminal; true for «д» or «y».
bool Confirmed(const EditRun& run) {
  const std::string question =
      Join(run.Delete ? "Удалить "_cp : "Изменить "_cp, run.Selected, " записей? [д/Н] "_cp);
  std::string shown;
  OsCp1251ToSystemText(question, shown);
  OsWriteStandardError(shown.data(), static_cast<std::int64_t>(shown.size()));
  std::string answer;
  char buffer[256];
  for (;;) {
    std::int64_t got = 0;
    if (OsReadStandardInput(buffer, sizeof buffer, &got) != OsOk || got == 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.find('\n') != std::string::npos) break;
  }
  if (answer.find('\n') == std::string::npos) OsWriteStandardError("\n", 1);
  answer = answer.substr(0, answer.find_first_of("\r\n"));
  while (!answer.empty() && answer.back() == ' ') answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(0, 1);
  return answer == "y" || answer == "Y" || answer == "д"_cp || answer == "Д"_cp;
}

// ---- The change ------------------------------------------------------------------

// set: the runs of changed records alone are journaled, read and written,
// a batch at a time: a batch is read from a run's start and takes in the
// runs that end inside it, each written by itself.
int WriteSet(EditRun& run) {
  std::vector<DeclaredChange>& runs = run.Changed;
  int status = StoreDeclare(run.File, runs);
  if (status == OsOk) status = StoreReserve(run.File, run.Records);
  std::vector<StudentRecord> batch(static_cast<std::size_t>(BatchRecords));
  std::size_t range = 0;
  for (std::size_t k = 0; status == OsOk && k < runs.size();) {
    const std::int64_t start = runs[k].First;
    std::int64_t end = std::min(start + runs[k].Count, start + BatchRecords);
    std::size_t next = end == start + runs[k].Count ? k + 1 : k;
    while (next < runs.size() && next > k && runs[next].First + runs[next].Count <= start + BatchRecords) {
      end = runs[next].First + runs[next].Count;
      ++next;
    }
    status = StoreRead(run.File, start, batch.data(), end - start);
    for (std::int64_t index = start; status == OsOk && index < end; ++index) {
      StudentRecord& record = batch[static_cast<std::size_t>(index - start)];
      if (!Selected(*run.Line, &range, index, record)) continue;
      std::string problem;
      // Checked already: every selected record takes its change.
      (void)Apply(run.Assignments, run.Line->SkipMissing, record, &problem);
    }
    for (std::size_t j = k; status == OsOk && j < runs.size() && runs[j].First < end; ++j) {
      const std::int64_t to = std::min(end, runs[j].First + runs[j].Count);
      status = StoreWrite(run.File, runs[j].First, &batch[static_cast<std::size_t>(runs[j].First - start)],
                          to - runs[j].First);
    }
    if (next == k) {
      // A run longer than a batch goes on in the next one.
      runs[k].Count -= end - runs[k].First;
      runs[k].First = end;
    }
    k = next;
  }
  if (status == OsOk) status = StoreCommit(run.File);
  return status;
}

// delete: the records after the first deleted one move up in their order,
// then the file is cut after the last of them. The writing never passes the
// reading: a batch is read before any record is written where it lay.
int WriteDelete(EditRun& run) {
  const std::int64_t kept = run.Records - run.Selected;
  const DeclaredChange changes[2] = {{ChangeKind::Overwrite, run.First, AllRecords},
                                     {ChangeKind::CutFrom, kept, 1}};
  int status = StoreDeclare(run.File, changes);
  BatchReader reader;
  BatchWriter writer;
  StartReading(reader, run.File, false, run.First, run.Records - run.First);
  StartWriting(writer, run.File, run.First);
  std::size_t range = 0;
  for (std::int64_t index = run.First; status == OsOk; ++index) {
    const StudentRecord* record = nullptr;
    status = NextInBatch(reader, &record);
    if (status != OsOk || record == nullptr) break;
    if (!Selected(*run.Line, &range, index, *record)) status = PutInBatch(writer, *record);
  }
  if (status == OsOk) status = FinishWriting(writer);
  if (status == OsOk) status = StoreCut(run.File, kept);
  if (status == OsOk) status = StoreCommit(run.File);
  return status;
}

// The refusal: the first records' problems, then how many more.
void Refuse(const EditRun& run) {
  const std::string& name = run.Line->Operands[0];
  for (const std::string& refusal : run.Refusals) Complain(name, refusal);
  if (run.Refused > ShownRefusals)
    Complain(name, Join("ещё записей с ошибками: "_cp, run.Refused - ShownRefusals));
  Complain(name, "ничего не изменено"_cp);
}

// Opens FILE, checks, asks, writes, and says what it did.
int RunEdit(EditRun& run) {
  const QueryLine& line = *run.Line;
  const std::string& name = line.Operands[0];
  int status = OpenStore(run.File, name, StoreOpening::LoadTarget);
  if (status != OsOk) {
    Complain(name, StoreMessage(run.File, status));
    if (run.File.Handle != OsNoHandle) (void)CloseStore(run.File);
    return QueryFailed;
  }
  // A dry run and the question read under the shared lock; the question is
  // asked with no lock held, and the file is checked again under the
  // exclusive one: another copy may have changed it meanwhile.
  const bool asking = !line.DryRun && !line.Yes && OsStandardInputIsTerminal();
  status = StoreLock(run.File, !line.DryRun && !asking);
  bool checked = status == OsOk && Check(run);
  if (status != OsOk) Complain(name, StoreMessage(run.File, status));
  int code = QueryOk;
  if (!checked) {
    code = QueryFailed;
  } else if (run.Refused > 0) {
    Refuse(run);
    code = QueryFailed;
  } else if (run.Selected == 0) {
    code = QueryFailed;
  } else if (line.DryRun) {
    code = ShowDryRun(run) ? QueryOk : QueryFailed;
  } else if (asking) {
    const std::int64_t selected = run.Selected;
    const std::int64_t first = run.First;
    const std::int64_t last = run.Last;
    const std::size_t runs = run.Changed.size();
    (void)StoreUnlock(run.File);
    if (!Confirmed(run)) {
      Complain(name, "ничего не изменено"_cp);
      (void)CloseStore(run.File);
      return QueryFailed;
    }
    status = StoreLock(run.File, true);
    checked = status == OsOk && Check(run);
    if (status != OsOk) Complain(name, StoreMessage(run.File, status));
    if (!checked) {
      code = QueryFailed;
    } else if (run.Refused > 0 || run.Selected != selected || run.First != first || run.Last != last ||
               run.Changed.size() != runs) {
      Complain(name, "файл изменился, пока ждали ответа; ничего не изменено"_cp);
      code = QueryFailed;
    }
  }
  if (code == QueryOk && !line.DryRun && run.First >= 0) {
    status = StoreEnterChange(run.File);
    if (status == OsOk) {
      status = run.Delete ? WriteDelete(run) : WriteSet(run);
      // A failure after the commit (the folder's sync) leaves the change made.
      if (status != OsOk && !StoreCommitted(run.File)) (void)StoreRollBack(run.File);
      if (status == OsOk) status = StoreEndChange(run.File);
      StoreReleaseSignals(run.File);
    }
    if (status != OsOk) {
      Complain(name, StoreMessage(run.File, status));
      code = QueryFailed;
    }
  }
  if (CloseStore(run.File) != OsOk && code == QueryOk && !line.DryRun) {
    Complain(name, QueryMessage(ErrorCloseFailed));
    code = QueryFailed;
  }
  if (checked && run.Refused == 0 && !line.DryRun && (code == QueryOk || run.Selected == 0)) {
    const std::string done =
        Join(run.Delete ? "удалено записей: "_cp : "изменено записей: "_cp, run.Selected);
    std::string shown;
    OsCp1251ToSystemText(done, shown);
    shown.push_back('\n');
    OsWriteStandardError(shown.data(), static_cast<std::int64_t>(shown.size()));
  }
  return code;
}

// What both commands refuse before FILE is opened: a stream, no selection,
// --all with another one.
bool Usable(const QueryLine& line) {
  if (line.Operands[0] == "-") {
    EditUsage(line, "поток («-») нельзя изменить: нужен ФАЙЛ на диске (файл с именем «-» пишется ./-)"_cp);
    return false;
  }
  const bool filtered = line.ByNumber || !KeepsAll(line.Filter);
  if (!line.All && !filtered) {
    EditUsage(line, "нужен отбор: --n=СПИСОК, фильтры или --all (все записи)"_cp);
    return false;
  }
  if (line.All && filtered) {
    EditUsage(line, "--all отбирает все записи: без --n и фильтров"_cp);
    return false;
  }
  if (!line.DryRun && line.Shape != QueryShape::Text) {
    EditUsage(line, "--csv и --json только вместе с --dry-run"_cp);
    return false;
  }
  return true;
}

}  // namespace

bool ParseRecordNumbers(std::string_view text, std::vector<NumberRange>* ranges) {
  ranges->clear();
  std::vector<NumberRange> given;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    NumberRange range;
    if (!WholeNumber(item.substr(0, dash), &range.First)) return false;
    range.Last = range.First;
    if (dash != std::string_view::npos && !WholeNumber(item.substr(dash + 1), &range.Last)) return false;
    if (range.First < 1 || range.Last < range.First || range.Last > MaxRecordCount) return false;
    given.push_back(range);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(given.begin(), given.end(),
            [](const NumberRange& a, const NumberRange& b) { return a.First < b.First; });
  for (const NumberRange& range : given) {
    if (!ranges->empty() && range.First <= ranges->back().Last + 1) {
      ranges->back().Last = std::max(ranges->back().Last, range.Last);
    } else {
      ranges->push_back(range);
    }
  }
  return true;
}

int SetCommand(const QueryLine& line) {
  if (!Usable(line)) return QueryUsage;
  EditRun run;
  run.Line = &line;
  for (std::size_t i = 1; i < line.Operands.size(); ++i) {
    Assignment a;
    if (!ParseAssignment(line, line.Operands[i], &a)) return QueryUsage;
    run.Assignments.push_back(std::move(a));
  }
  return RunEdit(run);
}

int DeleteCommand(const QueryLine& line) {
  if (!Usable(line)) return QueryUsage;
  EditRun run;
  run.Line = &line;
  run.Delete = true;
  return RunEdit(run);
}
