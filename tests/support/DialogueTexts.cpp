// The texts of the dialogue that are built from their parts.
#include "DialogueTexts.h"

// Builds the dialogue's expected texts by joining fixed parts. UTF-8 literals go through Cp, and
// the menu begins with Separator and ends with an unterminated prompt.
std::string MenuText() {
  const char* lines[] = {
      "Меню:",
      "1 - Создать файл",
      "2 - Открыть файл ",
      "3 - Добавить запись",
      "4 - Удалить запись",
      "5 - Изменить запись",
      "6 - Отобразить содержимое файла",
      "7 - Занести в отдельный файл записи о студентах, имеющих не более одной четверки за последнюю сессию",
      "8 - Из типизированного файла в текстовый",
      "9 - Из текстового файла в типизированный",
      "0 - Выход",
  };
  std::string text = Separator;
  for (const char* line : lines) {
    text += Cp(line);
    text += "\r\n";
  }
  return text + Cp("Ваш выбор: ");
}

// Only the literal passes through Cp: the name is already Windows-1251 bytes, which Cp would
// misread as UTF-8.
std::string FileOpened(std::string_view name) {
  return Cp("Файл \"") + std::string(name) + OpenedEnd;
}

std::string FileCreated(std::string_view name) {
  return Cp("Файл \"") + std::string(name) + Cp("\" создан!\r\n");
}
