// The menu loop and its dispatch to the nine commands.
#include "UMainMenu.h"

#include <string>

#include "../base/UCp1251.h"
#include "../commands/UEditCommands.h"
#include "../commands/UFileCommands.h"
#include "../commands/USelectCommand.h"
#include "../commands/UShowCommand.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UShow.h"
#include "../records/URecordFile.h"
#include "../textexchange/UExport.h"
#include "../textexchange/UImport.h"
#include "UGuard.h"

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

// Reads answers until one lies in 0 to 9; the end of input gives 0. At a
// terminal the prompt comes again after the refusal; a script's answers are
// read on without it, as they always were.
int AskChoice() {
  for (;;) {
    std::int32_t choice = AskInteger();
    if (choice >= 0 && choice <= 9) return choice;
    RefuseAnswer("Некорректный ввод"_cp);
  }
}

// One menu choice: its command, and whether it works on the current record
// file, which then has to be there before the command may run.
struct MenuCommand {
  void (*Run)(RecordFileState& RecordFile, std::string& CurrentFileName);
  bool NeedsCurrentFile;
};

constexpr MenuCommand Commands[] = {
    {nullptr, false},           // 0 ends the program
    {CreateRecordFile, false},  // 1
    {OpenRecordFile, false},    // 2
    {AddRecord, true},          // 3
    {DeleteRecord, true},       // 4
    {ModifyRecord, true},       // 5
    {ShowRecordFile, true},     // 6
    {SelectTopStudents, true},  // 7
    {ExportToText, true},       // 8
    {ImportFromText, true},     // 9
};

}  // namespace

void MainMenu() {
  RecordFileState RecordFile;
  std::string CurrentFileName;
  for (;;) {
    ShowMenu();
    const int choice = AskChoice();
    if (choice == 0) return;
    const MenuCommand& command = Commands[choice];
    SeparatorLine();
    if (command.NeedsCurrentFile && !HasCurrentFile(CurrentFileName)) continue;
    // At a terminal the person may leave the command at any question; what
    // it had not yet written stays unwritten, and the menu comes again.
    LetAnswersAbandon(true);
    try {
      command.Run(RecordFile, CurrentFileName);
    } catch (const CommandAbandoned&) {
      ResumeAfterAbandoned();
      ShowLine("Отменено."_cp);
    }
    LetAnswersAbandon(false);
  }
}
