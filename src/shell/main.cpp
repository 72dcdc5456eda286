// The program's entry point: set-up, the menu, and the normal end.
#include <new>

#include "../platform/UPlatform.h"
#include "UDialogue.h"
#include "UMainMenu.h"

int main(int, char** argv) {
  OsStartProcess(argv[0]);
  std::set_new_handler([] { FatalOutOfMemory(); });
  UseStandardConsole();
  MainMenu();
  FinishOutput();
  OsExit(0);
}
