// The workbook library's table where the library is a shared one: loaded by
// its name as installed (the build takes it from the library it found) the
// first time a workbook is written, since mapping it and what it brings
// (the zip and crypto libraries) at every start doubled the memory of every
// command. A library that is missing, or lacks a function, is said once:
// no workbook is written.
#include <iterator>

#include "../base/UCp1251.h"
#include "../base/UJoin.h"
#include "../platform/UPlatform.h"
#include "UWorkbookCalls.h"

namespace {

constexpr const char* Names[] = {
#define STUDENTS_WORKBOOK_NAME(name) #name,
    STUDENTS_WORKBOOK_CALLS(STUDENTS_WORKBOOK_NAME)
#undef STUDENTS_WORKBOOK_NAME
};
constexpr int Count = static_cast<int>(std::size(Names));

struct Loaded {
  WorkbookCalls Calls;
  std::string Error;  // Windows-1251; empty when Calls is whole
};

Loaded Load() {
  Loaded loaded;
  OsFunction found[Count] = {};
  int missing = 0;
  const int status = OsLoadLibraryFunctions(STUDENTS_XLSX_LIBRARY, Names, found, Count, &missing);
  if (status == OsModuleNotFound) {
    loaded.Error = Join("--xlsx не работает: не загружается библиотека книг "_cp, STUDENTS_XLSX_LIBRARY,
                        " (установите её пакет, "_cp, STUDENTS_XLSX_PACKAGE, ")");
    return loaded;
  }
  if (status != OsOk) {
    loaded.Error =
        Join("--xlsx не работает: в библиотеке книг "_cp, STUDENTS_XLSX_LIBRARY, " нет функции "_cp,
             Names[missing], " (нужна версия, с которой собрана программа)"_cp);
    return loaded;
  }
  int i = 0;
#define STUDENTS_WORKBOOK_FOUND(name) loaded.Calls.name = reinterpret_cast<decltype(&::name)>(found[i++]);
  STUDENTS_WORKBOOK_CALLS(STUDENTS_WORKBOOK_FOUND)
#undef STUDENTS_WORKBOOK_FOUND
  return loaded;
}

}  // namespace

const WorkbookCalls* WorkbookLibrary(std::string* error) {
  static const Loaded loaded = Load();
  if (!loaded.Error.empty()) {
    *error = loaded.Error;
    return nullptr;
  }
  return &loaded.Calls;
}
