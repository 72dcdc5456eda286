// Creating and opening the current record file.
#include "UFileCommands.h"

#include "../shell/UDialogue.h"

namespace {

// 'Y', 'y' and the Windows-1251 letters 'Н' and 'н' (the Y key on a Russian
// keyboard) agree; every other answer declines.
bool AgreesToReplace(char answer) {
  auto byte = static_cast<unsigned char>(answer);
  return byte == 'Y' || byte == 'y' || byte == 0xCD || byte == 0xED;
}

}  // namespace

bool NameExists(const std::string& name, Here where) {
  bool exists = false;
  int status = OsIsExistingFile(name, &exists);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  return exists;
}

void CreateRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName) {
  SeparatorLine();
  ShowPrompt("Имя нового файла: "_cp);
  CurrentFileName = AskLine();
  if (CurrentFileName.empty()) {
    ShowLine("Имя файла пусто!"_cp);
    return;
  }
  if (NameExists(CurrentFileName)) {
    ShowPrompt("Файл с таким именем существует, заменить? (y/n): "_cp);
    if (!AgreesToReplace(AskChar())) {
      // The declined file stays untouched but becomes the current one, so
      // that later commands open the file the current name names.
      BindName(RecordFile, CurrentFileName);
      return;
    }
  }
  BindName(RecordFile, CurrentFileName);
  CreateEmpty(RecordFile);
  ShowLine("Файл \""_cp, CurrentFileName, "\" создан!"_cp);
  CloseFile(RecordFile);
}

void OpenRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName) {
  SeparatorLine();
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
