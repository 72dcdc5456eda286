// Listing every record of the current record file under its number. At a
// terminal a listing longer than the screen is composed, under the file's
// shared lock, into a scratch file that no other program can open; the lock
// is given back, and only then does the person read it, through the user's
// pager or a screen at a time: another copy of the program changes the file
// meanwhile without waiting, and the listing read is the file as it was.
#include "UShowCommand.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UShow.h"
#include "../platform/UTerminal.h"
#include "../records/UScratchFile.h"
#include "../records/UStudentForm.h"

namespace {

// The listing moves between the scratch file, the pager and the screen in
// pieces of this size: the memory is the same for any number of records.
constexpr std::size_t PieceBytes = std::size_t{1} << 18;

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

void ListEveryRecord(RecordFileState& RecordFile) {
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  std::uint64_t number = 0;
  while (const StudentRecord* record = NextThrough(records)) PrintStudent(++number, *record);
}

// The listing as a terminal shows it, each line ended by a line feed.
struct ComposedListing {
  ScratchFile File;
  std::int64_t Size = 0;
};

// Under the lock: every record's listing into the scratch file. OsOk, or
// what failed (the temporary folder missing or full).
int ComposeIntoScratch(RecordFileState& RecordFile, ComposedListing& listing) {
  int status = OpenScratchFile(listing.File, 0);
  if (status != OsOk) return status;
  std::vector<char> piece(PieceBytes + ListingLimit);
  std::size_t used = 0;
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  std::uint64_t number = 0;
  for (;;) {
    const StudentRecord* record = NextThrough(records);
    if (record != nullptr) {
      // Tab at an exam name completes from the names the listing showed.
      RememberExamNames(*record);
      char* end =
          ComposeListing(piece.data() + used, ++number, *record, CommandLineEnd, ListingReader::Terminal);
      used = static_cast<std::size_t>(end - piece.data());
    }
    if (used > 0 && (used >= PieceBytes || record == nullptr)) {
      status = WriteScratchFile(listing.File, listing.Size, piece.data(), static_cast<std::int64_t>(used));
      if (status != OsOk) return status;
      listing.Size += static_cast<std::int64_t>(used);
      used = 0;
    }
    if (record == nullptr) return OsOk;
  }
}

// Reads the listing's bytes from `offset` on into `into`, at most its size;
// a failure ends the program as any failed file operation of the menu does.
std::size_t ReadListing(const ComposedListing& listing, std::int64_t offset, char* into, std::size_t most,
                        Here where = HereNow()) {
  const std::int64_t left = listing.Size - offset;
  const std::int64_t size = left < static_cast<std::int64_t>(most) ? left : static_cast<std::int64_t>(most);
  if (size > 0) FailUnless(ReadScratchFile(listing.File, offset, into, size), where);
  return static_cast<std::size_t>(size);
}

// Through the pager: false when there is none to start.
bool ThroughPager(const ComposedListing& listing) {
  OsPager pager;
  if (!OsStartPager(&pager)) return false;
  std::vector<char> piece(PieceBytes);
  for (std::int64_t at = 0; at < listing.Size;) {
    const std::int64_t left = listing.Size - at;
    const std::int64_t size =
        left < static_cast<std::int64_t>(PieceBytes) ? left : static_cast<std::int64_t>(PieceBytes);
    const int status = ReadScratchFile(listing.File, at, piece.data(), size);
    if (status != OsOk) {
      // The pager goes first: the report then has the terminal to itself.
      OsEndPager(pager);
      FailUnless(status, HereNow());
    }
    // q: the pager has ended.
    if (OsWriteToPager(pager, std::string_view(piece.data(), static_cast<std::size_t>(size))) != OsOk) break;
    at += size;
  }
  OsEndPager(pager);
  return true;
}

// The listing read back a record at a time: a record's text runs from its
// "№" at a line's start to the next one (no line of a session starts so, and
// the terminal's listing has no line feed inside a name).
struct ListingReaderState {
  const ComposedListing* Listing = nullptr;
  std::vector<char> Buffer = std::vector<char>(PieceBytes + ListingLimit);
  std::size_t Begin = 0;
  std::size_t End = 0;
  std::int64_t ReadUpTo = 0;  // the listing's bytes before it are in the buffer or shown
};

// The next record's text, lines ended by line feeds; empty at the end.
std::string_view NextRecordText(ListingReaderState& state) {
  // A whole record is in the buffer whenever one of its largest fits after
  // what is left, or the listing has no more.
  if (state.End - state.Begin <= ListingLimit && state.ReadUpTo < state.Listing->Size) {
    std::copy(state.Buffer.begin() + static_cast<std::ptrdiff_t>(state.Begin),
              state.Buffer.begin() + static_cast<std::ptrdiff_t>(state.End), state.Buffer.begin());
    state.End -= state.Begin;
    state.Begin = 0;
    const std::size_t got = ReadListing(*state.Listing, state.ReadUpTo, state.Buffer.data() + state.End,
                                        state.Buffer.size() - state.End);
    state.End += got;
    state.ReadUpTo += static_cast<std::int64_t>(got);
  }
  const std::string_view left(state.Buffer.data() + state.Begin, state.End - state.Begin);
  const std::string_view recordStart = "\n№"_cp;
  const std::size_t next = left.find(recordStart);
  const std::size_t length = next == std::string_view::npos ? left.size() : next + 1;
  state.Begin += length;
  return left.substr(0, length);
}

// A screen at a time, with a prompt of its own between them: Enter goes
// on, q (or й, the same key) stops. A record is never cut by the prompt.
void PagedHere(const ComposedListing& listing) {
  const int rows = ScreenRows() - 1;
  ListingReaderState state;
  state.Listing = &listing;
  int shown = 0;
  for (std::string_view record = NextRecordText(state); !record.empty(); record = NextRecordText(state)) {
    int lines = 0;
    for (const char c : record) lines += c == '\n' ? 1 : 0;
    if (shown > 0 && shown + lines > rows) {
      ShowPrompt("-- далее (Enter, q) --"_cp);
      const std::string answer = AskLine();
      if (AnswerMissing() || answer == "q" || answer == "Q" || answer == "й"_cp || answer == "Й"_cp) return;
      shown = 0;
    }
    while (!record.empty()) {
      const std::size_t end = record.find('\n');
      ShowLine(record.substr(0, end));
      record.remove_prefix(end == std::string_view::npos ? record.size() : end + 1);
    }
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
    EndLock(RecordFile);
  } else if (AnswersAtTerminal() && LongerThanScreen(RecordFile)) {
    ComposedListing listing;
    const int composed = ComposeIntoScratch(RecordFile, listing);
    if (composed == OsOk) {
      // The lock is never held while the person reads.
      EndLock(RecordFile);
      if (!ThroughPager(listing)) PagedHere(listing);
    } else {
      // Without room for the listing it is shown at once, as it is to a
      // redirected output, and nothing waits under the lock.
      ShowLine("Листать нельзя: "_cp, QueryMessage(composed), ".");
      ListEveryRecord(RecordFile);
      EndLock(RecordFile);
    }
    CloseScratchFile(listing.File);
  } else {
    ListEveryRecord(RecordFile);
    EndLock(RecordFile);
  }
  ShowLine("Вывод закончен!"_cp);
  // The file stays open; the next command's opening closes it first.
}
