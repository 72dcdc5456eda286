// Names on a POSIX system: file names between Windows-1251 and the locale's
// character set (UTF-8 under the C and POSIX locales; under a Windows-1251
// locale, and a locale of plain ASCII, a name's bytes are the file system's
// bytes already), the looks at what a name denotes, the syncing of a name's
// folder, removals by name, and the files removed when the program ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsSystem.h"

int SystemName(const std::string& name, std::string* system) {
  if (LocaleSetNow() != LocaleSet::Other) {
    *system = name;
    return OsOk;
  }
  std::string converted(8 * name.size(), '\0');
  bool whole = true;
  const char* end = PutCp1251AsLocale(converted.data(), name, &whole);
  // A byte Windows-1251 gives no character (152), or a character the
  // locale's set lacks: no file can have this name here.
  if (!whole) return OsPathNotFound;
  converted.resize(static_cast<std::size_t>(end - converted.data()));
  *system = converted;
  return OsOk;
}

std::string NameFromSystem(const std::string& system) {
  if (LocaleSetNow() != LocaleSet::Other) return system;
  std::string name;
  (void)LocaleTextToCp1251(system, &name);
  return name;
}

std::string FolderOfPath(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastNameOfPath(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The one named file of this process that must not outlive it: removed by
// OsExit, so that a failure half-way through a text leaves nothing behind.
namespace {
std::string Pending;
std::string Created;  // a new record file, until its first change is made
std::string CreatedJournal;
}  // namespace

void RemoveAtExit(const std::string& path) {
  Pending = path;
}

void RemovePendingFile() {
  auto remove = [](const std::string& path) { RetryInterrupted([&] { return ::unlink(path.c_str()); }); };
  if (!Pending.empty()) remove(Pending);
  Pending.clear();
  if (!Created.empty()) {
    remove(Created);
    if (!CreatedJournal.empty()) remove(CreatedJournal);
  }
  Created.clear();
  CreatedJournal.clear();
}

void OsRemoveIfUnfinished(const std::string& name, const std::string& journalPath) {
  std::string path;
  if (HasNul(name) || SystemName(name, &path) != OsOk) return;
  Created = path;
  CreatedJournal = HasNul(journalPath) ? std::string() : journalPath;
}

void OsKeepCreated() {
  Created.clear();
  CreatedJournal.clear();
}

int OsCheckName(const std::string& name) {
  std::string path;
  return SystemName(name, &path);
}

int OsIsExistingFile(const std::string& name, bool* exists) {
  *exists = false;
  if (HasNul(name)) return OsOk;  // no entry can have such a name
  std::string path;
  int named = SystemName(name, &path);
  if (named != OsOk) return named;
  struct stat info {};
  if (StatByName(path, &info) != 0) return IsNoSuchEntry(errno) ? OsOk : WindowsErrorCode(errno, &path);
  *exists = !S_ISDIR(info.st_mode);
  return OsOk;
}

int OsIsSameFile(OsHandle handle, const std::string& name, bool* same) {
  *same = false;
  struct stat open {};
  struct stat named {};
  if (StatOpen(handle, &open) != 0) return WindowsErrorCode(errno);
  if (HasNul(name)) return OsOk;
  std::string path;
  int spelled = SystemName(name, &path);
  if (spelled != OsOk) return spelled;
  if (StatByName(path, &named) != 0) return IsNoSuchEntry(errno) ? OsOk : WindowsErrorCode(errno, &path);
  *same = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  return OsOk;
}

int OsSyncFolderOf(const std::string& name) {
  if (HasNul(name)) return OsInvalidName;
  std::string path;
  int named = SystemName(name, &path);
  if (named != OsOk) return named;
  return OsSyncFolderOfSystemName(path);
}

int OsSyncFolderOfSystemName(const std::string& path) {
  if (HasNul(path)) return OsInvalidName;
#ifdef STUDENTS_NO_SYNC
  return OsOk;
#endif
  const std::string folder = FolderOfPath(path);
  int fd =
      RetryInterrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
  // A folder one may write in but not read cannot be opened to be synced;
  // the file in it was synced all the same.
  if (fd < 0) return errno == EACCES ? OsOk : WindowsErrorCode(errno, &folder);
  int result = RetryInterrupted([&] { return ::fsync(fd); });
  int status = result == 0 || errno == EINVAL || errno == EROFS ? OsOk : WindowsErrorCode(errno);
  ::close(fd);
  return status;
}

int OsRemoveFile(const std::string& name) {
  if (HasNul(name)) return OsInvalidName;
  return RetryInterrupted([&] { return ::unlink(name.c_str()); }) == 0 ? OsOk
                                                                       : WindowsErrorCode(errno, &name);
}
