// The workbook in a build without libxlsxwriter: --xlsx says it is missing.
#include "../base/UCp1251.h"
#include "UWorkbook.h"

// Starting a workbook fails here with one message, and the other calls do nothing or return false.
// The type is empty but complete, so that WorkbookClose can delete it.
struct Workbook {};

void WorkbookClose::operator()(Workbook* book) const {
  delete book;
}

bool WorkbooksWritten() {
  return false;
}

// `error` is written unchecked, so it must point to a string.
WorkbookWriter StartWorkbook(const std::string&, const std::vector<std::string>&, std::string* error) {
  *error = "--xlsx нет в этой сборке программы (она собрана без libxlsxwriter)"_cp;
  return nullptr;
}

void StartSheetTable(Workbook&, std::size_t, const std::vector<std::string>&,
                     const std::vector<std::string>&) {}

// Leaves the error text untouched: StartWorkbook has already set it.
bool AddSheetRow(Workbook&, std::size_t, const SheetRow&, std::string*) {
  return false;
}

bool FinishWorkbook(WorkbookWriter, const SheetChart*, std::string*) {
  return false;
}

// Fails through StartWorkbook, so both ways of writing give the same message.
bool WriteWorkbook(const std::string& path, const std::vector<Sheet>& sheets, const SheetChart*,
                   std::string* error) {
  std::vector<std::string> names;
  for (const Sheet& table : sheets) names.push_back(table.Name);
  return StartWorkbook(path, names, error) != nullptr;
}
