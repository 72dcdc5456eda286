// The files a record file keeps beside its real name (its rollback journal)
// on a POSIX system: the real name found from the open file itself, what lies
// at a name beside it looked at without following a link or waiting on a
// FIFO, and a new one created only where nothing is.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

int PathOf(const std::string& name, bool systemName, std::string* path) {
  if (HasNul(name)) return OsInvalidName;
  if (!systemName) return SystemName(name, path);
  *path = name;
  return OsOk;
}

// realpath(3) of an existing name, every link on the way resolved.
int RealPath(const std::string& path, std::string* real) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (resolved == nullptr) return WindowsErrorCode(errno, &path);
  *real = resolved.get();
  return OsOk;
}

// The owner's name for a message, or its number when it has none.
std::string OwnerText(uid_t owner) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return std::to_string(owner);
}

}  // namespace

int OsFinalPathOf(OsHandle handle, const std::string& name, bool systemName, std::string* path) {
  struct stat open {};
  if (RetryInterrupted([&] { return ::fstat(static_cast<int>(handle), &open); }) != 0)
    return WindowsErrorCode(errno);
  // The kernel's own name of the opening follows every link the opening
  // followed; where /proc is missing, the name is resolved again and must
  // still be the file that is open.
  char target[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(static_cast<int>(handle));
  const ssize_t length = ::readlink(self.c_str(), target, PATH_MAX);
  if (length > 0 && target[0] == '/') {
    std::string found(target, static_cast<std::size_t>(length));
    struct stat named {};
    if (::stat(found.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
      *path = found;
      return OsOk;
    }
  }
  std::string spelled;
  int status = PathOf(name, systemName, &spelled);
  if (status == OsOk) status = RealPath(spelled, path);
  if (status != OsOk) return status;
  struct stat named {};
  if (::stat(path->c_str(), &named) != 0) return WindowsErrorCode(errno, path);
  // Renamed or removed since it was opened: no name can be trusted.
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino ? OsOk : OsFileNotFound;
}

int OsFinalPathOfNew(const std::string& name, bool systemName, std::string* path) {
  std::string spelled;
  int status = PathOf(name, systemName, &spelled);
  if (status != OsOk) return status;
  std::string folder;
  status = RealPath(FolderOfPath(spelled), &folder);
  if (status != OsOk) return status;
  const std::string last = LastNameOfPath(spelled);
  *path = folder == "/" ? "/" + last : folder + "/" + last;
  return OsOk;
}

std::string OsFinalPathText(const std::string& path) {
  return NameFromSystem(path);
}

int OsLinkCount(OsHandle handle, std::int64_t* links) {
  struct stat info {};
  if (RetryInterrupted([&] { return ::fstat(static_cast<int>(handle), &info); }) != 0)
    return WindowsErrorCode(errno);
  *links = static_cast<std::int64_t>(info.st_nlink);
  return OsOk;
}

int OsOpenBesideForReading(const std::string& path, OsHandle file, OsHandle* handle, OsBesideFacts* facts) {
  *handle = OsNoHandle;
  *facts = OsBesideFacts{};
  if (HasNul(path)) return OsInvalidName;
  struct stat owner {};
  if (RetryInterrupted([&] { return ::fstat(static_cast<int>(file), &owner); }) != 0)
    return WindowsErrorCode(errno);
  struct stat seen {};
  if (RetryInterrupted([&] { return ::lstat(path.c_str(), &seen); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return OsOk;  // nothing there
    return WindowsErrorCode(errno, &path);
  }
  facts->Owner = OwnerText(seen.st_uid);
  facts->OwnedAlike = seen.st_uid == owner.st_uid || seen.st_uid == 0;
  facts->Links = static_cast<std::int64_t>(seen.st_nlink);
  if (S_ISLNK(seen.st_mode)) {
    facts->Kind = OsEntryKind::Link;
    return OsOk;
  }
  if (!S_ISREG(seen.st_mode)) {
    facts->Kind = OsEntryKind::Other;
    return OsOk;
  }
  // Whatever took the name since the look is never followed or waited on,
  // and is looked at again through the opening itself.
  const int fd = RetryInterrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) {
    if (errno == ENOENT) {
      *facts = OsBesideFacts{};
      return OsOk;
    }
    if (errno == ELOOP) {
      facts->Kind = OsEntryKind::Link;
      return OsOk;
    }
    return WindowsErrorCode(errno, &path);
  }
  struct stat opened {};
  if (RetryInterrupted([&] { return ::fstat(fd, &opened); }) != 0) {
    const int failure = WindowsErrorCode(errno, &path);
    ::close(fd);
    return failure;
  }
  facts->Owner = OwnerText(opened.st_uid);
  facts->OwnedAlike = opened.st_uid == owner.st_uid || opened.st_uid == 0;
  facts->Links = static_cast<std::int64_t>(opened.st_nlink);
  if (!S_ISREG(opened.st_mode)) {
    facts->Kind = OsEntryKind::Other;
    ::close(fd);
    return OsOk;
  }
  facts->Kind = OsEntryKind::File;
  *handle = fd;
  return OsOk;
}

int OsCreateBeside(const std::string& path, OsHandle* handle) {
  if (HasNul(path)) return OsInvalidName;
  const int fd = RetryInterrupted([&] {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  });
  if (fd < 0) return WindowsErrorCode(errno, &path);
  *handle = fd;
  return OsOk;
}

int OsRemovePath(const std::string& path) {
  if (HasNul(path)) return OsInvalidName;
  if (RetryInterrupted([&] { return ::unlink(path.c_str()); }) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? OsOk : WindowsErrorCode(errno, &path);
  }
  return OsSyncFolderOfSystemName(path);
}

int OsMayChangeFolderOfPath(const std::string& path, bool* may) {
  if (HasNul(path)) return OsInvalidName;
  *may = ::access(FolderOfPath(path).c_str(), W_OK | X_OK) == 0;
  return OsOk;
}

int OsSyncFolderOfPath(const std::string& path) {
  return OsSyncFolderOfSystemName(path);
}
