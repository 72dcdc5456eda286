// Names on Windows: a file name of the program as the system is handed it
// (UTF-16 by the program's own table, a full verbatim path; UWindowsPath.h),
// the looks at what a name denotes, the syncing of a name's folder (nothing
// to do here), removals by name, and the new record file removed when the
// program ends before its first change.
#include <string>

#include "../UOsShared.h"
#include "../UWindowsPath.h"
#include "UOsSystem.h"

namespace {

// What the system answers for `path` as a folder name ("C:" gives that
// drive's current folder); empty when it cannot tell.
std::u16string FullPathOf(const wchar_t* path) {
  DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (size == 0) return std::u16string();
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(path, size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::u16string();
  return std::u16string(full.begin(), full.begin() + length);
}

std::wstring Created;  // a new record file, until its first change is made
std::wstring CreatedJournal;

}  // namespace

int SystemName(const std::string& name, std::wstring* system) {
  std::u16string base;
  if (IsDriveRelative(name)) {
    const wchar_t drive[] = {static_cast<wchar_t>(static_cast<unsigned char>(name[0])), L':', L'\0'};
    base = FullPathOf(drive);
  } else {
    base = FullPathOf(L".");
  }
  std::u16string path;
  int status = WindowsPath(name, base, &path);
  if (status != OsOk) return status;
  system->assign(path.begin(), path.end());
  return OsOk;
}

int OsCheckName(const std::string& name) {
  std::wstring path;
  return SystemName(name, &path);
}

int OsIsExistingFile(const std::string& name, bool* exists) {
  *exists = false;
  if (HasNul(name)) return OsOk;  // no entry can have such a name
  std::wstring path;
  int spelled = SystemName(name, &path);
  if (spelled != OsOk) return spelled;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsNoSuchEntry(GetLastError()) ? OsOk : LastErrorCode();
  *exists = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return OsOk;
}

int OsIsSameFile(OsHandle handle, const std::string& name, bool* same) {
  *same = false;
  BY_HANDLE_FILE_INFORMATION heldInfo{};
  if (!GetFileInformationByHandle(AsHandle(handle), &heldInfo)) return LastErrorCode();
  if (HasNul(name)) return OsOk;
  std::wstring path;
  int spelled = SystemName(name, &path);
  if (spelled != OsOk) return spelled;
  // Opened for no access at all, the look-up conflicts with no sharing mode
  // of the opening it is compared with; a folder can be opened so as well.
  HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return IsNoSuchEntry(GetLastError()) ? OsOk : LastErrorCode();
  BY_HANDLE_FILE_INFORMATION namedInfo{};
  bool known = GetFileInformationByHandle(named, &namedInfo) != 0;
  int status = known ? OsOk : LastErrorCode();
  CloseHandle(named);
  if (status != OsOk) return status;
  *same = heldInfo.dwVolumeSerialNumber == namedInfo.dwVolumeSerialNumber &&
          heldInfo.nFileIndexHigh == namedInfo.nFileIndexHigh &&
          heldInfo.nFileIndexLow == namedInfo.nFileIndexLow;
  return OsOk;
}

int OsSyncFolderOf(const std::string&) {
  // The file systems of Windows record a new name in their journal with the
  // file; the file's own flush makes it durable.
  return OsOk;
}

int OsSyncFolderOfSystemName(const std::string& name) {
  return OsSyncFolderOf(name);
}

void OsRemoveIfUnfinished(const std::string& name, const std::string& journalPath) {
  std::wstring path;
  if (HasNul(name) || SystemName(name, &path) != OsOk) return;
  Created = path;
  if (HasNul(journalPath) || !WideOfFinalPath(journalPath, &CreatedJournal)) CreatedJournal.clear();
}

void OsKeepCreated() {
  Created.clear();
  CreatedJournal.clear();
}

void RemoveUnfinishedCreated() {
  if (Created.empty()) return;
  DeleteFileW(Created.c_str());
  if (!CreatedJournal.empty()) DeleteFileW(CreatedJournal.c_str());
  Created.clear();
  CreatedJournal.clear();
}

int OsRemoveFile(const std::string& name) {
  if (HasNul(name)) return OsInvalidName;
  return DeleteFileA(name.c_str()) ? OsOk : LastErrorCode();
}
