// The read-only queries' part of the POSIX layer: a read-only opening that
// refuses directories, standard input as a record file, and unconverted
// standard output.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "../UOsShared.h"
#include "../UPlatform.h"
#include "UOsErrors.h"
#include "UOsRetry.h"
#include "UOsWriteAll.h"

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

int OsOpenStandardInput(OsHandle* handle) {
  // A standard input the program was started without is the null device
  // opened for writing (see OsStartProcess): no input at all.
  const int mode = RetryInterrupted([] { return ::fcntl(0, F_GETFL); });
  if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY) return ErrorNotOpenForInput;
  // Above the standard descriptors, so that none of them is taken.
  const int fd = RetryInterrupted([] { return ::fcntl(0, F_DUPFD_CLOEXEC, 3); });
  if (fd < 0) return WindowsErrorCode(errno);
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

int OsWriteStandardOutputBytes(const char* data, std::int64_t size) {
  return WriteAll(1, data, static_cast<std::size_t>(size), ErrorNotOpenForOutput);
}

bool OsTerminalHasColours() {
  const char* term = std::getenv("TERM");
  const char* noColour = std::getenv("NO_COLOR");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb" &&
         (noColour == nullptr || *noColour == '\0');
}

int OsTerminalColumns() {
  winsize size{};
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return ColumnsOfEnvironment();
}

std::string OsTodayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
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
