// The line editor on Windows is the console's own: its line input already
// edits a line and keeps a history of it, so the program reads the lines as
// the console hands them over and has no editor of its own.
#include "../UPlatform.h"
#include "../UTerminal.h"

bool OsLineEditorReady() {
  return false;
}

int OsEditLine(std::string_view, int, const std::vector<std::string>*, std::string* line) {
  line->clear();
  return OsNotSupported;
}
