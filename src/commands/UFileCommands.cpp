// Creating and opening the current record file.
#include "UFileCommands.h"

#include "../dialogue/UAsk.h"
#include "../dialogue/UCp1251.h"
#include "../dialogue/UShow.h"
#include "../records/UFileNames.h"

namespace {

// An answer that begins with 'Y' or 'y' agrees ("yes" too). The Windows-1251
// letters 'Н' and 'н' (the Y key on a Russian keyboard) agree only standing
// alone, blanks after them allowed: as the first letter of a word they begin
// «нет», which must keep the file. Every other answer declines.
bool AgreesToReplace(const std::string& answer) {
  if (answer.empty()) return false;
  auto first = static_cast<unsigned char>(answer[0]);
  if (first == 'Y' || first == 'y') return true;
  if (first != 0xCD && first != 0xED) return false;
  return answer.find_first_not_of(" \t\r", 1) == std::string::npos;
}

}  // namespace

void CreateRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName) {
  ShowPrompt("Имя нового файла: "_cp);
  CurrentFileName = AskLine();
  if (CurrentFileName.empty()) {
    ShowLine("Имя файла пусто!"_cp);
    return;
  }
  if (NameExists(CurrentFileName)) {
    ShowPrompt("Файл с таким именем существует, заменить? (y/n): "_cp);
    if (!AgreesToReplace(AskLine())) {
      // The declined file stays untouched but becomes the current one, so
      // that later commands open the file the current name names.
      BindName(RecordFile, CurrentFileName);
      return;
    }
  }
  BindName(RecordFile, CurrentFileName);
  CreateEmpty(RecordFile);  // on disk, name and all, before it is said
  ShowLine("Файл \""_cp, CurrentFileName, "\" создан!"_cp);
  CloseFile(RecordFile);
}

void OpenRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName) {
  ShowPrompt("Имя файла для открытия: "_cp);
  CurrentFileName = AskLine();
  if (CurrentFileName.empty()) {
    ShowLine("Имя файла пусто, поэтому файл не открыт."_cp);
    return;
  }
  if (!NameExists(CurrentFileName)) {
    ShowLine("Такого файла нет!"_cp);
    CurrentFileName.clear();
    return;
  }
  BindName(RecordFile, CurrentFileName);
  OpenExisting(RecordFile);  // proves that it can be opened for reading and writing
  CloseFile(RecordFile);
  ShowLine("Файл \""_cp, CurrentFileName, "\" открыт!"_cp);
}
