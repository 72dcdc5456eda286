// The terminal's own properties on a POSIX system: its size, whether it
// shows colours, and the progress line on standard error.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "../UTerminal.h"
#include "UOsSystem.h"

// Size questions go to descriptor 1 and the progress line to descriptor 2, so redirecting one
// leaves the other working; colour support is read from the environment alone.
bool OsTerminalSize(int* rows, int* columns) {
  winsize size{};
  if (::isatty(1) != 1 || ::ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

bool OsStandardErrorIsTerminal() {
  static const bool terminal = ::isatty(2) == 1;
  return terminal;
}

std::size_t OsShowProgressLine(std::string_view line, std::size_t shownBefore) {
  if (!OsStandardErrorIsTerminal()) return 0;
  std::string text = "\r";
  OsCp1251ToSystemText(line, text);
  // Blanks cover the tail of a longer earlier line: after 20 characters, a line of 15 gets 5. The
  // count uses the Windows-1251 bytes, one per character, as the converted text may be longer.
  if (shownBefore > line.size()) text.append(shownBefore - line.size(), ' ');
  text += '\r';
  (void)WriteAll(2, text.data(), text.size(), ErrorNotOpenForOutput);
  return line.size();
}

bool OsTerminalHasColours() {
  const char* term = std::getenv("TERM");
  const char* noColour = std::getenv("NO_COLOR");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb" &&
         (noColour == nullptr || *noColour == '\0');
}

int OsTerminalColumns() {
  winsize size{};
  // Zero rows do not matter here, unlike in OsTerminalSize; only a failed request or zero width
  // falls back.
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return ColumnsOfEnvironment();
}
