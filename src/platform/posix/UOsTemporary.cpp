// The hidden files this program names beside the files it writes: their
// unguessable names and the removal of the ones dead processes left.
#include "UOsTemporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "UOsRetry.h"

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
