// Listing every record of the current record file under its number.
#include "UShowCommand.h"

#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"
#include "../records/UStudentForm.h"

void ShowRecordFile(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  // Under the shared lock no copy of this program changes the file, so the
  // listing shows one state of it, every record whole.
  BeginReading(RecordFile);
  if (AtEnd(RecordFile)) {
    ShowLine("Файл пуст."_cp);
  } else {
    BatchReader records;
    StartReadingThrough(RecordFile, records);
    std::uint64_t number = 0;
    while (const StudentRecord* record = NextThrough(records)) PrintStudent(++number, *record);
  }
  EndLock(RecordFile);
  ShowLine("Вывод закончен!"_cp);
  // The file stays open; the next command's opening closes it first.
}
