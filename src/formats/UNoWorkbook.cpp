// The workbook in a build without libxlsxwriter: --xlsx says it is missing.
#include "../base/UCp1251.h"
#include "UWorkbook.h"

bool WorkbooksWritten() {
  return false;
}

bool WriteWorkbook(const std::string&, const std::vector<Sheet>&, const SheetChart*, std::string* error) {
  *error = "--xlsx нет в этой сборке программы (она собрана без libxlsxwriter)"_cp;
  return false;
}
