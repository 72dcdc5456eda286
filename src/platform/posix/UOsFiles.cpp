// Files on a POSIX system: record files opened shared (their only lock is the
// advisory one of OsLock), text files, sizes, positioned transfers, syncing
// and reserving room, and the look-ups by name and identity.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsCleanup.h"
#include "UOsErrors.h"
#include "UOsNames.h"
#include "UOsRetry.h"
#include "UOsTemporary.h"
#include "UOsWriteAll.h"

namespace {

// `path` is the name in the system's own form.
int FailureOf(const std::string& path) {
  return WindowsErrorCode(errno, &path);
}

int OpenWith(const std::string& name, int flags, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  std::string path;
  int named = SystemName(name, &path);
  if (named != OsOk) return named;
  int fd = RetryInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666); });
  if (fd < 0) return FailureOf(path);
  *handle = fd;
  return OsOk;
}

// The Windows openings of text files share with readers only, so they are
// refused while this program has the same file open for writing. POSIX
// openings never refuse each other; the identity comparison stands in for it.
// A comparison that cannot be made refuses the opening with its error.
int CheckNotOpenForWriting(OsHandle openForWriting, const std::string& name) {
  if (openForWriting == OsNoHandle) return OsOk;
  bool same = false;
  int status = OsIsSameFile(openForWriting, name, &same);
  if (status != OsOk) return status;
  return same ? OsSharingViolation : OsOk;
}

// "No such entry": the name is missing, or a folder on its path is (or is a
// file).
bool IsNoSuchEntry(int error) {
  return error == ENOENT || error == ENOTDIR;
}

int StatByName(const std::string& name, struct stat* info) {
  return RetryInterrupted([&] { return ::stat(name.c_str(), info); });
}

int StatOpen(OsHandle handle, struct stat* info) {
  return RetryInterrupted([&] { return ::fstat(static_cast<int>(handle), info); });
}

int SetLock(OsHandle handle, short type, int command = F_OFD_SETLKW) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = LockByteOffset;
  range.l_len = 1;
  range.l_pid = 0;  // open-file-description locks require it
  int result = RetryInterrupted([&] { return ::fcntl(static_cast<int>(handle), command, &range); });
  return result == 0 ? OsOk : WindowsErrorCode(errno);
}

// The blocks a file of `size` bytes takes on a file system of `block`-byte
// blocks that maps them through indirect blocks (ext2 and ext3, which are
// the ones without fallocate): its data, and above 12 blocks one block of
// block numbers for every block / 4 of them, a few more for the levels above.
std::int64_t BlocksFor(std::int64_t size, std::int64_t block) {
  const std::int64_t data = (size + block - 1) / block;
  const std::int64_t perBlock = block / 4;
  if (data <= 12 || perBlock <= 0) return data;
  const std::int64_t mapped = data - 12;
  std::int64_t numbers = (mapped + perBlock - 1) / perBlock;
  if (mapped > perBlock) ++numbers;                           // the double-indirect block
  if (mapped > perBlock + perBlock * perBlock) numbers += 2;  // the triple one and its first
  return data + numbers;
}

// OsDiskFull when the file system holding `fd` plainly has less room free
// than the file needs to grow to `size` bytes; OsOk otherwise, and when that
// cannot be learnt (the writes then meet a full disk, if any, as they come).
// Room is counted in whole blocks, the file's own as the system reports them
// and the ones its growth needs, block numbers included.
int FreeSpaceFor(int fd, std::int64_t size) {
  struct stat info {};
  struct statvfs space {};
  if (StatOpen(fd, &info) != 0 || RetryInterrupted([&] { return ::fstatvfs(fd, &space); }) != 0) return OsOk;
  if (size <= info.st_size || space.f_frsize == 0) return OsOk;
  const auto block = static_cast<std::int64_t>(space.f_frsize);
  const std::int64_t allocated = (static_cast<std::int64_t>(info.st_blocks) * 512 + block - 1) / block;
  const std::int64_t needed = BlocksFor(size, block) - allocated;
  return needed > 0 && static_cast<std::uint64_t>(needed) > static_cast<std::uint64_t>(space.f_bavail)
             ? OsDiskFull
             : OsOk;
}

// How many fresh names are tried before a name taken every time is given
// up as a failure: a random name is taken by chance about never.
constexpr int NameAttempts = 16;

}  // namespace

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

int OsOpenReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, O_RDWR, handle);
}

int OsOpenOrCreateReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, O_RDWR | O_CREAT, handle);
}

int OsOpenForReading(const std::string& name, OsHandle openForWriting, OsHandle* handle) {
  int refusal = CheckNotOpenForWriting(openForWriting, name);
  if (refusal != OsOk) return refusal;
  // A FIFO would keep the opening waiting until a writer comes; open without waiting,
  // then read in the ordinary blocking way.
  int status = OpenWith(name, O_RDONLY | O_NONBLOCK, handle);
  if (status != OsOk) return status;
  int fd = static_cast<int>(*handle);
  int flags = RetryInterrupted([&] { return ::fcntl(fd, F_GETFL); });
  if (flags >= 0) RetryInterrupted([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
  return OsOk;
}

int OsCreateForWriting(const std::string& name, OsHandle openForWriting, OsHandle* handle,
                       OsReplacement* replacement) {
  *replacement = OsReplacement{};
  int refusal = CheckNotOpenForWriting(openForWriting, name);
  if (refusal != OsOk) return refusal;
  if (HasNul(name)) return OsInvalidName;
  std::string path;
  int named = SystemName(name, &path);
  if (named != OsOk) return named;
  auto inPlace = [&] {
    replacement->InPlace = true;
    return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC, handle);
  };
  // A symbolic link keeps pointing where it did: the file it names is the
  // one replaced. One that points nowhere is written through, as before.
  char* real = ::realpath(path.c_str(), nullptr);
  struct stat old {};
  bool exists = false;
  if (real != nullptr) {
    path = real;
    std::free(real);
    exists = StatByName(path, &old) == 0;
  } else if (errno != ENOENT || ::lstat(path.c_str(), &old) == 0) {
    return inPlace();  // the opening tells what is wrong with the name
  }
  if (exists) {
    if (!S_ISREG(old.st_mode) || old.st_nlink > 1) return inPlace();
    // Whatever would refuse the old file's opening for writing refuses this.
    int probe = RetryInterrupted([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (probe < 0) return FailureOf(path);
    ::close(probe);
  }
  replacement->Target = path;
  const std::string folder = FolderOfPath(path);
  // What an export killed between naming its text and the renaming left.
  RemoveLeftTemporaries(folder);
  const mode_t mode = exists ? old.st_mode & 07777 : 0666;
  // An unnamed file is given its name through /proc when it is whole; where
  // that is not mounted, or the file system has no unnamed files, the new
  // file has a name of its own from the start.
  int fd = ::access("/proc/self/fd", X_OK) != 0 ? -1 : RetryInterrupted([&] {
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  });
  if (fd < 0 && (::access("/proc/self/fd", X_OK) != 0 || errno == EOPNOTSUPP || errno == EISDIR ||
                 errno == EINVAL || errno == ENOENT)) {
    fd = -1;
    errno = EEXIST;
    for (int attempt = 0; attempt < NameAttempts && fd < 0 && errno == EEXIST; ++attempt) {
      const int unnamed = TemporaryNameIn(folder, "", &replacement->Temporary);
      if (unnamed != 0) return WindowsErrorCode(unnamed);
      fd = RetryInterrupted([&] {
        return ::open(replacement->Temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
      });
    }
    if (fd >= 0) RemoveAtExit(replacement->Temporary);
  }
  if (fd < 0) {
    // A folder that takes no new entries may still hold a file one may
    // write; otherwise the old opening gives the error it always gave.
    *replacement = OsReplacement{};
    return inPlace();
  }
  if (exists) {
    // The new text keeps the old one's permissions and, where it may, owner.
    RetryInterrupted([&] { return ::fchmod(fd, mode); });
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) RetryInterrupted([&] { return ::fchmod(fd, mode); });
  }
  *handle = fd;
  return OsOk;
}

int OsPutInPlace(OsHandle* handle, OsReplacement* replacement) {
  const int fd = static_cast<int>(*handle);
  *handle = OsNoHandle;
  int status = OsSyncFile(fd);
  if (status == OsOk && !replacement->InPlace) {
    if (replacement->Temporary.empty()) {
      // An unnamed file gets a name of its own first: a name that is taken
      // cannot be given to it directly.
      // A name another program has taken (one it could not guess but
      // happened on) is tried again with a fresh one.
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      std::string made;
      int linked = -1;
      errno = EEXIST;
      for (int attempt = 0; attempt < NameAttempts && linked != 0 && errno == EEXIST; ++attempt) {
        const int unnamed = TemporaryNameIn(FolderOfPath(replacement->Target), "", &made);
        if (unnamed != 0) {
          errno = unnamed;
          break;
        }
        linked = RetryInterrupted(
            [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, made.c_str(), AT_SYMLINK_FOLLOW); });
      }
      if (linked == 0) {
        replacement->Temporary = made;
        RemoveAtExit(made);
      } else {
        status = FailureOf(made);
      }
    }
    auto rename = [&] { return ::rename(replacement->Temporary.c_str(), replacement->Target.c_str()); };
    if (status == OsOk && RetryInterrupted(rename) != 0) status = FailureOf(replacement->Target);
    if (status == OsOk) {
      RemoveAtExit(std::string());
      status = OsSyncFolderOfSystemName(replacement->Target);
    }
  }
  const int closed = ::close(fd) == 0 ? OsOk : WindowsErrorCode(errno);
  if (status != OsOk && !replacement->Temporary.empty()) {
    RetryInterrupted([&] { return ::unlink(replacement->Temporary.c_str()); });
    RemoveAtExit(std::string());
  }
  *replacement = OsReplacement{};
  return status != OsOk ? status : closed;
}

int OsReadAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  char* into = static_cast<char*>(buffer);
  std::int64_t total = 0;
  while (total < size) {
    ssize_t got = RetryInterrupted([&] {
      return ::pread(static_cast<int>(handle), into + total, static_cast<size_t>(size - total),
                     static_cast<off_t>(offset + total));
    });
    if (got < 0) {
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
    ssize_t put = RetryInterrupted([&] {
      return ::pwrite(static_cast<int>(handle), from + total, static_cast<size_t>(size - total),
                      static_cast<off_t>(offset + total));
    });
    if (put < 0) {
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
  ssize_t got =
      RetryInterrupted([&] { return ::read(static_cast<int>(handle), buffer, static_cast<size_t>(size)); });
  if (got < 0) {
    *done = 0;
    return WindowsErrorCode(errno);
  }
  *done = got;
  return OsOk;
}

int OsWrite(OsHandle handle, const void* data, std::int64_t size) {
  return WriteAll(static_cast<int>(handle), static_cast<const char*>(data), static_cast<std::size_t>(size),
                  OsInvalidHandle);
}

int OsFileSize(OsHandle handle, std::int64_t* size) {
  struct stat info {};
  if (StatOpen(handle, &info) != 0) return WindowsErrorCode(errno);
  *size = info.st_size;
  return OsOk;
}

int OsSetFileSize(OsHandle handle, std::int64_t size) {
  int result =
      RetryInterrupted([&] { return ::ftruncate(static_cast<int>(handle), static_cast<off_t>(size)); });
  return result == 0 ? OsOk : WindowsErrorCode(errno);
}

int OsOpenAgainForReading(OsHandle handle, OsHandle* again) {
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  const int fd = RetryInterrupted([&] { return ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return WindowsErrorCode(errno);
  *again = fd;
  return OsOk;
}

int OsClose(OsHandle handle) {
  // A close interrupted by a signal has released the descriptor all the same
  // on Linux; only a reported failure of the file itself counts.
  if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) return WindowsErrorCode(errno);
  return OsOk;
}

int OsRewind(OsHandle handle) {
  off_t at = ::lseek(static_cast<int>(handle), 0, SEEK_SET);
  return at == 0 ? OsOk : WindowsErrorCode(errno);
}

int OsSyncFile(OsHandle handle) {
#ifdef STUDENTS_NO_SYNC
  // The fuzz build: what reaches the disk is no part of what it checks.
  (void)handle;
  return OsOk;
#endif
  int result = RetryInterrupted([&] { return ::fdatasync(static_cast<int>(handle)); });
  // EINVAL and EROFS: a device or a pipe, which keeps nothing to sync.
  if (result == 0 || errno == EINVAL || errno == EROFS) return OsOk;
  return WindowsErrorCode(errno);
}

void OsStartWriteBack(OsHandle handle, std::int64_t offset, std::int64_t size) {
#ifdef STUDENTS_NO_SYNC
  return;
#endif
  (void)::sync_file_range(static_cast<int>(handle), static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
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
  if (fd < 0) return errno == EACCES ? OsOk : FailureOf(folder);
  int result = RetryInterrupted([&] { return ::fsync(fd); });
  int status = result == 0 || errno == EINVAL || errno == EROFS ? OsOk : WindowsErrorCode(errno);
  ::close(fd);
  return status;
}

int OsReserve(OsHandle handle, std::int64_t size) {
  if (size <= 0) return OsOk;
  // A size beyond the file-size limit would be granted here and refused
  // part-way through the writes: it is refused now, as the writes would be.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(limit.rlim_cur)) {
    return OsFileTooLarge;
  }
  // The blocks are allocated (holes inside the file filled too) while the
  // length stays as it is, so a program that reads the file, or one that is
  // killed, never sees records of zero bytes.
  int result = RetryInterrupted([&] {
    return ::fallocate(static_cast<int>(handle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  });
  if (result == 0) return OsOk;
  const int error = errno;
  // The file system cannot reserve room: its free space is looked at
  // instead, so that a disk that plainly cannot hold the growth refuses it
  // before anything is written, though nothing is kept for this file.
  if (error == EOPNOTSUPP || error == ENOSYS) return FreeSpaceFor(static_cast<int>(handle), size);
  // The handle is no file (a device, a pipe): there is nothing to reserve.
  if (error == ENODEV || error == ESPIPE) return OsOk;
  // A reservation refused part-way keeps the blocks it got: they go back
  // before the refusal is told (the refusal's own error is the one told).
  (void)OsGiveBackBeyondEnd(handle);
  return WindowsErrorCode(error);
}

int OsGiveBackBeyondEnd(OsHandle handle) {
  // A cut to the length the file has already frees every block past it.
  struct stat info {};
  if (StatOpen(handle, &info) != 0) return WindowsErrorCode(errno);
  if (!S_ISREG(info.st_mode)) return OsOk;
  return OsSetFileSize(handle, info.st_size);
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
  if (StatByName(path, &info) != 0) return IsNoSuchEntry(errno) ? OsOk : FailureOf(path);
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
  if (StatByName(path, &named) != 0) return IsNoSuchEntry(errno) ? OsOk : FailureOf(path);
  *same = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  return OsOk;
}

int OsIsPlainFile(OsHandle handle, bool* plain) {
  struct stat info {};
  if (StatOpen(handle, &info) != 0) return WindowsErrorCode(errno);
  *plain = S_ISREG(info.st_mode);
  return OsOk;
}

int OsLock(OsHandle handle, bool exclusive) {
  return SetLock(handle, exclusive ? F_WRLCK : F_RDLCK);
}

int OsTryLock(OsHandle handle, bool exclusive, bool* had) {
  const int status = SetLock(handle, exclusive ? F_WRLCK : F_RDLCK, F_OFD_SETLK);
  *had = status == OsOk;
  return status == OsLockViolation || status == OsAccessDenied ? OsOk : status;
}

void OsPause(int milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int OsFileIdentity(OsHandle handle, std::uint64_t* volume, std::uint64_t* index) {
  struct stat info {};
  if (StatOpen(handle, &info) != 0) return WindowsErrorCode(errno);
  *volume = static_cast<std::uint64_t>(info.st_dev);
  *index = static_cast<std::uint64_t>(info.st_ino);
  return OsOk;
}

int OsUnlock(OsHandle handle) {
  return SetLock(handle, F_UNLCK);
}
