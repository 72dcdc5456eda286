// The menu loop and its dispatch to the nine commands.
#include "UMainMenu.h"

#include <string>

#include "../commands/UEditCommands.h"
#include "../commands/UFileCommands.h"
#include "../commands/USelectCommand.h"
#include "../commands/UShowCommand.h"
#include "../records/URecordFile.h"
#include "../textexchange/UExport.h"
#include "../textexchange/UImport.h"
#include "UDialogue.h"

namespace {

void ShowMenu() {
  SeparatorLine();
  ShowLine("Меню:"_cp);
  ShowLine("1 - Создать файл"_cp);
  ShowLine("2 - Открыть файл "_cp);
  ShowLine("3 - Добавить запись"_cp);
  ShowLine("4 - Удалить запись"_cp);
  ShowLine("5 - Изменить запись"_cp);
  ShowLine("6 - Отобразить содержимое файла"_cp);
  ShowLine(
      "7 - Занести в отдельный файл записи о студентах, имеющих не более одной четверки за последнюю сессию"_cp);
  ShowLine("8 - Из типизированного файла в текстовый"_cp);
  ShowLine("9 - Из текстового файла в типизированный"_cp);
  ShowLine("0 - Выход"_cp);
  ShowPrompt("Ваш выбор: "_cp);
}

// Reads answers until one lies in 0 to 9; the end of input gives 0.
int AskChoice() {
  for (;;) {
    std::int32_t choice = AskInteger();
    if (choice >= 0 && choice <= 9) return choice;
    ShowLine("Некорректный ввод"_cp);
  }
}

}  // namespace

void MainMenu() {
  RecordFileState RecordFile;
  std::string CurrentFileName;
  for (;;) {
    ShowMenu();
    switch (AskChoice()) {
      case 0: return;
      case 1: CreateRecordFile(RecordFile, CurrentFileName); break;
      case 2: OpenRecordFile(RecordFile, CurrentFileName); break;
      case 3: AddRecord(RecordFile, CurrentFileName); break;
      case 4: DeleteRecord(RecordFile, CurrentFileName); break;
      case 5: ModifyRecord(RecordFile, CurrentFileName); break;
      case 6: ShowRecordFile(RecordFile, CurrentFileName); break;
      case 7: SelectTopStudents(RecordFile, CurrentFileName); break;
      case 8: ExportToText(RecordFile, CurrentFileName); break;
      case 9: ImportFromText(RecordFile, CurrentFileName); break;
      default: break;
    }
  }
}
