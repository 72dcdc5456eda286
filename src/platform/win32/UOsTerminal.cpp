// The console's own properties on Windows: its size, whether it shows
// colours, and the progress line on standard error.
#include <cstdlib>
#include <string>

#include "../UOsShared.h"
#include "../UTerminal.h"
#include "UOsSystem.h"

// Asks the console behind a standard handle for its window or mode; a redirected stream fails that
// call, which leads to the fallback: no size, no colours, no progress line, or the width from
// ColumnsOfEnvironment. Only the answer about standard error is kept between calls.
bool OsTerminalSize(int* rows, int* columns) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return false;
  // The window's edges are inclusive: Top 0 and Bottom 24 make 25 rows.
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  if (height <= 0 || width <= 0) return false;
  *rows = height;
  *columns = width;
  return true;
}

bool OsStandardErrorIsTerminal() {
  static const bool terminal = [] {
    DWORD mode = 0;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode) != 0;
  }();
  return terminal;
}

// The caller hands the returned length back as `shownBefore` next time, so that a shorter line can
// wipe a longer one.
std::size_t OsShowProgressLine(std::string_view line, std::size_t shownBefore) {
  if (!OsStandardErrorIsTerminal()) return 0;
  // As UTF-16, the console shows it whatever its code page.
  std::wstring text = L"\r";
  // Windows-1251 is single-byte, so one UTF-16 unit for each byte is room enough.
  std::wstring wide(line.size(), L'\0');
  const int length = MultiByteToWideChar(1251, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                                         static_cast<int>(wide.size()));
  if (length > 0) text.append(wide.data(), static_cast<std::size_t>(length));
  // After 20 characters, a line of 12 gets 8 blanks; an empty line blanks out all 20.
  if (shownBefore > line.size()) text.append(shownBefore - line.size(), L' ');
  text += L'\r';
  DWORD written = 0;
  (void)WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                      nullptr);
  return line.size();
}

bool OsTerminalHasColours() {
  // NO_COLOR counts only when it is not empty.
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int OsTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) &&
      info.srWindow.Right >= info.srWindow.Left) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return ColumnsOfEnvironment();
}
