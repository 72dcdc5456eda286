// Hidden and scratch files on Windows: the unguessable names this program
// gives the files it writes beside others and the removal of the ones ended
// processes left, the scratch files (deleted by the system when closed) of
// the load beside its FILE and of the sort in the temporary folder, and the
// scratch folder of a workbook. The command line reaches the program in the
// ANSI code page, as the load's names do.
#include <windows.h>
// The random source's declarations need the system's own first.
#include <bcrypt.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "../UOsShared.h"
#include "UOsSystem.h"

namespace {

constexpr std::wstring_view Prefix = L".students-";
constexpr std::wstring_view Suffix = L".tmp";
constexpr std::wstring_view Kinds[] = {L"load-", L""};
// A day in the 100-nanosecond steps of a file time.
constexpr std::uint64_t LeftAfter = std::uint64_t{24} * 60 * 60 * 10000000;

// The process number a hidden name carries, or 0 when the name is not one
// of this program's.
DWORD ProcessOfName(std::wstring_view name) {
  if (!name.starts_with(Prefix) || !name.ends_with(Suffix)) return 0;
  std::wstring_view rest = name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
  for (std::wstring_view kind : Kinds) {
    if (!kind.empty() && rest.starts_with(kind)) {
      rest.remove_prefix(kind.size());
      break;
    }
  }
  const std::size_t dash = rest.find(L'-');
  if (dash == 0 || dash == std::wstring_view::npos || dash > 9 || dash + 1 == rest.size()) return 0;
  DWORD pid = 0;
  for (wchar_t digit : rest.substr(0, dash)) {
    if (digit < L'0' || digit > L'9') return 0;
    pid = pid * 10 + static_cast<DWORD>(digit - L'0');
  }
  return pid;
}

// Whether no process of that number runs: one that cannot be opened for
// another reason (another user's) counts as running.
bool NoSuchProcess(DWORD pid) {
  if (pid == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

int TemporaryNameIn(const std::string& folder, std::string_view kind, std::string* name) {
  unsigned char bytes[8];
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return ERROR_GEN_FAILURE;
  static constexpr char Hex[] = "0123456789abcdef";
  std::string random;
  for (unsigned char byte : bytes) {
    random += Hex[byte >> 4];
    random += Hex[byte & 15];
  }
  name->assign(folder).append(".students-").append(kind).append(std::to_string(GetCurrentProcessId()));
  name->append("-").append(random).append(".tmp");
  return 0;
}

void RemoveLeftTemporaries(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L".students-*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const DWORD pid = ProcessOfName(found.cFileName);
    if (pid == 0) continue;
    const std::uint64_t written = Ticks(found.ftLastWriteTime);
    const bool old = Ticks(now) > written && Ticks(now) - written > LeftAfter;
    if (old || NoSuchProcess(pid)) DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int OsMakeScratchFolder(std::string* path) {
  char folder[MAX_PATH + 1];
  const DWORD size = GetTempPathA(sizeof(folder), folder);
  if (size == 0 || size > MAX_PATH) return LastErrorCode();
  // A name of the process and the clock's ticks, made anew while one of
  // that name is there: the folder under the user's own temporary folder
  // is the user's alone.
  for (unsigned attempt = 0;; ++attempt) {
    std::string name = std::string(folder) + "students-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(name.c_str(), nullptr)) {
      *path = name;
      return OsOk;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) return LastErrorCode();
  }
}

void OsRemoveScratchFolder(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") DeleteFileA((path + "\\" + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

namespace {

// A new empty file in `folder` (ending in its separator), deleted by the
// system when it is closed.
int OpenScratchIn(const std::string& folder, const char* kind, OsHandle* handle) {
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + ".students-" + kind + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(made.fetch_add(1)) + ".tmp";
    HANDLE opened =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return LastErrorCode();
    }
    *handle = FromHandle(opened);
    return OsOk;
  }
  return OsFileExists;
}

}  // namespace

int OsOpenScratchBeside(const std::string& name, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  return OpenScratchIn(FolderOf(name), "load-", handle);
}

int OsOpenTemporaryScratch(OsHandle* handle, std::string* folder) {
  char path[MAX_PATH + 1] = "";
  const DWORD size = GetTempPathA(sizeof(path), path);
  if (size == 0 || size > MAX_PATH) return LastErrorCode();
  *folder = std::string(path, size);
  return OpenScratchIn(*folder, "scratch-", handle);
}

// A file deleted on close keeps that fate: the records are copied instead.
int OsNameScratch(OsHandle, const std::string&, bool* named) {
  *named = false;
  return OsOk;
}
