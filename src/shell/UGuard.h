// The guard with which every command on the current record file begins.
#pragma once

#include <string>

#include "../base/UCp1251.h"
#include "../dialogue/UShow.h"

inline constexpr std::string_view NoFileMessage = "Никакой файл не открыт! Откройте сначала нужный файл!"_cp;

// The guard of every command on the current record file: with no current
// file it shows NoFileMessage, and the command must not run.
inline bool HasCurrentFile(const std::string& CurrentFileName) {
  if (!CurrentFileName.empty()) return true;
  ShowLine(NoFileMessage);
  return false;
}
