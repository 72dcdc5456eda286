// The one loop of the POSIX layer that writes all of a run of bytes to a
// descriptor: the console, standard output and the text files use it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "../UErrorCodes.h"
#include "UOsErrors.h"
#include "UOsRetry.h"

// Writes all `size` bytes, as many requests as the system needs. A
// descriptor that is not open gives `closed`; a request that moves nothing
// is a full disk.
inline int WriteAll(int fd, const char* data, std::size_t size, int closed) {
  while (size > 0) {
    const ssize_t put = RetryInterrupted([&] { return ::write(fd, data, size); });
    if (put < 0) return errno == EBADF ? closed : WindowsErrorCode(errno);
    if (put == 0) return OsDiskFull;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return OsOk;
}
