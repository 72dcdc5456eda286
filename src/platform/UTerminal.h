// What the program does for a person at a terminal beyond reading and
// writing its streams: the screen's size, the line editor with its
// histories, the pager and the progress line. Every function here is safe
// to call on redirected streams, where it does nothing or says no.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The rows and columns of the terminal at standard output, in *rows and
// *columns; false (and both untouched) when it is no terminal or does not
// tell.
bool OsTerminalSize(int* rows, int* columns);
