// Hidden and scratch files on a POSIX system: the unguessable names this
// program gives the files it writes beside others and the removal of the ones
// dead processes left, the scratch files (unnamed where the file system
// allows) of the load beside its FILE and of the sort in the temporary
// folder, and the scratch folder of a workbook.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

constexpr std::string_view Prefix = ".students-";
constexpr std::string_view Suffix = ".tmp";
constexpr std::string_view Kinds[] = {"load-", ""};
constexpr time_t LeftAfterSeconds = 24 * 60 * 60;

// The process number a hidden name carries, or 0 when the name is not one
// of this program's.
pid_t ProcessOfName(std::string_view name) {
  if (!name.starts_with(Prefix) || !name.ends_with(Suffix)) return 0;
  std::string_view rest = name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
  for (std::string_view kind : Kinds) {
    if (!kind.empty() && rest.starts_with(kind)) {
      rest.remove_prefix(kind.size());
      break;
    }
  }
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return 0;
  pid_t pid = 0;
  for (char digit : rest.substr(0, dash)) {
    if (digit < '0' || digit > '9') return 0;
    pid = pid * 10 + (digit - '0');
  }
  return pid;
}

}  // namespace

int TemporaryNameIn(const std::string& folder, std::string_view kind, std::string* name) {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t part = RetryInterrupted([&] { return ::getrandom(bytes + got, sizeof(bytes) - got, 0); });
    if (part < 0) return errno;
    got += static_cast<std::size_t>(part);
  }
  static constexpr char Hex[] = "0123456789abcdef";
  std::string random;
  for (unsigned char byte : bytes) {
    random += Hex[byte >> 4];
    random += Hex[byte & 15];
  }
  name->assign(folder).append("/").append(Prefix).append(kind).append(std::to_string(::getpid()));
  name->append("-").append(random).append(Suffix);
  return 0;
}

void RemoveLeftTemporaries(const std::string& folder) {
  const int fd = RetryInterrupted(
      [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return;
  }
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(entries)) {
    const pid_t pid = ProcessOfName(entry->d_name);
    if (pid <= 0) continue;
    struct stat info {};
    if (RetryInterrupted([&] { return ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW); }) != 0)
      continue;
    const bool old = now - info.st_mtime > LeftAfterSeconds;
    const bool gone = pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
    if (old || gone) (void)RetryInterrupted([&] { return ::unlinkat(fd, entry->d_name, 0); });
  }
  ::closedir(entries);
}

int OsMakeScratchFolder(std::string* path) {
  const char* folder = std::getenv("TMPDIR");
  std::string name = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
  name.append("/students-XXXXXX");
  // mkdtemp makes it with mode 0700 under a name nobody could guess.
  if (::mkdtemp(name.data()) == nullptr) return WindowsErrorCode(errno);
  *path = name;
  return OsOk;
}

void OsRemoveScratchFolder(const std::string& path) {
  if (DIR* folder = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((path + "/" + name).c_str());
    }
    ::closedir(folder);
  }
  ::rmdir(path.c_str());
}

namespace {

// The file systems and kernels without unnamed files refuse O_TMPFILE with
// one of these.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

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
