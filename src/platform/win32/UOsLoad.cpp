// The load's part of the Win32 layer: the record file it writes, by the name
// the command line gave, and the scratch file that holds the checked records
// until they are written, deleted by the system when it is closed. The
// command line reaches the program in the ANSI code page, as the queries open
// their files.
#include <atomic>
#include <string>

#include "../UOsShared.h"
#include "UOsWin32.h"

int OsOpenLoadTarget(const std::string& name, bool create, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return OsIsDirectory;
  HANDLE opened = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastErrorCode();
  *handle = FromHandle(opened);
  return OsOk;
}

int OsRemoveFile(const std::string& name) {
  if (HasNul(name)) return OsInvalidName;
  return DeleteFileA(name.c_str()) ? OsOk : LastErrorCode();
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

int OsReadInputAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  return OsReadAt(handle, offset, buffer, size, done);
}
