// Adding, deleting and modifying records of the current record file.
#include "UEditCommands.h"

#include "../records/UStudentForm.h"
#include "../shell/UDialogue.h"
#include "../shell/UGuard.h"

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

}  // namespace

void AddRecord(RecordFileState& RecordFile, std::string& CurrentFileName) {
  if (!PassesGuard(CurrentFileName)) return;
  OpenExisting(RecordFile);
  SeekRecord(RecordFile, RecordCount(RecordFile));
  StudentRecord buffer{};
  if (InputStudent(buffer)) {
    WriteRecord(RecordFile, buffer);
    ShowLine("Запись добавлена!"_cp);
  }
  CloseFile(RecordFile);
}

void DeleteRecord(RecordFileState& RecordFile, std::string& CurrentFileName) {
  if (!PassesGuard(CurrentFileName)) return;
  OpenExisting(RecordFile);
  std::int32_t n = 0;
  if (!AskRecordNumber(RecordFile, "Введите номер записи, которую надо удалить: "_cp, &n)) return;
  ShowPrompt("удаляем... "_cp);
  StudentRecord buffer{};
  SeekRecord(RecordFile, RecordCount(RecordFile) - 1);
  ReadRecord(RecordFile, buffer);
  SeekRecord(RecordFile, n - 1);
  WriteRecord(RecordFile, buffer);
  SeekRecord(RecordFile, RecordCount(RecordFile) - 1);
  TruncateHere(RecordFile);
  ShowLine("удалено!"_cp);
  CloseFile(RecordFile);
}

void ModifyRecord(RecordFileState& RecordFile, std::string& CurrentFileName) {
  if (!PassesGuard(CurrentFileName)) return;
  OpenExisting(RecordFile);
  std::int32_t n = 0;
  if (!AskRecordNumber(RecordFile, "Введите номер записи, которую надо изменить: "_cp, &n)) return;
  SeekRecord(RecordFile, n - 1);
  ShowLine("Введите новые значения для записи "_cp, n);
  StudentRecord buffer{};
  if (InputStudent(buffer)) {
    WriteRecord(RecordFile, buffer);
    ShowLine("Запись изменена!"_cp);
  }
  CloseFile(RecordFile);
}
