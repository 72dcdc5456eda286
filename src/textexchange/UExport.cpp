// The text export: one record buffer, one buffered text writer.
#include "UExport.h"

#include "../shell/UDialogue.h"
#include "../shell/UGuard.h"

void WriteRecordText(TextFile& text, const StudentRecord& record) {
  WriteText(text, TextOf(record.FullName));
  WriteText(text, ": ");
  WriteTextNumber(text, record.Course);
  WriteText(text, " ");
  WriteTextNumber(text, record.Group);
  WriteText(text, " ");
  EndTextLine(text);
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      WriteText(text, TextOf(exam.ExamName));
      WriteText(text, ": ");
      WriteTextNumber(text, exam.Mark);
      WriteText(text, " ");
    }
    EndTextLine(text);
  }
}

void ExportToText(RecordFileState& RecordFile, std::string& CurrentFileName) {
  if (!PassesGuard(CurrentFileName)) return;
  OpenExisting(RecordFile);
  ShowPrompt("Введите имя текстового файла, в который нужно записать: "_cp);
  std::string name = AskLine();
  if (name.empty()) {
    ShowLine("Имя файла пусто"_cp);
    return;
  }
  TextFile text;
  CreateTextFile(text, name, RecordFile);
  ShowPrompt("Типизированный файл открыт, обработка... "_cp);
  // Under the shared lock no copy of this program changes the records
  // while they are exported.
  BeginReading(RecordFile);
  const std::int32_t count = RecordCount(RecordFile);
  StudentRecord buffer{};
  for (std::int32_t i = 0; i < count; ++i) {
    ReadRecord(RecordFile, buffer);
    WriteRecordText(text, buffer);
  }
  EndLock(RecordFile);
  ShowLine("Выполнено!"_cp);
  CloseTextFile(text);
  CloseFile(RecordFile);
}
