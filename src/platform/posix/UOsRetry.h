// The one rule for system calls that a signal interrupts: the call is made
// again, so that an EINTR never reaches the fatal report. Every call of the
// POSIX layer that can be interrupted goes through it (close excepted: on
// Linux an interrupted close has released the descriptor all the same).
#pragma once

#include <cerrno>

template <class Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}
