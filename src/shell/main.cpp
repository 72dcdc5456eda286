// The program's entry point: set-up, the command line or the menu, and the
// normal end.
#include <new>
#include <string>
#include <vector>

#include "../base/UFailure.h"
#include "../dialogue/UConsole.h"
#include "../platform/UPlatform.h"
#include "UCommandLine.h"
#include "UMainMenu.h"

#ifndef STUDENTS_VERSION
#error "the build passes the program's version as STUDENTS_VERSION"
#endif

int main(int argc, char** argv) {
  OsStartProcess(argv[0]);
  std::set_new_handler([] { FatalOutOfMemory(); });
  if (argc > 1) OsExit(RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), STUDENTS_VERSION));
  UseStandardConsole();
  MainMenu();
  FinishOutput();
  OsExit(0);
}
