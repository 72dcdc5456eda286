// Test support: the fixed texts of the dialogue that many tests expect, as the
// program writes them (Windows-1251 bytes, lines ended by CR LF).
#pragma once

#include <string>
#include <string_view>

#include "ProgramRun.h"

// The line that starts every command's pass, after the menu.
inline const std::string Separator = "_____________________\r\n";

// The fixed first part of every menu pass.
std::string MenuText();

// A command that needs a record file when none is open: the line alone, and
// the whole pass after the menu.
inline const std::string NoFileOpen = Cp("Никакой файл не открыт! Откройте сначала нужный файл!") + "\r\n";
inline const std::string NoFileGuard = Separator + NoFileOpen;

// The questions of choices 1, 2 and 7 to 9, and the create question when the
// file exists.
inline const std::string CreatePrompt = Cp("Имя нового файла: ");
inline const std::string OpenPrompt = Cp("Имя файла для открытия: ");
inline const std::string SelectPrompt = Cp("Введите имя файла для оезультатов: ");
inline const std::string ExportPrompt = Cp("Введите имя текстового файла, в который нужно записать: ");
inline const std::string ImportPrompt = Cp("Введите имя текстового файла, из которого надо загрузить: ");
inline const std::string ReplaceQuestion = Cp("Файл с таким именем существует, заменить? (y/n): ");

// What choices 3, 6, 8 and 9 show on their way: the end of the entry form, the
// end of a listing, and the start and end of an export or import.
inline const std::string InputDone = Cp("Ввод закончен!");
inline const std::string ShowDone = Cp("Вывод закончен!");
inline const std::string ExportStarted = Cp("Типизированный файл открыт, обработка... ");
inline const std::string ImportStarted = Cp("Текстовый файл открыт, обработка... ");
inline const std::string Done = Cp("Выполнено!");

// The lines of choices 1, 2 and 7 that name the file (Windows-1251 bytes)
// they opened or created, and the end of the first for a search of output
// that leaves the name open.
std::string FileOpened(std::string_view name);
std::string FileCreated(std::string_view name);
inline const std::string OpenedEnd = Cp("\" открыт!\r\n");

// The selection's search, and the start of each line that names a record it found.
inline const std::string SearchStarted = Cp("Ищем записи, удовлетворяющие условию... ");
inline const std::string RecordFound = Cp("Найдена запись ");

// The ends of choices 3, 4 and 5, modify's refusal to write over a record
// another copy changed, and the refusal of a record number.
inline const std::string RecordAdded = Cp("Запись добавлена!");
inline const std::string RecordDeleted = Cp("удаляем... удалено!");
inline const std::string RecordModified = Cp("Запись изменена!");
inline const std::string ModifiedElsewhere = Cp("Запись изменена другой программой, ничего не записано.");
inline const std::string BadRecordNumber = Cp("Неверный номер записи.");
