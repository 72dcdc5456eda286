// The one table from POSIX error numbers to the Windows numbering.
#include "UOsErrors.h"

#include <sys/stat.h>

#include <cerrno>

#include "UOsRetry.h"

namespace {

struct ErrorPair {
  int Posix;
  int Windows;
};

// Windows numbers: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 8 not enough memory, 21 device not ready,
// 25 seek error, 32 sharing violation, 33 lock violation, 80 file exists,
// 87 invalid parameter, 112 disk full, 123 invalid name, 206 file name too
// long is folded into 3 as the path cannot be used, 223 file too large,
// 232 pipe being closed, 1117 I/O device error, 1921 name cannot be resolved.
constexpr ErrorPair ErrorTable[] = {
    {ENOENT, 2},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4},      {EACCES, 5},
    {EPERM, 5},   {EISDIR, 5},   {EROFS, 5},        {EBADF, 6},   {ENOMEM, 8},      {ENXIO, 21},
    {ENODEV, 21}, {ESPIPE, 25},  {ETXTBSY, 32},     {EBUSY, 32},  {EAGAIN, 33},     {EEXIST, 80},
    {EINVAL, 87}, {ENOSPC, 112}, {EDQUOT, 112},     {EFBIG, 223}, {EOVERFLOW, 223}, {EPIPE, 232},
    {EIO, 1117},  {ELOOP, 1921},
};

// Any failure the table does not name: ERROR_GEN_FAILURE.
constexpr int OtherFailure = 31;

bool FolderOfExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the working directory
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat info {};
  return RetryInterrupted([&] { return ::stat(folder.c_str(), &info); }) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int WindowsErrorCode(int posixError, const std::string* path) {
  if (posixError == ENOENT && path != nullptr && !FolderOfExists(*path)) return 3;
  for (const ErrorPair& pair : ErrorTable) {
    if (pair.Posix == posixError) return pair.Windows;
  }
  return OtherFailure;
}
