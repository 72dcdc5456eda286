// Files on a POSIX system: record files opened shared and without locks, text
// files, sizes, positioned transfers, and the look-ups by name and identity.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "../UPlatform.h"
#include "UOsErrors.h"
#include "UOsNames.h"

namespace {

// `path` is the name in the system's own form.
int FailureOf(const std::string& path) {
  return WindowsErrorCode(errno, &path);
}

// A name typed with a NUL byte in it would reach the system cut short and
// denote another file; such a name is refused as invalid instead.
bool HasNul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

int OpenWith(const std::string& name, int flags, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  std::string path;
  int named = SystemName(name, &path);
  if (named != OsOk) return named;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailureOf(path);
  *handle = fd;
  return OsOk;
}

// The Windows openings of text files share with readers only, so they are
// refused while this program has the same file open for writing. POSIX
// openings never refuse each other; the identity comparison stands in for it.
bool HeldElsewhere(OsHandle heldForWriting, const std::string& name) {
  return heldForWriting != OsNoHandle && OsIsSameFile(heldForWriting, name);
}

}  // namespace

int OsOpenReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, O_RDWR, handle);
}

int OsCreateReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, O_RDWR | O_CREAT | O_TRUNC, handle);
}

int OsOpenForReading(const std::string& name, OsHandle heldForWriting, OsHandle* handle) {
  if (HeldElsewhere(heldForWriting, name)) return OsSharingViolation;
  // A FIFO would hold the opening until a writer comes; open without waiting,
  // then read in the ordinary blocking way.
  int status = OpenWith(name, O_RDONLY | O_NONBLOCK, handle);
  if (status != OsOk) return status;
  int fd = static_cast<int>(*handle);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return OsOk;
}

int OsCreateForWriting(const std::string& name, OsHandle heldForWriting, OsHandle* handle) {
  if (HeldElsewhere(heldForWriting, name)) return OsSharingViolation;
  return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

int OsReadAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  char* into = static_cast<char*>(buffer);
  std::int64_t total = 0;
  while (total < size) {
    ssize_t got = ::pread(static_cast<int>(handle), into + total, static_cast<size_t>(size - total),
                          static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return WindowsErrorCode(errno);
    }
    if (got == 0) break;
    total += got;
  }
  *done = total;
  return OsOk;
}

int OsWriteAt(OsHandle handle, std::int64_t offset, const void* data, std::int64_t size, std::int64_t* done) {
  const char* from = static_cast<const char*>(data);
  std::int64_t total = 0;
  while (total < size) {
    ssize_t put = ::pwrite(static_cast<int>(handle), from + total, static_cast<size_t>(size - total),
                           static_cast<off_t>(offset + total));
    if (put < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return WindowsErrorCode(errno);
    }
    if (put == 0) break;
    total += put;
  }
  *done = total;
  return OsOk;
}

int OsRead(OsHandle handle, void* buffer, std::int64_t size, std::int64_t* done) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle), buffer, static_cast<size_t>(size));
    if (got >= 0) {
      *done = got;
      return OsOk;
    }
    if (errno != EINTR) {
      *done = 0;
      return WindowsErrorCode(errno);
    }
  }
}

int OsWrite(OsHandle handle, const void* data, std::int64_t size) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = ::write(static_cast<int>(handle), from, static_cast<size_t>(size));
    if (put < 0) {
      if (errno == EINTR) continue;
      return WindowsErrorCode(errno);
    }
    if (put == 0) return OsDiskFull;
    from += put;
    size -= put;
  }
  return OsOk;
}

int OsFileSize(OsHandle handle, std::int64_t* size) {
  struct stat info {};
  if (::fstat(static_cast<int>(handle), &info) != 0) return WindowsErrorCode(errno);
  *size = info.st_size;
  return OsOk;
}

int OsSetFileSize(OsHandle handle, std::int64_t size) {
  int result;
  do {
    result = ::ftruncate(static_cast<int>(handle), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? OsOk : WindowsErrorCode(errno);
}

int OsClose(OsHandle handle) {
  // A close interrupted by a signal has released the descriptor all the same
  // on Linux; only a reported failure of the file itself counts.
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return WindowsErrorCode(errno);
  return OsOk;
}

int OsCheckName(const std::string& name) {
  std::string path;
  return SystemName(name, &path);
}

bool OsIsExistingFile(const std::string& name) {
  if (HasNul(name)) return false;
  std::string path;
  if (SystemName(name, &path) != OsOk) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool OsIsSameFile(OsHandle handle, const std::string& name) {
  struct stat held {};
  struct stat named {};
  if (HasNul(name)) return false;
  std::string path;
  if (SystemName(name, &path) != OsOk) return false;
  if (::fstat(static_cast<int>(handle), &held) != 0) return false;
  if (::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}
