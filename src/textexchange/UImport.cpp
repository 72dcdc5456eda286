// The text import: records are written one by one as they are read, from the
// record file's first record on; the file is never shortened.
#include "UImport.h"

#include "../dialogue/UAsk.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"
#include "../records/UFileNames.h"
#include "UTextScan.h"

bool ReadRecordText(TextReader& text, StudentRecord& record, bool* hadContent) {
  *hadContent = false;
  if (!ReadFieldUpToColon(text, record.FullName, hadContent)) return false;
  record.Course = static_cast<std::uint8_t>(ReadTextInteger(text));
  record.Group = static_cast<std::uint8_t>(ReadTextInteger(text));
  *hadContent = true;
  SkipTextLine(text);
  // A course above 5 still reads no more session lines than the record holds.
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < 5; ++j) {
      ExamResult& exam = record.Sessions[s].Exams[j];
      // The export writes one blank after each mark, and the reading of the
      // mark leaves it: it separates the exams and is no part of the name.
      if (j > 0) SkipTextBlank(text);
      if (!ReadFieldUpToColon(text, exam.ExamName, hadContent)) return false;
      exam.Mark = static_cast<std::uint8_t>(ReadTextInteger(text));
    }
    SkipTextLine(text);
  }
  return true;
}

void ImportFromText(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  ShowPrompt("Введите имя текстового файла, из которого надо загрузить: "_cp);
  std::string name = AskLine();
  if (name.empty()) {
    ShowLine("Имя файла пусто"_cp);
    return;
  }
  if (!NameExists(name)) {
    ShowLine("Такого файла не существует!"_cp);
    return;
  }
  TextReader text;
  OpenTextFile(text, name, OpenHandleOf(RecordFile));
  ShowPrompt("Текстовый файл открыт, обработка... "_cp);
  // Other copies of this program wait until the import has written its
  // records; a file too large for record numbers is refused first.
  BeginWriting(RecordFile, 0);
  StudentRecord buffer{};
  bool droppedContent = false;
  while (!TextAtEnd(text)) {
    bool hadContent = false;
    if (!ReadRecordText(text, buffer, &hadContent)) {
      droppedContent = hadContent;
      break;
    }
    WriteRecord(RecordFile, buffer);
  }
  EndLock(RecordFile);
  ShowLine("Выполнено!"_cp);
  if (droppedContent) {
    ShowLine("Внимание: последняя запись текста не закончена и не загружена."_cp);
  }
  CloseTextFile(text);
  CloseFile(RecordFile);
}
