// The read-only queries' part of the POSIX layer: a read-only opening that
// refuses directories, and unconverted standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "../UPlatform.h"
#include "UOsErrors.h"
#include "UOsWriteAll.h"

int OsOpenReadOnly(const std::string& name, OsHandle* handle) {
  if (name.find('\0') != std::string::npos) return OsInvalidName;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return WindowsErrorCode(errno, &name);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return OsIsDirectory;
  }
  *handle = fd;
  return OsOk;
}

int OsWriteStandardOutputBytes(const char* data, std::int64_t size) {
  return WriteAll(1, data, static_cast<std::size_t>(size), ErrorNotOpenForOutput);
}
