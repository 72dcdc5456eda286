// Files on a POSIX system: the openings (record files shared, their only lock
// the advisory one of UOsLocks.cpp; text files written beside the old text;
// the load's target, read-only files), the one request of each transfer and
// the whole transfers over it, sizes and cuts, syncing and reserving room,
// and what a handle's file is.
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
#include "UOsSystem.h"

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

int OsOpenReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, O_RDWR, handle);
}

int OsOpenOrCreateReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, O_RDWR | O_CREAT, handle);
}

int OsOpenForReading(const std::string& name, OsHandle openForWriting, OsInput* input) {
  int refusal = CheckNotOpenForWriting(openForWriting, name);
  if (refusal != OsOk) return refusal;
  // A FIFO would keep the opening waiting until a writer comes; open without waiting,
  // then read in the ordinary blocking way.
  OsHandle handle = OsNoHandle;
  int status = OpenWith(name, O_RDONLY | O_NONBLOCK, &handle);
  if (status != OsOk) return status;
  int fd = static_cast<int>(handle);
  int flags = RetryInterrupted([&] { return ::fcntl(fd, F_GETFL); });
  if (flags >= 0) RetryInterrupted([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); });
  OsInputAccess::Take(input, handle);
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

namespace {

// The one request of each kind, made again where a signal interrupted it:
// at `offset`, or where the descriptor stands when `offset` is below 0;
// *moved tells how many bytes moved. A write to a descriptor that is not
// open gives `closed`; any other failure its translated error number.
int ReadRequest(int fd, std::int64_t offset, char* into, std::int64_t size, std::int64_t* moved) {
  const auto want = static_cast<std::size_t>(size);
  const ssize_t got = RetryInterrupted([&] {
    return offset < 0 ? ::read(fd, into, want) : ::pread(fd, into, want, static_cast<off_t>(offset));
  });
  if (got < 0) return WindowsErrorCode(errno);
  *moved = got;
  return OsOk;
}

int WriteRequest(int fd, std::int64_t offset, const char* from, std::int64_t size, std::int64_t* moved,
                 int closed) {
  const auto want = static_cast<std::size_t>(size);
  const ssize_t put = RetryInterrupted([&] {
    return offset < 0 ? ::write(fd, from, want) : ::pwrite(fd, from, want, static_cast<off_t>(offset));
  });
  if (put < 0) return errno == EBADF ? closed : WindowsErrorCode(errno);
  *moved = put;
  return OsOk;
}

}  // namespace

int WriteAll(int fd, const char* data, std::size_t size, int closed) {
  const auto whole = static_cast<std::int64_t>(size);
  std::int64_t done = 0;
  const int status = TransferAll(whole, &done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
    return WriteRequest(fd, -1, data + at, left, moved, closed);
  });
  if (status != OsOk) return status;
  return done < whole ? OsDiskFull : OsOk;
}

int OsReadAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  char* into = static_cast<char*>(buffer);
  return TransferAll(size, done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
    return ReadRequest(static_cast<int>(handle), offset + at, into + at, left, moved);
  });
}

int OsWriteAt(OsHandle handle, std::int64_t offset, const void* data, std::int64_t size, std::int64_t* done) {
  const char* from = static_cast<const char*>(data);
  return TransferAll(size, done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
    return WriteRequest(static_cast<int>(handle), offset + at, from + at, left, moved, OsInvalidHandle);
  });
}

int OsRead(OsHandle handle, void* buffer, std::int64_t size, std::int64_t* done) {
  *done = 0;
  return ReadRequest(static_cast<int>(handle), -1, static_cast<char*>(buffer), size, done);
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

int OsIsPlainFile(OsHandle handle, bool* plain) {
  struct stat info {};
  if (StatOpen(handle, &info) != 0) return WindowsErrorCode(errno);
  *plain = S_ISREG(info.st_mode);
  return OsOk;
}

int OsFileIdentity(OsHandle handle, std::uint64_t* volume, std::uint64_t* index) {
  struct stat info {};
  if (StatOpen(handle, &info) != 0) return WindowsErrorCode(errno);
  *volume = static_cast<std::uint64_t>(info.st_dev);
  *index = static_cast<std::uint64_t>(info.st_ino);
  return OsOk;
}

int OsOpenReadOnly(const std::string& name, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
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

int OsCanSeek(OsHandle handle, bool* seekable) {
  struct stat info {};
  if (RetryInterrupted([&] { return ::fstat(static_cast<int>(handle), &info); }) != 0)
    return WindowsErrorCode(errno);
  *seekable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
  return OsOk;
}

int OsPlaceOf(OsHandle handle, std::int64_t* offset) {
  const off_t place = ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
  if (place < 0) return WindowsErrorCode(errno);
  *offset = place;
  return OsOk;
}

int OsMoveTo(OsHandle handle, std::int64_t offset) {
  return ::lseek(static_cast<int>(handle), static_cast<off_t>(offset), SEEK_SET) < 0 ? WindowsErrorCode(errno)
                                                                                     : OsOk;
}

int OsOpenLoadTarget(const std::string& name, bool create, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT | O_EXCL : 0);
  const int fd = RetryInterrupted([&] { return ::open(name.c_str(), flags, 0666); });
  if (fd < 0) return errno == EISDIR ? OsIsDirectory : WindowsErrorCode(errno, &name);
  *handle = fd;
  return OsOk;
}
