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
    const std::int32_t count = RecordCount(RecordFile);
    StudentRecord buffer{};
    for (std::int32_t i = 1; i <= count; ++i) {
      ReadRecord(RecordFile, buffer);
      PrintStudent(static_cast<std::uint64_t>(i), buffer);
    }
  }
  EndLock(RecordFile);
  ShowLine("Вывод закончен!"_cp);
  // The file stays open; the next command's opening closes it first.
}
