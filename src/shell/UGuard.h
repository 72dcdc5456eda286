// The guard with which every command on the current record file begins.
#pragma once

#include <string>

#include "UDialogue.h"

inline constexpr std::string_view NoFileMessage = "Никакой файл не открыт! Откройте сначала нужный файл!"_cp;

// Shows the separator line; with no current file also NoFileMessage, and then
// the command must return without touching the record file.
inline bool PassesGuard(const std::string& CurrentFileName) {
  SeparatorLine();
  if (!CurrentFileName.empty()) return true;
  ShowLine(NoFileMessage);
  return false;
}
