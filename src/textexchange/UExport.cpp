// The text export: one record buffer, one buffered text writer; the whole
// text is on disk, under its name, before the command says it is done.
#include "UExport.h"

#include "../base/UCompose.h"
#include "../base/UCp1251.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UProgress.h"
#include "../dialogue/UShow.h"
#include "../records/UFileNames.h"

namespace {

// The longest text of one record: every text at its field's capacity, every
// number of three digits, ten session lines.
constexpr std::size_t RecordTextLimit =
    NameLength + 2 + 3 + 1 + 3 + 1 + 2 +
    SessionCapacity * (ExamsPerSession * (ExamNameLength + 2 + 3 + 1) + 2);

char* ComposeRecordText(char* out, const StudentRecord& record) {
  out = PutField(out, record.FullName.Chars, TextOf(record.FullName).size());
  out = PutText(out, ": ");
  out = PutByte(out, record.Course);
  *out++ = ' ';
  out = PutByte(out, record.Group);
  out = PutText(out, " \r\n");
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      out = PutField(out, exam.ExamName.Chars, TextOf(exam.ExamName).size());
      out = PutText(out, ": ");
      out = PutByte(out, exam.Mark);
      *out++ = ' ';
    }
    out = PutText(out, "\r\n");
  }
  return out;
}

}  // namespace

void WriteRecordText(TextWriter& text, const StudentRecord& record, Here where) {
  FailUnless(PutComposed<RecordTextLimit>(TextBytes(text, where),
                                          [&](char* out) { return ComposeRecordText(out, record); }),
             where);
}

void ExportToText(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  ShowPrompt("Введите имя текстового файла, в который нужно записать: "_cp);
  TextWriter text;
  for (;;) {
    std::string name = AskLine(InputKind::FileName);
    if (name.empty()) {
      ShowLine("Имя файла пусто"_cp);
      return;
    }
    // Under the shared lock no copy of this program changes the records
    // while they are exported. The new text takes the old one's name only
    // when it is whole and synced; from its creation to then the
    // interrupting signals wait, so that Ctrl+C leaves the old text or the
    // whole new one.
    BeginReading(RecordFile);
    OsHoldInterrupts();
    if (!AnswersAtTerminal()) {
      CreateTextFile(text, name, OpenHandleOf(RecordFile));
      break;
    }
    // A person's slip is said and the name asked again, with nothing held
    // meanwhile.
    const int status = TryCreateTextFile(text, name, OpenHandleOf(RecordFile));
    if (status == OsOk) break;
    OsReleaseInterrupts();
    EndLock(RecordFile);
    ShowNameRefused(status);
    ShowPromptAgain();
  }
  ShowPrompt("Типизированный файл открыт, обработка... "_cp);
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  Progress progress;
  StartProgress(progress, "Экспорт"_cp, RecordCount(RecordFile));
  std::int64_t done = 0;
  while (const StudentRecord* record = NextThrough(records)) {
    WriteRecordText(text, *record);
    StepProgress(progress, ++done);
  }
  SyncTextFile(text);
  EndProgress(progress);
  OsReleaseInterrupts();
  EndLock(RecordFile);
  ShowLine("Выполнено!"_cp);
  CloseTextFile(text);
  CloseFile(RecordFile);
}
