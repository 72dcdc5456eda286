// Listing every record of the current record file under its number.
#include "UShowCommand.h"

#include "../records/UStudentForm.h"
#include "../shell/UDialogue.h"
#include "../shell/UGuard.h"

void ShowRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName) {
  if (!PassesGuard(CurrentFileName)) return;
  OpenExisting(RecordFile);
  // Under the shared lock no copy of this program changes the file, so the
  // listing shows one state of it, every record whole.
  BeginReading(RecordFile);
  if (AtEnd(RecordFile)) {
    ShowLine("Файл пуст."_cp);
  } else {
    const std::int32_t count = RecordCount(RecordFile);
    StudentRecord buffer{};
    for (std::int32_t i = 1; i <= count; ++i) {
      ReadRecord(RecordFile, buffer);
      ShowPrompt("№"_cp, i, " ");
      PrintStudent(buffer);
    }
  }
  EndLock(RecordFile);
  ShowLine("Вывод закончен!"_cp);
  // The file stays open; the next command's opening closes it first.
}
