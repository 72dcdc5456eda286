// The load's part of the POSIX layer: the record file it writes, by the name
// the command line gave, and the scratch file that holds the checked records
// until they are written, unnamed where the file system allows; and the
// scratch file in the temporary folder (a sort's runs, a paged listing), made
// the same way.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsErrors.h"
#include "UOsNames.h"
#include "UOsRetry.h"
#include "UOsTemporary.h"

namespace {

// The file systems and kernels without unnamed files refuse O_TMPFILE with
// one of these.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

}  // namespace

int OsOpenLoadTarget(const std::string& name, bool create, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_EXCL : 0);
  const int fd = RetryInterrupted([&] { return ::open(name.c_str(), flags, 0666); });
  if (fd < 0) return errno == EISDIR ? OsIsDirectory : WindowsErrorCode(errno, &name);
  *handle = fd;
  return OsOk;
}

int OsRemoveFile(const std::string& name) {
  if (HasNul(name)) return OsInvalidName;
  return RetryInterrupted([&] { return ::unlink(name.c_str()); }) == 0 ? OsOk
                                                                       : WindowsErrorCode(errno, &name);
}

namespace {

// A new empty file in `folder` that no other program can open by name:
// unnamed where the file system allows, else made under a name nobody can
// guess and removed at once.
int OpenScratchIn(const std::string& folder, std::string_view kind, OsHandle* handle) {
  // Unnamed, no other program can open it; its permissions are those a
  // new file gets, for the case that it takes FILE's name (OsNameScratch).
  int fd = RetryInterrupted([&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
  if (fd >= 0) {
    *handle = fd;
    return OsOk;
  }
  // ENOENT is also what a missing folder gives: the named way tells them apart.
  if (!NoUnnamedFiles(errno)) return WindowsErrorCode(errno, &folder);
  RemoveLeftTemporaries(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path;
    const int unnamed = TemporaryNameIn(folder, kind, &path);
    if (unnamed != 0) return WindowsErrorCode(unnamed);
    fd = RetryInterrupted([&] {
      return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    });
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return WindowsErrorCode(errno, &path);
    if (RetryInterrupted([&] { return ::unlink(path.c_str()); }) != 0) {
      const int failure = WindowsErrorCode(errno, &path);
      ::close(fd);
      return failure;
    }
    *handle = fd;
    return OsOk;
  }
  return OsFileExists;
}

}  // namespace

int OsOpenScratchBeside(const std::string& name, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  return OpenScratchIn(FolderOfPath(name), "load-", handle);
}

int OsOpenTemporaryScratch(OsHandle* handle, std::string* folder) {
  // TMPDIR as the shell tools take it: an absolute folder, else /tmp.
  const char* named = std::getenv("TMPDIR");
  *folder = named != nullptr && named[0] == '/' ? named : "/tmp";
  return OpenScratchIn(*folder, "scratch-", handle);
}

int OsNameScratch(OsHandle handle, const std::string& name, bool* named) {
  *named = false;
  if (HasNul(name)) return OsOk;
  // An unnamed file takes a name through /proc; a named scratch file was
  // removed at once and can take none (the link then fails).
  const std::string self = "/proc/self/fd/" + std::to_string(static_cast<int>(handle));
  if (RetryInterrupted(
          [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); }) != 0) {
    // The name taken meanwhile, no /proc, a scratch file that had a name, a
    // file system without links: the records are copied instead. Anything
    // else would fail the copy as well, and is reported.
    const int error = errno;
    if (error == EEXIST || error == ENOENT || error == EXDEV || error == EPERM || error == EOPNOTSUPP ||
        error == EMLINK || error == ENOSYS)
      return OsOk;
    return WindowsErrorCode(error, &name);
  }
  *named = true;
  return OsSyncFolderOfSystemName(name);
}

int OsReadInputAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  return OsReadAt(handle, offset, buffer, size, done);
}
