// Listing every record of the current record file under its number.
#include "UShowCommand.h"

#include "../dialogue/UCompose.h"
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
    const bool delivered = ShowsDeliveredAtOnce();
    constexpr std::size_t EntryLimit = "№"_cp.size() + CountDigitsLimit + 1 + ListingLimit;
    for (std::int32_t i = 1; i <= count; ++i) {
      ReadRecord(RecordFile, buffer);
      if (delivered) {
        ShowPrompt("№"_cp, i, " ");
        PrintStudent(buffer);
        continue;
      }
      // Redirected output: the number and the listing in one piece.
      AppendComposed<EntryLimit>([&](char* out) {
        out = PutText(out, "№"_cp);
        out = PutCount(out, static_cast<std::uint32_t>(i));
        *out++ = ' ';
        return ComposeListing(out, buffer);
      });
    }
  }
  EndLock(RecordFile);
  ShowLine("Вывод закончен!"_cp);
  // The file stays open; the next command's opening closes it first.
}
