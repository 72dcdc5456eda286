// Listing every record of the current record file under its number. At a
// terminal a listing longer than the screen goes through the user's pager,
// or, where there is none, pages itself.
#include "UShowCommand.h"

#include <string>

#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"
#include "../platform/UTerminal.h"
#include "../records/UStudentForm.h"

namespace {

int ListingLines(const StudentRecord& record) {
  return 1 + MeaningfulSessions(record);
}

// Whether the listing takes more lines than the screen has: a file of more
// records than it has rows does, and the records of a shorter one are
// counted.
bool LongerThanScreen(RecordFileState& RecordFile) {
  const int rows = ScreenRows();
  if (RecordCount(RecordFile) >= rows) return true;
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  int lines = 0;
  while (const StudentRecord* record = NextThrough(records)) lines += ListingLines(*record);
  return lines >= rows;
}

// Through the pager: false when there is none to start.
bool ThroughPager(RecordFileState& RecordFile) {
  OsPager pager;
  if (!OsStartPager(&pager)) return false;
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  std::uint64_t number = 0;
  std::string text;
  while (const StudentRecord* record = NextThrough(records)) {
    char listing[ListingLimit];
    char* end = ComposeListing(listing, ++number, *record, CommandLineEnd, ListingReader::Terminal);
    text.append(listing, static_cast<std::size_t>(end - listing));
    if (text.size() < 65536) continue;
    if (OsWriteToPager(pager, text) != OsOk) break;  // q: the pager has ended
    text.clear();
  }
  if (!text.empty()) (void)OsWriteToPager(pager, text);
  OsEndPager(pager);
  return true;
}

// A screen at a time, with a prompt of its own between them: Enter goes
// on, q (or й, the same key) stops.
void PagedHere(RecordFileState& RecordFile) {
  const int rows = ScreenRows() - 1;
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  std::uint64_t number = 0;
  int shown = 0;
  while (const StudentRecord* record = NextThrough(records)) {
    const int lines = ListingLines(*record);
    if (shown > 0 && shown + lines > rows) {
      ShowPrompt("-- далее (Enter, q) --"_cp);
      const std::string answer = AskLine();
      if (AnswerMissing() || answer == "q" || answer == "Q" || answer == "й"_cp || answer == "Й"_cp) return;
      shown = 0;
    }
    PrintStudent(++number, *record);
    shown += lines;
  }
}

}  // namespace

void ShowRecordFile(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  // Under the shared lock no copy of this program changes the file, so the
  // listing shows one state of it, every record whole.
  BeginReading(RecordFile);
  if (AtEnd(RecordFile)) {
    ShowLine("Файл пуст."_cp);
  } else if (AnswersAtTerminal() && LongerThanScreen(RecordFile)) {
    if (!ThroughPager(RecordFile)) PagedHere(RecordFile);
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
