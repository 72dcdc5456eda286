// Adding, deleting and modifying records of the current record file. Other
// copies of this program may edit the same file at the same time: every
// change is made under the edit lock, never held while an answer is awaited,
// and what the answers named is checked again under it. Every change is on
// disk before the command says it is done.
#include "UEditCommands.h"

#include <cstring>
#include <string>
#include <vector>

#include "../base/UCompose.h"
#include "../base/UCp1251.h"
#include "../base/UNumberSyntax.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UShow.h"
#include "../records/UNameSearch.h"
#include "../records/UStudentForm.h"

namespace {

// The record's first line as a question shows it: name, course, group, with
// every byte that could drive the terminal as '?'.
std::string Described(const StudentRecord& record) {
  char name[NameLength];
  const char* end = PutFieldForTerminal(name, record.FullName.Chars, TextOf(record.FullName).size());
  std::string text(name, static_cast<std::size_t>(end - name));
  text += ", ";
  text += std::to_string(record.Course);
  text += " курс, "_cp;
  text += std::to_string(record.Group);
  text += " группа"_cp;
  return text;
}

// The records whose name holds `typed` (as find matches it), listed with
// their numbers and first lines, at most a screen of them and the count of
// the rest. Returns the number of the only match, 0 for none or several.
std::int32_t ListNamesLike(RecordFileState& RecordFile, std::string_view typed) {
  std::string folded(typed);
  for (char& c : folded) c = FoldCase(c);
  // The prompt that follows and the line of the rest stay on the screen.
  const std::size_t room = static_cast<std::size_t>(ScreenRows() > 4 ? ScreenRows() - 3 : 1);
  std::vector<std::string> lines;
  std::int64_t found = 0;
  std::int32_t only = 0;
  BeginReading(RecordFile);
  if (!AtEnd(RecordFile)) {
    BatchReader records;
    StartReadingThrough(RecordFile, records);
    std::int32_t number = 0;
    while (const StudentRecord* record = NextThrough(records)) {
      ++number;
      if (!NameContains(*record, folded)) continue;
      RememberExamNames(*record);
      if (++found == 1) only = number;
      if (lines.size() < room)
        lines.push_back(std::string("№"_cp) + std::to_string(number) + " " + Described(*record) + ".");
    }
  }
  EndLock(RecordFile);
  for (const std::string& line : lines) ShowLine(line);
  if (found == 0) ShowLine("Таких записей нет."_cp);
  if (found > static_cast<std::int64_t>(lines.size())) {
    ShowLine("… и ещё "_cp, found - static_cast<std::int64_t>(lines.size()));
  }
  return found == 1 ? only : 0;
}

// A person at a terminal answers the question of a record's number with
// the number, or with a part of the name: the records that match are shown
// and the question comes again, the only match offered as its default.
std::int32_t AskNumberOrName(RecordFileState& RecordFile, std::string_view question) {
  std::int32_t offered = 0;
  for (;;) {
    if (offered != 0) {
      ShowPrompt(question, " [", offered, "]: ");
    } else {
      ShowPrompt(question, ": ");
    }
    const std::string line = AskLine(InputKind::Number);
    if (AnswerMissing()) return 0;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
      if (offered != 0) return offered;
      continue;
    }
    const std::string text = line.substr(first, line.find_last_not_of(' ') - first + 1);
    std::int32_t value = 0;
    if (ParseIntegerText(std::string_view(text).substr(0, text.find(' ')), &value)) return value;
    offered = ListNamesLike(RecordFile, text);
  }
}

// Asks a record number; a number outside 1 to the record count is refused
// with nothing read or written (and the file left open, as it was opened).
bool AskRecordNumber(RecordFileState& RecordFile, std::string_view question, std::int32_t* number) {
  std::int32_t n = 0;
  if (AnswersAtTerminal()) {
    n = AskNumberOrName(RecordFile, question);
  } else {
    ShowPrompt(question, ": ");
    n = AskInteger();
  }
  if (n < 1 || n > RecordCount(RecordFile)) {
    ShowLine("Неверный номер записи."_cp);
    return false;
  }
  *number = n;
  return true;
}

// Under the lock: another copy may have deleted records since the number
// was asked. A number that is gone is refused like any other, with nothing
// written; the lock is given back and the file stays open.
bool StillExists(RecordFileState& RecordFile, std::int32_t n) {
  if (n <= RecordCount(RecordFile)) return true;
  EndLock(RecordFile);
  ShowLine("Неверный номер записи."_cp);
  return false;
}

// Record n as it is now, into `record`.
void ReadRecordNumber(RecordFileState& RecordFile, std::int32_t n, StudentRecord& record) {
  SeekRecord(RecordFile, n - 1);
  ReadRecord(RecordFile, record);
}

// «д» or «y», in either case and with blanks around, agree; every other
// answer, an empty one, «да» and «yes» included, keeps the record: a
// deletion is never made on an answer that only looks like a yes.
bool AgreesToDelete(std::string answer) {
  const std::size_t first = answer.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  answer = answer.substr(first, answer.find_last_not_of(' ') - first + 1);
  for (char& c : answer) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + 32);
    if (byte >= 0xC0 && byte <= 0xDF) c = static_cast<char>(byte + 32);  // А to Я
  }
  return answer == "д"_cp || answer == "y";
}

// A person at a terminal is asked once before record n goes; the record
// they were shown is kept in `shown`. False when they keep it (said), or
// when it is gone meanwhile (said, the lock given back).
bool ConfirmDelete(RecordFileState& RecordFile, std::int32_t n, StudentRecord& shown) {
  BeginReading(RecordFile);
  if (!StillExists(RecordFile, n)) return false;
  ReadRecordNumber(RecordFile, n, shown);
  EndLock(RecordFile);
  ShowPrompt("Удалить запись "_cp, n, " (", Described(shown), ")? [д/Н]: "_cp);
  if (AgreesToDelete(AskLine())) return true;
  ShowLine("Запись не удалена."_cp);
  return false;
}

// The exam names of the file's last records, which are likely the group's
// being entered, for Tab to complete to at a terminal.
void RememberRecentExamNames(RecordFileState& RecordFile) {
  constexpr std::int32_t recent = 1000;
  if (!AnswersAtTerminal()) return;
  BeginReading(RecordFile);
  const std::int32_t count = RecordCount(RecordFile);
  StudentRecord record{};
  for (std::int32_t n = count > recent ? count - recent : 0; n < count; ++n) {
    if (RememberedWords(InputKind::ExamName).size() >= RememberedWordsLimit) break;
    SeekRecord(RecordFile, n);
    ReadRecord(RecordFile, record);
    RememberExamNames(record);
  }
  EndLock(RecordFile);
}

}  // namespace

void AddRecord(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  // A file that cannot take one more record is refused before the form.
  RequireRoom(RecordFile, 1);
  RememberRecentExamNames(RecordFile);
  StudentRecord buffer{};
  if (InputStudent(buffer)) {
    // The end of the file as it is now: another copy may have added
    // records while the form ran.
    BeginWriting(RecordFile, 1);
    // The record goes over a piece shorter than a record, if the file ends
    // in one: that is kept, as the length is.
    DeclareChange(RecordFile, {{ChangeKind::Append}});
    SeekRecord(RecordFile, RecordCount(RecordFile));
    WriteRecord(RecordFile, buffer);
    EndWriting(RecordFile);
    ShowLine("Запись добавлена!"_cp);
  }
  CloseFile(RecordFile);
}

void DeleteRecord(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  RequireRoom(RecordFile, 0);
  std::int32_t n = 0;
  if (!AskRecordNumber(RecordFile, "Введите номер записи, которую надо удалить"_cp, &n)) return;
  const bool person = AnswersAtTerminal();
  StudentRecord shown{};
  if (person && !ConfirmDelete(RecordFile, n, shown)) return;
  BeginWriting(RecordFile, 0);
  if (!StillExists(RecordFile, n)) return;
  if (person) {
    StudentRecord now{};
    ReadRecordNumber(RecordFile, n, now);
    if (std::memcmp(&now, &shown, sizeof(now)) != 0) {
      // What the person agreed to delete is no longer record n.
      EndLock(RecordFile);
      ShowLine("Запись изменена другой программой, ничего не записано."_cp);
      CloseFile(RecordFile);
      return;
    }
  }
  ShowPrompt("удаляем... "_cp);
  // Record n gets the last one's bytes, and the last one is cut off.
  DeclareChange(RecordFile,
                {{ChangeKind::Overwrite, n - 1}, {ChangeKind::CutFrom, RecordCount(RecordFile) - 1}});
  RemoveRecord(RecordFile, n - 1);
  EndWriting(RecordFile);
  ShowLine("удалено!"_cp);
  CloseFile(RecordFile);
}

void ModifyRecord(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  RequireRoom(RecordFile, 0);
  std::int32_t n = 0;
  if (!AskRecordNumber(RecordFile, "Введите номер записи, которую надо изменить"_cp, &n)) return;
  // The record the answer named, as it is when the number is accepted: the
  // form replaces that record, not whatever another copy puts in its place.
  StudentRecord named{};
  BeginReading(RecordFile);
  if (!StillExists(RecordFile, n)) return;
  ReadRecordNumber(RecordFile, n, named);
  EndLock(RecordFile);
  RememberRecentExamNames(RecordFile);
  ShowLine("Введите новые значения для записи "_cp, n);
  // A person at a terminal gets the record's present values as defaults.
  StudentRecord buffer{};
  if (InputStudent(buffer, AnswersAtTerminal() ? &named : nullptr)) {
    BeginWriting(RecordFile, 0);
    if (!StillExists(RecordFile, n)) return;
    StudentRecord now{};
    ReadRecordNumber(RecordFile, n, now);
    if (std::memcmp(&now, &named, sizeof(now)) != 0) {
      // Another copy changed the record, or moved another one into its
      // place, while the form ran.
      EndLock(RecordFile);
      ShowLine("Запись изменена другой программой, ничего не записано."_cp);
      CloseFile(RecordFile);
      return;
    }
    DeclareChange(RecordFile, {{ChangeKind::Overwrite, n - 1}});
    SeekRecord(RecordFile, n - 1);
    WriteRecord(RecordFile, buffer);
    EndWriting(RecordFile);
    ShowLine("Запись изменена!"_cp);
  }
  CloseFile(RecordFile);
}
