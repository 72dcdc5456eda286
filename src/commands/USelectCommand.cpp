// The top-students selection.
#include "USelectCommand.h"

#include "../dialogue/UAsk.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"

void SelectTopStudents(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  ShowPrompt("Введите имя файла для оезультатов: "_cp);
  std::string resultName = AskLine();
  if (resultName.empty()) {
    ShowLine("Ошибка! Имя пусто!"_cp);
    return;
  }
  OpenExisting(RecordFile);
  if (IsSameFileAs(RecordFile, resultName)) {
    // Creating the result file would empty the file being searched.
    ShowLine("Ошибка! Это текущий файл, результаты нужно записать в другой файл."_cp);
    CloseFile(RecordFile);
    return;
  }
  RecordFileState result;
  BindName(result, resultName);
  OpenOrCreate(result);
  // Other copies of this program wait while the result is written, and
  // their edits of the current file wait while it is searched. The old
  // result is emptied within the same journaled change as the new one is
  // written, so that no end of the command leaves it emptied and unfilled.
  BeginReadingInto(RecordFile, result);
  DeclareChange(result, {{ChangeKind::ReplaceAll}});
  TruncateHere(result);
  ShowLine("Файл \""_cp, resultName, "\" создан!"_cp);
  ShowPrompt("Ищем записи, удовлетворяющие условию... "_cp);
  BatchReader records;
  StartReadingThrough(RecordFile, records);
  BatchWriter found;
  StartWritingThrough(result, found);
  std::int32_t number = 0;
  while (const StudentRecord* record = NextThrough(records)) {
    ++number;
    if (IsTopStudent(*record)) {
      ShowLine("Найдена запись "_cp, number);
      PutThrough(found, *record);
    }
  }
  FinishWritingThrough(result, found);
  // The result is on disk before the command ends.
  EndWriting(result);
  EndLock(RecordFile);
  CloseFile(RecordFile);
  CloseFile(result);
}
