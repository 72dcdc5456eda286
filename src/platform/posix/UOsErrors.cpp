// The one table from POSIX error numbers to the Windows numbering.
#include <sys/stat.h>

#include <cerrno>

#include "../UErrorCodes.h"
#include "UOsSystem.h"

namespace {

// An errno value is translated by a linear search of one table, after a single case that needs a
// look at the disk: ENOENT for a known path, where the state of its folder picks between two
// codes.
struct ErrorPair {
  int Posix;
  int Windows;
};

constexpr ErrorPair ErrorTable[] = {
    {ENOENT, OsFileNotFound},
    {ENOTDIR, OsPathNotFound},
    // A name too long cannot be used as a path at all.
    {ENAMETOOLONG, OsPathNotFound},
    {EMFILE, OsTooManyOpenFiles},
    {ENFILE, OsTooManyOpenFiles},
    {EACCES, OsAccessDenied},
    {EPERM, OsAccessDenied},
    {EISDIR, OsAccessDenied},
    {EROFS, OsAccessDenied},
    {EBADF, OsInvalidHandle},
    {ENOMEM, OsNotEnoughMemory},
    {ENXIO, OsNotReady},
    {ENODEV, OsNotReady},
    {ESPIPE, OsSeekError},
    {ETXTBSY, OsSharingViolation},
    {EBUSY, OsSharingViolation},
    {EAGAIN, OsLockViolation},
    {EEXIST, OsFileExists},
    {EINVAL, OsInvalidParameter},
    {ENOSPC, OsDiskFull},
    {EDQUOT, OsDiskFull},
    {EFBIG, OsFileTooLarge},
    {EOVERFLOW, OsFileTooLarge},
    {EPIPE, OsBrokenPipe},
    {EIO, OsDeviceError},
    {ELOOP, OsCannotResolveName},
};

// Any failure of stat, a refused search permission included, counts as no folder; a link to a
// folder counts as one.
bool FolderOfExists(const std::string& path) {
  if (path.find('/') == std::string::npos) return true;  // the working directory
  const std::string folder = FolderOfPath(path);
  struct stat info {};
  return RetryInterrupted([&] { return ::stat(folder.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int WindowsErrorCode(int posixError, const std::string* path) {
  // For "a/b.txt" without a folder "a" this gives OsPathNotFound; with it, the table gives
  // OsFileNotFound. The check may change errno, but posixError is already a copy.
  if (posixError == ENOENT && path != nullptr && !FolderOfExists(*path)) return OsPathNotFound;
  for (const ErrorPair& pair : ErrorTable) {
    if (pair.Posix == posixError) return pair.Windows;
  }
  // A number without a row, 0 included, ends here.
  return OsGeneralFailure;
}
