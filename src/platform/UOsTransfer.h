// The one loop that moves the whole of a run of bytes, over the one request
// each system makes: a request may move fewer bytes than asked (a pipe, a
// signal, a transfer larger than one request takes), and the rest is asked
// for again, so that no caller ever sees a short transfer it did not mean.
// Pure computation around the request it is handed, no system call.
#pragma once

#include <cstdint>

#include "UErrorCodes.h"

// Moves `size` bytes: `request(at, left, &moved)` moves up to `left` bytes
// starting `at` bytes into the run, tells in `moved` how many it moved and
// returns OsOk or the error number; a system's request carries on by itself
// where a signal merely interrupted it (EINTR). A request that moves nothing
// ends the run with *done below `size`: the end of the file for a read, a
// full disk for a write, which the caller names. A failed request ends it
// with its error, *done telling what had moved before.
template <class Request>
int TransferAll(std::int64_t size, std::int64_t* done, Request request) {
  std::int64_t total = 0;
  while (total < size) {
    std::int64_t moved = 0;
    const int status = request(total, size - total, &moved);
    if (status != OsOk) {
      *done = total;
      return status;
    }
    if (moved <= 0) break;
    total += moved;
  }
  *done = total;
  return OsOk;
}
