// The one table of error codes and their texts.
#include "UErrorTexts.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "../platform/UErrorCodes.h"
#include "UCompose.h"
#include "UCp1251.h"

namespace {

// Names error codes from one table with two columns, one for the fatal report and one for the
// queries. Both lookups go through TextOf, and a code that is not in the table or has an empty
// text in the wanted column falls back to a prefix and its number. The report side writes into the
// caller's buffer, while the query side returns a string of its own.
struct ErrorText {
  int Code;
  std::string_view Report;  // empty: "I/O error N"
  std::string_view Query;   // empty: «ошибка ввода-вывода N»
};

// The first row with a code wins, so a second row for the same code would never be reached. A
// Report must fit ReportMessageLimit, as PutReportMessage copies it unchecked: the longest here,
// "Foreign journal beside the file", takes 31 of the 32 bytes.
constexpr ErrorText ErrorTexts[] = {
    {OsFileNotFound, "File not found", "нет такого файла"_cp},
    {OsPathNotFound, "Invalid filename", "нет такого пути"_cp},
    {OsTooManyOpenFiles, "Too many open files", "слишком много открытых файлов"_cp},
    {OsAccessDenied, "File access denied", "доступ запрещён"_cp},
    {OsNotReady, "", "это устройство или сокет, а не файл"_cp},
    {OsSharingViolation, "", "файл занят другой программой"_cp},
    {OsDiskFull, "", "нет места на диске"_cp},
    {OsInvalidName, "", "недопустимое имя файла"_cp},
    {OsFileTooLarge, "", "файл стал бы слишком большим"_cp},
    {OsIsDirectory, "", "это каталог, а не файл"_cp},
    {OsCannotResolveName, "", "слишком много символических ссылок"_cp},
    {ErrorReadBeyondEnd, "Read beyond end of file", ""},
    {ErrorDiskFull, "Disk full", ""},
    {ErrorNotOpenForInput, "", "поток закрыт"_cp},
    {ErrorNotOpenForOutput, "", "поток закрыт"_cp},
    {ErrorInvalidNumber, "Invalid numeric input", ""},
    {ErrorUnfinishedChange, "Unfinished change of the file",
     "незаконченное изменение (журнал рядом с файлом); файл должен открыть тот, кто может в него писать"_cp},
    {ErrorForeignJournal, "Foreign journal beside the file",
     "рядом с файлом лежит чужой журнал; удалите его, если он не нужен"_cp},
    {ErrorSeveralNames, "File has more than one name",
     "у файла несколько имён (жёстких ссылок): изменять его можно, когда имя одно"_cp},
    {ErrorNotJournaled, "Change outside its journal", "изменение вне его журнала"_cp},
    {ErrorWorkersAlive, "Change while workers run", "изменение файла, пока работают потоки"_cp},
};

const ErrorText* TextOf(int code) {
  for (const ErrorText& text : ErrorTexts) {
    if (text.Code == code) return &text;
  }
  return nullptr;
}

// The code's number after `prefix`: room for the prefix and 11 characters.
char* PutNumbered(char* out, std::string_view prefix, int code) {
  return PutNumber(PutText(out, prefix), code);
}

}  // namespace

char* PutReportMessage(char* out, int code) {
  const ErrorText* text = TextOf(code);
  // The null test comes first, as an unknown code has no row to look into. Prefix and number need
  // at most 10 + 11 = 21 bytes. No closing NUL is written on either path.
  if (text == nullptr || text->Report.empty()) return PutNumbered(out, "I/O error ", code);
  std::memcpy(out, text->Report.data(), text->Report.size());
  return out + text->Report.size();
}

std::string QueryMessage(int code) {
  const ErrorText* text = TextOf(code);
  if (text != nullptr && !text->Query.empty()) return std::string(text->Query);
  // The prefix takes 20 bytes and PutNumber lets the conversion use 20 more, which together exceed
  // ReportMessageLimit alone.
  char message[ReportMessageLimit + 32];
  return std::string(message, PutNumbered(message, "ошибка ввода-вывода "_cp, code));
}
