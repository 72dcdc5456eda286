// The top-students selection.
#include "USelectCommand.h"

#include "../base/UCp1251.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UProgress.h"
#include "../dialogue/UShow.h"
#include "../records/UFileNames.h"

void SelectTopStudents(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  ShowPrompt("Введите имя файла для оезультатов: "_cp);
  std::string resultName;
  RecordFileState result;
  for (;;) {
    resultName = AskLine(InputKind::FileName);
    if (resultName.empty()) {
      ShowLine("Ошибка! Имя пусто!"_cp);
      return;
    }
    const bool person = AnswersAtTerminal();
    // A name the system cannot spell or look up is a person's slip, said
    // before the current file is compared with it.
    bool exists = false;
    if (person) {
      if (const int status = TryNameExists(resultName, &exists); status != OsOk) {
        ShowNameRefused(status);
        ShowPromptAgain();
        continue;
      }
    }
    OpenExisting(RecordFile);
    if (IsSameFileAs(RecordFile, resultName)) {
      // Creating the result file would empty the file being searched. A
      // person is asked another name.
      if (!person) {
        ShowLine("Ошибка! Это текущий файл, результаты нужно записать в другой файл."_cp);
        CloseFile(RecordFile);
        return;
      }
      CloseFile(RecordFile);
      RefuseAnswer("Ошибка! Это текущий файл, результаты нужно записать в другой файл."_cp);
      continue;
    }
    BindName(result, resultName);
    if (!person) {
      OpenOrCreate(result);
      break;
    }
    const int status = TryOpenOrCreate(result);
    if (status == OsOk) break;
    ShowNameRefused(status);
    ShowPromptAgain();
  }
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
  Progress progress;
  StartProgress(progress, "Отбор"_cp, RecordCount(RecordFile));
  std::int32_t number = 0;
  while (const StudentRecord* record = NextThrough(records)) {
    ++number;
    if (IsTopStudent(*record)) {
      ShowLine("Найдена запись "_cp, number);
      PutThrough(found, *record);
    }
    StepProgress(progress, number);
  }
  FinishWritingThrough(result, found);
  // The result is on disk before the command ends.
  EndWriting(result);
  EndProgress(progress);
  EndLock(RecordFile);
  CloseFile(RecordFile);
  CloseFile(result);
}
