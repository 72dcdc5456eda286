// The workbook library's table where the library is linked into the program
// (the Windows program, which carries it statically): its own functions.
#include "UWorkbookCalls.h"

const WorkbookCalls* WorkbookLibrary(std::string*) {
  static const WorkbookCalls calls = [] {
    WorkbookCalls linked;
#define STUDENTS_WORKBOOK_LINKED(name) linked.name = &::name;
    STUDENTS_WORKBOOK_CALLS(STUDENTS_WORKBOOK_LINKED)
#undef STUDENTS_WORKBOOK_LINKED
    return linked;
  }();
  return &calls;
}
