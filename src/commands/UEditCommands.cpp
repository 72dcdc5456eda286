// Adding, deleting and modifying records of the current record file. Other
// copies of this program may edit the same file at the same time: every
// change is made under the edit lock, never held while an answer is awaited,
// and what the answers named is checked again under it. Every change is on
// disk before the command says it is done.
#include "UEditCommands.h"

#include <cstring>

#include "../dialogue/UAsk.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"
#include "../records/UStudentForm.h"

namespace {

// Asks a record number; a number outside 1 to the record count is refused
// with nothing read or written (and the file left open, as it was opened).
bool AskRecordNumber(RecordFileState& RecordFile, std::string_view prompt, std::int32_t* number) {
  ShowPrompt(prompt);
  std::int32_t n = AskInteger();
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

}  // namespace

void AddRecord(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  // A file that cannot take one more record is refused before the form.
  RequireRoom(RecordFile, 1);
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
  if (!AskRecordNumber(RecordFile, "Введите номер записи, которую надо удалить: "_cp, &n)) return;
  BeginWriting(RecordFile, 0);
  if (!StillExists(RecordFile, n)) return;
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
  if (!AskRecordNumber(RecordFile, "Введите номер записи, которую надо изменить: "_cp, &n)) return;
  // The record the answer named, as it is when the number is accepted: the
  // form replaces that record, not whatever another copy puts in its place.
  StudentRecord named{};
  BeginReading(RecordFile);
  if (!StillExists(RecordFile, n)) return;
  ReadRecordNumber(RecordFile, n, named);
  EndLock(RecordFile);
  ShowLine("Введите новые значения для записи "_cp, n);
  StudentRecord buffer{};
  if (InputStudent(buffer)) {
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
