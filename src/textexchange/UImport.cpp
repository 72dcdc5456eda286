// The text import: records are written one by one as they are read, from the
// record file's first record on; the file is never shortened.
#include "UImport.h"

#include "../commands/UFileCommands.h"
#include "../shell/UDialogue.h"
#include "../shell/UGuard.h"

bool ReadRecordText(TextFile& text, StudentRecord& record, bool* hadContent) {
  *hadContent = false;
  std::string name;
  if (!ReadUpToColon(text, 40, &name, hadContent)) return false;
  StoreText(record.FullName, name);
  record.Course = static_cast<std::uint8_t>(ReadTextInteger(text));
  record.Group = static_cast<std::uint8_t>(ReadTextInteger(text));
  *hadContent = true;
  SkipTextLine(text);
  // A course above 5 still reads no more session lines than the record holds.
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < 5; ++j) {
      ExamResult& exam = record.Sessions[s].Exams[j];
      // The export writes one blank after each mark; the reading of the mark
      // leaves it, so it is the first character here. It separates, it is no
      // part of the name: one more character is read in its place.
      const bool separated = j > 0;
      if (!ReadUpToColon(text, separated ? 11 : 10, &name, hadContent)) return false;
      if (separated && !name.empty() && name[0] == ' ') name.erase(0, 1);
      StoreText(exam.ExamName, name);
      exam.Mark = static_cast<std::uint8_t>(ReadTextInteger(text));
    }
    SkipTextLine(text);
  }
  return true;
}

void ImportFromText(RecordFileState& RecordFile, std::string& CurrentFileName) {
  if (!PassesGuard(CurrentFileName)) return;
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
  TextFile text;
  OpenTextFile(text, name, RecordFile);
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
