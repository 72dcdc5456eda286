// The program's entry point: set-up, the command line, the menu, and the
// normal end.
#include <new>
#include <string>
#include <vector>

#include "../dialogue/UConsole.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UFailure.h"
#include "../dialogue/UShow.h"
#include "../platform/UPlatform.h"
#include "../queries/UQueries.h"
#include "UMainMenu.h"

#ifndef STUDENTS_VERSION
#error "the build passes the program's version as STUDENTS_VERSION"
#endif

namespace {

void ShowUsage() {
  ShowLine("students — база данных студентов в файле записей."_cp);
  ShowLine();
  ShowLine("Без аргументов программа открывает меню."_cp);
  ShowLine("Запросы только читают ФАЙЛ и выводят результат в кодировке системы:"_cp);
  ShowLine("  students count ФАЙЛ                  число записей"_cp);
  ShowLine("  students list ФАЙЛ [--csv|--json] [--from N] [--to M]"_cp);
  ShowLine("                                       записи с N-й по M-ю"_cp);
  ShowLine("  students find ТЕКСТ ФАЙЛ [--csv|--json]"_cp);
  ShowLine("                                       записи, в ФИО которых есть ТЕКСТ"_cp);
  ShowLine("  students best ФАЙЛ [--csv|--json]    лучшие студенты (как пункт 7)"_cp);
  ShowLine("  students check ФАЙЛ                  проверка записей"_cp);
  ShowLine("Загрузка записывает ФАЙЛ, только если во ВВОДЕ (UTF-8) нет ни одной ошибки:"_cp);
  ShowLine("  students load ФАЙЛ [--csv|--json] [--append] [ВВОД]"_cp);
  ShowLine("                                       записи из CSV или JSON Lines, как их"_cp);
  ShowLine("                                       выводит list, вместо записей ФАЙЛА"_cp);
  ShowLine("                                       (--append: после них); без ВВОДА"_cp);
  ShowLine("                                       или с «-» читает стандартный ввод"_cp);
  ShowLine("  students --help                      эта справка"_cp);
  ShowLine("  students --version                   версия программы"_cp);
  ShowLine();
  ShowLine("Других аргументов программа не принимает. Подробно: man students."_cp);
}

}  // namespace

int main(int argc, char** argv) {
  OsStartProcess(argv[0]);
  std::set_new_handler([] { FatalOutOfMemory(); });
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && IsQueryName(arguments[0])) OsExit(RunQuery(arguments));
  UseStandardConsole();
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    if (arguments[0] == "--help") {
      ShowUsage();
    } else {
      ShowLine("students ", STUDENTS_VERSION);
    }
  } else if (!arguments.empty()) {
    ReportUsageError("неизвестные аргументы"_cp);
    OsExit(QueryUsage);
  } else {
    MainMenu();
  }
  FinishOutput();
  OsExit(0);
}
