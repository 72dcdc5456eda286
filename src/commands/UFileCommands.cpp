// Creating and opening the current record file.
#include "UFileCommands.h"

#include "../base/UCp1251.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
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
  constexpr std::string_view prompt = "Имя нового файла: "_cp;
  ShowPrompt(prompt);
  for (;;) {
    // The name becomes the current one only once it is settled, so that a
    // person who leaves the command on the way keeps the file they had.
    std::string name = AskLine(InputKind::FileName);
    if (name.empty()) {
      CurrentFileName.clear();
      ShowLine("Имя файла пусто!"_cp);
      return;
    }
    bool exists = false;
    if (!AnswersAtTerminal()) {
      exists = NameExists(name);
    } else if (const int status = TryNameExists(name, &exists); status != OsOk) {
      ShowNameRefused(status);
      ShowPromptAgain();
      continue;
    }
    if (exists) {
      ShowPrompt("Файл с таким именем существует, заменить? (y/n): "_cp);
      const std::string answer = AskLine();
      if (!AgreesToReplace(answer)) {
        // The declined file stays untouched but becomes the current one, so
        // that later commands open the file the current name names.
        CurrentFileName = name;
        BindName(RecordFile, CurrentFileName);
        return;
      }
    }
    if (!AnswersAtTerminal()) {
      CurrentFileName = name;
      BindName(RecordFile, CurrentFileName);
      CreateEmpty(RecordFile);  // on disk, name and all, before it is said
      ShowLine("Файл \""_cp, CurrentFileName, "\" создан!"_cp);
      CloseFile(RecordFile);
      return;
    }
    // A person's slip (a folder that is not there, no right, a name too
    // long) is said and the name asked again; the file they had stays
    // current meanwhile.
    // Two openings of one file in one process must not overlap: the old
    // one goes first, as BindName would make it.
    if (RecordFile.Mode == RecordFileMode::Open) CloseFile(RecordFile);
    RecordFileState made;
    BindName(made, name);
    if (const int status = TryCreateEmpty(made); status != OsOk) {
      ShowNameRefused(status);
      ShowPrompt(prompt);
      continue;
    }
    ShowLine("Файл \""_cp, name, "\" создан!"_cp);
    CloseFile(made);
    CurrentFileName = name;
    BindName(RecordFile, CurrentFileName);
    return;
  }
}

void OpenRecordFile(RecordFileState& RecordFile, std::string& CurrentFileName) {
  ShowPrompt("Имя файла для открытия: "_cp);
  for (;;) {
    std::string name = AskLine(InputKind::FileName);
    if (name.empty()) {
      CurrentFileName.clear();
      ShowLine("Имя файла пусто, поэтому файл не открыт."_cp);
      return;
    }
    if (!AnswersAtTerminal()) {
      CurrentFileName = name;
      if (!NameExists(CurrentFileName)) {
        ShowLine("Такого файла нет!"_cp);
        CurrentFileName.clear();
        return;
      }
      BindName(RecordFile, CurrentFileName);
      OpenExisting(RecordFile);  // proves that it can be opened for reading and writing
      CloseFile(RecordFile);
      ShowLine("Файл \""_cp, CurrentFileName, "\" открыт!"_cp);
      return;
    }
    // At a terminal a name that is not there, or cannot be opened, is asked
    // again, and the file that was current stays so meanwhile.
    bool exists = false;
    if (const int status = TryNameExists(name, &exists); status != OsOk) {
      ShowNameRefused(status);
      ShowPromptAgain();
      continue;
    }
    if (!exists) {
      RefuseAnswer("Такого файла нет!"_cp);
      continue;
    }
    if (RecordFile.Mode == RecordFileMode::Open) CloseFile(RecordFile);
    RecordFileState tried;
    BindName(tried, name);
    if (const int status = TryOpenExisting(tried); status != OsOk) {
      ShowNameRefused(status);
      ShowPromptAgain();
      continue;
    }
    CloseFile(tried);
    CurrentFileName = name;
    BindName(RecordFile, CurrentFileName);
    ShowLine("Файл \""_cp, CurrentFileName, "\" открыт!"_cp);
    return;
  }
}
