// The terminal's own properties on a POSIX system.
#include <sys/ioctl.h>
#include <unistd.h>

#include "../UTerminal.h"

bool OsTerminalSize(int* rows, int* columns) {
  winsize size{};
  if (::isatty(1) != 1 || ::ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
    return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}
